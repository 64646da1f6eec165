/*
 * Re-creates an interest during a collection through make, so the copy starts with an empty link.
 */
#include "streams/projections/ValueInterest.h"

#include "execution/MThread.h"
#include "execution/GCState.h"

namespace com::veloq::zavuvivivu::esq {

ValueInterest* ValueInterest::copy(visitors::Mark<>& mark) const {
  Pile& pile = visitors::copyPile(mark);
  return make(pile, node, value);
}

}  // namespace com::veloq::zavuvivivu::esq
