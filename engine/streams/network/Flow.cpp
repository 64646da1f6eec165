/*
 * Keeps the edges of the stream network: binds a flow to its stream, links the ends of nodes to
 * it, and passes walks on to its readers. Ownership runs through the ends, since the last writer
 * or reader to detach deletes the flow, and the destructor then tells the ends that remain, which
 * can carry the deletion on to neighbouring flows. A flow and an end each sit in a list through
 * their own link, so they are unlinked before they move elsewhere. The mark word decides whether a
 * walk goes on.
 */
#include "streams/network/Flow.h"

#include "execution/MThread.h"
#include "streams/network/Network.h"
#include "streams/persistence/PersistentNetwork.h"
#include "types/ZavuvivivuStream.h"

namespace com::veloq::zavuvivivu::esq {

Flow::Flow(ZavuvivivuStream* stream) { setReference(stream); }

Flow::~Flow() {
  if (stream_ != nullptr) stream_->flow = nullptr;
  // The ends lose their flow before any is told, so that a node deleting
  // itself from disconnectedFromDownstream finds its end already detached.
  writers_.forEach([](NodeToFlow* end) { end->flow_ = nullptr; });
  readers_.forEach([](FlowToNode* end) { end->flow_ = nullptr; });
  // Each end is taken from the front and unlinked before its callback, and is not touched
  // afterwards, because the callback may destroy it. Its null flow_ makes detach return early, so
  // the flow is not deleted a second time.
  while (!writers_.empty()) {
    NodeToFlow* end = writers_.front();
    end->unlink();
    end->disconnectedFromDownstream();
  }
  while (!readers_.empty()) {
    FlowToNode* end = readers_.front();
    end->unlink();
    end->disconnectedFromUpstream();
  }
  // The flow itself may still be in one of the network's lists, such as flowsToDelete.
  unlink();
}

Flow* Flow::make(MThread& instance, ZavuvivivuStream* stream) {
  if (!instance.isPersistent()) return new Flow(stream);
  return new Persistent(PersistentNetwork::of(instance)->takeFlowId(), stream);
}

Flow* Flow::make(MThread& instance, uint64_t id, ZavuvivivuStream* stream) {
  if (!instance.isPersistent()) return new Flow(stream);
  return new Persistent(id, stream);
}

void Flow::quit(MThread* instance) {
  Network* network = instance != nullptr ? Network::from(instance->getEsqNetwork()) : nullptr;
  if (network != nullptr && network->isRunning()) {
    // The pass may still write or read it: it goes when the pass ends.
    unlink();
    network->flowsToDelete().pushBack(*this);
    return;
  }
  delete this;
}

void Flow::setReference(ZavuvivivuStream* stream) {
  // The old stream must forget this flow, or it would keep a pointer to a flow it no longer
  // belongs to. Binding the same stream again changes nothing.
  if (stream_ != nullptr && stream_ != stream) stream_->flow = nullptr;
  stream_ = stream;
  if (stream != nullptr) stream->flow = this;
}

void Flow::dereference() {
  if (stream_ != nullptr) stream_->flow = nullptr;
  stream_ = nullptr;
}

void Flow::activateReaders(Network& network) {
  readers_.forEach([&network](FlowToNode* end) { end->activate(network); });
}

bool Flow::readersMayKeepItemValues() const {
  bool may = false;
  // forEach runs over all readers, but once one has answered true the others are no longer asked.
  // A flow without readers gives false.
  readers_.forEach([&may](const FlowToNode* end) { may = may || end->mayKeepItemValues(); });
  return may;
}

uint64_t Flow::persistentId() const { return Persistent::idOf(this); }

uint64_t Flow::Persistent::idOf(const Flow* flow) {
  const auto* persistent = dynamic_cast<const Persistent*>(flow);
  return persistent != nullptr ? persistent->id_ : 0;
}

// --- walks ---

template <class Visitor>
void Flow::visitReaders(Visitor& visitor) {
  readers_.forEach([&visitor](FlowToNode* end) { end->visitViaUpstream(visitor); });
}

template <class Visitor>
void Flow::visitOnce(Visitor& visitor) {
  // A nonzero mark of whatever value stops the walk, so marks must be back at 0 before the next
  // one.
  if (mark_ != 0) return;
  mark_ = 1;
  visitReaders(visitor);
}

void Flow::applyVisitor(visitors::SetIndexRecursively& visitor) {
  // Compares with the walk's own index, so an index-0 walk passes through flows marked 1, resets
  // them, and stops at flows already at 0.
  if (mark_ == visitor.index) return;
  mark_ = visitor.index;
  if (stream_ != nullptr) stream_->setIndexRecursively(static_cast<unsigned>(visitor.index));
  visitReaders(visitor);
}

void Flow::applyVisitor(visitors::ObjectRecovery& visitor) {
  // Only a mark of exactly 1 stops recovery; a flow holding index 2 is entered and its mark
  // overwritten.
  if (mark_ == 1) return;
  mark_ = 1;
  visitReaders(visitor);
}

void Flow::applyVisitor(visitors::EstimateSizeCount& visitor) { visitOnce(visitor); }
void Flow::applyVisitor(StreamListenerCounter& visitor) { visitOnce(visitor); }
void Flow::applyVisitor(visitors::Mark<>& visitor) { visitOnce(visitor); }
void Flow::applyVisitor(ToStringAll& visitor) { visitOnce(visitor); }
void Flow::applyVisitor(visitors::ReachesViaAny& visitor) { visitOnce(visitor); }
// Neither reads nor sets the mark: a flow reached by two paths passes this visitor on twice.
void Flow::applyVisitor(RecoverInterest& visitor) { visitReaders(visitor); }

// --- ends ---

Flow::NodeToFlow::~NodeToFlow() { detach(); }

void Flow::NodeToFlow::attach(Flow& flow) {
  detach();
  flow.writers_.pushBack(*this);
  flow_ = &flow;
}

void Flow::NodeToFlow::detach() {
  Flow* flow = flow_;
  if (flow == nullptr) return;
  unlink();
  // Cleared before the delete, so the flow's destructor, which tells the ends still linked, no
  // longer finds this one.
  flow_ = nullptr;
  if (!flow->hasWriters()) delete flow;
}

Flow::FlowToNode::~FlowToNode() { detach(); }

void Flow::FlowToNode::attach(Flow& flow) {
  detach();
  flow.readers_.pushBack(*this);
  flow_ = &flow;
}

void Flow::FlowToNode::detach() {
  Flow* flow = flow_;
  if (flow == nullptr) return;
  // Unlinks first, so that hasReaders counts only the others: with two readers the first detach
  // keeps the flow and the second deletes it.
  detachKeepingFlow();
  if (!flow->hasReaders()) delete flow;
}

void Flow::FlowToNode::detachKeepingFlow() {
  if (flow_ == nullptr) return;
  unlink();
  flow_ = nullptr;
}

}  // namespace com::veloq::zavuvivivu::esq
