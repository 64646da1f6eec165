#include "execution/PersistentNetwork.h"

#include <memory>

#include "execution/MThread.h"
#include "execution/StreamEventExpression.h"

namespace com::veloq::zavuvivivu {

esq::PersistentNetwork* MThread::createEsqNetwork() {
  if (esqNetwork_ == nullptr) esqNetwork_ = std::make_shared<esq::PersistentNetwork>();
  return esqNetwork_.get();
}

}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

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

}  // namespace com::veloq::zavuvivivu::esq
