// esq::Where: the filter of a query's where clause. For every join that
// reaches it (one item per query input, left first) it runs the clause on
// the join's values and passes the join on, unchanged and in arrival
// order, when bit 0 of the result is set.
//
//   auto* where = new Where(record);   // spec::OneInOneOut
//   // run: the passing joins of the lot, in order
//
// Passing joins that lie side by side in the input lot go on as one range
// without a copy (Lot::Allocator::cat); the first join that fails starts a
// copy. A clause that suspends suspends the node's run: the join is written
// when the clause completes and the joins after it are evaluated only then.
// The node keeps no state, hangs no interest on items and persists
// nothing: an item leaving its window upstream is told to the nodes that
// hold it, not to the filter. A recovered item goes on downstream.
//
// The query's parameter storage (captured locals, then one slot per input
// for the current join) is shared with its other nodes; the node holds one
// reference to it.
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_WHERE_H
#define VQENGINE_STREAMS_WHERE_H

#include <cstdint>
#include <tuple>

#include "streams/network/Lot.h"
#include "streams/network/NodeKind.h"
#include "streams/network/NodeSpec.h"
#include "streams/network/NodeState.h"
#include "streams/network/StreamAction.h"

namespace com::veloq::zavuvivivu::esq {

class Where : public NodeOfKind<Where, Node::kWhere> {
 public:
  // The clause: the owning query's whereAction; storage: the record's.
  explicit Where(const create::spec::OneInOneOut& record);

  Result<void> run(MThread& instance, Network& network) override;
  // Runs the clause on one join: written (or dropped) now, or a
  // continuation that does so when the clause completes.
  virtual Result<void> processItem(MThread& instance, Network& network, Lot::Join::iterator join);
  // Passes join on when bit 0 of value is set.
  virtual void processOutput(Network& network, Lot::Join::iterator join, ZavuvivivuValue value);

  // What the object walks reach after the usual visit (NodeState.h): the
  // clause's parameter storage once per walk.
  static constexpr auto walkedState() { return std::make_tuple(nodestate::walked(&Where::whereAction_)); }

  const StreamAction& whereAction() const { return whereAction_; }
  uint64_t joinWidth() const { return joinWidth_; }

 private:
  uint64_t joinWidth_;
  StreamAction whereAction_;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
