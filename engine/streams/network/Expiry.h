// esq::Expiry: the expiry record of one item a window admitted, and the
// interests that nodes downstream hang on it to be told when the item
// leaves its window.
//
//   Expiry* expiry = Expiry::make(instance, owner);   // from the pile
//   expiry->addInterest(interest);            // interest->node: the node told
//   expiry->reallyExpire(network, nullptr);   // every interested node told
//
// Interests are kept oldest first, which is the order the item passed the
// nodes (upstream first). Expiring hands each interest to its node's list
// of expired interests (Node::appendExpired) and activates the node, which
// drops the item from its state at its next run. A node that expires an
// item of an upstream window passes itself as caller: the interests up to
// and including its own are dropped untold, so only the nodes downstream
// of it learn of the expiry; a caller with no interest on the list means
// no node is told.
//
// In a persistent monitor instance a record is a PersistentExpiry, which
// carries the item's ordinal in its query (the key of the item's rows).
//
// Records and interests live in the monitor instance's pile and are never
// freed one by one; a copying collection copies the live ones (visit) into
// the collection's new pile, each record once: while the collection runs,
// an old record's mark word holds the address of its copy. The one-pass
// walks use the same word as a visited flag (1), so a word of 0 or 1 means
// no copy yet; the walks that set it to 1 are followed by an index-0
// SetIndexRecursively walk that puts it back to 0.
//
// Thread safety: none; used on the thread that runs the monitor instance.
#ifndef VQENGINE_STREAMS_EXPIRY_H
#define VQENGINE_STREAMS_EXPIRY_H

#include <cstdint>
#include <initializer_list>

#include "streams/network/Owner.h"
#include "streams/network/Visitors.h"
#include "definitions/StreamQueryDefinition.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {
class MThread;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

class Network;
class Node;
class PersistentQuery;

class Expiry {
 public:
  // The common head of every interest record; a node's interest type
  // appends its payload after it.
  struct Interest {
    // The interest type of nodes that never register one.
    struct Dummy;

    Interest* next = nullptr;
    Node* node = nullptr;
  };

  Expiry() = default;
  // The collector's copy of old: old's interests, oldest first, each as
  // its node copies it (Node::copyAndMarkInterest; one it does not keep is
  // dropped); old is left without interests.
  Expiry(Expiry* old, visitors::Mark<>& mark);
  Expiry(const Expiry&) = delete;
  Expiry& operator=(const Expiry&) = delete;

  // A new record from instance's pile, without interests; in a persistent
  // instance a PersistentExpiry with the next item ordinal of owner's
  // query.
  static Expiry* make(MThread& instance, Owner::Ref owner);

  // During a collection: points slot at the copy of its record, made (in
  // the collection's pile) when the record has none yet. A null slot
  // stays null.
  static void visit(Expiry*& slot, visitors::Mark<>& mark);

  // Appends interest (its next must be null) after the others.
  void addInterest(Interest* interest) {
    *interestsTail_ = interest;
    interestsTail_ = &interest->next;
  }
  Interest* interests() const { return interests_; }

  // Expires the item: tells the interested nodes after caller's own
  // interest (all of them when caller is null) and empties the list.
  void reallyExpire(Network& network, Node* caller);

  // Drops the item without expiring it (its window goes): in a persistent
  // instance each interest's node lets go of it (Node::discard), oldest
  // first, and the item's row is removed as by depersist. Nothing in a
  // plain instance.
  void discard(MThread* instance, Owner::Ref owner, const StreamQueryDefinition::Input* input);

  // Hands visitor to the node of each interest, oldest first
  // (Node::visitInterest). For ObjectRecovery, SetIndexRecursively,
  // Persist, EstimateSizeCount and ReachesViaAny.
  template <class Visitor>
  void reallyApplyVisitor(Visitor& visitor);
  // The same, once per walk by the mark word (enterWalk).
  template <class Visitor>
  void applyVisitor(Visitor& visitor) {
    if (enterWalk(*this, visitor)) reallyApplyVisitor(visitor);
  }

  uint64_t markWord() const { return mark_; }
  void setMarkWord(uint64_t mark) { mark_ = mark; }

 private:
  // Takes the whole list, leaving it empty.
  Interest* takeInterests() {
    Interest* head = interests_;
    interests_ = nullptr;
    interestsTail_ = &interests_;
    return head;
  }

  uint64_t mark_ = 0;
  Interest* interests_ = nullptr;
  Interest** interestsTail_ = &interests_;
};

// The expiry of an item of a persistent monitor instance.
class PersistentExpiry : public Expiry {
 public:
  explicit PersistentExpiry(uint64_t ordinal) : ordinal(ordinal) {}
  // The record of a recovered item of that ordinal, from instance's pile,
  // without interests (the nodes that recover the item hang theirs).
  static PersistentExpiry* makeRecovered(MThread& instance, uint64_t ordinal);
  PersistentExpiry(PersistentExpiry* old, visitors::Mark<>& mark) : Expiry(old, mark), ordinal(old->ordinal) {}

  // Removes the item's row (query id without its mark, ordinal) from
  // input's window table, when the item may have been written: ordinal
  // not above the query's lastWrittenItemOrdinal.
  void depersist(Owner::Ref owner, const StreamQueryDefinition::Input* input) const;
  // Writes the item's row into table under query's id and the ordinal:
  // first owner's cells for a child (Owner::visitFromChild; none when owner
  // is null), then the window's own cells (lead: the item's time, its
  // place in the window), then the cells of every interest, oldest first;
  // and raises the query's last written ordinal. False, writing nothing,
  // when that leaves cells of the row empty: such a row could not be read
  // back.
  bool writeRow(MThread* instance, PersistentQuery& query,
                persistence::Table<persistence::StreamsItemHeader>& table, Owner* owner,
                std::initializer_list<ZavuvivivuValue> lead);

  // The item's ordinal in its query.
  uint64_t ordinal;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
