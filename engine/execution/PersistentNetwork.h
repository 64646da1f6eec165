// esq::PersistentNetwork: the stream-query network of one monitor instance,
// as far as stream values and their recovery need it: the instance's flows
// by persisted id, and the stream listeners that feed them.
//
// MThread::createEsqNetwork makes an instance's network on first use; it is
// the instance's stream network (Network), whose passes MThread runs. New
// flows take the next id from 1 (takeFlowId); getOrCreateFlow (recovery)
// returns the flow with a persisted id, making it when missing, and moves
// the next id past it. Id 0 names no flow: getOrCreateFlow(…, 0) gives null.
// The flows made by makeFlow and getOrCreateFlow are kept (each through a
// reader end of the network's own) until they end; destroying the network
// ends them, unlinking their streams.
//
// Thread safety: none; used by the thread that runs (or recovers) the
// instance.
#ifndef VQENGINE_EXECUTION_PERSISTENTNETWORK_H
#define VQENGINE_EXECUTION_PERSISTENTNETWORK_H

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "streams/Flow.h"
#include "streams/Network.h"

namespace com::veloq::zavuvivivu {
class StreamEventExpression;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

class Node;
class PersistentNetwork;

// --- stream listener elements (MScriptElement.h) ---
// Numbers the elements of one network in the order they are made, from the
// network's node ordinals.
class OrdinalDispenser {
 public:
  explicit OrdinalDispenser(PersistentNetwork& network);
  uint64_t next();
  PersistentNetwork& network;
};

class PersistentNetwork : public Network {
 public:
  explicit PersistentNetwork(MThread& instance);
  PersistentNetwork(const PersistentNetwork&) = delete;
  PersistentNetwork& operator=(const PersistentNetwork&) = delete;
  ~PersistentNetwork() override;

  // The id of the next persistent flow (then the one after).
  uint64_t takeFlowId() { return nextId_++; }
  // A new kept flow with the next id.
  Flow* makeFlow();
  // The flow with flowId, made when missing; null for 0.
  Flow* getOrCreateFlow(MThread& instance, unsigned long flowId);
  // The flow with flowId, or null.
  Flow* findFlow(uint64_t flowId) const;
  // Ends flow (one of the kept ones).
  void removeFlow(Flow* flow);
  // The kept flows still alive.
  std::size_t flowCount() const { return flows_.size(); }

  // Keeps a stream listener that feeds one of the flows.
  void addInput(StreamEventExpression* input);
  std::size_t inputCount() const { return inputs_.size(); }

  // --- stream listener elements (MScriptElement.h) ---
  // The dispenser that element construction takes ordinals from.
  OrdinalDispenser& getOrdinalDispenser() { return dispenser_; }
  // Keeps node until deleteNode (or the network's end).
  void addNode(Node* node);
  // Destroys node now or, while a pass runs, at the end of the pass (it is
  // no longer counted meanwhile).
  void deleteNode(Node* node);
  std::size_t nodeCount() const { return nodes_.size(); }

 private:
  class Keeper;
  // Keeps flowId's flow alive (flow made with that id).
  Flow* keep(uint64_t flowId, Flow* flow);

  std::map<uint64_t, std::unique_ptr<Keeper>> flows_;
  std::vector<std::unique_ptr<StreamEventExpression>> inputs_;
  // --- stream listener elements ---
  std::vector<std::unique_ptr<Node>> nodes_;
  OrdinalDispenser dispenser_{*this};
  uint64_t nextId_ = 1;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
