#include "testsupport/RestartDriver.h"

#include <algorithm>
#include <vector>

#include "execution/Context.h"
#include "execution/MThreadAdder.h"
#include "types/Monitor.h"
#include "execution/MThreadRecoverer.h"
#include "persistence/PersistInterface.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::testsupport {

using persistence::PersistInterface;

RestartDriver::RestartDriver() = default;

RestartDriver::~RestartDriver() { finish(); }

void RestartDriver::recoverTables(const std::vector<Monitor*>& monitors,
                                  const std::vector<ZavuvivivuTypeDependent*>& types) {
  PersistInterface* store = PersistInterface::singleton;
  store->setState(PersistInterface::RECOVERING);
  recoverer_ = std::make_unique<MThreadRecoverer>();
  store->startRecoveryStep("Compilation", monitors.size());
  for (Monitor* monitor : monitors) {
    monitor->initPersistenceSchema();
    monitor->recoverInstances(*recoverer_);
  }
  store->startRecoveryStep("NameStore", types.size());
  for (ZavuvivivuTypeDependent* type : types) {
    type->initPersistenceSchema();
    type->recoverObjectsImpl(*recoverer_);
  }
  store->startRecoveryStep("MThreads", types.size());
  MThreadAdder::recoverAdders(*recoverer_);
}

void RestartDriver::restartInstances() {
  recoverer_->phase2();
  Context::flushAllQueues();
  // What the recovery of the context queues does for the queued spawns:
  // each adder, found among the recovered objects by its id, goes back on
  // its context's queue (in id order, which is the order the snapshot of
  // the queues met them).
  std::vector<unsigned long> ids;
  for (auto& slot : MThreadAdder::pendingSpawnTos) ids.push_back(slot.key);
  std::sort(ids.begin(), ids.end());
  MThreadAdder::recoverObjects(*recoverer_);
  for (unsigned long id : ids) {
    auto* adder = dynamic_cast<MThreadAdder*>(recoverer_->find(id));
    if (adder == nullptr) continue;
    if (adder->getTarget() != nullptr) {
      adder->getTarget()->enqueue(adder);
    } else {
      adder->decrExecRefCount();
    }
  }
  Context::flushAllQueues();
}

void RestartDriver::finish() {
  if (recoverer_ == nullptr) return;
  recoverer_.reset();
  if (PersistInterface::singleton != nullptr) PersistInterface::singleton->setState(PersistInterface::RUNNING);
}

}  // namespace com::veloq::zavuvivivu::testsupport
