/*
 * Keeps a running count, mean A and sum of squared deviations Q, so that a standard deviation can
 * be read without revisiting the window's items. Adding an item folds it into these three and
 * removing one undoes that step, while infinities are only tallied in ieee. The two value routines
 * read the same state and differ in the divisor, count or count - 1, and in the smallest count
 * they accept.
 */
#include "aggregates/StdDevInstance.h"

#include "aggregates/StdDev2Instance.h"

namespace com::veloq::zavuvivivu::esq {

namespace details {

template <class Traits>
typename Traits::Value DeviationState<Traits>::deviation(int64_t divisor) const {
  // Repeated removals can leave Q slightly below zero through rounding; the clamp keeps that from
  // reaching sqrt.
  if (Traits::lessOrEqual(Q, Traits::fromBits(0))) return Traits::fromBits(0);
  return Traits::sqrt(Traits::div(Q, Traits::fromCount(divisor)));
}

template struct DeviationState<traits::FloatTraits>;
template struct DeviationState<traits::DecimalTraits>;

}  // namespace details

template <class X, class Traits>
ZavuvivivuValue DeviationInstance<X, Traits>::add(X* self, MThread* thread, ZavuvivivuValue* args) {
  using V = typename Traits::Value;
  const V x = Traits::read(args[0]);
  details::DeviationState<Traits>& s = self->state;
  // Returns before changed(), as the state is untouched; remove skips NaN too, so the pair stays
  // balanced.
  if (Traits::isNaN(x)) return ZavuvivivuValue();
  if (Traits::isPosInf(x) || Traits::isNegInf(x)) {
    ++s.ieee;
  } else {
    const int64_t n = s.count;
    const V next = Traits::fromCount(n + 1);
    const V d = Traits::sub(x, s.A);
    // Q needs the deviation from the old mean, so A moves last. With 1 held (A = 1, Q = 0), adding
    // 3 gives d = 2, Q = 1/2 x 2 x 2 = 2, A = 2.
    s.Q = Traits::add(Traits::mul(Traits::mul(Traits::div(Traits::fromCount(n), next), d), d), s.Q);
    s.count = n + 1;
    s.A = Traits::add(Traits::div(d, next), s.A);
  }
  self->changed(thread);
  return ZavuvivivuValue();
}

template <class X, class Traits>
ZavuvivivuValue DeviationInstance<X, Traits>::remove(X* self, MThread* thread, ZavuvivivuValue* args) {
  using V = typename Traits::Value;
  const V x = Traits::read(args[0]);
  details::DeviationState<Traits>& s = self->state;
  if (Traits::isNaN(x)) return ZavuvivivuValue();
  if (Traits::isPosInf(x) || Traits::isNegInf(x)) {
    --s.ieee;
  } else {
    const int64_t n = s.count;
    s.count = n - 1;
    if (n - 1 == 0) {
      // An emptied window keeps no rounding residue.
      s.A = Traits::fromBits(0);
      s.Q = Traits::fromBits(0);
    } else {
      const V count = Traits::fromCount(n);
      const V previous = Traits::fromCount(n - 1);
      // Rewinds the mean first, since d must be the deviation add saw. Removing 3 from 1 and 3: A
      // = (2 x 2 - 3) / 1 = 1, d = 2, Q = 2 - 2 = 0.
      s.A = Traits::div(Traits::sub(Traits::mul(s.A, count), x), previous);
      const V d = Traits::sub(x, s.A);
      s.Q = Traits::sub(s.Q, Traits::mul(Traits::mul(Traits::div(previous, count), d), d));
    }
  }
  self->changed(thread);
  return ZavuvivivuValue();
}

template <class Traits>
ZavuvivivuValue StdDevInstance<Traits>::value(StdDevInstance* self, MThread* /*thread*/, ZavuvivivuValue* /*args*/) {
  const details::DeviationState<Traits>& s = self->state;
  if (s.ieee != 0 || s.count == 0) return Traits::write(Traits::nan());
  return Traits::write(s.deviation(s.count));
}

template <class Traits>
ZavuvivivuValue StdDev2Instance<Traits>::value(StdDev2Instance* self, MThread* /*thread*/, ZavuvivivuValue* /*args*/) {
  const details::DeviationState<Traits>& s = self->state;
  if (s.ieee != 0 || s.count < 2) return Traits::write(Traits::nan());
  return Traits::write(s.deviation(s.count - 1));
}

template class DeviationInstance<StdDevInstance<traits::FloatTraits>, traits::FloatTraits>;
template class DeviationInstance<StdDevInstance<traits::DecimalTraits>, traits::DecimalTraits>;
template class StdDevInstance<traits::FloatTraits>;
template class StdDevInstance<traits::DecimalTraits>;
template class DeviationInstance<StdDev2Instance<traits::FloatTraits>, traits::FloatTraits>;
template class DeviationInstance<StdDev2Instance<traits::DecimalTraits>, traits::DecimalTraits>;
template class StdDev2Instance<traits::FloatTraits>;
template class StdDev2Instance<traits::DecimalTraits>;

}  // namespace com::veloq::zavuvivivu::esq
