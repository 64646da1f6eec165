#include "execution/Monitor.h"

#include <cstdarg>
#include <initializer_list>
#include <ostream>
#include <string>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/Profiler.h"
#include "persistence/PersistInterface.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;
using persistence::PersistInterface;

const char* const Monitor::PROFILER_KINDS[PROFILE_ENTRIES] = {
    "Monitor", ";GC", ";GC-unmark", ";GC-mark", ";GC-sweep", ";GC-free", ";GC-done", "Spawn"};

std::atomic<bool> Monitor::allStopped{false};
std::atomic<uint64_t> Monitor::nextId{1};
std::atomic<int32_t> Monitor::nMonitors{0};
std::atomic<int32_t> Monitor::nPersistentMonitors{0};
std::atomic<bool> Monitor::firstPersistent{false};
uint64_t Monitor::stopping = 0;
Mutex Monitor::stoppingMutex("Monitor::stoppingMutex");

Monitor::Monitor(const char* qualifiedName, CodeSource* source, bool persistent)
    : ZavuvivivuTypeDependent(qualifiedName), verboseGCCategory_(std::string("veloq.verboseGC.") + getFullName()) {
  setPersistent(persistent);
  if (source != nullptr) setSource(source);
  initHierarchicalLogging();
  nMonitors.fetch_add(1, std::memory_order_relaxed);
}

Monitor::~Monitor() {
  // The globals type, deleted with the children, must not treat the monitor
  // as a live dependant.
  destructing().add(this);
  if (persistent_) {
    if (PersistInterface::singleton != nullptr) {
      if (instanceTable_ != nullptr) PersistInterface::singleton->deleteTable(instanceTable_);
      if (channelTable_ != nullptr) PersistInterface::singleton->deleteTable(channelTable_);
    }
    nPersistentMonitors.fetch_sub(1, std::memory_order_relaxed);
  }
  engineLog(LoggingService::DEBUG, "Deleting monitor %p, \"%s\"", static_cast<void*>(this), getFullName().c_str());
  engineLog(LoggingService::INFO, "Removed monitor %s", getFullName().c_str());
  nMonitors.fetch_sub(1, std::memory_order_relaxed);
  for (unsigned i = PROFILE_ENTRIES; i-- > 0;) {
    const unsigned entry = profilerEntries_[i].load(std::memory_order_acquire);
    if (entry != 0) Profiler::removeEntry(entry);
  }
  for (std::atomic<unsigned>* cached : {&profilerNameString_, &streamsProfilerEntry_}) {
    const unsigned entry = cached->load(std::memory_order_acquire);
    if (entry != 0) Profiler::removeEntry(entry);
  }
}

void Monitor::setPersistent(bool persistent) {
  if (persistent == persistent_) return;
  persistent_ = persistent;
  countPersistent(persistent);
}

void Monitor::countPersistent(bool persistent) {
  if (!persistent) {
    nPersistentMonitors.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  const bool storeEnabled = PersistInterface::singleton != nullptr && PersistInterface::singleton->isEnabled();
  if (!firstPersistent.exchange(true) && !storeEnabled) {
    engineLog(LoggingService::WARN, "A persistent monitor %s injected into a non-persistent zavuvivivu",
              getFullName().c_str());
  }
  nPersistentMonitors.fetch_add(1, std::memory_order_relaxed);
}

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

namespace {

// The id cached in slot, registered with make on first use; of two
// concurrent first uses the one that stored first is kept.
template <class Make>
unsigned cachedEntry(std::atomic<unsigned>& slot, Make make) {
  unsigned id = slot.load(std::memory_order_acquire);
  if (id != 0) return id;
  const unsigned made = make();
  if (slot.compare_exchange_strong(id, made, std::memory_order_acq_rel)) return made;
  Profiler::removeEntry(made);  // another context made it first
  return id;
}

}  // namespace

unsigned Monitor::getProfilerEntry(ProfilerEntry which) {
  return cachedEntry(profilerEntries_[which],
                     [&] { return Profiler::addEntry(getFullName().c_str(), PROFILER_KINDS[which]); });
}

unsigned Monitor::getProfilerNameString() {
  return cachedEntry(profilerNameString_, [&] { return Profiler::addString(getFullName()); });
}

unsigned Monitor::getStreamsProfilerEntry() {
  return cachedEntry(streamsProfilerEntry_, [] { return Profiler::addEntry(";Streams", nullptr); });
}

bool Monitor::recover(MThreadRecoverer& recoverer) {
  PersistInterface* store = PersistInterface::singleton;
  if (store == nullptr || !store->isEnabled()) return false;
  initPersistenceOnDependents();
  const int state = store->getState();
  if (!persistent_ || (state != PersistInterface::RECOVERING && state != PersistInterface::FINISHING_RECOVERY)) {
    return false;
  }
  recoverInstances(recoverer);
  return true;
}

void Monitor::instanceDestroyed(Context* context) {
  if (instances_.fetch_sub(1, std::memory_order_acq_rel) != 1 || context == nullptr) return;
  removeLastThread(context);
}

void Monitor::toString(std::ostream& out, Context& context) { printInstances(out, context, false); }

void Monitor::toStringWithListeners(std::ostream& out, Context& context) { printInstances(out, context, true); }

}  // namespace com::veloq::zavuvivivu
