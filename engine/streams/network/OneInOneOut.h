// esq::OneInOneOut: the shape of a node that reads one flow and writes one:
// a Node with a reader end (input) and a writer end (output).
//
//   class Where : public NodeScaffold<Where, OneInOneOut> { ... };
//   where->input().attach(*in);
//   where->output().attach(*out);
//
// Items arriving on the input activate the node; a walk that reaches the
// input flow goes on into the node (Node::applyVisitor, once per walk by
// NodeScaffold's marks). When the input flow goes the node only hears of
// it; when the output flow goes the node deletes itself, which detaches
// its input and so may delete the flow upstream in turn.
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_ONEINONEOUT_H
#define VQENGINE_STREAMS_ONEINONEOUT_H

#include "streams/network/Flow.h"
#include "streams/network/Node.h"
#include "streams/network/NodeSpec.h"

namespace com::veloq::zavuvivivu::esq {

// The shape over any Node class: Base is Node itself, or a node interface
// of its own between Node and the shape (the stream listeners').
template <class Base>
class OneInOneOutOver : public Base, public Flow::FlowToNode, public Flow::NodeToFlow {
 public:
  using Base::Base;

  void disconnectedFromUpstream() override {}
  void disconnectedFromDownstream() override { delete this; }
  void visitViaUpstream(visitors::Mark<>& visitor) override { this->applyVisitor(visitor); }
  void visitViaUpstream(visitors::SetIndexRecursively& visitor) override { this->applyVisitor(visitor); }
  void visitViaUpstream(visitors::EstimateSizeCount& visitor) override { this->applyVisitor(visitor); }
  void visitViaUpstream(StreamListenerCounter& visitor) override { this->applyVisitor(visitor); }
  void visitViaUpstream(visitors::ObjectRecovery& visitor) override { this->applyVisitor(visitor); }
  void visitViaUpstream(ToStringAll& visitor) override { this->applyVisitor(visitor); }
  void visitViaUpstream(visitors::ReachesViaAny& visitor) override { this->applyVisitor(visitor); }
  void visitViaUpstream(RecoverInterest& visitor) override { this->recoverItem(visitor); }
  void activate(Network& network) override { this->activateImpl(network); }
  bool mayKeepItemValues() const override { return this->keepsItemValues(); }

  Flow::FlowToNode& input() { return *this; }
  Flow::NodeToFlow& output() { return *this; }
  const Flow::NodeToFlow& output() const { return *this; }
};

class OneInOneOut : public OneInOneOutOver<Node> {
 public:
  using OneInOneOutOver::OneInOneOutOver;
  // The usual construction (NodeSpec.h): owner, next ordinal, in and out.
  explicit OneInOneOut(const create::spec::OneInOneOut& spec)
      : OneInOneOutOver(static_cast<uint64_t>((*spec.nodeOrdinal)++), spec.owner->get()) {
    if (spec.in != nullptr) input().attach(*spec.in);
    if (spec.out != nullptr) output().attach(*spec.out);
  }
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
