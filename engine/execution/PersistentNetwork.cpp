/*
 * Keeps the persisted flows, listeners and nodes of one monitor instance's stream network. A flow
 * stays alive because a keeper, stored under the flow's id, is attached to it as a reader. Both
 * ways of making a flow go through keep, and when a flow ends its keeper is told and erases itself
 * from the map. Nodes are deleted at once or, during a pass, handed to the base class for later.
 */
#include "execution/PersistentNetwork.h"

#include <algorithm>
#include <memory>

#include "execution/MScriptElement.h"
#include "execution/MThread.h"
#include "execution/StreamEventExpression.h"

namespace com::veloq::zavuvivivu {

esq::PersistentNetwork* MThread::createEsqNetwork() {
  // Made on the first call; later calls return the same network, which the instance goes on owning
  // through its shared pointer.
  if (esqNetwork_ == nullptr) esqNetwork_ = std::make_shared<esq::PersistentNetwork>(*this);
  return esqNetwork_.get();
}

}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

OrdinalDispenser::OrdinalDispenser(PersistentNetwork& network) : network(network) {}

uint64_t OrdinalDispenser::next() { return network.takeOrdinal(); }

// A reader end that only keeps its flow alive; told that the flow ended,
// the network forgets it.
class PersistentNetwork::Keeper : public Flow::FlowToNode {
 public:
  Keeper(PersistentNetwork& network, uint64_t flowId) : network_(network), flowId_(flowId) {}

  void disconnectedFromUpstream() override { network_.flows_.erase(flowId_); }  // deletes this
  void visitViaUpstream(visitors::Mark<>&) override {}
  void visitViaUpstream(visitors::SetIndexRecursively&) override {}
  void visitViaUpstream(visitors::EstimateSizeCount&) override {}
  void visitViaUpstream(StreamListenerCounter&) override {}
  void visitViaUpstream(visitors::ObjectRecovery&) override {}
  void visitViaUpstream(ToStringAll&) override {}
  void visitViaUpstream(RecoverInterest&) override {}
  void visitViaUpstream(visitors::ReachesViaAny&) override {}
  void activate(Network&) override {}

 private:
  PersistentNetwork& network_;
  uint64_t flowId_;
};

PersistentNetwork::PersistentNetwork(MThread& instance) : Network(instance) {}

PersistentNetwork::~PersistentNetwork() {
  // Each keeper gone ends its flow, which erases the keeper: take them out
  // of the map first.
  std::map<uint64_t, std::unique_ptr<Keeper>> kept;
  kept.swap(flows_);
  // flows_ is empty by now, so a keeper that erases its id finds nothing there and is freed with
  // kept instead.
  for (auto& [id, keeper] : kept) keeper->detach();
}

Flow* PersistentNetwork::keep(uint64_t flowId, Flow* flow) {
  auto keeper = std::make_unique<Keeper>(*this, flowId);
  keeper->attach(*flow);
  flows_[flowId] = std::move(keeper);
  return flow;
}

Flow* PersistentNetwork::makeFlow() {
  uint64_t id = takeFlowId();
  return keep(id, new Flow::Persistent(id, nullptr));
}

Flow* PersistentNetwork::getOrCreateFlow(MThread&, unsigned long flowId) {
  if (flowId == 0) return nullptr;
  // Recovered ids push the counter on: with nextId_ at 3, id 7 makes it 8, so makeFlow cannot hand
  // out 7 again. A smaller id leaves it alone.
  if (flowId >= nextId_) nextId_ = flowId + 1;
  if (Flow* kept = findFlow(flowId)) return kept;
  return keep(flowId, new Flow::Persistent(flowId, nullptr));
}

Flow* PersistentNetwork::findFlow(uint64_t flowId) const {
  auto found = flows_.find(flowId);
  return found == flows_.end() ? nullptr : found->second->flow();
}

void PersistentNetwork::addInput(StreamEventExpression* input) { inputs_.emplace_back(input); }

// The map entry is not erased here but by the keeper, once it is told that the flow ended.
void PersistentNetwork::removeFlow(Flow* flow) { flow->quit(nullptr); }

// --- stream listener elements ---

void PersistentNetwork::addNode(Node* node) { nodes_.emplace_back(node); }

void PersistentNetwork::deleteNode(Node* node) {
  auto at = std::find_if(nodes_.begin(), nodes_.end(), [node](const std::unique_ptr<Node>& n) { return n.get() == node; });
  if (at == nodes_.end()) return;
  if (isRunning()) {
    // The pass may still reach the node: the network deletes it at the end.
    at->release();
    // The slot holds null after release, so erasing it deletes nothing.
    nodes_.erase(at);
    node->queueForDeletion(*this);
    return;
  }
  nodes_.erase(at);
}

}  // namespace com::veloq::zavuvivivu::esq
