#include "streams/projections/ValueInterest.h"

#include "execution/MThread.h"
#include "types/GCState.h"

namespace com::veloq::zavuvivivu::esq {

ValueInterest* ValueInterest::copy(visitors::Mark<>& mark) const {
  GCState& state = mark.state;
  Pile& pile = state.newPile != nullptr ? *state.newPile : *state.owner->getPile();
  return make(pile, node, value);
}

}  // namespace com::veloq::zavuvivivu::esq
