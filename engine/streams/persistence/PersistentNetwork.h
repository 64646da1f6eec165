// esq::PersistentNetwork: the stream-query network of a persistent monitor
// instance (MThread::createEsqNetwork makes it for such an instance, a
// plain Network for any other): the network plus one row of the table
// "stream network" (object header, "+ordinal", "+flowid") that keeps its
// two counters, the next node ordinal and the next flow id, across a
// restart.
//
// New persistent flows take the next id from 1 (takeFlowId); id 0 names no
// flow. The row is written at the snapshot after the network was marked
// (details::PersistentEventExpressionHelper::mutateNetwork: a new flow id,
// a stream source made or recovered) and removed when the network goes.
//
// A restart recovers each network under the object id of its row
// (recoverNetworks); when earlier runs left several rows for one instance,
// the largest of each counter wins and the other rows are removed, so no
// flow id in use is handed out again. While the instance recovers, every
// recovering object that names a flow id gets the same flow from
// getOrCreateFlow (made on the first request); phase3 brings the timer into
// line with the recovered wake-ups and drops that map: a recovered flow
// that nothing attached to or bound by then ends.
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
#include "streams/network/Flow.h"
#include "streams/network/Network.h"

namespace com::veloq::zavuvivivu {
class MThreadRecoverer;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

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

  // The network of instance, a persistent one (made when missing); null for
  // an instance that is not persistent.
  static PersistentNetwork* of(MThread& instance);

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
  // The timer brought into line with the recovered wake-ups; the flows
  // found by id are let go.
  void phase3(const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* recovered) override;
  // During recovery: the flow with flowId, made when missing; null for 0.
  Flow* getOrCreateFlow(MThread& instance, unsigned long flowId);

 private:
  class Keeper;
  // The end of recovery: the ids are forgotten; a flow that nothing writes
  // or names is let go.
  void dropRecoveredFlows();
  // keeper's flow went.
  void forget(Keeper* keeper);

  // The flows found by id during recovery, each held by a reader end of
  // the network's own (so that none goes while the recovering objects
  // still look it up); after recovery the ends of the flows still in use
  // stay held until the network goes.
  std::map<uint64_t, std::unique_ptr<Keeper>> recoveredFlows_;
  std::vector<std::unique_ptr<Keeper>> held_;
  uint64_t nextId_ = 1;
  MThread& owner_;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
