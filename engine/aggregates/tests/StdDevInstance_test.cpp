// stddev and stddev2 over floats and decimals: the running mean A and sum
// of squared deviations Q they share, and their two values (population and
// sample deviation), with NaN dropped and infinities making the value NaN.
#include "aggregates/StdDevInstance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "aggregates/StdDev2Instance.h"
#include "aggregates/tests/InstanceCalls.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using namespace aggregatetests;

// Pairs each x with the value expected right after it is added. The loop is bounded by xs, so
// values must be at least as long.
std::vector<Step> adds(std::initializer_list<double> xs, std::initializer_list<double> values) {
  std::vector<Step> steps;
  auto v = values.begin();
  for (double x : xs) steps.push_back(addStep({fl(x)}, fl(*v++)));
  return steps;
}

// The items are given as text so that their decimal digits are exact; the expected values are
// whole values so that a NaN can be among them.
std::vector<Step> decimalAdds(std::initializer_list<const char*> xs, std::initializer_list<ZavuvivivuValue> values) {
  std::vector<Step> steps;
  auto v = values.begin();
  for (const char* x : xs) steps.push_back(addStep({dec(x)}, *v++));
  return steps;
}

// Lets a case append removals and further adds to the steps made by adds or decimalAdds.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The value is the square root of Q / n. For 2 and 4 the mean is 3 and Q is 2, so the value is 1;
// after all eight items Q is 32 and the value is sqrt(32 / 8) = 2.
TEST(StdDevInstanceTest, PopulationDeviationSteps) {
  const ZavuvivivuValue nan = floatNaN();
  // The last digits are those of the running update, not of the exact deviation: after 2, 4, 4, 4
  // the decimal value ends in 388 and the float one in 386. Reordering the arithmetic can change
  // them. The overflow case holds finite items whose difference, 2e308, is past the double range,
  // so its value is infinity and not NaN.
  const std::vector<StepCase> cases = {
      {"EightItems",
       "stddev",
       {*F},
       adds({2, 4, 4, 4, 5, 5, 7, 9},
            {0.0, 1.0, 0.9428090415820634, 0.8660254037844386, 0.9797958971132712, 1.0, 1.3997084244475304, 2.0})},
      {"OneAndThree",
       "stddev",
       {*F},
       adds({1, 3}, {0.0, 1.0}) + std::vector<Step>{removeStep({fl(1.0)}, fl(0.0)), removeStep({fl(3.0)}, nan)}},
      {"EqualItemsGiveZero", "stddev", {*F}, adds({0.1, 0.1, 0.1}, {0.0, 0.0, 0.0})},
      // Rounding leaves Q just below zero: the value is 0, not NaN.
      {"NegativeQIsZero",
       "stddev",
       {*F},
       adds({0.1, 0.1, 0.1}, {0.0, 0.0, 0.0}) + std::vector<Step>{removeStep({fl(0.1)}, fl(0.0))}},
      {"SlidingWindow",
       "stddev",
       {*F},
       adds({10, 20, 30}, {0.0, 5.0, 8.16496580927726}) +
           std::vector<Step>{removeStep({fl(10.0)}, fl(5.0)), addStep({fl(40.0)}, fl(8.16496580927726))}},
      {"NaNIsDroppedAndInfinitiesUndefine",
       "stddev",
       {*F},
       adds({1, kNaN, 3, kInf}, {0.0, 0.0, 1.0, kNaN}) +
           std::vector<Step>{removeStep({fl(kNaN)}, nan), removeStep({fl(kInf)}, fl(1.0)), addStep({fl(-kInf)}, nan),
                             removeStep({fl(1.0)}, nan), removeStep({fl(-kInf)}, fl(0.0))}},
      {"OverflowingDeviation", "stddev", {*F}, adds({1e308, -1e308}, {0.0, kInf})},
      {"DecimalEightItems",
       "stddev",
       {*D},
       decimalAdds({"2", "4", "4", "4", "5", "5", "7", "9"},
                   {dec("0"), dec("1"), dec("0.9428090415820634"), dec("0.8660254037844388"), dec("0.9797958971132713"),
                    dec("1"), dec("1.399708424447530"), dec("2")})},
      {"DecimalSlidingWindow",
       "stddev",
       {*D},
       decimalAdds({"10", "20", "30"}, {dec("0"), dec("5"), dec("8.164965809277261")}) +
           std::vector<Step>{removeStep({dec("10")}, dec("5")), addStep({dec("40")}, dec("8.164965809277261")),
                             addStep({dec("Inf")}, decimalNaN()), addStep({dec("NaN")}, decimalNaN())}},
  };
  runStepCases(cases);
}

// The divisor is n - 1, so fewer than two finite items give NaN where stddev gives 0 for one. For
// 1 and 3, Q is 2 and the value is sqrt(2 / 1) = 1.414...; for the eight items it is sqrt(32 / 7)
// = 2.138....
TEST(StdDevInstanceTest, SampleDeviationSteps) {
  const ZavuvivivuValue nan = floatNaN();  // also what kNaN is
  const std::vector<StepCase> cases = {
      {"EightItems",
       "stddev2",
       {*F},
       adds({2, 4, 4, 4, 5, 5, 7, 9}, {kNaN, 1.4142135623730951, 1.1547005383792515, 0.9999999999999999,
                                       1.0954451150103321, 1.0954451150103321, 1.5118578920369088, 2.138089935299395})},
      {"OneAndThree",
       "stddev2",
       {*F},
       adds({1, kNaN, 3}, {kNaN, kNaN, 1.4142135623730951}) +
           std::vector<Step>{removeStep({fl(1.0)}, nan), removeStep({fl(3.0)}, nan)}},
      {"InfinityThenOneLeft",
       "stddev2",
       {*F},
       adds({1, 3, kInf}, {kNaN, 1.4142135623730951, kNaN}) +
           std::vector<Step>{removeStep({fl(kInf)}, fl(1.4142135623730951)), removeStep({fl(3.0)}, nan)}},
      {"SlidingWindow",
       "stddev2",
       {*F},
       adds({10, 20, 30}, {kNaN, 7.0710678118654755, 10.0}) +
           std::vector<Step>{removeStep({fl(10.0)}, fl(7.0710678118654755)), addStep({fl(40.0)}, fl(10.0))}},
      {"EqualItemsGiveZero", "stddev2", {*F}, adds({2.5, 2.5, 2.5}, {kNaN, 0.0, 0.0})},
      {"DecimalOneAndThree", "stddev2", {*D}, decimalAdds({"1", "3"}, {decimalNaN(), dec("1.414213562373095")})},
      {"DecimalEightItems",
       "stddev2",
       {*D},
       decimalAdds(
           {"2", "4", "4", "4", "5", "5", "7", "9"},
           {decimalNaN(), dec("1.414213562373095"), dec("1.154700538379252"), dec("1"), dec("1.095445115010332"),
            dec("1.095445115010332"), dec("1.511857892036909"), dec("2.138089935299395")})},
  };
  runStepCases(cases);
}

// The fields after 2, 4, 4, 4, 5, 5, 7, 9: float A 5 and Q 32 exactly; the
// decimal Q 31.99999999999999, each n / (n + 1) rounded to 16 digits before
// it is multiplied.
TEST(StdDevInstanceTest, EightItemsLeaveTheStatedFields) {
  // One instance of each aggregate, with different element types, since both keep their fields in
  // a state of the same form.
  Instance floats("stddev", {*F});
  Instance decimals("stddev2", {*D});
  for (const char* x : {"2", "4", "4", "4", "5", "5", "7", "9"}) {
    floats.add({fl(std::stod(x))});
    decimals.add({dec(x)});
  }
  // The cast is unchecked, so the class and traits must match the name and element type the
  // instance was made with.
  auto& f = static_cast<StdDevInstance<traits::FloatTraits>*>(floats.value.o)->state;
  EXPECT_EQ(f.A, 5.0);
  EXPECT_EQ(f.Q, 32.0);
  EXPECT_EQ(f.count, 8);
  auto& d = static_cast<StdDev2Instance<traits::DecimalTraits>*>(decimals.value.o)->state;
  EXPECT_EQ(d.A, decimal64::parse("5"));
  EXPECT_EQ(d.Q, decimal64::parse("31.99999999999999"));

  // Three 0.1, one removed: A 0.10000000000000002, Q just below zero.
  Instance tenths("stddev", {*F});
  // The same items as the NegativeQIsZero case, seen from the fields: the root of a negative Q
  // would be NaN, so the value has to be held at zero.
  for (int i = 0; i < 3; ++i) tenths.add({fl(0.1)});
  tenths.remove({fl(0.1)});
  auto& t = static_cast<StdDevInstance<traits::FloatTraits>*>(tenths.value.o)->state;
  EXPECT_EQ(t.A, 0.10000000000000002);
  EXPECT_LT(t.Q, 0.0);
  // Comparing bits also rules out -0.0, which would pass an ordinary comparison with zero.
  EXPECT_EQ(bitsOf(tenths.result().f), 0u);
}

// After the last finite item leaves, A and Q are exact zeros even with
// infinities held.
TEST(StdDevInstanceTest, TheLastFiniteItemLeavesExactZeros) {
  Instance floats("stddev", {*F});
  floats.add({fl(0.3)});
  floats.add({fl(0.7)});
  floats.add({fl(-kInf)});
  floats.remove({fl(0.3)});
  floats.remove({fl(0.7)});
  auto& f = static_cast<StdDevInstance<traits::FloatTraits>*>(floats.value.o)->state;
  // Taking 0.3 and 0.7 out by the running formula could leave a rounding residue that would enter
  // every later value; the bits show that nothing is left.
  EXPECT_EQ(bitsOf(f.A), 0u);
  EXPECT_EQ(bitsOf(f.Q), 0u);
  // Finite items and infinities are counted apart: count is back to 0 while ieee still holds the
  // -infinity.
  EXPECT_EQ(f.count, 0);
  EXPECT_EQ(f.ieee, 1);

  Instance decimals("stddev2", {*D});
  decimals.add({dec("0.3")});
  decimals.add({dec("0.7")});
  // Removed in the opposite order to the floats above.
  decimals.remove({dec("0.7")});
  decimals.remove({dec("0.3")});
  auto& d = static_cast<StdDev2Instance<traits::DecimalTraits>*>(decimals.value.o)->state;
  // A decimal zero has many encodings that compare equal, so the check on the bits asks for one
  // particular zero.
  EXPECT_EQ(d.A.bits(), 0u);
  EXPECT_EQ(d.Q.bits(), 0u);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
