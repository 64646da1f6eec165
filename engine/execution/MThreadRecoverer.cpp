#include "execution/MThreadRecoverer.h"

#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MThreadAdder.h"
#include "execution/MonitorRecord.h"
#include "execution/StreamRuntime.h"
#include "execution/MThreadRecovery.h"
#include "persistence/PersistInterface.h"
#include "runtime/EngineLogger.h"
#include "runtime/MThreadHeader.h"
#include "runtime/PersistentObject.h"

namespace com::veloq::zavuvivivu {

MThreadRecoverer::MThreadRecoverer() {
  instances_.add(nullptr, 0);
  monitors_.add(nullptr, 0);
}

MThreadRecoverer::~MThreadRecoverer() { MThreadAdder::discardPending(); }

void MThreadRecoverer::handOverInstance(uint64_t id) {
  auto entry = recoveries_.find(id);
  if (entry == recoveries_.end()) return;
  entry->second->disownInstance();
  recoveries_.erase(entry);
}

void MThreadRecoverer::recover(const persistence::MThreadHeader& key, persistence::TypedValuesImpl<8, 1>&&,
                               persistence::Table<persistence::MThreadHeader>& table) {
  // A context leaves the store when it finishes, and it finishes only once
  // its last instance has ended: an instance row in a context the store no
  // longer holds is that of an instance that died there (a store of an
  // older build kept such rows). It is not brought back, and its row goes
  // with the next snapshot. The recovered contexts are held until their
  // queues are back, after the restart executors are queued on them.
  Context::ContextRef context = Context::getContextById(key.ctxId, "MThreadRecoverer::recover");
  if (!context) {
    engineLog(logging::LoggingService::WARN,
              "Not recovering instance %lu of monitor %s: it ended with its context %lu, which the store no longer "
              "holds",
              static_cast<unsigned long>(key.mthreadId),
              currentMonitor_ != nullptr ? currentMonitor_->getFullName().c_str() : "",
              static_cast<unsigned long>(key.ctxId));
    persistence::MThreadHeader stale = key;
    table.removeRow(stale);
    return;
  }
  auto* instance = new MThread(currentMonitor_, context.get(), key.mthreadId);
  auto recovery = std::make_unique<MThreadRecovery>(context.get(), instance, true);
  monitors_.add(currentMonitor_, key.mthreadId);
  instances_.add(instance, key.mthreadId);
  recoveries_[key.mthreadId] = std::move(recovery);
  if (engineLogEnabled(logging::LoggingService::DEBUG)) {
    engineLog(logging::LoggingService::DEBUG, "Recovered mThread %lu for %s, haveAny=%s",
              static_cast<unsigned long>(key.mthreadId),
              currentMonitor_ != nullptr ? currentMonitor_->getFullName().c_str() : "",
              instances_.size() != 0 ? "true" : "false");
  }
}

void MThreadRecoverer::recoveredObject(unsigned long id, persistence::PersistentObject* object,
                                       persistence::TypedValuesImpl<8, 1>&& row) {
  if (find(id) != nullptr) return;
  add(id, object);
  phase2Objects_.add(KeptObject(object, row), id);
}

void MThreadRecoverer::needPhase3(persistence::PersistentObject* object,
                                  const persistence::TypedValuesImpl<8, 1>& row) {
  phase3Objects_.emplace_back(object, row);
}

void MThreadRecoverer::phase2Objects() {
  persistence::PersistInterface::singleton->startRecoveryStep("Phase2 Objects", phase2Objects_.size());
  for (auto& slot : phase2Objects_) slot.value.first->recoverValues(slot.value.second, this);
}

void MThreadRecoverer::phase3() {
  persistence::PersistInterface::singleton->startRecoveryStep("Phase3",
                                                              recoveredDependants_.size() + phase3Objects_.size());
  std::vector<KeptObject> objects = std::move(phase3Objects_);
  phase3Objects_.clear();
  for (auto& [object, row] : objects) object->phase3(row, this);
  recoverDependantsPhase3();
}

void MThreadRecoverer::phase2() {
  // The networks hold their counters before any recovered object asks them
  // for a flow or an ordinal.
  streamRuntime().recoverNetworks(*this);
  phase2Objects();
  persistence::PersistInterface::singleton->startRecoveryStep("Phase2 Callbacks", recoveredDependants_.size());
  recoverDependantsPhase2();
  phase3();
  // The contexts take over the restart executors and, through them, the
  // instances.
  for (auto& [id, recovery] : recoveries_) {
    if (recovery->ownsInstance() && recovery->getContext() != nullptr) recovery.release()->inject();
  }
  recoveries_.clear();
  std::vector<uint64_t> ids;
  for (auto& slot : instances_) {
    if (slot.key != 0) ids.push_back(slot.key);
  }
  for (uint64_t id : ids) instances_.remove(id);
}

MThreadRecovery& MThreadRecoverer::getRecovery(uint64_t instanceId) {
  std::unique_ptr<MThreadRecovery>& record = recoveries_[instanceId];
  if (record == nullptr) {
    MThread* instance = findInstance(instanceId);
    record = std::make_unique<MThreadRecovery>(instance != nullptr ? instance->getContext() : nullptr, instance,
                                               false);
  }
  return *record;
}

}  // namespace com::veloq::zavuvivivu
