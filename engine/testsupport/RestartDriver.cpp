#include "testsupport/RestartDriver.h"

#include "execution/Context.h"
#include "execution/Monitor.h"
#include "persistence/MThreadRecoverer.h"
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
}

void RestartDriver::restartInstances() {
  recoverer_->phase2();
  Context::flushAllQueues();
}

void RestartDriver::finish() {
  if (recoverer_ == nullptr) return;
  recoverer_.reset();
  if (PersistInterface::singleton != nullptr) PersistInterface::singleton->setState(PersistInterface::RUNNING);
}

}  // namespace com::veloq::zavuvivivu::testsupport
