// esq::TwoInOneOutNode: the shape of a node that reads two flows and writes
// one (the joins): a Node with reader ends labelled 0 and 1 and a writer
// end.
//
//   class Join : public NodeScaffold<Join, TwoInOneOutNode> { ... };
//   join->input0().attach(*left);
//   join->input1().attach(*right);
//
// Either input's items activate the node, and a walk reaching either input
// flow goes on into the node (once per walk). When an input flow goes the
// node only hears of it; when the output flow goes it deletes itself.
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_TWOINONEOUTNODE_H
#define VQENGINE_STREAMS_TWOINONEOUTNODE_H

#include "streams/network/Flow.h"
#include "streams/network/Node.h"
#include "streams/network/NodeSpec.h"

namespace com::veloq::zavuvivivu::esq {

class TwoInOneOutNode : public Node,
                        public Flow::FlowToNode::Labelled<0>,
                        public Flow::FlowToNode::Labelled<1>,
                        public Flow::NodeToFlow {
 public:
  using Node::Node;
  // The usual construction (NodeSpec.h): owner, next ordinal, left, right
  // and out.
  explicit TwoInOneOutNode(const create::spec::TwoInOneOut& spec) : Node((*spec.nodeOrdinal)++, spec.owner->get()) {
    if (spec.left != nullptr) input0().attach(*spec.left);
    if (spec.right != nullptr) input1().attach(*spec.right);
    if (spec.out != nullptr) output().attach(*spec.out);
  }

  // Each overrides the slot of both inputs.
  void disconnectedFromUpstream() override {}
  void disconnectedFromDownstream() override { delete this; }
  void visitViaUpstream(visitors::Mark<>& visitor) override { applyVisitor(visitor); }
  void visitViaUpstream(visitors::SetIndexRecursively& visitor) override { applyVisitor(visitor); }
  void visitViaUpstream(visitors::EstimateSizeCount& visitor) override { applyVisitor(visitor); }
  void visitViaUpstream(StreamListenerCounter& visitor) override { applyVisitor(visitor); }
  void visitViaUpstream(visitors::ObjectRecovery& visitor) override { applyVisitor(visitor); }
  void visitViaUpstream(ToStringAll& visitor) override { applyVisitor(visitor); }
  void visitViaUpstream(visitors::ReachesViaAny& visitor) override { applyVisitor(visitor); }
  void visitViaUpstream(RecoverInterest& visitor) override { recoverItem(visitor); }
  void activate(Network& network) override { activateImpl(network); }

  Flow::FlowToNode::Labelled<0>& input0() { return *this; }
  Flow::FlowToNode::Labelled<1>& input1() { return *this; }
  Flow::NodeToFlow& output() { return *this; }
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
