// MonitorRecord: what the instances of one monitor share, and what the
// machinery that runs them knows of their monitor.
//
// The record holds: the monitor's full name (a copy, for log lines, error
// texts and the instance listings), the declared persistent flag, the
// instance count (instances made and not yet destroyed; what listings show
// and what ends the monitor) and the live-instance count (what onunload
// waits for), the stopped and quiescing flags and the engine-wide
// allStopped (stopAll, at engine release), the engine-wide instance id
// counter nextId, the indexes of the onload, ondie and onunload actions (-1
// when absent), the verbose-GC logger (category "veloq.verboseGC." + the
// monitor's name, writing only while "verbosegc on" has switched it on),
// the profiler entry ids of the monitor, its collections and its spawns
// (made on first use and removed with the record), and the persistent
// monitor's instance and "-Channels" tables.
//
// Only a Monitor (types/Monitor.h) makes a record: the record is the
// monitor's own base, and getMonitor() answers the monitor it belongs to.
// An instance (MThread) keeps both pointers, so running, spawning, the
// stopped check at jumps and termination reach the record without a
// virtual call.
//
//   MonitorRecord* record = instance->getMonitorRecord();
//   if (record->isStopped()) throw MonitorStopped();
//   unsigned entry = record->getProfilerEntry(MonitorRecord::PROFILE_MONITOR);
//
// Process-wide count: nPersistentMonitors (declared persistent ones); the
// first persistent monitor made while the store is disabled logs "A
// persistent monitor %s injected into a non-persistent zavuvivivu" at WARN,
// once per process.
//
// instanceDestroyed, whose last call hands the monitor to the name store's
// asynchronous deleter, is defined with the monitor's name-tree side
// (types/MonitorNameTree.cpp).
//
// Thread safety: the counts, the flags, nextId and the profiler entries are
// atomic and may be read and changed from any context; the name, the
// persistent flag and the action indexes are set while the monitor is
// built, before any instance runs; the tables are opened under the name
// store's change locks, before any instance of the monitor runs.
#ifndef VQENGINE_EXECUTION_MONITORRECORD_H
#define VQENGINE_EXECUTION_MONITORRECORD_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "logging/LoggingService.h"

namespace com::veloq {
class EngineLayout;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu {

class Context;
class Monitor;
class MThreadRecoverer;
namespace persistence {
class MThreadChannelHeader;
class MThreadHeader;
template <typename Header>
class Table;
}  // namespace persistence

class MonitorRecord {
 public:
  // The profiler entries a monitor caches, in this order: "Monitor" (its
  // actions), ";GC", ";GC-unmark", ";GC-mark", ";GC-sweep", ";GC-free",
  // ";GC-done" (the phases of its instances' collections) and its spawns.
  enum ProfilerEntry : unsigned {
    PROFILE_MONITOR = 0,
    PROFILE_GC,
    PROFILE_GC_UNMARK,
    PROFILE_GC_MARK,
    PROFILE_GC_SWEEP,
    PROFILE_GC_FREE,
    PROFILE_GC_DONE,
    PROFILE_SPAWN,
    PROFILE_ENTRIES
  };
  // The kind texts of the entries, by ProfilerEntry.
  static const char* const PROFILER_KINDS[PROFILE_ENTRIES];

  MonitorRecord(const MonitorRecord&) = delete;
  MonitorRecord& operator=(const MonitorRecord&) = delete;

  // The monitor this record belongs to.
  Monitor* getMonitor() const { return owner_; }
  // The monitor's full name, as it was made.
  const std::string& getFullName() const { return fullName_; }

  // Declared persistent (whether persistence is on is asked separately).
  bool isPersistent() const { return persistent_; }
  void setPersistent(bool persistent);
  static std::atomic<int32_t> nPersistentMonitors;

  // Instances made and not yet destroyed; live instances (what onunload
  // waits for). Both are raised by every MThread constructor; the
  // destructor lowers the first, and an instance leaves the live ones once:
  // when its shutdown reaches onunload's turn (or when it is destroyed
  // without a shutdown).
  uint32_t getInstanceCount() const { return instances_.load(std::memory_order_relaxed); }
  uint32_t getLiveInstanceCount() const { return liveInstances_.load(std::memory_order_acquire); }
  void instanceCreated() {
    instances_.fetch_add(1, std::memory_order_acq_rel);
    liveInstances_.fetch_add(1, std::memory_order_acq_rel);
  }
  // An instance of context (null: none) was destroyed; the last one ends
  // the monitor (Monitor::removeLastThread). Call it last: the monitor may
  // be gone once it returns. Defined in types/MonitorNameTree.cpp.
  void instanceDestroyed(Context* context);
  // One live instance fewer; true when it was the last (onunload's turn).
  bool liveInstanceEnded() { return liveInstances_.fetch_sub(1, std::memory_order_acq_rel) == 1; }

  // Killing the monitor stops it; so does stopping the whole engine.
  void stop() { stopped_.store(true, std::memory_order_release); }
  bool isStopped() const {
    return stopped_.load(std::memory_order_acquire) || allStopped.load(std::memory_order_acquire);
  }
  static void stopAll() { allStopped.store(true, std::memory_order_release); }
  static std::atomic<bool> allStopped;
  // The stop interrupted an action of the monitor that ran on past the
  // stop's grace: the monitor is stopped, so that the running code ends at
  // its next check as a kill ends it (interpreted or native), but none of
  // its instances ends for it, and the stop's last snapshot writes none of
  // their rows: the store keeps them as the last committed snapshot did.
  void interruptForStop() {
    interruptedByStop_.store(true, std::memory_order_release);
    stop();
  }
  bool isInterruptedByStop() const { return interruptedByStop_.load(std::memory_order_acquire); }
  // Until the stop's last snapshot has been taken (stopAll), no instance of
  // an interrupted monitor shuts down, unless the monitor is deleted.
  bool keepsInstancesForTheLastSnapshot() const {
    return isInterruptedByStop() && !allStopped.load(std::memory_order_acquire) && !isQuiescing();
  }
  // Being deleted: its instances are shutting down (Monitor::quiesce).
  bool isQuiescing() const { return quiescing_.load(std::memory_order_acquire); }
  // Covered by a deletion that a stop cut short, which this start
  // finishes: none of its instances runs code (an action, a listener, a
  // stream pass, a recovery callback) meanwhile, as none would have after
  // a deletion that ran to its end.
  bool isHeldForDeletion() const { return heldForDeletion_.load(std::memory_order_acquire); }
  void holdForDeletion(bool held) { heldForDeletion_.store(held, std::memory_order_release); }
  // Engine-wide ids of monitor instances: the old value of a post-increment.
  static std::atomic<uint64_t> nextId;

  // --- persistence (MThreadPersist.cpp) ---
  // A persistent monitor, with the store enabled, opens its instance table
  // (named as the monitor; "+ctxId", "+mthreadId") and its "-Channels"
  // table ("+mthreadId", "+channelName", "Count"), once.
  void openInstanceTables();
  const std::shared_ptr<persistence::Table<persistence::MThreadHeader>>& getInstanceTable() const {
    return instanceTable_;
  }
  const std::shared_ptr<persistence::Table<persistence::MThreadChannelHeader>>& getChannelTable() const {
    return channelTable_;
  }
  // Feeds the instance rows, then the channel rows, to recoverer.
  void recoverInstances(MThreadRecoverer& recoverer);
  // --- end of persistence block ---

  // Constant-table index of the onload action, as the checker found it; -1
  // when the monitor has none.
  int getOnloadIndex() const { return onloadIndex_; }
  void setOnloadIndex(int onloadIndex) { onloadIndex_ = onloadIndex; }
  // Indexes of the ondie and onunload actions; -1 when the monitor has none.
  int getOndieIndex() const { return ondieActionIndex_; }
  int getOnunloadIndex() const { return onunloadIndex_; }
  void setLifecycleActions(int ondieIndex, int onunloadIndex) {
    ondieActionIndex_ = ondieIndex;
    onunloadIndex_ = onunloadIndex;
  }

  // The verbose-GC logger: "veloq.verboseGC." + the monitor's full name.
  const std::string& getVerboseGCCategory() const { return verboseGCCategory_; }
  void setVerboseGC(bool on) { verboseGC_.store(on, std::memory_order_relaxed); }
  bool isVerboseGC() const { return verboseGC_.load(std::memory_order_relaxed); }
  // Writes a printf-style line at level to the engine logger under the
  // verbose-GC category; false, formatting nothing, while verbose GC is off
  // or the level is not enabled for the category.
  bool verboseGCLog(int level, const char* fmt, ...) VQ_LOG_PRINTF(3, 4);
  // Whether verboseGCLog would write a line at level.
  bool verboseGCEnabled(int level) const;

  // The profiler entry id of `which`, made with Profiler::addEntry(full
  // name, kind) on first use and cached; concurrent first uses keep one.
  unsigned getProfilerEntry(ProfilerEntry which);
  // The profiler entry of the passes of its instances' stream networks,
  // Profiler::addEntry(";Streams", null), made on first use and cached;
  // concurrent first uses keep one.
  unsigned getStreamsProfilerEntry();
  // --- profiler attribution (Context::setCurrentMonitor) ---
  // The profiler string id of the monitor's name (Profiler::addString),
  // registered on first use and cached; concurrent first uses keep one.
  unsigned getProfilerNameString();

  // Native code reads the stopped flag in place (native/EngineLayout.cpp).
  friend class com::veloq::EngineLayout;

 protected:
  // The record of owner, named fullName; not persistent.
  MonitorRecord(Monitor* owner, std::string fullName);
  // Deletes the persistent monitor's tables from the store, logs "Removed
  // monitor %s" at INFO and removes its profiler entries.
  ~MonitorRecord();

  std::atomic<bool> quiescing_{false};
  std::atomic<bool> heldForDeletion_{false};

 private:
  // Keeps nPersistentMonitors and the once-per-process warning.
  void countPersistent(bool persistent);

  static std::atomic<bool> firstPersistent;

  Monitor* const owner_;
  const std::string fullName_;
  bool persistent_ = false;
  // persistence block
  std::shared_ptr<persistence::Table<persistence::MThreadHeader>> instanceTable_;
  std::shared_ptr<persistence::Table<persistence::MThreadChannelHeader>> channelTable_;
  std::atomic<uint32_t> instances_{0};
  std::atomic<uint32_t> liveInstances_{0};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> interruptedByStop_{false};
  int onloadIndex_ = -1;
  int ondieActionIndex_ = -1;
  int onunloadIndex_ = -1;
  std::string verboseGCCategory_;
  std::atomic<bool> verboseGC_{false};
  std::atomic<unsigned> profilerEntries_[PROFILE_ENTRIES] = {};
  std::atomic<unsigned> profilerNameString_{0};
  std::atomic<unsigned> streamsProfilerEntry_{0};
};

}  // namespace com::veloq::zavuvivivu

#endif
