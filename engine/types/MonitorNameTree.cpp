// A monitor's side in the name tree: what a deletion marks with it, its
// line in the name-store listing, a kill by name and the quiescing of a
// monitor by id (both found in the store under its locks), and the hand-over
// of the monitor and its nested objects to the name store's asynchronous
// deleter when its last instance is gone (the record's count of instances
// ends there).
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "execution/AutoThreadNonpreemptiveCaller.h"
#include "execution/Context.h"
#include "execution/MonitorTerminator.h"
#include "runtime/EngineLogger.h"
#include "runtime/ZavuvivivuException.h"
#include "types/Monitor.h"
#include "types/NameStore.h"
#include "types/NameStoreInfo.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

void Monitor::markDead(bool force, vqtl::Vector<NamedObject*>& dead, NamedObject* root) {
  // Refuse before marking: marking withdraws the monitor's completed-event
  // registrations, which a refused deletion must keep.
  if (!force && root != this) {
    auto* rootParent = dynamic_cast<NamedParent*>(root);
    if (rootParent == nullptr || !rootParent->isParentOf(this)) {
      throw ZavuvivivuException(getFullName() + " depends on " + (root != nullptr ? root->errname() : "root"),
                                "IllegalStateException");
    }
  }
  ZavuvivivuTypeDependent::markDead(force, dead, root);
}

void Monitor::listContents(NameStoreInfo& info) {
  NamedMonitorInfo entry;
  NamedParent* package = getParent();
  entry.packageName = strdup(package != nullptr ? package->getFullName().c_str() : "");
  entry.name = strdup(getLocalName().c_str());
  if (entry.packageName == nullptr || entry.name == nullptr) vq_outOfMemory();
  entry.liveInstances = static_cast<int32_t>(getInstanceCount());
  info.monitors.add(entry);
  ZavuvivivuTypeDependent::listContents(info);
}

bool Monitor::stop(const std::string& name) {
  NameStore::Locker locked;
  NamedObject* object = NameStore::lookupLocked(name.c_str(), false);
  if (object == nullptr) {
    throw ZavuvivivuException("Trying to kill a non-existent monitor: " + name, "IllegalStateException");
  }
  if (auto* monitor = dynamic_cast<Monitor*>(object)) {
    monitor->stop();
    return true;
  }
  if (engineLogEnabled(LoggingService::WARN)) {
    engineLog(LoggingService::WARN,
              "Trying to kill something that is not a monitor, will attempt to delete normally: %s", name.c_str());
  }
  return false;
}

void Monitor::quiesce(uint32_t id) {
  {
    NameStoreReadLock locked(false);
    if (auto* monitor = dynamic_cast<Monitor*>(NameStore::lookupLocked(id))) {
      monitor->quiescing_.store(true, std::memory_order_release);
      // An interrupted monitor's rows go with it.
      Context::forgetInterrupted(monitor);
    }
  }
  Context::flushAllQueues();
  Context::injectToAll(new MonitorTerminator(id), true, false, false);
  Context::flushAllQueues();
  Context::flushDeadQueue();
  NameStore::AsyncDeleter::flushUntilAsyncDeletersCompleted();
}

void Monitor::releaseDeletionHolds() {
  NameStoreReadLock locked(false);
  for (auto it = NameStore::namespaceIterator(); it != NameStore::namespaceEnd(); ++it) {
    if (auto* monitor = dynamic_cast<Monitor*>(it->value)) monitor->holdForDeletion(false);
  }
}

void MonitorRecord::instanceDestroyed(Context* context) {
  if (instances_.fetch_sub(1, std::memory_order_acq_rel) != 1 || context == nullptr) return;
  owner_->removeLastThread(context);
}

void Monitor::removeLastThread(Context* context) {
  engineLog(LoggingService::DEBUG, "Monitor::removeThread is deleting monitor");
  // Submitting may wait for the deleter's queue lock: other queues go on.
  SchedulableQueue::AutoThreadNonpreemptiveCaller caller(context, false);
  std::vector<uint32_t> ids;
  for (NamedObject* child : getChildren()) ids.push_back(child->getId());
  ids.push_back(getId());
  deregisterCompletedTypes();
  NameStore::AsyncDeleter::submit(std::move(ids),
                                  "As a result, the monitor " + getFullName() + " will not be deleted.");
}

}  // namespace com::veloq::zavuvivivu
