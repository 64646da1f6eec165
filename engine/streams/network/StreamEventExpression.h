// esq::StreamEventExpression: where events enter a monitor instance's
// stream-query network. It is at once a listener (matched like any other)
// and a source node of the network with one writer end on the flow of the
// stream it feeds.
//
//   StreamEventExpression* source = StreamEventExpression::make(type, instance, index, context, stream);
//   ... initialise, evaluate ...               // now listening
//
// Each match writes the first matched event as one item into the flow and
// runs the network at once (MThread::runEsqNetwork with NaN: no timed node
// wakes). The expression registers itself in its network's registry while
// it lives; the instance asks the registry whether its network still has
// event sources. When its flow goes (the stream quit, or the flow's last
// reader gone) the expression leaves the matching trees and deletes itself.
//
// Construction makes the instance's network when it has none. A persistent
// instance gets the persistent form (PersistentStreamEventExpression.h),
// whose row carries the id of the flow it writes; recovery rebuilds it on
// the flow of that id.
//
// Thread safety: used by the thread that runs (or recovers) the instance.
#ifndef VQENGINE_STREAMS_STREAMEVENTEXPRESSION_H
#define VQENGINE_STREAMS_STREAMEVENTEXPRESSION_H

#include <cstdint>

#include "events/ZavuvivivuEventExpression.h"
#include "streams/network/NodeScaffold.h"
#include "streams/network/NoneInOneOut.h"
#include "vqtl/HashSet.h"

namespace com::veloq::zavuvivivu {
class ZavuvivivuStream;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

class StreamEventExpression : public NodeScaffold<StreamEventExpression, NoneInOneOut>,
                              public ZavuvivivuEventExpression {
 public:
  // The stream event expressions of one network.
  using Registry = vqtl::HashSet<StreamEventExpression*>;

  // A new source writing into the flow of stream: the persistent form in a
  // persistent instance.
  static StreamEventExpression* make(ZavuvivivuTypeDependent* type, MThread* instance, uint32_t index,
                                     Context* context, ZavuvivivuStream* stream);

  // A new source writing into the flow of stream.
  StreamEventExpression(ZavuvivivuTypeDependent* type, MThread* instance, uint32_t index, Context* context,
                        ZavuvivivuStream* stream);
  // The same on an existing flow (recovery).
  StreamEventExpression(ZavuvivivuTypeDependent* type, MThread* instance, uint32_t index, Context* context,
                        Flow* flow);
  // Leaves the registry, then detaches from the flow (deleting it when this
  // was its last writer).
  ~StreamEventExpression() override;

  unsigned getTypeDiscriminant() const override { return kStreamEventExpression; }
  // The work is done in trigger.
  Result<void> run(MThread&, Network&) override { return {}; }
  // The flow was deleted: leaves the matching trees and deletes itself.
  void disconnectedFromDownstream() override;

  // Writes the first of events into the flow and runs the network.
  Result<bool> trigger(vqtl::Vector<ZavuvivivuEvent*>& events) override;
  // In a persistent instance the row goes first.
  Result<void> removingTree() override;
  // The event itself, not a copy, goes into the flow when no reader of the
  // flow may keep an item's value past the pass (nor hand it to ROZ code):
  // the dispatcher's event outlives the pass, which runs (or suspends)
  // within its dispatch. Never in a persistent instance, nor for a source
  // of more than one template (a first capture outlives its dispatch).
  bool takesEventsUncopied() override;

  Flow* getFlow() const { return NodeToFlow::flow(); }
  Network& network() const { return *network_; }

  // The walks: the listener's own values first, then on through the flow.
  // They keep handlers of their own rather than a listed state
  // (NodeState.h): a listed state is walked after the flow, and the index
  // walk must number the source's own values before the flow's.
  void applyVisitorImpl(visitors::SetIndexRecursively& visitor);
  void applyVisitorImpl(visitors::Mark<>& visitor);
  void applyVisitorImpl(visitors::ReachesViaAny& visitor);
  void applyVisitorImpl(visitors::Persist&) {}
  void applyVisitorImpl(visitors::Recover&) {}
  // The dump lists the source, then goes on through the flow.
  void applyVisitorImpl(ToStringAll& visitor) {
    visitor.context.eventSources.push_back(this);
    visitDownstream(visitor);
  }
  template <class Visitor>
  void applyVisitorImpl(Visitor& visitor) {
    visitDownstream(visitor);
  }

 private:
  // Joins the network of instance, made when it has none; takes the node
  // part's ordinal from it.
  static Network* joinNetwork(MThread* instance);

  Network* network_;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
