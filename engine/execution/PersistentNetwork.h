// esq::PersistentNetwork: the stream-query network of one monitor instance,
// as far as stream values and their recovery need it: the instance's flows
// by persisted id, and the stream listeners that feed them.
//
// MThread::createEsqNetwork makes an instance's network on first use. New
// flows take the next id from 1; getOrCreateFlow (recovery) returns the flow
// with a persisted id, making it when missing, and moves the next id past
// it. Id 0 names no flow: getOrCreateFlow(…, 0) gives null. Destroying the
// network destroys its flows, unlinking their streams.
//
// Thread safety: none; used by the thread that runs (or recovers) the
// instance.
#ifndef VQENGINE_EXECUTION_PERSISTENTNETWORK_H
#define VQENGINE_EXECUTION_PERSISTENTNETWORK_H

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "execution/Flow.h"

namespace com::veloq::zavuvivivu {
class StreamEventExpression;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

class Node;
class PersistentNetwork;

// --- stream listener elements (MScriptElement.h) ---
// Numbers the elements of one network in the order they are made (from 1).
class OrdinalDispenser {
 public:
  explicit OrdinalDispenser(PersistentNetwork& network) : network(network) {}
  uint64_t next() { return ++last_; }
  PersistentNetwork& network;

 private:
  uint64_t last_ = 0;
};

class PersistentNetwork {
 public:
  PersistentNetwork() = default;
  PersistentNetwork(const PersistentNetwork&) = delete;
  PersistentNetwork& operator=(const PersistentNetwork&) = delete;
  ~PersistentNetwork();

  // A new flow with the next id.
  Flow* makeFlow();
  // The flow with flowId, made when missing; null for 0.
  Flow* getOrCreateFlow(MThread& instance, unsigned long flowId);
  // The flow with flowId, or null.
  Flow* findFlow(uint64_t flowId) const;
  // Forgets and destroys flow.
  void removeFlow(Flow* flow);
  std::size_t flowCount() const { return flows_.size(); }

  // Keeps a stream listener that feeds one of the flows.
  void addInput(StreamEventExpression* input);
  std::size_t inputCount() const { return inputs_.size(); }

  // --- stream listener elements (MScriptElement.h) ---
  // The dispenser that element construction takes ordinals from.
  OrdinalDispenser& getOrdinalDispenser() { return dispenser_; }
  // Keeps node until deleteNode (or the network's end).
  void addNode(Node* node);
  // Destroys node now or, while the network runs, at the end of the run.
  void deleteNode(Node* node);
  // A run of the network begins (true) or ends (false); the end destroys
  // the nodes queued for deletion meanwhile.
  void setRunning(bool running);
  bool isRunning() const { return running_; }
  std::size_t nodeCount() const { return nodes_.size(); }

 private:
  std::map<uint64_t, std::unique_ptr<Flow>> flows_;
  std::vector<std::unique_ptr<StreamEventExpression>> inputs_;
  // --- stream listener elements ---
  std::vector<std::unique_ptr<Node>> nodes_;
  std::vector<Node*> doomed_;
  OrdinalDispenser dispenser_{*this};
  bool running_ = false;
  uint64_t nextId_ = 1;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
