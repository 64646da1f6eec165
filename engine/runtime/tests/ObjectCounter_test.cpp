// The memory profile's tally: objects one by one and shared ones once per
// kind and address, merging, totals per kind ignoring letter case.
#include "runtime/ObjectCounter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace com::veloq::zavuvivivu::memprofiler {
namespace {

TEST(CaseInsensitiveOrder, IgnoresCaseAndPutsPrefixesFirst) {
  const caseInsensitive before;
  struct Case {
    const char* a;
    const char* b;
    bool aFirst;
    bool bFirst;
  };
  // Both directions are listed because an order used for lookup treats two names as equal when
  // neither comes before the other, as with "ABC" and "abc". The last pair fixes which way letters
  // are folded: as upper case 'B' (66) sorts before '_' (95), while a lower-case 'b' (98) would
  // sort after it and swap the result.
  const std::vector<Case> cases = {
      {"ABC", "abc", false, false},  // equal under the order
      {"abc", "abd", true, false},   {"ab", "abc", true, false}, {"", "a", true, false},
      {"Zeta", "alpha", false, true}, {"a_b", "aB", false, true},  // '_' (95) after 'B' (66)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.aFirst, before(c.a, c.b)) << c.a << " " << c.b;
    EXPECT_EQ(c.bFirst, before(c.b, c.a)) << c.a << " " << c.b;
  }
}

TEST(ObjectCounter, CountsObjectsAndSharedOnesOncePerKindAndAddress) {
  ObjectCounter counter;
  int a = 0, b = 0;
  counter.addObject("sequence<integer>", 40);
  counter.addObject("sequence<integer>", 24);
  // The addresses of a and b serve purely as identities; the size is passed separately and has
  // nothing to do with the ints.
  counter.addSharedObject(&a, "string", 100);
  counter.addSharedObject(&a, "string", 999);  // the first size stays
  counter.addSharedObject(&a, "other", 7);     // another kind counts again
  counter.addSharedObject(&b, "string", 10);
  EXPECT_EQ(2u, counter.count("sequence<integer>"));
  EXPECT_EQ(64u, counter.bytes("sequence<integer>"));
  EXPECT_EQ(2u, counter.count("string"));
  EXPECT_EQ(110u, counter.bytes("string"));
  // Two sequences, two strings (a and b) and one "other" make 5; the repeated string at a adds
  // neither a count nor its 999 bytes.
  EXPECT_EQ(5u, counter.totalCount());
  EXPECT_EQ(64u + 110u + 7u, counter.totalBytes());
  EXPECT_EQ(0u, counter.count("missing"));
}

TEST(ObjectCounter, TotalsPerTypeShowSharedKindsAsTheirOwnRows) {
  ObjectCounter counter;
  int a = 0;
  counter.addObject("string", 5);
  counter.addSharedObject(&a, "string", 100);
  auto totals = counter.totalPerType();
  ASSERT_EQ(2u, totals.size());
  EXPECT_EQ(1u, totals.at("string").count);
  EXPECT_EQ(5u, totals.at("string").bytes);
  EXPECT_EQ(1u, totals.at("string (shared)").count);
  EXPECT_EQ(100u, totals.at("string (shared)").bytes);
}

TEST(ObjectCounter, KindsDifferingInCaseAreOneRowUnderTheFirstInByteOrder) {
  ObjectCounter counter;
  // The sizes 1, 2 and 4 add up differently for any subset, so 7 proves that no row was lost.
  // "abc" goes in first, yet "ABC" names the row because 'A' (65) is below 'a' (97).
  counter.addObject("abc", 1);
  counter.addObject("ABC", 2);
  counter.addObject("Abc", 4);
  auto totals = counter.totalPerType();
  ASSERT_EQ(1u, totals.size());
  EXPECT_EQ("ABC", totals.begin()->first);
  EXPECT_EQ(3u, totals.begin()->second.count);
  EXPECT_EQ(7u, totals.begin()->second.bytes);
}

TEST(ObjectCounter, MergeAddsCountsAndSharedAddressesOnce) {
  int shared = 0, own = 0;
  ObjectCounter first, second, total;
  first.addObject("event", 10);
  first.addSharedObject(&shared, "string", 50);
  second.addObject("event", 30);
  second.addSharedObject(&shared, "string", 50);
  second.addSharedObject(&own, "string", 8);
  // Merging has to carry the addresses along, not just the sums: adding plain totals would give
  // 108 bytes of strings instead of 50 + 8 = 58.
  total.merge(first);
  total.merge(second);
  EXPECT_EQ(2u, total.count("event"));
  EXPECT_EQ(40u, total.bytes("event"));
  EXPECT_EQ(2u, total.count("string")) << "one shared string reached from two instances counts once";
  EXPECT_EQ(58u, total.bytes("string"));
  EXPECT_EQ(98u, total.totalBytes());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::memprofiler
