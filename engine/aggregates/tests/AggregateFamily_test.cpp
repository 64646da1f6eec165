// Aggregate families: choosing the member for a call's signature, the first
// member, self-deletion of a declared family and its listing; the
// compiler's error family.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "aggregates/AggregateFamily.h"
#include "aggregates/MSAggregateType.h"
#include "compiler/Compiler.h"
#include "types/NameStore.h"
#include "types/NameStoreInfo.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using Kind = AggregateType::WindowKind;

AggregateType::Sig sigOf(std::vector<ZavuvivivuType*> types, Kind kind) {
  vqtl::Vector<ZavuvivivuType*> args;
  for (ZavuvivivuType* t : types) args.add(t);
  return AggregateType::Sig(args, kind);
}

// A declared family under the root, removed with its members at the end.
class AggregateFamilyTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Deleting the last member deletes the family.
    for (auto it = members_.rbegin(); it != members_.rend(); ++it) delete *it;
  }
  AggregateType* member(AggregateFamily* family, std::vector<ZavuvivivuType*> types, Kind kind) {
    members_.push_back(new MSAggregateType(family, sigOf(std::move(types), kind), ZavuvivivuType::integerType));
    return members_.back();
  }
  std::vector<AggregateType*> members_;
};

ZavuvivivuType* I() { return ZavuvivivuType::integerType; }
ZavuvivivuType* F() { return ZavuvivivuType::floatType; }
ZavuvivivuType* S() { return ZavuvivivuType::stringType; }
ZavuvivivuType* A() { return ZavuvivivuType::anyType; }

TEST_F(AggregateFamilyTest, GetComparesWindowKindsExactly) {
  auto* family = new AggregateFamily("aggFamilyKinds", NameStore::root);
  AggregateType* either = member(family, {I()}, AggregateType::either);
  EXPECT_EQ(family->get(sigOf({I()}, AggregateType::either)), either);
  EXPECT_EQ(family->get(sigOf({I()}, AggregateType::bounded)), nullptr);
  EXPECT_EQ(family->get(sigOf({I()}, AggregateType::unbounded)), nullptr);
  AggregateType* bounded = member(family, {I()}, AggregateType::bounded);
  EXPECT_EQ(family->get(sigOf({I()}, AggregateType::bounded)), bounded);
  EXPECT_EQ(family->get(sigOf({I()}, AggregateType::either)), either);
}

TEST_F(AggregateFamilyTest, AnyIsAWildcardOnTheMembersSideOnly) {
  auto* family = new AggregateFamily("aggFamilyAny", NameStore::root);
  AggregateType* wild = member(family, {A(), F()}, AggregateType::bounded);
  struct Case {
    std::vector<ZavuvivivuType*> call;
    Kind kind;
    AggregateType* expected;
  };
  const Case cases[] = {
      {{I(), F()}, AggregateType::bounded, wild},
      {{S(), F()}, AggregateType::bounded, wild},
      {{A(), F()}, AggregateType::bounded, wild},   // by name
      {{I(), I()}, AggregateType::bounded, nullptr},  // second position differs
      {{I()}, AggregateType::bounded, nullptr},       // count differs
      {{I(), F()}, AggregateType::unbounded, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(family->get(sigOf(c.call, c.kind)), c.expected);

  auto* typed = new AggregateFamily("aggFamilyTypedOnly", NameStore::root);
  member(typed, {I()}, AggregateType::either);
  EXPECT_EQ(typed->get(sigOf({A()}, AggregateType::either)), nullptr);
}

TEST_F(AggregateFamilyTest, ExactNameWinsOverAWildcardMember) {
  auto* family = new AggregateFamily("aggFamilyExact", NameStore::root);
  member(family, {A()}, AggregateType::either);
  AggregateType* exact = member(family, {S()}, AggregateType::either);
  EXPECT_EQ(family->get(sigOf({S()}, AggregateType::either)), exact);
  EXPECT_NE(family->get(sigOf({I()}, AggregateType::either)), exact);
}

TEST_F(AggregateFamilyTest, GetFirstNamesAMemberOrNothing) {
  auto* family = new AggregateFamily("aggFamilyFirst", NameStore::root);
  EXPECT_EQ(family->getFirst(), nullptr);
  AggregateType* only = member(family, {}, AggregateType::either);
  EXPECT_EQ(family->getFirst(), only);
}

TEST(AggregateFamilyLifetimeTest, DeclaredFamilyGoesWithItsLastMember) {
  auto* family = new AggregateFamily("aggFamilyLife", NameStore::root);
  auto* a = new MSAggregateType(family, sigOf({I()}, AggregateType::bounded), I());
  auto* b = new MSAggregateType(family, sigOf({I()}, AggregateType::unbounded), I());
  delete a;
  EXPECT_EQ(NameStore::root->getChild("aggFamilyLife"), family);
  delete b;
  EXPECT_EQ(NameStore::root->getChild("aggFamilyLife"), nullptr);
}

TEST(AggregateFamilyLifetimeTest, ListingShowsDeclaredFamiliesOnly) {
  // What is made from here on is declared, not built in.
  NameStore::finishBuiltins();
  auto* package = new NameSpace("aggListing", NameStore::root);
  auto* family = new AggregateFamily("wavg", package);
  auto* type = new MSAggregateType(family, sigOf({F(), F()}, AggregateType::either), F());

  NameStoreInfo info;
  family->listContents(info);
  ASSERT_EQ(info.aggregates.count(), 1u);
  EXPECT_STREQ(info.aggregates[0].packageName, "aggListing");
  EXPECT_STREQ(info.aggregates[0].name, "wavg");
  free(info.aggregates[0].packageName);
  free(info.aggregates[0].name);

  NameStoreInfo builtin;
  static_cast<AggregateFamily*>(Compiler::errorAggregateFamily)->listContents(builtin);
  EXPECT_EQ(builtin.aggregates.count(), 0u);
  delete type;  // takes the family and then the emptied package
}

TEST(AggregateFamilyLifetimeTest, CompilerErrorAggregateIsHiddenAndEmpty) {
  auto* family = dynamic_cast<AggregateFamily*>(Compiler::errorAggregateFamily);
  ASSERT_NE(family, nullptr);
  EXPECT_EQ(family->getFullName(), "unknown aggregate");
  EXPECT_FALSE(family->visible());
  ASSERT_NE(Compiler::errorAggregate, nullptr);
  EXPECT_NE(dynamic_cast<MSAggregateType*>(Compiler::errorAggregate), nullptr);
  EXPECT_EQ(Compiler::errorAggregate->getParent(), family);
  EXPECT_EQ(Compiler::errorAggregate->getLocalName(), "()");
  EXPECT_EQ(Compiler::errorAggregate->getReturnType(), Compiler::errorType);
  EXPECT_EQ(family->get(AggregateType::Sig()), Compiler::errorAggregate);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
