// esq::WAvgInstance<Traits>: wavg(float, float) and wavg(decimal, decimal),
// the weighted average of the window's values: the sum of value x weight
// over the sum of the weights, the value first and the weight second.
//
//   "add"(v, w)  a NaN value or weight: nothing (not even dirty); an
//                infinite weight: ieeeweight + 1; else weights + w and,
//                for a finite value, state + (v x w) (the product first),
//                for an infinite one pinfval or ninfval + 1; then count + 1
//   "remove"     the same steps backwards; when count returns to 0, state
//                and weights go back to their exact initial values (the
//                infinity counters return through their own removes)
//   "value"      the first that applies: count 0: NaN; pinfval and ninfval
//                both non-zero: NaN; pinfval: +inf; ninfval: -inf;
//                ieeeweight non-zero: NaN; else state / weights (an
//                infinity or NaN when the weights sum to zero)
// Each operation is rounded by itself, in the order given (no fused
// multiply-add: the aggregates are compiled without contraction); a decimal
// rounds half-even. (1.0, 1.0) and (3.0, 3.0) give 2.5; decimal (1, 1) and
// (2, 3) give 1.75; (1.0, 1.0) with (2.0, -1.0) gives -inf; (5.0, 0.0)
// alone NaN.
//
// Fields and columns, in order: "state", "weights" (Float or Decimal),
// "ieeeweight", "pinfval", "ninfval", "count" (Integer), all zero bits in a
// fresh instance; the rules of equality, order and hash are
// AggregateState.h's.
//
// Thread safety: as BuiltinAggregateType.h.
#ifndef VQENGINE_AGGREGATES_WAVGINSTANCE_H
#define VQENGINE_AGGREGATES_WAVGINSTANCE_H

#include <cstdint>
#include <tuple>

#include "aggregates/AggregateState.h"
#include "aggregates/AggregateTraits.h"
#include "aggregates/BuiltinAggregateType.h"

namespace com::veloq::zavuvivivu::esq {

namespace details {

template <class Traits>
struct WAvgState : AggregateState<WAvgState<Traits>> {
  using Value = typename Traits::Value;

  Value state = Traits::fromBits(0);
  Value weights = Traits::fromBits(0);
  int64_t ieeeweight = 0;
  int64_t pinfval = 0;
  int64_t ninfval = 0;
  int64_t count = 0;

  static constexpr auto fields() {
    using S = WAvgState;
    using C = traits::IntegerTraits;
    return std::make_tuple(
        S::template field<Value, Traits>("state", &S::state), S::template field<Value, Traits>("weights", &S::weights),
        S::template field<int64_t, C>("ieeeweight", &S::ieeeweight),
        S::template field<int64_t, C>("pinfval", &S::pinfval), S::template field<int64_t, C>("ninfval", &S::ninfval),
        S::template field<int64_t, C>("count", &S::count));
  }
};

}  // namespace details

template <class Traits>
class WAvgInstance : public BuiltinAggregateInstance<WAvgInstance<Traits>, details::WAvgState<Traits>> {
  using Base = BuiltinAggregateInstance<WAvgInstance<Traits>, details::WAvgState<Traits>>;

 public:
  using Base::Base;

  // Defined in WAvgInstance.cpp, the one place they are compiled.
  static ZavuvivivuValue add(WAvgInstance* self, MThread* thread, ZavuvivivuValue* args);
  static ZavuvivivuValue remove(WAvgInstance* self, MThread* thread, ZavuvivivuValue* args);
  static ZavuvivivuValue value(WAvgInstance* self, MThread* thread, ZavuvivivuValue* args);

 private:
  // sign: 1 to add the pair, -1 to take it out.
  void step(MThread* thread, const ZavuvivivuValue* args, int sign);
};

extern template class WAvgInstance<traits::FloatTraits>;
extern template class WAvgInstance<traits::DecimalTraits>;

}  // namespace com::veloq::zavuvivivu::esq

#endif
