/*
 * Checks what a member records about itself and how a redefined event's member is compared with
 * the earlier one. A new member takes its wildcard state from its type's three allow queries, so
 * the tests build it on fake types with fixed answers and override the state with setWildcard()
 * where needed. Types are created and deleted while a NameStore::Locker is held.
 */
#include "types/ZavuvivivuMember.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/FakeNamedObjects.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeType;

// A type that allows the matches it is told to allow.
class MatchType : public FakeType {
 public:
  // The flags come in the order exact, ordering, range, the same order as the columns of the
  // wildcard test's table.
  MatchType(const char* name, bool exact, bool ordering, bool range)
      : FakeType(name, NameStore::root), exact_(exact), ordering_(ordering), range_(range) {}
  bool allowExactMatch() override { return exact_; }
  bool allowOrderingMatch() override { return ordering_; }
  bool allowRangeMatch() override { return range_; }

 private:
  bool exact_, ordering_, range_;
};

class ZavuvivivuMemberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The flag is static and so outlives any one test; it is set here instead of relying on what
    // ran before.
    NameStore::makingBuiltins = false;
    NameStore::Locker locked;
    plain = new FakeType("memberTest.plain", NameStore::root);
    // Allowing exact matches is enough to make members of this type start out as non-wildcards,
    // which the conformance tests depend on.
    exact = new MatchType("memberTest.exact", true, false, false);
  }
  void TearDown() override {
    NameStore::Locker locked;
    delete plain;
    delete exact;
  }

  ZavuvivivuType* plain = nullptr;
  ZavuvivivuType* exact = nullptr;
};

TEST_F(ZavuvivivuMemberTest, WildcardFollowsTheAllowQueries) {
  struct Case {
    bool exact, ordering, range, wildcard;
  };
  // A member is a wildcard only if its type allows none of the three kinds of match. One permitted
  // kind is enough to prevent it, as rows two to four show.
  const Case cases[] = {
      {false, false, false, true}, {true, false, false, false}, {false, true, false, false},
      {false, false, true, false}, {true, true, true, false},
  };
  for (const Case& c : cases) {
    MatchType* type;
    {
      // The inner block limits the lock to the construction, so the member is created and queried
      // without it; deletion takes the lock again.
      NameStore::Locker locked;
      type = new MatchType("memberTest.match", c.exact, c.ordering, c.range);
    }
    ZavuvivivuMember member("f", type);
    EXPECT_EQ(c.wildcard, member.isWildcard()) << c.exact << c.ordering << c.range;
    NameStore::Locker locked;
    delete type;
  }
}

TEST_F(ZavuvivivuMemberTest, NewMemberDefaults) {
  ZavuvivivuMember member("field", exact);
  EXPECT_STREQ("field", member.name);
  EXPECT_EQ(exact, member.type);
  EXPECT_EQ(-1, member.index);
  EXPECT_FALSE(member.isConstant);
  EXPECT_FALSE(member.isStatic);
  EXPECT_FALSE(member.isLocal);
  // The routing index starts at 0, which is also a possible set value, so 0 does not reveal
  // whether one was assigned. The position starts at -1 instead.
  EXPECT_EQ(0u, member.routingIndex());
  member.setWildcard();
  EXPECT_TRUE(member.isWildcard());
  member.setRoutingIndex(7);
  EXPECT_EQ(7u, member.routingIndex());
  // A null name stays null and is not turned into an empty string.
  ZavuvivivuMember anonymous(nullptr, exact);
  EXPECT_EQ(nullptr, anonymous.name);
}

TEST_F(ZavuvivivuMemberTest, CopyOwnsItsName) {
  // Allocated on the heap so that it can be deleted before the copy's name is read.
  auto* original = new ZavuvivivuMember("price", exact);
  original->index = 3;
  original->isConstant = true;
  original->setRoutingIndex(2);
  ZavuvivivuMember copy(*original);
  // This compares addresses, not text. A shared pointer would dangle once the original is deleted
  // below.
  EXPECT_NE(original->name, copy.name);
  delete original;
  EXPECT_STREQ("price", copy.name);
  EXPECT_EQ(3, copy.index);
  EXPECT_TRUE(copy.isConstant);
  EXPECT_EQ(2u, copy.routingIndex());
  EXPECT_FALSE(copy.isWildcard());
}

TEST_F(ZavuvivivuMemberTest, ConformanceReportsTheFirstDifference) {
  struct Case {
    const char* newName;
    bool newPlainType;
    bool newWildcard;
    const char* expected;  // null: err unchanged
  };
  // The previous member is "a" of the exact type, not wildcard.
  const Case cases[] = {
      {"b", true, true,
       "Member b doesn't have the same name as the corresponding member (a) in the previously defined event"},
      {"a", true, true, "Member a doesn't have the same type as the corresponding member in the previous defined event"},
      {"a", false, true, "Member a is wildcarded, but the corresponding member in the previous defined event is not"},
      {"a", false, false, nullptr},
  };
  // Each row removes one difference from the row before, which fixes the order of checks: name,
  // type, wildcard. Row one differs in all three, yet only the name is reported.
  for (const Case& c : cases) {
    ZavuvivivuMember previous("a", exact);
    ZavuvivivuMember updated(c.newName, c.newPlainType ? plain : exact);
    if (c.newWildcard) updated.setWildcard();
    // Starting from a non-empty text shows both outcomes: a match leaves it alone, and a mismatch
    // replaces it instead of appending to it.
    std::string err = "earlier message";
    previous.checkConformance(updated, err);
    EXPECT_EQ(c.expected == nullptr ? "earlier message" : c.expected, err) << c.newName;
  }
}

TEST_F(ZavuvivivuMemberTest, ConformanceNoticesALostWildcard) {
  ZavuvivivuMember previous("a", exact);
  // The reverse of the table's third row: the earlier member is the wildcard, and the wording
  // changes to match.
  previous.setWildcard();
  ZavuvivivuMember updated("a", exact);
  std::string err;
  previous.checkConformance(updated, err);
  EXPECT_EQ("Member a is not wildcarded, but the corresponding member in the previous defined event is", err);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
