// esq::SimpleProjection: the last node of a query whose select clause has
// no aggregates. For every join reaching it (one item per query input,
// left first) it runs the query's select action on the join's values and
// the captured locals and writes one output item carrying the result and
// the expiry of the join's first item, so downstream interests in the
// projected item expire with that input item.
//
//   auto* projection = new SimpleProjection(record);   // spec::OneInOneOut
//   // run: one output item per join, in join order
//
// A select action that suspends suspends the node's run: the join's output
// is written when the action completes, and the joins after it run only
// then, so outputs keep the order of their joins. The node keeps no state
// between runs and persists nothing; a recovered item goes on to its
// output flow.
//
// The query's parameter storage (captured locals, then one slot per input
// for the current join) is shared with the query's other nodes; the node
// holds one reference to it.
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_SIMPLEPROJECTION_H
#define VQENGINE_STREAMS_SIMPLEPROJECTION_H

#include <cstdint>
#include <tuple>

#include "streams/network/ActionPtr.h"
#include "streams/network/Lot.h"
#include "streams/network/NodeKind.h"
#include "streams/network/NodeSpec.h"
#include "streams/network/NodeState.h"
#include "streams/network/Params.h"

namespace com::veloq::zavuvivivu::esq {

class SimpleProjection : public NodeOfKind<SimpleProjection, Node::kSimpleProjection> {
 public:
  // action: the owning query's select action; storage: the record's.
  explicit SimpleProjection(const create::spec::OneInOneOut& record);
  ~SimpleProjection() override;

  Result<void> run(MThread& instance, Network& network) override;
  // Runs the select action on one join: its output written now, or a
  // continuation that writes it when the action completes.
  virtual Result<void> processItem(MThread& instance, Network& network, Lot::Join::iterator join);
  // Writes one output item: value with the expiry of join's first item.
  virtual void processOutput(MThread& instance, Network& network, Lot::Join::iterator join, ZavuvivivuValue value);

  // What the object walks reach after the usual visit (NodeState.h): the
  // parameter storage once per walk.
  static constexpr auto walkedState() { return std::make_tuple(nodestate::storage(&SimpleProjection::storage_)); }

  ActionPtr action() const { return action_; }
  Params::Storage* storage() const { return storage_; }
  uint64_t joinWidth() const { return joinWidth_; }

 private:
  ActionPtr action_;
  Params::Storage* storage_;
  uint64_t joinWidth_;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
