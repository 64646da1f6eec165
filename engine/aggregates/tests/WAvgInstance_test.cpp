// wavg over float and decimal pairs (value, weight): the weighted sums,
// infinite weights and values counted apart, NaN pairs dropped, an emptied
// window back to exact zeros, and no fused multiply-add.
#include "aggregates/WAvgInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "aggregates/tests/InstanceCalls.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using namespace aggregatetests;

TEST(WAvgInstanceTest, StepsGiveTheWeightedMean) {
  const ZavuvivivuValue nan = floatNaN();
  const std::vector<StepCase> cases = {
      {"WeightedThenRemoved",
       "wavg",
       {*F, *F},
       {addStep({fl(1.0), fl(1.0)}, fl(1.0)), addStep({fl(3.0), fl(3.0)}, fl(2.5)),
        removeStep({fl(3.0), fl(3.0)}, fl(1.0)), removeStep({fl(1.0), fl(1.0)}, nan)}},
      {"WeightsSummingToZero",
       "wavg",
       {*F, *F},
       {addStep({fl(1.0), fl(1.0)}, fl(1.0)), addStep({fl(2.0), fl(-1.0)}, fl(-kInf))}},
      // An infinite value with a finite weight still adds its weight.
      {"InfiniteValues",
       "wavg",
       {*F, *F},
       {addStep({fl(kInf), fl(0.0)}, fl(kInf)), addStep({fl(-kInf), fl(2.0)}, nan),
        removeStep({fl(kInf), fl(0.0)}, fl(-kInf)), addStep({fl(4.0), fl(2.0)}, fl(-kInf)),
        removeStep({fl(-kInf), fl(2.0)}, fl(4.0))}},
      // An infinite weight makes the mean undefined, unless an infinite
      // value with a finite weight decides; its own value plays no part.
      {"InfiniteWeights",
       "wavg",
       {*F, *F},
       {addStep({fl(1.0), fl(2.0)}, fl(1.0)), addStep({fl(-kInf), fl(kInf)}, nan),
        addStep({fl(kInf), fl(1.0)}, fl(kInf)), removeStep({fl(kInf), fl(1.0)}, nan),
        removeStep({fl(-kInf), fl(kInf)}, fl(1.0))}},
      {"NaNPairsAreDropped",
       "wavg",
       {*F, *F},
       {addStep({fl(kNaN), fl(1.0)}, nan), addStep({fl(1.0), fl(kNaN)}, nan), addStep({fl(6.0), fl(2.0)}, fl(6.0)),
        removeStep({fl(kNaN), fl(kInf)}, fl(6.0))}},
      // The product is rounded before the sum: fused, the two products'
      // rounding errors would not cancel and the mean would not be 0.
      {"NoFusedMultiplyAdd",
       "wavg",
       {*F, *F},
       {addStep({fl(0.1), fl(0.1)}, fl(0.10000000000000002)), addStep({fl(-0.1), fl(0.1)}, fl(0.0))}},
      {"Decimals",
       "wavg",
       {*D, *D},
       {addStep({dec("1"), dec("1")}, dec("1")), addStep({dec("2"), dec("3")}, dec("1.75")),
        removeStep({dec("1"), dec("1")}, dec("2")), removeStep({dec("2"), dec("3")}, decimalNaN())}},
      {"DecimalInfinities",
       "wavg",
       {*D, *D},
       {addStep({dec("Inf"), dec("0")}, decimalInf(false)), addStep({dec("-Inf"), dec("2")}, decimalNaN()),
        removeStep({dec("Inf"), dec("0")}, decimalInf(true)), addStep({dec("1"), dec("Inf")}, decimalInf(true)),
        removeStep({dec("-Inf"), dec("2")}, decimalNaN()), addStep({dec("NaN"), dec("1")}, decimalNaN())}},
  };
  runStepCases(cases);
}

// A lone item of weight 0 is 0 / 0: NaN (by the division, of either sign).
TEST(WAvgInstanceTest, ZeroWeightAloneIsUndefined) {
  Instance floats("wavg", {*F, *F});
  floats.add({fl(5.0), fl(0.0)});
  EXPECT_TRUE(std::isnan(floats.result().f));
  Instance decimals("wavg", {*D, *D});
  decimals.add({dec("5"), dec("0")});
  EXPECT_TRUE(decimal64::fromBits(decimals.result().u).isNaN());
}

TEST(WAvgInstanceTest, AnEmptiedWindowKeepsNoResidue) {
  Instance floats("wavg", {*F, *F});
  floats.add({fl(1.0), fl(0.1)});
  floats.add({fl(1.0), fl(0.2)});
  floats.add({fl(kInf), fl(0.5)});
  floats.remove({fl(1.0), fl(0.1)});
  floats.remove({fl(kInf), fl(0.5)});
  auto& f = static_cast<WAvgInstance<traits::FloatTraits>*>(floats.value.o)->state;
  EXPECT_EQ(f.weights, 0.20000000000000007);  // the residue while an item is held
  floats.remove({fl(1.0), fl(0.2)});
  EXPECT_EQ(bitsOf(f.state), 0u);
  EXPECT_EQ(bitsOf(f.weights), 0u);
  EXPECT_EQ(f.count, 0);
  EXPECT_EQ(f.pinfval, 0);

  Instance decimals("wavg", {*D, *D});
  decimals.add({dec("0.1"), dec("0.3")});
  decimals.remove({dec("0.1"), dec("0.3")});
  auto& d = static_cast<WAvgInstance<traits::DecimalTraits>*>(decimals.value.o)->state;
  EXPECT_EQ(d.state.bits(), 0u);
  EXPECT_EQ(d.weights.bits(), 0u);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
