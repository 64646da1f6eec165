/*
 * Keeps running sums for a weighted average, so that pairs can enter and leave a window without
 * recomputing it. add and remove both go through step, differing only in the sign, and value
 * derives the result from the state on demand. Infinities are counted instead of summed, since one
 * in a sum could not be taken out again.
 */
#include "aggregates/WAvgInstance.h"

namespace com::veloq::zavuvivivu::esq {

template <class Traits>
ZavuvivivuValue WAvgInstance<Traits>::add(WAvgInstance* self, MThread* thread, ZavuvivivuValue* args) {
  self->step(thread, args, 1);
  return ZavuvivivuValue();
}

template <class Traits>
ZavuvivivuValue WAvgInstance<Traits>::remove(WAvgInstance* self, MThread* thread, ZavuvivivuValue* args) {
  self->step(thread, args, -1);
  return ZavuvivivuValue();
}

template <class Traits>
void WAvgInstance<Traits>::step(MThread* thread, const ZavuvivivuValue* args, int sign) {
  const typename Traits::Value v = Traits::read(args[0]);
  const typename Traits::Value w = Traits::read(args[1]);
  details::WAvgState<Traits>& s = this->state;
  // Applies to add and remove alike, so count stays matched for such a pair.
  if (Traits::isNaN(v) || Traits::isNaN(w)) return;
  if (Traits::isPosInf(w) || Traits::isNegInf(w)) {
    s.ieeeweight += sign;
  } else {
    s.weights = sign > 0 ? Traits::add(s.weights, w) : Traits::sub(s.weights, w);
    // Adding (2, 1) and (+inf, 2) gives state 2, weights 3 and pinfval 1, so value is +inf;
    // removing the second pair leaves 2 / 1 = 2.
    if (Traits::isPosInf(v)) {
      s.pinfval += sign;
    } else if (Traits::isNegInf(v)) {
      s.ninfval += sign;
    } else {
      const typename Traits::Value product = Traits::mul(v, w);
      s.state = sign > 0 ? Traits::add(s.state, product) : Traits::sub(s.state, product);
    }
  }
  s.count += sign;
  if (sign < 0 && s.count == 0) {
    // An emptied window keeps no rounding residue.
    s.state = Traits::fromBits(0);
    s.weights = Traits::fromBits(0);
  }
  this->changed(thread);
}

template <class Traits>
ZavuvivivuValue WAvgInstance<Traits>::value(WAvgInstance* self, MThread* /*thread*/, ZavuvivivuValue* /*args*/) {
  const details::WAvgState<Traits>& s = self->state;
  if (s.count == 0) return Traits::write(Traits::nan());
  // The counters come before the division because state leaves infinite values out and could
  // divide to an ordinary number.
  if (s.pinfval != 0 && s.ninfval != 0) return Traits::write(Traits::nan());
  if (s.pinfval != 0) return Traits::write(Traits::posInf());
  if (s.ninfval != 0) return Traits::write(Traits::negInf());
  if (s.ieeeweight != 0) return Traits::write(Traits::nan());
  return Traits::write(Traits::div(s.state, s.weights));
}

template class WAvgInstance<traits::FloatTraits>;
template class WAvgInstance<traits::DecimalTraits>;

}  // namespace com::veloq::zavuvivivu::esq
