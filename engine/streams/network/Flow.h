// esq::Flow: an edge of a monitor instance's stream-query network. The
// nodes that write into a flow hold its writer ends (Flow::NodeToFlow), the
// nodes that read it hold its reader ends (Flow::FlowToNode), and during a
// pass it carries a lot of items (Lot) taken from the network's arena. An
// ROZ stream value is bound to the flow that carries its items.
//
//   Flow* flow = Flow::make(instance, stream);   // stream->flow == flow
//   node->attach(*flow);                         // an end of the node
//   { Flow::NodeToFlow::Writer w(*node, network); w.append(value); }
//   flow->quit(&instance);                       // ended (at the pass's end)
//
// A flow lives while it has writers and readers: when the last writer end
// or the last reader end detaches (or is destroyed), the flow is deleted.
// Deleting a flow unbinds its stream, detaches every end, tells each writer
// disconnectedFromDownstream (whose node usually deletes itself, so the
// flows above it go too) and each reader disconnectedFromUpstream. quit
// during a pass of the instance's network only moves the flow onto the
// network's list of flows to delete at the end of the pass; otherwise it
// deletes the flow at once.
//
// A flow is the StreamFlow of the stream value bound to it
// (types/StreamFlow.h); inside the stream runtime its calls are direct.
//
// A persistent instance's flows are Flow::Persistent, numbered by its
// network from 1 (0 names no flow); rows name flows by that id.
//
// The walks (Visitors.h) pass through a flow to its readers, once per
// walk: the flow's mark word stops a second visit as a node's does.
//
// Thread safety: none; a flow is used by the thread that runs its monitor
// instance.
#ifndef VQENGINE_STREAMS_FLOW_H
#define VQENGINE_STREAMS_FLOW_H

#include <cstdint>

#include "streams/network/Link.h"
#include "streams/network/Lot.h"
#include "streams/network/MarkAndIndexScaffold.h"
#include "streams/network/Visitors.h"
#include "types/StreamFlow.h"

namespace com::veloq::zavuvivivu {
class MThread;
class ZavuvivivuStream;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

class Network;

class Flow : public MarkAndIndexScaffold, public Link, public StreamFlow {
 public:
  class NodeToFlow;
  class FlowToNode;
  class Persistent;

  // An empty flow bound to stream when one is given (the internal flows of
  // partitions and groups have none).
  explicit Flow(ZavuvivivuStream* stream = nullptr);
  Flow(const Flow&) = delete;
  Flow& operator=(const Flow&) = delete;
  ~Flow() override;

  // The stream runtime's own class of a stream value's flow (every
  // StreamFlow is a Flow); null for null.
  static Flow* from(StreamFlow* flow) { return static_cast<Flow*>(flow); }

  // The flow behind a new stream value of instance: a Flow::Persistent
  // with the next id of its network for a persistent instance (the network
  // made first when it has none), else a plain Flow; bound to stream when
  // one is given.
  static Flow* make(MThread& instance, ZavuvivivuStream* stream);
  // The same with a given id (recovery); a plain instance ignores it.
  static Flow* make(MThread& instance, uint64_t id, ZavuvivivuStream* stream);

  // Ends the flow: at the end of the pass when instance is given and its
  // network is running, else now (this is deleted).
  void quit(MThread* instance) final;
  // Binds this flow and stream to each other (the stream bound before is
  // let go).
  void setReference(ZavuvivivuStream* stream) final;
  // Unbinds the flow and its stream.
  void dereference() final;
  // Whether it has a writer or a reader.
  bool inUse() const final { return hasWriters() || hasReaders(); }
  // Persistent::idOf this flow.
  uint64_t persistentId() const final;

  void applyVisitor(visitors::SetIndexRecursively& visitor);
  void applyVisitor(visitors::EstimateSizeCount& visitor);
  void applyVisitor(StreamListenerCounter& visitor);
  void applyVisitor(visitors::ObjectRecovery& visitor);
  void applyVisitor(visitors::Mark<>& visitor);
  void applyVisitor(ToStringAll& visitor);
  void applyVisitor(visitors::ReachesViaAny& visitor);
  void applyVisitor(RecoverInterest& visitor);

  ZavuvivivuStream* getStream() const { return stream_; }
  // The lot of the pass under way (empty between passes).
  Lot& items() { return items_; }
  const Lot& items() const { return items_; }
  bool hasWriters() const { return !writers_.empty(); }
  bool hasReaders() const { return !readers_.empty(); }
  // Whether a reader end other than end reads it.
  bool readByOtherThan(const FlowToNode& end) const {
    bool other = false;
    readers_.forEach([&](const FlowToNode* reader) { other = other || reader != &end; });
    return other;
  }
  // Calls activate on every reader end, in the order they attached.
  void activateReaders(Network& network);
  // Whether some reader end may keep the value of an item of a pass past
  // that pass, or hand it to ROZ code (FlowToNode::mayKeepItemValues).
  bool readersMayKeepItemValues() const;

 private:
  template <class Visitor>
  void visitReaders(Visitor& visitor);
  template <class Visitor>
  void visitOnce(Visitor& visitor);

  ZavuvivivuStream* stream_ = nullptr;
  LinkList<NodeToFlow> writers_;
  LinkList<FlowToNode> readers_;
  Lot items_;
};

// The flow of a persistent monitor instance, with the id that its rows
// name it by.
class Flow::Persistent : public Flow {
 public:
  Persistent(uint64_t id, ZavuvivivuStream* stream) : Flow(stream), id_(id) {}

  uint64_t id() const { return id_; }
  // flow's id: 0 for null or a plain flow.
  static uint64_t idOf(const Flow* flow);

 private:
  uint64_t id_;
};

// A writer end: what a node writes its output through.
class Flow::NodeToFlow : public Link {
 public:
  class Writer;
  class GroupWriter;

  NodeToFlow() = default;
  NodeToFlow(const NodeToFlow&) = delete;
  NodeToFlow& operator=(const NodeToFlow&) = delete;
  // Detaches (see detach).
  virtual ~NodeToFlow();

  // The flow was deleted under this end (the end is already detached).
  // Nothing by default; a node's output end deletes the node.
  virtual void disconnectedFromDownstream() {}

  // Becomes a writer of flow (after detaching from any other).
  void attach(Flow& flow);
  // No longer writes its flow; the flow is deleted when this was its last
  // writer.
  void detach();
  Flow* flow() const { return flow_; }
  // A walk that reached the writing node goes on through its flow.
  template <class Visitor>
  void visitDownstream(Visitor& visitor) {
    if (flow_ != nullptr) flow_->applyVisitor(visitor);
  }

 private:
  friend class Flow;
  Flow* flow_ = nullptr;
};

// A reader end: what a node reads its input through.
class Flow::FlowToNode : public Link {
 public:
  // A reader end that knows which input (0 or 1) of a two-input node it is.
  template <unsigned L>
  class Labelled;

  FlowToNode() = default;
  FlowToNode(const FlowToNode&) = delete;
  FlowToNode& operator=(const FlowToNode&) = delete;
  // Detaches (see detach).
  virtual ~FlowToNode();

  // The flow was deleted under this end (already detached). Nothing by
  // default.
  virtual void disconnectedFromUpstream() {}
  // A walk reached the flow: it goes on into the reading node.
  virtual void visitViaUpstream(visitors::Mark<>& visitor) = 0;
  virtual void visitViaUpstream(visitors::SetIndexRecursively& visitor) = 0;
  virtual void visitViaUpstream(visitors::EstimateSizeCount& visitor) = 0;
  virtual void visitViaUpstream(StreamListenerCounter& visitor) = 0;
  virtual void visitViaUpstream(visitors::ObjectRecovery& visitor) = 0;
  virtual void visitViaUpstream(ToStringAll& visitor) = 0;
  virtual void visitViaUpstream(RecoverInterest& visitor) = 0;
  virtual void visitViaUpstream(visitors::ReachesViaAny& visitor) = 0;
  // The flow got its first items of a pass: the reading node is to run.
  virtual void activate(Network& network) = 0;
  // Whether what reads through this end may keep the value of an item
  // past the pass the item came in, or hand it to ROZ code. True unless
  // the end knows better: only then may the values be the dispatcher's
  // own events rather than the instance's copies.
  virtual bool mayKeepItemValues() const { return true; }

  // Becomes a reader of flow (after detaching from any other).
  void attach(Flow& flow);
  // No longer reads its flow; the flow is deleted when this was its last
  // reader.
  void detach();
  // No longer reads its flow, which stays even when this was its last
  // reader: for an end that read it only while something was tried.
  void detachKeepingFlow();
  Flow* flow() const { return flow_; }

 private:
  friend class Flow;
  Flow* flow_ = nullptr;
};

template <unsigned L>
class Flow::FlowToNode::Labelled : public Flow::FlowToNode {
 public:
  static_assert(L < 2, "a two-input node has inputs 0 and 1");
  static constexpr unsigned kLabel = L;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
