#include "execution/Monitor.h"

#include <cstring>
#include <string>
#include <vector>

#include "execution/Context.h"
#include "execution/Executor.h"
#include "execution/MThread.h"
#include "types/NameStore.h"
#include "types/NameStoreInfo.h"
#include "types/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

namespace {

// Ends, on each context, the instances of one monitor.
class MonitorTerminator : public NotPersistentDistExecutor {
 public:
  explicit MonitorTerminator(Monitor* monitor) : monitor_(monitor) {}
  ExecResult execute(Context* context) override {
    for (MThread* instance : context->copyMThreads()) {
      if (instance->getMonitor() == monitor_) {
        context->removeMThread(instance);
        delete instance;
      }
    }
    decrExecRefCount();
    return {};
  }
  void toString(StringBuffer& out) override { out << "Monitor terminator: " << monitor_->getFullName().c_str(); }

 private:
  Monitor* monitor_;
};

}  // namespace

Monitor::Monitor(const char* qualifiedName) : ZavuvivivuTypeDependent(qualifiedName) {}

void Monitor::markDead(bool force, vqtl::Vector<NamedObject*>& dead, NamedObject* root) {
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
  info.monitors.add(entry);
}

void Monitor::quiesce(uint32_t id) {
  auto* monitor = dynamic_cast<Monitor*>(NameStore::lookup(id));
  if (monitor == nullptr) return;
  monitor->quiescing_.store(true, std::memory_order_release);
  Context::flushAllQueues();
  Context::injectToAll(new MonitorTerminator(monitor), true, false, false);
  Context::flushAllQueues();
  Context::flushDeadQueue();
  NameStore::AsyncDeleter::flushUntilAsyncDeletersCompleted();
}

void Monitor::removeLastThread(Context*) {
  std::vector<uint32_t> ids;
  for (NamedObject* child : getChildren()) ids.push_back(child->getId());
  ids.push_back(getId());
  NameStore::AsyncDeleter::submit(std::move(ids),
                                  "Monitor " + getFullName() + " will not be deleted as its types are still in use");
}

}  // namespace com::veloq::zavuvivivu
