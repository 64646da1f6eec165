#include "execution/PersistentNetwork.h"

#include <algorithm>
#include <memory>

#include "execution/MScriptElement.h"
#include "execution/MThread.h"
#include "execution/StreamEventExpression.h"

namespace com::veloq::zavuvivivu {

esq::PersistentNetwork* MThread::createEsqNetwork() {
  if (esqNetwork_ == nullptr) esqNetwork_ = std::make_shared<esq::PersistentNetwork>(*this);
  return esqNetwork_.get();
}

}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

OrdinalDispenser::OrdinalDispenser(PersistentNetwork& network) : network(network) {}

uint64_t OrdinalDispenser::next() { return network.takeOrdinal(); }

PersistentNetwork::PersistentNetwork(MThread& instance) : Network(instance) {}

PersistentNetwork::~PersistentNetwork() = default;

Flow* PersistentNetwork::makeFlow() {
  uint64_t id = nextId_++;
  Flow* flow = new Flow(this, id);
  flows_.emplace(id, std::unique_ptr<Flow>(flow));
  return flow;
}

Flow* PersistentNetwork::getOrCreateFlow(MThread&, unsigned long flowId) {
  if (flowId == 0) return nullptr;
  std::unique_ptr<Flow>& slot = flows_[flowId];
  if (slot == nullptr) slot = std::make_unique<Flow>(this, flowId);
  if (flowId >= nextId_) nextId_ = flowId + 1;
  return slot.get();
}

Flow* PersistentNetwork::findFlow(uint64_t flowId) const {
  auto found = flows_.find(flowId);
  return found == flows_.end() ? nullptr : found->second.get();
}

void PersistentNetwork::addInput(StreamEventExpression* input) { inputs_.emplace_back(input); }

void PersistentNetwork::removeFlow(Flow* flow) { flows_.erase(flow->getId()); }

// --- stream listener elements ---

void PersistentNetwork::addNode(Node* node) { nodes_.emplace_back(node); }

void PersistentNetwork::deleteNode(Node* node) {
  auto at = std::find_if(nodes_.begin(), nodes_.end(), [node](const std::unique_ptr<Node>& n) { return n.get() == node; });
  if (at == nodes_.end()) return;
  if (isRunning()) {
    // The pass may still reach the node: the network deletes it at the end.
    at->release();
    nodes_.erase(at);
    node->queueForDeletion(*this);
    return;
  }
  nodes_.erase(at);
}

}  // namespace com::veloq::zavuvivivu::esq
