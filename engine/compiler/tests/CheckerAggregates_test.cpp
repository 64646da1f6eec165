// What the checker's name checks learn of aggregates: families are told
// apart from other named objects, a family names the file of its first
// type, and aggregate types reserve their routine names as members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aggregates/AggregateFamily.h"
#include "aggregates/MSAggregateType.h"
#include "testsupport/CheckerFrame.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::CheckerFrame;

TEST(CheckerAggregatesTest, FamiliesAndTheirTypesAreRecognised) {
  NameStore::makingBuiltins = false;
  NameStore::Locker lock;
  auto* family = new esq::AggregateFamily("checkerAggFamily", NameStore::root);
  EXPECT_TRUE(checker::isAggregateFamily(family));
  EXPECT_FALSE(checker::isAggregateFamily(ZavuvivivuType::integerType));
  EXPECT_EQ(checker::aggregateFamilyFile(family), "");  // no member yet
  auto* type = new esq::MSAggregateType(family, esq::AggregateType::Sig(), ZavuvivivuType::integerType);
  EXPECT_EQ(checker::aggregateFamilyFile(family), type->getFilename());
  EXPECT_TRUE(checker::isAggregateType(type));
  EXPECT_FALSE(checker::isAggregateType(ZavuvivivuType::integerType));

  {
    CheckerFrame frame;
    pSemanticChecker ctx = frame.ctx();
    CHECKER_PUSH(ctx, global);
    checker::enterUnit(ctx, false, nullptr, nullptr, false);
    CHECKER_PUSH(ctx, TopLevelScope);
    CHECKER_TOP(ctx, TopLevelScope)->owner = type;
    checker::validateMemberName(ctx, "value", frame.node());
    EXPECT_EQ(frame.messages(), std::vector<std::string>{"An aggregate may not have a member called \"value\""});
    CHECKER_POP(ctx, TopLevelScope);
    CHECKER_POP(ctx, global);
  }
  delete type;  // and the emptied family
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
