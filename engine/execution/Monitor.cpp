#include "execution/Monitor.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "execution/Context.h"
#include "execution/Executor.h"
#include "execution/MThread.h"
#include "interpreter/Profiler.h"
#include "runtime/EngineLogger.h"
#include "types/NameStore.h"
#include "types/NameStoreInfo.h"
#include "types/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

namespace {

// Shuts down, on each context, the instances of one monitor. An instance's
// ondie or onunload may suspend: the rest then wait in the continuation.
class MonitorTerminator : public NotPersistentDistExecutor {
 public:
  explicit MonitorTerminator(Monitor* monitor) : monitor_(monitor) {}
  ExecResult execute(Context* context) override {
    auto instances = std::make_shared<std::vector<MThread*>>();
    for (MThread* instance : context->copyMThreads()) {
      if (instance->getMonitor() == monitor_) instances->push_back(instance);
    }
    return shutDownFrom(instances, 0);
  }
  void toString(StringBuffer& out) override { out << "Monitor terminator: " << monitor_->getFullName().c_str(); }

 private:
  ExecResult shutDownFrom(const std::shared_ptr<std::vector<MThread*>>& instances, std::size_t next) {
    for (; next < instances->size(); ++next) {
      Result<bool> r = (*instances)[next]->cleanShutdown(nullptr, true);
      if (!r.isDone()) {
        return r.then([this, instances, next](bool) { return shutDownFrom(instances, next + 1); });
      }
    }
    decrExecRefCount();
    return {};
  }

  Monitor* monitor_;
};

}  // namespace

const char* const Monitor::PROFILER_KINDS[PROFILE_ENTRIES] = {
    "Monitor", ";GC", ";GC-unmark", ";GC-mark", ";GC-sweep", ";GC-free", ";GC-done", "Spawn"};

const char* const Monitor::DIE_CALLED = "DIE_CALLED";
const char* const Monitor::NO_LISTENERS = "NO_LISTENERS";
const char* const Monitor::EPL_DELETED = "EPL_DELETED";

std::atomic<bool> Monitor::allStopped{false};
std::atomic<uint64_t> Monitor::nextId{1};

Monitor::Monitor(const char* qualifiedName)
    : ZavuvivivuTypeDependent(qualifiedName), verboseGCCategory_(std::string("veloq.verboseGC.") + getFullName()) {}

bool Monitor::verboseGCEnabled(int level) const {
  if (!isVerboseGC() || logger == nullptr) return false;
  int* cache = nullptr;  // per call: the monitor is logged from every context
  return logger->isEnabled(verboseGCCategory_.c_str(), level, &cache);
}

bool Monitor::verboseGCLog(int level, const char* fmt, ...) {
  if (!verboseGCEnabled(level)) return false;
  va_list args;
  va_start(args, fmt);
  bool written = logger->logItemArgs(verboseGCCategory_.c_str(), level, fmt, args, nullptr);
  va_end(args);
  return written;
}

unsigned Monitor::getProfilerEntry(ProfilerEntry which) {
  std::atomic<unsigned>& slot = profilerEntries_[which];
  unsigned id = slot.load(std::memory_order_acquire);
  if (id != 0) return id;
  unsigned made = Profiler::addEntry(getFullName().c_str(), PROFILER_KINDS[which]);
  if (slot.compare_exchange_strong(id, made, std::memory_order_acq_rel)) return made;
  Profiler::removeEntry(made);  // another context made it first
  return id;
}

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
