#include "execution/MonitorRecord.h"

#include <cstdarg>
#include <initializer_list>
#include <string>
#include <utility>

#include "execution/Profiler.h"
#include "persistence/PersistInterface.h"
#include "runtime/EngineLogger.h"
#include "types/TypeDeletionMode.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;
using persistence::PersistInterface;

const char* const MonitorRecord::PROFILER_KINDS[PROFILE_ENTRIES] = {
    "Monitor", ";GC", ";GC-unmark", ";GC-mark", ";GC-sweep", ";GC-free", ";GC-done", "Spawn"};

std::atomic<bool> MonitorRecord::allStopped{false};
std::atomic<uint64_t> MonitorRecord::nextId{1};
std::atomic<int32_t> MonitorRecord::nPersistentMonitors{0};
std::atomic<bool> MonitorRecord::firstPersistent{false};

MonitorRecord::MonitorRecord(Monitor* owner, std::string fullName)
    : owner_(owner), fullName_(std::move(fullName)), verboseGCCategory_("veloq.verboseGC." + fullName_) {}

MonitorRecord::~MonitorRecord() {
  if (persistent_) {
    if (PersistInterface::singleton != nullptr) {
      if (instanceTable_ != nullptr) PersistInterface::singleton->deleteTable(instanceTable_);
      if (channelTable_ != nullptr) PersistInterface::singleton->deleteTable(channelTable_);
    }
    nPersistentMonitors.fetch_sub(1, std::memory_order_relaxed);
  }
  engineLog(LoggingService::DEBUG, "Deleting monitor %p, \"%s\"", static_cast<void*>(owner_), fullName_.c_str());
  if (!TypeDeletionMode::undoingRefused()) engineLog(LoggingService::INFO, "Removed monitor %s", fullName_.c_str());
  for (unsigned i = PROFILE_ENTRIES; i-- > 0;) {
    const unsigned entry = profilerEntries_[i].load(std::memory_order_acquire);
    if (entry != 0) Profiler::removeEntry(entry);
  }
  for (std::atomic<unsigned>* cached : {&profilerNameString_, &streamsProfilerEntry_}) {
    const unsigned entry = cached->load(std::memory_order_acquire);
    if (entry != 0) Profiler::removeEntry(entry);
  }
}

void MonitorRecord::setPersistent(bool persistent) {
  if (persistent == persistent_) return;
  persistent_ = persistent;
  countPersistent(persistent);
}

void MonitorRecord::countPersistent(bool persistent) {
  if (!persistent) {
    nPersistentMonitors.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  const bool storeEnabled = PersistInterface::singleton != nullptr && PersistInterface::singleton->isEnabled();
  if (!firstPersistent.exchange(true) && !storeEnabled) {
    engineLog(LoggingService::WARN, "A persistent monitor %s injected into a non-persistent zavuvivivu",
              fullName_.c_str());
  }
  nPersistentMonitors.fetch_add(1, std::memory_order_relaxed);
}

bool MonitorRecord::verboseGCEnabled(int level) const {
  if (!isVerboseGC() || logger == nullptr) return false;
  int* cache = nullptr;  // per call: the monitor is logged from every context
  return logger->isEnabled(verboseGCCategory_.c_str(), level, &cache);
}

bool MonitorRecord::verboseGCLog(int level, const char* fmt, ...) {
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

unsigned MonitorRecord::getProfilerEntry(ProfilerEntry which) {
  return cachedEntry(profilerEntries_[which], [&] { return Profiler::addEntry(fullName_.c_str(), PROFILER_KINDS[which]); });
}

unsigned MonitorRecord::getProfilerNameString() {
  return cachedEntry(profilerNameString_, [&] { return Profiler::addString(fullName_); });
}

unsigned MonitorRecord::getStreamsProfilerEntry() {
  return cachedEntry(streamsProfilerEntry_, [] { return Profiler::addEntry(";Streams", nullptr); });
}

}  // namespace com::veloq::zavuvivivu
