// esq::SumInstance<Traits>: sum(float) and sum(decimal). NaN arguments are
// ignored; infinities are counted apart (pinf, ninf) from the running sum
// of the finite ones, so that removing an infinity gives the finite sum
// back. "value" is NaN when both counters are non-zero (the float quiet NaN
// 0x7FF8000000000000, decimal64::DECIMAL64_NAN), else the counted infinity,
// else the sum. Sums are rounded to nearest, ties to even (the decimal
// library's status flags are dropped), with no compensation: 0.1 + 0.2 -
// 0.1 gives 0.20000000000000004 as a float and exactly 0.2 as a decimal.
// An infinity the finite sum overflows to stays in the sum and is reported
// only when no infinity is counted.
//
// A fresh sum is all zero bits: +0.0, or the decimal zero of the smallest
// exponent (adding 1.5 to it gives 1.5 with a 16-digit coefficient).
//
// Columns "state" (Float or Decimal: the encoding, so a decimal keeps it
// exactly), "pinf", "ninf" (Integer). Equal instances have equal counters
// and sums equal by value (+0.0 equals -0.0, a decimal equals its other
// encodings, NaN equals nothing); ordering by ninf, then pinf, then the sum
// (unordered sums decide nothing). The hash folds the sum's word, then
// pinf and ninf: a word that equal sums share (zero of either sign hashes
// as 0; a decimal by its canonical encoding).
//
// Thread safety: as BuiltinAggregateType.h.
#ifndef VQENGINE_AGGREGATES_SUMINSTANCE_H
#define VQENGINE_AGGREGATES_SUMINSTANCE_H

#include <cstdint>
#include <tuple>

#include "aggregates/AggregateState.h"
#include "aggregates/AggregateTraits.h"
#include "aggregates/BuiltinAggregateType.h"

namespace com::veloq::zavuvivivu::esq {

namespace details {

// The finite sum and the counted infinities, columns "state", "pinf",
// "ninf".
template <class Traits>
struct SumState : AggregateState<SumState<Traits>> {
  using Value = typename Traits::Value;

  Value state = Traits::fromBits(0);
  int64_t pinf = 0;
  int64_t ninf = 0;

  static constexpr auto fields() {
    using S = SumState;
    return std::make_tuple(S::template field<Value, Traits>("state", &S::state),
                           S::template field<int64_t, traits::IntegerTraits>("pinf", &S::pinf),
                           S::template field<int64_t, traits::IntegerTraits>("ninf", &S::ninf));
  }
};

}  // namespace details

template <class Traits>
class SumInstance : public BuiltinAggregateInstance<SumInstance<Traits>, details::SumState<Traits>> {
  using Base = BuiltinAggregateInstance<SumInstance<Traits>, details::SumState<Traits>>;
  using Value = typename Traits::Value;

 public:
  using Base::Base;

  static ZavuvivivuValue add(SumInstance* self, MThread* thread, ZavuvivivuValue* args) {
    self->step(thread, Traits::read(args[0]), 1);
    return ZavuvivivuValue();
  }
  static ZavuvivivuValue remove(SumInstance* self, MThread* thread, ZavuvivivuValue* args) {
    self->step(thread, Traits::read(args[0]), -1);
    return ZavuvivivuValue();
  }
  static ZavuvivivuValue value(SumInstance* self, MThread* /*thread*/, ZavuvivivuValue* /*args*/) {
    const details::SumState<Traits>& s = self->state;
    if (s.pinf != 0 && s.ninf != 0) return Traits::write(Traits::nan());
    if (s.pinf != 0) return Traits::write(Traits::posInf());
    if (s.ninf != 0) return Traits::write(Traits::negInf());
    return Traits::write(s.state);
  }

 private:
  // sign: 1 to add x, -1 to take it out.
  void step(MThread* thread, Value x, int sign) {
    details::SumState<Traits>& s = this->state;
    if (Traits::isNaN(x)) return;
    if (Traits::isPosInf(x)) {
      s.pinf += sign;
    } else if (Traits::isNegInf(x)) {
      s.ninf += sign;
    } else {
      s.state = sign > 0 ? Traits::add(s.state, x) : Traits::sub(s.state, x);
    }
    this->changed(thread);
  }
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
