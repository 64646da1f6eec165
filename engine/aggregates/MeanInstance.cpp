/*
 * Keeps a mean that can be undone value by value. Infinities touch only their counters, so once
 * they have all been removed value answers with the finite mean in A again. A call that alters the
 * state ends in changed, while a NaN returns before it.
 */
#include "aggregates/MeanInstance.h"

namespace com::veloq::zavuvivivu::esq {

template <class Traits>
ZavuvivivuValue MeanInstance<Traits>::add(MeanInstance* self, MThread* thread, ZavuvivivuValue* args) {
  const typename Traits::Value x = Traits::read(args[0]);
  details::MeanState<Traits>& s = self->state;
  if (Traits::isNaN(x)) return ZavuvivivuValue();
  if (Traits::isPosInf(x)) {
    ++s.pinf;
  } else if (Traits::isNegInf(x)) {
    ++s.ninf;
  } else {
    // Raised first, because the divisor below must include the new value: with A 1.5 and count 2,
    // adding 3 gives (3 - 1.5) / 3 + 1.5 = 2.
    s.count = s.count + 1;
    s.A = Traits::add(Traits::div(Traits::sub(x, s.A), Traits::fromCount(s.count)), s.A);
  }
  self->changed(thread);
  return ZavuvivivuValue();
}

template <class Traits>
ZavuvivivuValue MeanInstance<Traits>::remove(MeanInstance* self, MThread* thread, ZavuvivivuValue* args) {
  const typename Traits::Value x = Traits::read(args[0]);
  details::MeanState<Traits>& s = self->state;
  if (Traits::isNaN(x)) return ZavuvivivuValue();
  if (Traits::isPosInf(x)) {
    --s.pinf;
  } else if (Traits::isNegInf(x)) {
    --s.ninf;
  } else if (s.count == 1) {
    s.A = Traits::fromBits(0);
    s.count = 0;
  } else {
    const int64_t n = s.count;
    // Rebuilds the sum, takes x out and divides by the remaining count: mean 4 of 3 values without
    // 10 is (12 - 10) / 2 = 1.
    s.A = Traits::div(Traits::sub(Traits::mul(s.A, Traits::fromCount(n)), x), Traits::fromCount(n - 1));
    s.count = n - 1;
  }
  self->changed(thread);
  return ZavuvivivuValue();
}

template <class Traits>
ZavuvivivuValue MeanInstance<Traits>::value(MeanInstance* self, MThread* /*thread*/, ZavuvivivuValue* /*args*/) {
  const details::MeanState<Traits>& s = self->state;
  // Must precede the single-sign tests, which would otherwise answer with one infinity.
  if (s.pinf != 0 && s.ninf != 0) return Traits::write(Traits::nan());
  if (s.pinf != 0) return Traits::write(Traits::posInf());
  if (s.ninf != 0) return Traits::write(Traits::negInf());
  if (s.count != 0) return Traits::write(s.A);
  return Traits::write(Traits::nan());
}

template class MeanInstance<traits::FloatTraits>;
template class MeanInstance<traits::DecimalTraits>;

}  // namespace com::veloq::zavuvivivu::esq
