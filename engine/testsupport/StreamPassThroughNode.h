// testsupport::StreamPassThroughNode: a one-input, one-output stream node
// that writes every item of its input lot to its output flow, for the tests
// and benchmarks of flows, shapes and passes.
//
//   StreamPassThroughNode pass(network, &seen);
//   pass.input().attach(*in);
//   pass.output().attach(*out);     // or none: the node is a sink
//   network.run(instance, NAN);     // seen holds the values of in's items
//
// The node counts the items it has read; when given a record it appends
// their values (as integers), and when given a live count it adds one while
// it exists. Walks pass through it downstream; it deletes itself when its
// output flow goes (the shape's rule).
//
// Thread safety: none; used on the test's thread.
#ifndef VQENGINE_TESTSUPPORT_STREAMPASSTHROUGHNODE_H
#define VQENGINE_TESTSUPPORT_STREAMPASSTHROUGHNODE_H

#include <cstdint>
#include <vector>

#include "streams/network/Network.h"
#include "streams/network/NodeScaffold.h"
#include "streams/network/OneInOneOut.h"

namespace com::veloq::zavuvivivu::testsupport {

class StreamPassThroughNode : public esq::NodeScaffold<StreamPassThroughNode, esq::OneInOneOut> {
 public:
  explicit StreamPassThroughNode(esq::Network& network, std::vector<int64_t>* record = nullptr, int* alive = nullptr,
                                 esq::Owner* owner = nullptr);
  ~StreamPassThroughNode() override;

  unsigned getTypeDiscriminant() const override { return kWhere; }
  Result<void> run(MThread& instance, esq::Network& network) override;

  // Every walk that has a way through flows goes on downstream; the dump
  // also registers the node first.
  template <class Visitor>
  void applyVisitorImpl(Visitor& visitor) {
    if constexpr (requires(esq::Flow& flow) { flow.applyVisitor(visitor); }) output().visitDownstream(visitor);
  }
  void applyVisitorImpl(esq::ToStringAll& visitor) {
    NodeScaffold::applyVisitorImpl(visitor);
    output().visitDownstream(visitor);
  }

  uint64_t itemsRead = 0;
  // The walks that reached the node's own handler.
  int visits = 0;

 private:
  std::vector<int64_t>* record_;
  int* alive_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
