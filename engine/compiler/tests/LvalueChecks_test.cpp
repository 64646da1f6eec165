// The checker's rule for assignment targets, run on the trees of type
// names (a name, a dotted member, any other tree) with the checker's scopes
// pushed by hand: target types, local indexes, refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testsupport/CheckerFrame.h"
#include "testsupport/FakeNamedObjects.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"
#include "vqtl/BitSet.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::CheckerFrame;
using testsupport::FakeType;

// A monitor-like owner Holder with the integer variable x, the constant K
// and the field e of type Rec; Rec has the string field f and the constant C.
class LvalueChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::makingBuiltins = false;
    NameStore::Locker lock;
    package_ = new NameSpace("lvc", NameStore::root);
    rec_ = new FakeType("Rec", package_);
    rec_->addMember(new ZavuvivivuMember("f", ZavuvivivuType::stringType));
    rec_->addConstant(ZavuvivivuValue::fromInt(1), ZavuvivivuType::integerType, "C");
    holder_ = new FakeType("Holder", package_);
    holder_->addMember(new ZavuvivivuMember("x", ZavuvivivuType::integerType));
    holder_->addMember(new ZavuvivivuMember("e", rec_));
    holder_->addConstant(ZavuvivivuValue::fromInt(2), ZavuvivivuType::integerType, "K");
  }
  void TearDown() override {
    NameStore::Locker lock;
    delete package_;
  }

  struct Target {
    ZavuvivivuType* type;
    int32_t localIndex;
    std::vector<std::string> messages;
  };

  // Checks text (a type name's tree) as an assignment target inside an
  // action of Holder whose one local y is initialised.
  Target check(const char* text) {
    CheckerFrame frame(text);
    pSemanticChecker ctx = frame.ctx();
    CHECKER_PUSH(ctx, global);
    checker::enterUnit(ctx, false, nullptr, nullptr, false);
    CHECKER_PUSH(ctx, TopLevelScope);
    CHECKER_TOP(ctx, TopLevelScope)->owner = holder_;
    auto action = std::make_unique<ZavuvivivuAction>(holder_, "lvalueCheck");
    CHECKER_PUSH(ctx, ActionScope);
    checker::enterAction(ctx, action.get());
    checker::LocalNames locals;
    vqtl::BitSet initialised(0);
    CHECKER_PUSH(ctx, LocalScope);
    CHECKER_TOP(ctx, LocalScope)->locals = &locals;
    CHECKER_PUSH(ctx, LocalInitialisedVars);
    CHECKER_TOP(ctx, LocalInitialisedVars)->initialised = &initialised;
    checker::declareLocalVariable(ctx, "y", ZavuvivivuType::stringType, true);
    initialised.set(0, true);
    auto result = ctx->lvalue(ctx);
    Target target{result.type, result.localIndex, frame.messages()};
    CHECKER_POP(ctx, LocalInitialisedVars);
    CHECKER_POP(ctx, LocalScope);
    CHECKER_POP(ctx, ActionScope);
    CHECKER_POP(ctx, TopLevelScope);
    CHECKER_POP(ctx, global);
    return target;
  }

  NameSpace* package_ = nullptr;
  FakeType* rec_ = nullptr;
  FakeType* holder_ = nullptr;
};

TEST_F(LvalueChecksTest, NamesGiveTheirTypeAndLocalsTheirIndex) {
  Target variable = check("x");
  EXPECT_EQ(variable.type, ZavuvivivuType::integerType);
  EXPECT_EQ(variable.localIndex, -1);  // a variable of the owner, not a local
  EXPECT_TRUE(variable.messages.empty());

  Target local = check("y");
  EXPECT_EQ(local.type, ZavuvivivuType::stringType);
  EXPECT_EQ(local.localIndex, 0);
  EXPECT_TRUE(local.messages.empty());
}

TEST_F(LvalueChecksTest, MembersOfInstancesAreTargetsUnlessReadOnly) {
  Target field = check("e.f");
  EXPECT_EQ(field.type, ZavuvivivuType::stringType);
  EXPECT_EQ(field.localIndex, -1);
  EXPECT_TRUE(field.messages.empty());

  Target constant = check("e.C");
  EXPECT_EQ(constant.messages, std::vector<std::string>{"Illegal to assign to read-only value \"lvc.Rec.C\""});

  Target missing = check("e.g");
  EXPECT_TRUE(checker::isErrorType(missing.type));
  EXPECT_EQ(missing.messages, std::vector<std::string>{"lvc.Rec does not have a member \"g\""});
}

TEST_F(LvalueChecksTest, OtherTreesAreNotTargetsAndFailedTargetsReportOnce) {
  Target literal = check("sequence<integer>");
  EXPECT_TRUE(checker::isErrorType(literal.type));
  EXPECT_EQ(literal.messages,
            std::vector<std::string>{"Attempting to assign to a non-lvalue. Can only assign to variables, members or entries"});

  Target readOnly = check("K");
  EXPECT_EQ(readOnly.messages, std::vector<std::string>{"Illegal to assign to read-only value \"K\""});

  // An unknown object: the lookup's error and nothing after it.
  Target unknown = check("nowhere.f");
  ASSERT_EQ(unknown.messages.size(), 1u);
  EXPECT_EQ(unknown.messages[0], "\"nowhere\" does not exist");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
