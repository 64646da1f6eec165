// esq::ValueInterest: the interest record of a node that keeps one value
// per item it holds an interest in (the value an rstream writes when the
// item leaves, the window ordinal a retain window behind a time window
// gave the item).
//
//   auto* interest = ValueInterest::make(*instance.getPile(), this, value);
//   expiry->addInterest(interest);
//
// Records come from a monitor instance's pile (or a collection's new pile)
// and are never freed one by one.
//
// Thread safety: none; used on the thread that runs the monitor instance.
#ifndef VQENGINE_STREAMS_VALUEINTEREST_H
#define VQENGINE_STREAMS_VALUEINTEREST_H

#include <new>

#include "platform/Pile.h"
#include "streams/network/Expiry.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu::esq {

struct ValueInterest : Expiry::Interest {
  // A record for node with value, its link empty, from pile.
  static ValueInterest* make(Pile& pile, Node* node, ZavuvivivuValue value) {
    auto* interest = new (pile.get(sizeof(ValueInterest))) ValueInterest();
    interest->node = node;
    interest->value = value;
    return interest;
  }
  // During a collection: this record's copy in the collection's pile (the
  // instance's own when it has none), with the same node and value.
  ValueInterest* copy(visitors::Mark<>& mark) const;

  ZavuvivivuValue value;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
