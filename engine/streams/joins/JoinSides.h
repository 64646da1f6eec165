// esq::visitSides: the walk of what a join holds from its two inputs, one
// for both joins (Cross::Join, Equi::Join), sides(), the member kind
// that lists the two sides in a join's state (NodeState.h), and
// copyJoinInterest, the collection's copy of either join's expiry interest:
//
//   static constexpr auto walkedState() { return std::make_tuple(nodestate::sides(&Join::side0_, &Join::side1_)); }
//
// Input 0's side first, then input 1's. Of each side, side.walkHeld(visitor)
// visits what the side keeps besides its items (an equi-join's key action)
// and answers the step of one held entry, which visits what the entry
// keeps besides its item (an equi-join's key) and answers the item; then
// come the item's value, by the side's itemType (visitValue), and its
// expiry record (Mark: its copy; the other walks: once per walk). For the
// object walks of NodeState.
//
// Thread safety: as the walk's.
#ifndef VQENGINE_STREAMS_JOINSIDES_H
#define VQENGINE_STREAMS_JOINSIDES_H

#include <initializer_list>
#include <new>

#include "platform/Pile.h"
#include "streams/network/Lot.h"
#include "streams/network/NodeState.h"
#include "streams/network/ValueVisits.h"

namespace com::veloq::zavuvivivu::esq {

// A collection's copy of a join's expiry interest (its node, its side and
// its place in that side's store), made where the mark puts copies.
template <class Interest>
Interest* copyJoinInterest(const Interest& interest, visitors::Mark<>& mark) {
  auto* copy = new (visitors::copyPile(mark).get(sizeof(Interest))) Interest();
  copy->node = interest.node;
  copy->onSide0 = interest.onSide0;
  copy->position = interest.position;
  return copy;
}

template <class Visitor, class Side>
void visitSides(Visitor& visitor, Side& side0, Side& side1) {
  for (Side* side : {&side0, &side1}) {
    auto entryItem = side->walkHeld(visitor);
    for (auto& entry : side->held) {
      Lot::Item& item = entryItem(entry);
      visitValue(visitor, side->itemType, item.value);
      nodestate::visitExpiry(visitor, item.expiry);
    }
  }
}

namespace nodestate {

template <class Impl, class Side>
struct Sides {
  Side Impl::*side0;
  Side Impl::*side1;
  template <class Visitor>
  void walk(Impl& node, Visitor& visitor) const {
    visitSides(visitor, node.*side0, node.*side1);
  }
};

template <class Impl, class Side>
constexpr Sides<Impl, Side> sides(Side Impl::*side0, Side Impl::*side1) {
  return {side0, side1};
}

}  // namespace nodestate

}  // namespace com::veloq::zavuvivivu::esq

#endif
