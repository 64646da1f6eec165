#include "streams/persistence/PersistentNetwork.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "events/PersistentEventExpression.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "persistence/PersistInterface.h"
#include "runtime/PersistenceException.h"
#include "runtime/Schema.h"
#include "runtime/Table.h"
#include "execution/CorrObjBaseConstructorArgs.h"

namespace com::veloq::zavuvivivu {

// The helper belongs to the listeners' persistence, but only this layer
// knows what a persistent network is.
void details::PersistentEventExpressionHelper::mutateNetwork(MThread* instance) {
  if (instance == nullptr || !instance->isPersistent() || esq::PersistentNetwork::table == nullptr) return;
  auto* network = dynamic_cast<esq::PersistentNetwork*>(instance->getEsqNetwork());
  // A marked network is among the changed objects already.
  if (network != nullptr && !network->isDirty()) instance->addDirtyObject(network);
}

}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

// A reader end that only keeps its flow alive; told that the flow ended,
// the network forgets it.
class PersistentNetwork::Keeper : public Flow::FlowToNode {
 public:
  Keeper(PersistentNetwork& network, uint64_t flowId) : network_(network), flowId_(flowId) {}

  void disconnectedFromUpstream() override { network_.forget(this); }  // deletes this
  void visitViaUpstream(visitors::Mark<>&) override {}
  void visitViaUpstream(visitors::SetIndexRecursively&) override {}
  void visitViaUpstream(visitors::EstimateSizeCount&) override {}
  void visitViaUpstream(StreamListenerCounter&) override {}
  void visitViaUpstream(visitors::ObjectRecovery&) override {}
  void visitViaUpstream(ToStringAll&) override {}
  void visitViaUpstream(RecoverInterest&) override {}
  void visitViaUpstream(visitors::ReachesViaAny&) override {}
  void activate(Network&) override {}
  uint64_t flowId() const { return flowId_; }

 private:
  PersistentNetwork& network_;
  uint64_t flowId_;
};

PersistentNetwork::NetworkTable PersistentNetwork::table;

namespace {

constexpr char kTableName[] = "stream network";

// The store the table was opened in: a new store (a restart of the engine
// within one process) has the table opened again.
persistence::PersistInterface* tableStore = nullptr;

// The stored rows of one instance's network, read before any is applied.
struct StoredRow {
  uint64_t objectId;
  persistence::TypedValuesImpl<8, 1> cells;
};

struct RowCollector {
  std::map<uint64_t, std::vector<StoredRow>> byInstance;

  void recover(const persistence::ObjectHeader& header, persistence::TypedValuesImpl<8, 1>&& row,
               persistence::Table<persistence::ObjectHeader>&) {
    byInstance[header.mthreadId].push_back({header.objId, std::move(row)});
  }
};

// A row's counter (absent cells read 0).
uint64_t counterCell(const persistence::TypedValuesImpl<8, 1>& row, unsigned index) {
  return index < row.size() ? row[index].u : 0;
}

}  // namespace

PersistentNetwork::PersistentNetwork(MThread& instance) : Network(instance), owner_(instance) {
  // Only a persistent instance's network has a row, and so an id.
  if (!instance.isPersistent()) return;
  if (Context* context = instance.getContext()) {
    init(*context);
  } else {
    setObjId(Context::nextObjId.fetch_add(1));
  }
  initPersistenceSchema();
  if (table != nullptr) initDirty(MThread::getCorrObjConsArgs(&instance));
}

PersistentNetwork::PersistentNetwork(MThread& instance, uint64_t objectId)
    : Network(instance), persistence::DirtyableObject(objectId), owner_(instance) {}

PersistentNetwork::~PersistentNetwork() {
  if (owner_.isPersistent() && table != nullptr) preDestroy(&owner_, table);
  // The sources go before the flows they write, so that no flow's end
  // makes one leave its matching trees as if its stream had quit.
  dropSources();
  // A keeper gone may end its flow, which forgets the keeper: take them
  // out of the network first.
  std::map<uint64_t, std::unique_ptr<Keeper>> recovered;
  recovered.swap(recoveredFlows_);
  std::vector<std::unique_ptr<Keeper>> held;
  held.swap(held_);
  for (auto& [id, keeper] : recovered) keeper->detach();
  for (auto& keeper : held) keeper->detach();
}

PersistentNetwork* PersistentNetwork::of(MThread& instance) {
  if (!instance.isPersistent()) return nullptr;
  return dynamic_cast<PersistentNetwork*>(instance.createEsqNetwork());
}

void PersistentNetwork::forget(Keeper* keeper) {
  auto found = recoveredFlows_.find(keeper->flowId());
  if (found != recoveredFlows_.end() && found->second.get() == keeper) {
    recoveredFlows_.erase(found);
    return;
  }
  auto at = std::find_if(held_.begin(), held_.end(), [keeper](const std::unique_ptr<Keeper>& k) { return k.get() == keeper; });
  if (at != held_.end()) held_.erase(at);
}

void PersistentNetwork::dropRecoveredFlows() {
  std::map<uint64_t, std::unique_ptr<Keeper>> recovered;
  recovered.swap(recoveredFlows_);
  for (auto& [id, keeper] : recovered) {
    Flow* flow = keeper->flow();
    if (flow != nullptr && (flow->hasWriters() || flow->getStream() != nullptr)) {
      // Still written or named: its reader end stays (until the network
      // goes), so that a flow whose only reader this is does not end now.
      held_.push_back(std::move(keeper));
    } else if (flow != nullptr && flow->readByOtherThan(*keeper)) {
      // A sound store has no reader of a flow that nothing writes: a flow
      // ends with its last writer, and its readers with it. The reader
      // would wait for ever on a query the store lost.
      throw persistence::PersistenceException(
          "Stream flow " + std::to_string(id) + " of instance " + std::to_string(owner_.getId()) +
          " is read but nothing writes it (a damaged row)");
    } else {
      // Nothing writes, names or reads it: it goes.
      keeper->detach();
    }
  }
}

uint64_t PersistentNetwork::takeFlowId() {
  const uint64_t id = nextId_++;
  details::PersistentEventExpressionHelper::mutateNetwork(&owner_);
  return id;
}

void PersistentNetwork::initPersistenceSchema() {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  if (table != nullptr && tableStore == store) return;
  table.reset();
  tableStore = nullptr;
  if (store == nullptr || !store->isEnabled()) return;
  persistence::Schema schema(kTableName, persistence::OBJECT_HEADER);
  schema.addUserColumn("+ordinal", persistence::INTEGER);
  schema.addUserColumn("+flowid", persistence::INTEGER);
  table = store->openTable<persistence::ObjectHeader>(schema, {}, false);
  tableStore = store;
}

void PersistentNetwork::persistImpl() {
  if (table != nullptr) {
    persistence::TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
    row.checkSize(2);
    row.setValue(0, persistence::INTEGER, persistence::cellOf(static_cast<int64_t>(nextOrdinal())));
    row.setValue(1, persistence::INTEGER, persistence::cellOf(static_cast<int64_t>(nextId_)));
    persistence::ObjectHeader header(&owner_, getObjId());
    table->updateRow(header, std::move(row));
  }
  clearDirty();
}

void PersistentNetwork::recoverNetworks(MThreadRecoverer& recoverer) {
  initPersistenceSchema();
  if (table == nullptr) return;
  RowCollector stored;
  table->recoverObjects(stored);
  for (auto& [instanceId, rows] : stored.byInstance) {
    MThread* instance = recoverer.findInstance(instanceId);
    if (instance == nullptr || rows.empty()) continue;
    // One network per instance: the first row names it; the largest of each
    // counter over all rows wins, so a stale row cannot hand out a flow id
    // or an ordinal again; the other rows go.
    StoredRow& kept = rows.front();
    for (const StoredRow& other : rows) {
      for (unsigned cell = 0; cell < 2 && cell < kept.cells.size(); ++cell) {
        const uint64_t value = std::max(counterCell(kept.cells, cell), counterCell(other.cells, cell));
        kept.cells.setValue(cell, persistence::INTEGER, persistence::cellOf(static_cast<int64_t>(value)));
      }
      if (&other == &kept) continue;
      persistence::ObjectHeader header(instanceId, other.objectId);
      table->removeRow(header);
    }
    auto* network = dynamic_cast<PersistentNetwork*>(instance->getEsqNetwork());
    if (network == nullptr) {
      StreamNetwork* made = instance->getEsqNetwork();
      if (made == nullptr) {
        made = instance->recoverEsqNetwork(std::make_shared<PersistentNetwork>(*instance, kept.objectId));
      }
      network = dynamic_cast<PersistentNetwork*>(made);
    } else {
      // Made earlier in the restart (a recovered stream asked for a flow):
      // it takes the stored id, so the row is written over, not added.
      network->setObjId(kept.objectId);
    }
    network->recoverValues(kept.cells, &recoverer);
  }
}

void PersistentNetwork::recoverValues(const persistence::TypedValuesImpl<8, 1>& row,
                                      persistence::RecoveredObjects* recovered) {
  // Flows made earlier in the restart already moved the counters on.
  setNextOrdinal(std::max(nextOrdinal(), counterCell(row, 0)));
  nextId_ = std::max(nextId_, counterCell(row, 1));
  if (auto* recoverer = dynamic_cast<MThreadRecoverer*>(recovered)) recoverer->needPhase3(this, row);
}

void PersistentNetwork::phase3(const persistence::TypedValuesImpl<8, 1>&, persistence::RecoveredObjects*) {
  timer().set(schedulingQueue().top());
  dropRecoveredFlows();
}

Flow* PersistentNetwork::getOrCreateFlow(MThread&, unsigned long flowId) {
  if (flowId == 0) return nullptr;
  if (flowId >= nextId_) nextId_ = flowId + 1;
  auto found = recoveredFlows_.find(flowId);
  if (found != recoveredFlows_.end()) return found->second->flow();
  auto* flow = new Flow::Persistent(flowId, nullptr);
  auto keeper = std::make_unique<Keeper>(*this, flowId);
  keeper->attach(*flow);
  recoveredFlows_[flowId] = std::move(keeper);
  return flow;
}

}  // namespace com::veloq::zavuvivivu::esq
