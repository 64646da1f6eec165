// esq::RStream: the rstream form of a query's projection. It writes the
// items that leave the query's result instead of those that enter it: it
// hangs a ValueInterest holding the item's value on the expiry of every
// item that reaches it, and when the item expires upstream, writes that
// value at its next run as a new item without an expiry. Arriving items
// are not passed on.
//
//   auto* rstream = new RStream(record);   // spec::OneInOneOut
//   // run: the values of the items that expired since the last run, in the
//   // order they expired; then interests on the new items
//
// An item is never written in the run that took it in, and an item let go
// without expiring (Expiry::discard) writes nothing. Items without an
// expiry never leave and are ignored.
//
// The node persists nothing of its own: each interest's value is the
// "+result" cell of its item's row, and a recovered item's row gives the
// interest back; the recovery stops here, since the node's output items
// carry no expiry.
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_RSTREAM_H
#define VQENGINE_STREAMS_RSTREAM_H

#include "streams/network/NodeKind.h"
#include "streams/network/NodeSpec.h"
#include "streams/projections/ValueInterest.h"

namespace com::veloq::zavuvivivu::esq {

class RStream : public NodeOfKind<RStream, Node::kRStream, ValueInterest> {
 public:
  // itemType: the element type of the owning query's result stream.
  explicit RStream(const create::spec::OneInOneOut& record);

  Result<void> run(MThread& instance, Network& network) override;

  // The walks reach the owner and the output flow (SetIndexRecursively
  // also the input); ReachesViaAny only the output. The node lists no
  // state (NodeState.h): the values it holds hang on its items' expiries.
  using NodeOfKind::applyVisitorImpl;
  void applyVisitorImpl(RecoverInterest& visitor);

  // The value an interest holds, under the interest walks of its expiry.
  void visitInterestImpl(ValueInterest* interest, visitors::SetIndexRecursively& visitor);
  void visitInterestImpl(ValueInterest* interest, visitors::EstimateSizeCount& visitor);
  void visitInterestImpl(ValueInterest* interest, visitors::ObjectRecovery& visitor);
  void visitInterestImpl(ValueInterest* interest, visitors::ReachesViaAny& visitor);
  // The interest's "+result" cell.
  void visitInterestImpl(ValueInterest* interest, visitors::Persist& visitor);
  Expiry::Interest* copyAndMarkInterestImpl(ValueInterest* interest, visitors::Mark<>& mark);

  ZavuvivivuType* itemType() const { return itemType_; }

 private:
  ZavuvivivuType* itemType_;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
