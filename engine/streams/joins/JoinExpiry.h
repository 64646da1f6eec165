// esq::JoinExpiry: the expiry record of one joined item, the record a
// Joiner gives the items of one join (a pair written by a join node) in
// place of their own. It expires with the first of its source items: the
// Joiner hangs one JoinExpiry::Interest on each source item's record, and
// when either source leaves, the nodes behind the Joiner (which hang their
// interests on the join expiry) are told once.
//
//   JoinExpiry* joined = JoinExpiry::make(joiner, instance, network, join, order);
//   // join's items now feed joined; the Joiner writes them again with it
//
// Its item order is the order the Joiner made it in. In a persistent
// monitor instance it also names the joined item's row in the query's join
// table: the ordinals of its left and right source items (by which, with
// the item order, recovery replays the rows), and whether that row was
// written or read back; in a plain instance those are left at 0.
//
// Records and interests come from the monitor instance's pile and are
// never freed one by one, as every expiry record.
//
// Thread safety: as Expiry.
#ifndef VQENGINE_STREAMS_JOINEXPIRY_H
#define VQENGINE_STREAMS_JOINEXPIRY_H

#include <cstdint>

#include "streams/network/Expiry.h"
#include "streams/network/Lot.h"

namespace com::veloq::zavuvivivu::esq {

class JoinExpiry : public Expiry {
 public:
  // The Joiner's interest on a source item's record: the joined item it
  // feeds.
  struct Interest : Expiry::Interest {
    JoinExpiry* joinExpiry = nullptr;
  };

  JoinExpiry() = default;
  // The collector's copy of old (the join fields carried over); old's
  // interests go to the copy as Expiry's copy does.
  JoinExpiry(JoinExpiry* old, visitors::Mark<>& mark);

  // The record of join (its first joinWidth items from join.first), made
  // by joiner with item order order, and joiner's interest appended to the
  // record of each of the join's items that has one.
  static JoinExpiry* make(Node* joiner, MThread& instance, Network& network, Lot::Join::iterator& join,
                          uint64_t order);
  // A record read back from a join table row: persisted set, no interests.
  static JoinExpiry* make(MThread& instance, int64_t left, int64_t right, uint64_t order);
  // An interest of joiner on joined, from instance's pile.
  static Interest* makeInterest(MThread& instance, Node* joiner, JoinExpiry* joined);

  int64_t leftItemId = 0;
  int64_t rightItemId = 0;
  uint64_t itemOrder = 0;
  bool persisted = false;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
