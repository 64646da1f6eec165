// avg and mean over floats and decimals: the running mean of the finite
// values, infinities counted by sign, NaN dropped, an emptied window back to
// its exact initial state.
#include "aggregates/MeanInstance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "aggregates/tests/InstanceCalls.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using namespace aggregatetests;

TEST(MeanInstanceTest, StepsGiveTheMeanOfTheFiniteValues) {
  const ZavuvivivuValue nan = floatNaN();
  // A removal is worked out from the rounded mean, so its error shows: 0.1 and 0.7 average 0.4,
  // and taking 0.1 away gives 0.7000000000000001. Emptying the window has to drop that residue, or
  // the 3.0 added next would not come back as exactly 3.0.
  const std::vector<StepCase> cases = {
      {"ThreeThenRemoveOne",
       "avg",
       {*F},
       {addStep({fl(1.0)}, fl(1.0)), addStep({fl(2.0)}, fl(1.5)), addStep({fl(3.0)}, fl(2.0)),
        removeStep({fl(1.0)}, fl(2.5))}},
      // Each step rounded by itself: 0.25000000000000006, not 0.25.
      {"TenthsRoundStepByStep",
       "avg",
       {*F},
       {addStep({fl(0.1)}, fl(0.1)), addStep({fl(0.2)}, fl(0.15000000000000002)), addStep({fl(0.3)}, fl(0.2)),
        removeStep({fl(0.1)}, fl(0.25000000000000006))}},
      {"InfinitiesDecideWhileCounted",
       "avg",
       {*F},
       {addStep({fl(kInf)}, fl(kInf)), addStep({fl(5.0)}, fl(kInf)), addStep({fl(-kInf)}, nan),
        removeStep({fl(kInf)}, fl(-kInf)), removeStep({fl(-kInf)}, fl(5.0))}},
      {"OnlyInfinitiesOfOneSign",
       "avg",
       {*F},
       {addStep({fl(-kInf)}, fl(-kInf)), addStep({fl(-kInf)}, fl(-kInf)), removeStep({fl(-kInf)}, fl(-kInf)),
        removeStep({fl(-kInf)}, nan)}},
      {"NaNIsDropped",
       "avg",
       {*F},
       {addStep({fl(kNaN)}, nan), addStep({fl(4.0)}, fl(4.0)), addStep({fl(kNaN)}, fl(4.0)),
        removeStep({fl(kNaN)}, fl(4.0))}},
      {"EmptiedWindowIsUndefined",
       "avg",
       {*F},
       {addStep({fl(0.1)}, fl(0.1)), addStep({fl(0.7)}, fl(0.4)), removeStep({fl(0.1)}, fl(0.7000000000000001)),
        removeStep({fl(0.7)}, nan), addStep({fl(3.0)}, fl(3.0))}},
      // "mean" is avg under another name.
      {"MeanAnswersAsAvg",
       "mean",
       {*F},
       {addStep({fl(0.1)}, fl(0.1)), addStep({fl(0.2)}, fl(0.15000000000000002)), addStep({fl(0.3)}, fl(0.2)),
        removeStep({fl(0.1)}, fl(0.25000000000000006))}},
      {"DecimalsAreExact",
       "avg",
       {*D},
       {addStep({dec("1")}, dec("1")), addStep({dec("2")}, dec("1.5")), addStep({dec("0.1")}, dec("1.033333333333333")),
        removeStep({dec("2")}, dec("0.5499999999999995"))}},
      {"DecimalInfinitiesAndNaN",
       "mean",
       {*D},
       {addStep({dec("Inf")}, decimalInf(false)), addStep({dec("5")}, decimalInf(false)),
        addStep({dec("-Inf")}, decimalNaN()), addStep({dec("NaN")}, decimalNaN()),
        removeStep({dec("Inf")}, decimalInf(true)), removeStep({dec("-Inf")}, dec("5")),
        removeStep({dec("5")}, decimalNaN())}},
  };
  runStepCases(cases);
}

// An add and its remove leave every field at its initial value: the row is
// a fresh instance's.
TEST(MeanInstanceTest, AnAddAndItsRemoveLeaveAFreshState) {
  Instance floats("avg", {*F});
  floats.add({fl(0.3)});
  floats.remove({fl(0.3)});
  // The cast is unchecked: the traits named here must match the element type the instance was
  // built with.
  auto& f = static_cast<MeanInstance<traits::FloatTraits>*>(floats.value.o)->state;
  // Bits are compared because -0.0 == 0.0 holds, so a plain comparison would let a negative zero
  // through.
  EXPECT_EQ(bitsOf(f.A), 0u);
  EXPECT_EQ(f.count, 0);

  Instance decimals("avg", {*D});
  // The values leave in the order they came, so the mean passes through 0.3, 0.5 and 0.7 before
  // the window empties.
  decimals.add({dec("0.3")});
  decimals.add({dec("0.7")});
  decimals.remove({dec("0.3")});
  decimals.remove({dec("0.7")});
  auto& d = static_cast<MeanInstance<traits::DecimalTraits>*>(decimals.value.o)->state;
  // Decimal zeros have several encodings that compare equal; the check on bits accepts just the
  // initial one.
  EXPECT_EQ(d.A.bits(), 0u);
  EXPECT_EQ(d.count, 0);
  EXPECT_EQ(d.pinf, 0);
  EXPECT_EQ(d.ninf, 0);
}

// Infinities never enter A or count.
TEST(MeanInstanceTest, InfinitiesAreCountedApart) {
  // An infinity mixed into A could not be taken out again, since inf - inf is NaN. With separate
  // counts the finite mean, here 2.0 from one value, is still there once the infinities have left.
  Instance avg("avg", {*F});
  avg.add({fl(2.0)});
  avg.add({fl(kInf)});
  avg.add({fl(-kInf)});
  avg.add({fl(-kInf)});
  auto& s = static_cast<MeanInstance<traits::FloatTraits>*>(avg.value.o)->state;
  EXPECT_EQ(s.A, 2.0);
  EXPECT_EQ(s.count, 1);
  EXPECT_EQ(s.pinf, 1);
  EXPECT_EQ(s.ninf, 2);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
