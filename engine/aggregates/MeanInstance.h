// esq::MeanInstance<Traits>: avg(float) and avg(decimal), also named mean:
// the running mean of the finite values in the window, the infinities
// counted apart by sign.
//
//   "add"(x)     NaN: nothing (not even dirty); +inf: pinf + 1; -inf:
//                ninf + 1; else count <- n + 1 and
//                A <- ((x - A) / (n + 1)) + A
//   "remove"(x)  NaN: nothing; an infinity: its counter - 1; else at n = 1
//                A and count back to their exact initial values (x plays
//                no part), otherwise A <- ((A * n) - x) / (n - 1) and
//                count <- n - 1
//   "value"      pinf and ninf both non-zero: NaN; pinf: +inf; ninf: -inf;
//                count non-zero: A; else NaN
// n is count before the step. Each operation is rounded by itself, in the
// order the parentheses give (no fused multiply-add: the aggregates are
// compiled without contraction); a decimal rounds half-even. So 1.0, 2.0,
// 3.0 give 2.0 and removing 1.0 gives 2.5; 0.1, 0.2, 0.3 give 0.2 and
// removing 0.1 gives 0.25000000000000006. NaN is 0x7FF8000000000000 or
// DECIMAL64_NAN.
//
// Fields and columns, in order: "A" (Float or Decimal), "count", "pinf",
// "ninf" (Integer), all zero bits in a fresh instance; the rules of
// equality, order and hash are AggregateState.h's.
//
// Thread safety: as BuiltinAggregateType.h.
#ifndef VQENGINE_AGGREGATES_MEANINSTANCE_H
#define VQENGINE_AGGREGATES_MEANINSTANCE_H

#include <cstdint>
#include <tuple>

#include "aggregates/AggregateState.h"
#include "aggregates/AggregateTraits.h"
#include "aggregates/BuiltinAggregateType.h"

namespace com::veloq::zavuvivivu::esq {

namespace details {

template <class Traits>
struct MeanState : AggregateState<MeanState<Traits>> {
  using Value = typename Traits::Value;

  Value A = Traits::fromBits(0);
  int64_t count = 0;
  int64_t pinf = 0;
  int64_t ninf = 0;

  static constexpr auto fields() {
    using S = MeanState;
    using C = traits::IntegerTraits;
    return std::make_tuple(
        S::template field<Value, Traits>("A", &S::A), S::template field<int64_t, C>("count", &S::count),
        S::template field<int64_t, C>("pinf", &S::pinf), S::template field<int64_t, C>("ninf", &S::ninf));
  }
};

}  // namespace details

template <class Traits>
class MeanInstance : public BuiltinAggregateInstance<MeanInstance<Traits>, details::MeanState<Traits>> {
  using Base = BuiltinAggregateInstance<MeanInstance<Traits>, details::MeanState<Traits>>;

 public:
  using Base::Base;

  // Defined in MeanInstance.cpp, the one place they are compiled (see the
  // file comment on contraction).
  static ZavuvivivuValue add(MeanInstance* self, MThread* thread, ZavuvivivuValue* args);
  static ZavuvivivuValue remove(MeanInstance* self, MThread* thread, ZavuvivivuValue* args);
  static ZavuvivivuValue value(MeanInstance* self, MThread* thread, ZavuvivivuValue* args);
};

extern template class MeanInstance<traits::FloatTraits>;
extern template class MeanInstance<traits::DecimalTraits>;

}  // namespace com::veloq::zavuvivivu::esq

#endif
