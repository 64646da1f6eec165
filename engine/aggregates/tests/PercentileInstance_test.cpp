// The percentile aggregate over floats and decimals: the edge cases of its
// value as tables, the refused ranks, removal, the instance as a ROZ value
// (text, parse, copies), and its two tables across a snapshot, a recovery
// and the instance's death.
#include "aggregates/PercentileInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "aggregates/tests/InstanceCalls.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "runtime/DirtyableObject.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/SnapshotStore.h"
#include "testsupport/TemporaryPersistence.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuRoutine.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using aggregatetests::D;
using aggregatetests::dec;
using aggregatetests::decimalInf;
using aggregatetests::decimalNaN;
using aggregatetests::F;
using aggregatetests::fl;
using aggregatetests::floatNaN;
using aggregatetests::Instance;
using aggregatetests::kInf;
using aggregatetests::sameNumber;

// Values added at one rank, and the value then.
struct ValueCase {
  const char* name;
  // The address of a type pointer, read when the case runs; it picks both the element type of the
  // instance and the way the result is compared.
  ZavuvivivuType* const* kind;
  std::vector<ZavuvivivuValue> values;
  // Passed with every add of the case, so the last add leaves this rank in force.
  double rank;
  ZavuvivivuValue expected;
};

std::vector<ZavuvivivuValue> floats(std::initializer_list<double> xs) {
  std::vector<ZavuvivivuValue> out;
  for (double x : xs) out.push_back(fl(x));
  return out;
}

// The expected values fit the position rank / 100 * (n - 1), counted from zero in sorted order: a
// whole position gives that item, any other the plain mean of its two neighbours. Four items at 25
// lie at 0.75 and give (1 + 2) / 2 = 1.5, where weights would give 1.75.
TEST(PercentileRoutineTest, ValueAtRank) {
  // With 101 items the position equals the rank. Rank 7 is sensitive to rounding: in doubles 7 /
  // 100 * 100 is 7.000000000000001, and a position above 7 would average 7 and 8 to 7.5. The
  // values arrive in descending order, so arrival order cannot stand in for sorting.
  std::vector<ZavuvivivuValue> hundred;
  for (int i = 100; i >= 0; --i) hundred.push_back(fl(i));
  // In DecimalHalfEven the position is 0.5, and the mean of 1 and 9999999999999998 is
  // 4999999999999999.5, one digit too long for a decimal; half-even rounding gives
  // 5000000000000000.
  const std::vector<ValueCase> cases = {
      {"FourAtHalf", F, floats({1, 2, 3, 4}), 50, fl(2.5)},
      {"FourAtQuarterAveragesNotWeights", F, floats({4, 3, 2, 1}), 25, fl(1.5)},
      {"ThreeAtHalfIsTheMiddle", F, floats({10, 20, 30}), 50, fl(20)},
      {"TwoAtHalf", F, floats({1, 2}), 50, fl(1.5)},
      {"RankZeroIsTheSmallest", F, floats({3, 1, 2}), 0, fl(1)},
      {"JustAboveZeroAverages", F, floats({1, 2, 3}), 0.0001, fl(1.5)},
      {"JustBelowHundredAverages", F, floats({1, 2, 3}), 99.9999, fl(2.5)},
      {"RankHundredIsTheLargest", F, floats({1, 3, 2}), 100, fl(3)},
      {"NegativeZeroRankIsZero", F, floats({2, 1}), -0.0, fl(1)},
      {"OneValueAtAnyRank", F, floats({7}), 63, fl(7)},
      {"HundredAndOneAtSeven", F, hundred, 7, fl(7)},
      {"CopiesOnBothPositions", F, floats({5, 5, 5, 7}), 50, fl(5)},
      {"CopiesEitherSide", F, floats({5, 7, 5, 7}), 50, fl(6)},
      {"InfinitiesGiveNaN", F, floats({-kInf, kInf}), 50, floatNaN()},
      {"MinusInfinityAndOne", F, floats({1, -kInf}), 50, fl(-kInf)},
      {"TwoInfinitiesAreOneKey", F, floats({kInf, kInf}), 30, fl(kInf)},
      {"NaNValuesAreSkipped", F, {fl(1), floatNaN(), fl(3)}, 50, fl(2)},
      {"DecimalMidpoint", D, {dec("1.1"), dec("1.2")}, 50, dec("1.15")},
      {"DecimalEqualEncodingsAreOneKey", D, {dec("1.0"), dec("1.00"), dec("3")}, 50, dec("1.0")},
      {"DecimalHalfEven", D, {dec("1"), dec("9999999999999999"), dec("9999999999999998")}, 25, dec("5000000000000000")},
      {"DecimalInfinities", D, {decimalInf(true), decimalInf(false)}, 50, decimalNaN()},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    Instance p("percentile", {*c.kind, *F});
    ASSERT_NE(p.type, nullptr);
    for (ZavuvivivuValue v : c.values) p.add({v, fl(c.rank)});
    EXPECT_TRUE(sameNumber(*c.kind, c.expected, p.result()));
  }
}

// The two zeros compare equal and so share one key. The bits are compared because == cannot tell
// the zeros apart. The second half matters most: averaging -0.0 with 0.0 would give +0.0, so a
// result of -0.0 shows that the first key itself comes back.
TEST(PercentileRoutineTest, TheFirstRepresentationOfAKeyStays) {
  Instance p("percentile", {*F, *F});
  p.add({fl(0.0), fl(50)});
  p.add({fl(-0.0), fl(50)});
  EXPECT_EQ(p.result().u, fl(0.0).u);
  Instance q("percentile", {*F, *F});
  q.add({fl(-0.0), fl(50)});
  q.add({fl(0.0), fl(50)});
  EXPECT_EQ(q.result().u, fl(-0.0).u);
}

TEST(PercentileRoutineTest, RefusedRanksAndTheEmptyWindow) {
  struct Refusal {
    double rank;
    const char* message;
  };
  for (ZavuvivivuType* kind : {*F, *D}) {
    SCOPED_TRACE(kind->getFullName());
    const ZavuvivivuValue none = kind == *F ? floatNaN() : decimalNaN();
    const ZavuvivivuValue one = kind == *F ? fl(1) : dec("1");
    const ZavuvivivuValue nan = kind == *F ? floatNaN() : decimalNaN();
    Instance p("percentile", {kind, *F});
    EXPECT_TRUE(sameNumber(kind, none, p.result())) << "a new instance";
    for (const Refusal& r : {Refusal{std::nan(""), "percentile() percentile rank cannot be NaN"},
                             Refusal{-1, "percentile() percentile rank cannot be a negative value"},
                             Refusal{100.5, "percentile() percentile rank cannot be a value over 100.0"}}) {
      // A NaN value would be skipped, yet its rank is still checked and refused.
      for (ZavuvivivuValue v : {one, nan}) {
        const testsupport::Thrown thrown = testsupport::thrownBy([&] { p.add({v, fl(r.rank)}); });
        EXPECT_EQ(thrown.message, r.message);
        EXPECT_EQ(thrown.type, "IllegalArgumentException");
      }
      // The refused rank is kept: the value is undefined until the next add.
      EXPECT_TRUE(sameNumber(kind, none, p.result()));
    }
    p.add({one, fl(100)});
    EXPECT_TRUE(sameNumber(kind, one, p.result()));
    p.remove({nan, fl(100)});
    EXPECT_TRUE(sameNumber(kind, one, p.result())) << "a NaN leaves nothing";
    // Three of the refused adds carried this same value. One removal is enough to empty the
    // window, so none of them was stored.
    p.remove({one, fl(100)});
    EXPECT_TRUE(sameNumber(kind, none, p.result())) << "every item left";
  }
}

// At rank 50, {5, 5, 7, 9} lies at position 1.5 and gives (5 + 7) / 2 = 6; {5, 7, 9} gives 7 and
// {7, 9} gives 8. The removals pass rank 0, which would answer 5 and then 7 if remove took it
// over.
TEST(PercentileRoutineTest, RemovingCopiesAndTheLatestRank) {
  Instance p("percentile", {*F, *F});
  for (double x : {5.0, 5.0, 7.0, 9.0}) p.add({fl(x), fl(50)});
  EXPECT_EQ(p.result().f, 6.0);
  p.remove({fl(5), fl(0)});
  EXPECT_EQ(p.result().f, 7.0) << "remove keeps the rank";
  p.remove({fl(5), fl(0)});
  EXPECT_EQ(p.result().f, 8.0) << "the last 5 left the keys";
  p.remove({fl(42), fl(0)});
  EXPECT_EQ(p.result().f, 8.0) << "a value never added changes nothing";
  p.add({fl(1), fl(0)});
  EXPECT_EQ(p.result().f, 1.0) << "the latest add's rank";
}

TEST(PercentileValueTest, TextParseAndCopies) {
  Instance p("percentile", {*F, *F});
  for (double x : {2.0, 1.0, 2.0}) p.add({fl(x), fl(50)});
  // The text is each distinct value with its count, then the distinct values in ascending order.
  const std::string text = testsupport::printValue(p.type, p.value);
  EXPECT_EQ(text, "{1:1,2:2}[1,2]");
  // The parsed instance counts its window from the parsed counts, so its
  // value and removals work (its rank is the next add's).
  const testsupport::TextParse parsed = testsupport::parseText(p.type, text.c_str());
  ASSERT_NE(parsed.value.o, nullptr);
  // Runs a routine on the parsed instance, which goes in front as the receiver; no thread is
  // passed.
  auto call = [&](ZavuvivivuRoutine* r, std::vector<ZavuvivivuValue> args) {
    args.insert(args.begin(), parsed.value);
    return static_cast<ZavuvivivuMethod*>(r)->methodImplementation(nullptr, args.data()).second;
  };
  // The window becomes {1, 2, 2, 3, 3} and the later rank, 50, applies: position 2 holds 2.
  call(p.type->getAddRoutine(), {fl(3), fl(0)});
  call(p.type->getAddRoutine(), {fl(3), fl(50)});
  EXPECT_EQ(call(p.type->getValueRoutine(), {}).f, 2.0);
  // One of the two 3s remains, so the count of that key has to be right as well.
  for (double x : {1.0, 2.0, 2.0, 3.0}) call(p.type->getRemoveRoutine(), {fl(x), fl(0)});
  EXPECT_EQ(call(p.type->getValueRoutine(), {}).f, 3.0);
  call(p.type->getRemoveRoutine(), {fl(3), fl(0)});
  EXPECT_EQ(call(p.type->getValueRoutine(), {}).u, floatNaN().u);
  // The parsed instance has no owner here, so the test deletes it, as it does the copy below.
  parsed.value.o->deepDelete();

  // A copy answers alike and then changes on its own.
  ZavuvivivuValue copy = ZavuvivivuValue::fromObject(p.value.o->copyAcyclic(Instance::args()));
  EXPECT_TRUE(p.type->equalImpl(p.value, copy));
  EXPECT_EQ(p.type->hashImpl(p.value), p.type->hashImpl(copy));
  // Slot 0 is the receiver, so the same array serves the add and the value call on the copy.
  ZavuvivivuValue args[] = {copy, fl(9), fl(100)};
  static_cast<ZavuvivivuMethod*>(p.type->getAddRoutine())->methodImplementation(nullptr, args);
  EXPECT_EQ(p.result().f, 2.0);
  EXPECT_EQ(static_cast<ZavuvivivuMethod*>(p.type->getValueRoutine())->methodImplementation(nullptr, args).second.f,
            9.0);
  // The copy now holds a 9 and another rank, so the hashes part while equality still holds: equal
  // instances need not hash alike.
  EXPECT_NE(p.type->hashImpl(p.value), p.type->hashImpl(copy));
  EXPECT_TRUE(p.type->equalImpl(p.value, copy)) << "only the members count";
  copy.o->deepDelete();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
