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
// In a persistent instance the network keeps its two counters, the next
// node ordinal and the next flow id, in one row of the table "stream
// network" (object header, "+ordinal", "+flowid"), written at the snapshot
// after they change and removed when the network goes. A restart recovers
// each network under the object id of its row (recoverNetworks); when
// earlier runs left several rows for one instance, the largest of each
// counter wins and the other rows are removed, so no flow id in use is
// handed out again. After recovery (phase3) the timer is brought into line
// with the recovered wake-ups.
//
// Thread safety: none; used by the thread that runs (or recovers) the
// instance.
#ifndef VQENGINE_STREAMS_PERSISTENTNETWORK_H
#define VQENGINE_STREAMS_PERSISTENTNETWORK_H

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "runtime/DirtyableObject.h"
#include "runtime/ObjectHeader.h"
#include "streams/Flow.h"
#include "streams/Network.h"

namespace com::veloq::zavuvivivu {
class MThreadRecoverer;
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

class PersistentNetwork : public Network, public persistence::DirtyableObject {
 public:
  using NetworkTable = std::shared_ptr<persistence::Table<persistence::ObjectHeader>>;

  // A new network: a new object id, dirty (its row is written at the next
  // snapshot of a persistent instance).
  explicit PersistentNetwork(MThread& instance);
  // The network of a stored row, under its object id; not dirty.
  PersistentNetwork(MThread& instance, uint64_t objectId);
  PersistentNetwork(const PersistentNetwork&) = delete;
  PersistentNetwork& operator=(const PersistentNetwork&) = delete;
  ~PersistentNetwork() override;

  // The id of the next persistent flow (then the one after); the counter
  // changes, so the row is written again.
  uint64_t takeFlowId();
  uint64_t nextFlowId() const { return nextId_; }

  // --- persistence ---
  // The table of all networks' rows: null until initPersistenceSchema
  // opened it (with an enabled store).
  static NetworkTable table;
  // Opens the table when the store is enabled and it is not open in it yet.
  static void initPersistenceSchema();
  // Writes the row: "+ordinal" the next ordinal, "+flowid" the next flow id.
  void persistImpl() override;
  // In recovery phase 2: every stored row of an instance being recovered
  // gives that instance's network its object id and counters.
  static void recoverNetworks(MThreadRecoverer& recoverer);
  // The counters of row (never lowered), then phase3 asked for.
  void recoverValues(const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* recovered) override;
  // The timer brought into line with the recovered wake-ups.
  void phase3(const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* recovered) override;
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

  // The stream event expressions that feed the flows.
  std::size_t inputCount() { return registry().size(); }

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
  // --- stream listener elements ---
  std::vector<std::unique_ptr<Node>> nodes_;
  OrdinalDispenser dispenser_{*this};
  uint64_t nextId_ = 1;
  MThread& owner_;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
