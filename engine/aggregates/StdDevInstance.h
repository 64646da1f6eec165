// esq::StdDevInstance<Traits>: stddev(float) and stddev(decimal), the
// population standard deviation of the finite values in the window, and
// DeviationInstance<X, Traits>, the running state and the "add" and
// "remove" it shares with stddev2 (StdDev2Instance.h), which differs only in
// its "value".
//
//   "add"(x)     NaN: nothing (not even dirty); an infinity: ieee + 1; else
//                d <- x - A; Q <- ((n / (n + 1)) x d) x d + Q;
//                count <- n + 1; A <- d / (n + 1) + A
//   "remove"(x)  NaN: nothing; an infinity: ieee - 1; else count <- n - 1
//                and, at 0, A and Q back to exact zeros; otherwise
//                A <- (A x n - x) / (n - 1), d <- x - A (the new A),
//                Q <- Q - (((n - 1) / n) x d) x d
//   "value"      ieee non-zero or count 0: NaN; Q <= 0 (ordered: a NaN Q
//                does not pass): zero; else sqrt(Q / count)
// n is count before the step, converted to the number kind where it meets
// one. Each operation is rounded by itself, in the order the parentheses
// give (no fused multiply-add: the aggregates are compiled without
// contraction); a decimal rounds half-even. 2, 4, 4, 4, 5, 5, 7, 9 give 2
// (float A 5 and Q 32; decimal Q 31.99999999999999, each n / (n + 1)
// rounded to 16 digits first); rounding can leave Q just below zero (three
// 0.1, one removed), which gives 0.
//
// Fields and columns, in order: "A", "Q" (Float or Decimal), "count",
// "ieee" (Integer), all zero bits in a fresh instance; the rules of
// equality, order and hash are AggregateState.h's.
//
// Thread safety: as BuiltinAggregateType.h.
#ifndef VQENGINE_AGGREGATES_STDDEVINSTANCE_H
#define VQENGINE_AGGREGATES_STDDEVINSTANCE_H

#include <cstdint>
#include <tuple>

#include "aggregates/AggregateState.h"
#include "aggregates/AggregateTraits.h"
#include "aggregates/BuiltinAggregateType.h"

namespace com::veloq::zavuvivivu::esq {

namespace details {

template <class Traits>
struct DeviationState : AggregateState<DeviationState<Traits>> {
  using Value = typename Traits::Value;

  Value A = Traits::fromBits(0);
  Value Q = Traits::fromBits(0);
  int64_t count = 0;
  int64_t ieee = 0;

  static constexpr auto fields() {
    using S = DeviationState;
    using C = traits::IntegerTraits;
    return std::make_tuple(S::template field<Value, Traits>("A", &S::A), S::template field<Value, Traits>("Q", &S::Q),
                           S::template field<int64_t, C>("count", &S::count),
                           S::template field<int64_t, C>("ieee", &S::ieee));
  }

  // The deviation sqrt(Q / divisor) once the checks before it passed: zero
  // while Q <= 0.
  Value deviation(int64_t divisor) const;
};

}  // namespace details

template <class X, class Traits>
class DeviationInstance : public BuiltinAggregateInstance<X, details::DeviationState<Traits>> {
  using Base = BuiltinAggregateInstance<X, details::DeviationState<Traits>>;

 public:
  using Base::Base;

  // Defined in StdDevInstance.cpp, the one place they are compiled.
  static ZavuvivivuValue add(X* self, MThread* thread, ZavuvivivuValue* args);
  static ZavuvivivuValue remove(X* self, MThread* thread, ZavuvivivuValue* args);
};

template <class Traits>
class StdDevInstance : public DeviationInstance<StdDevInstance<Traits>, Traits> {
 public:
  using DeviationInstance<StdDevInstance<Traits>, Traits>::DeviationInstance;
  static ZavuvivivuValue value(StdDevInstance* self, MThread* thread, ZavuvivivuValue* args);
};

extern template struct details::DeviationState<traits::FloatTraits>;
extern template struct details::DeviationState<traits::DecimalTraits>;
extern template class DeviationInstance<StdDevInstance<traits::FloatTraits>, traits::FloatTraits>;
extern template class DeviationInstance<StdDevInstance<traits::DecimalTraits>, traits::DecimalTraits>;
extern template class StdDevInstance<traits::FloatTraits>;
extern template class StdDevInstance<traits::DecimalTraits>;

}  // namespace com::veloq::zavuvivivu::esq

#endif
