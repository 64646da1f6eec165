// esq::UnboundedWindow: the head of a query input with an unbounded
// window. It passes every item on without an expiry, so the nodes
// downstream hold it for ever; it keeps no state and persists nothing, and
// a recovered item stops at it (its items have no rows).
//
//   auto* window = new UnboundedWindow(record);   // spec::Input
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_UNBOUNDEDWINDOW_H
#define VQENGINE_STREAMS_UNBOUNDEDWINDOW_H

#include "streams/network/NodeKind.h"
#include "streams/network/NodeSpec.h"

namespace com::veloq::zavuvivivu::esq {

class UnboundedWindow : public NodeOfKind<UnboundedWindow, Node::kUnboundedWindow> {
 public:
  explicit UnboundedWindow(const create::spec::Input& record) : NodeOfKind(record) {}

  Result<void> run(MThread& instance, Network& network) override;

  // Persist and Recover go to the owner's own handlers; the other walks are
  // the usual ones.
  using NodeOfKind::applyVisitorImpl;
  void applyVisitorImpl(visitors::Persist& visitor) {
    if (Owner* owner = this->owner()) owner->applyVisitor(visitor);
  }
  void applyVisitorImpl(visitors::Recover& visitor) {
    if (Owner* owner = this->owner()) owner->applyVisitor(visitor);
  }
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
