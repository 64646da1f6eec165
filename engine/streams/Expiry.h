// esq::Expiry: the expiry record of one item a window admitted, and the
// interests that nodes downstream hang on it to be told when the item
// leaves its window.
//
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
// Records and interests live in the monitor instance's pile and are never
// freed one by one.
//
// Thread safety: none; used on the thread that runs the monitor instance.
#ifndef VQENGINE_STREAMS_EXPIRY_H
#define VQENGINE_STREAMS_EXPIRY_H

#include <cstdint>

namespace com::veloq::zavuvivivu::esq {

class Network;
class Node;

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
  Expiry(const Expiry&) = delete;
  Expiry& operator=(const Expiry&) = delete;

  // Appends interest (its next must be null) after the others.
  void addInterest(Interest* interest) {
    *interestsTail_ = interest;
    interestsTail_ = &interest->next;
  }
  Interest* interests() const { return interests_; }

  // Expires the item: tells the interested nodes after caller's own
  // interest (all of them when caller is null) and empties the list.
  void reallyExpire(Network& network, Node* caller);

  uint64_t markWord() const { return mark_; }
  void setMarkWord(uint64_t mark) { mark_ = mark; }

 private:
  uint64_t mark_ = 0;
  Interest* interests_ = nullptr;
  Interest** interestsTail_ = &interests_;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
