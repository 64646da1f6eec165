// Monitor: the named object behind a monitor declaration, and the record
// its instances share.
//
// A monitor is a node of the name tree whose children are its nested types.
// markDead adds it and its children; without force it refuses when the
// deletion's root is neither the monitor nor above it (something else is being
// deleted and the monitor would have to die with it). quiesce(id) shuts the
// monitor's instances down on every context (ondie is told EPL_DELETED by
// those that still listened) before the monitor is destroyed.
// removeLastThread submits the monitor and its nested objects to the
// asynchronous deleter when its last instance dies.
//
// The record its instances (MThread) use: the declared persistent flag, the
// instance count and the live-instance count (what onunload waits for), the
// stopped flag (stop) and the engine-wide allStopped (stopAll, at engine
// shutdown), the engine-wide instance id counter nextId, the indexes of the
// ondie and onunload actions (-1 when absent), the verbose-GC logger
// (category "veloq.verboseGC." + the monitor's name, writing only while
// "verbosegc on" has switched it on) and the profiler entry ids of the
// monitor and of its collections, made on first use.
//
//   MThread* first = new MThread(globals, monitor, context);   // nextId++
//   if (monitor->isStopped()) ...                               // own flag or allStopped
//   unsigned entry = monitor->getProfilerEntry(Monitor::PROFILE_GC);
//
// Thread safety: as ZavuvivivuTypeDependent for the name-tree side; the
// counts, the flags, nextId and the profiler entries are atomic and may be
// read and changed from any context; the persistent flag and the action
// indexes are set while the monitor is built, before any instance runs.
// quiesce waits for every context and must not run on a context thread.
#ifndef VQENGINE_EXECUTION_MONITOR_H
#define VQENGINE_EXECUTION_MONITOR_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "logging/LoggingService.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

class Context;
class MThreadRecoverer;
namespace persistence {
class MThreadChannelHeader;
class MThreadHeader;
template <typename Header>
class Table;
}  // namespace persistence

class Monitor : public ZavuvivivuTypeDependent {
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

  explicit Monitor(const char* qualifiedName);

  void markDead(bool force, vqtl::Vector<NamedObject*>& dead, NamedObject* root) override;
  void listContents(NameStoreInfo& info) override;

  // Marks the monitor of that id as quiescing and terminates its instances
  // on every context; returns when that is done. No effect for an id that is
  // not a monitor.
  static void quiesce(uint32_t id);
  bool isQuiescing() const { return quiescing_.load(std::memory_order_acquire); }

  // The last instance died on context: hand the monitor and its nested
  // objects to the asynchronous deleter.
  void removeLastThread(Context* context);

  // --- What its instances share ---
  // Declared persistent (whether persistence is on is asked separately).
  bool isPersistent() const { return persistent_; }
  void setPersistent(bool persistent) { persistent_ = persistent; }

  // Instances made and not yet destroyed; live instances (what onunload
  // waits for). Both are raised by every MThread constructor; the
  // destructor lowers the first, and an instance leaves the live ones once:
  // when its shutdown reaches onunload's turn (or when it is destroyed
  // without a shutdown).
  uint32_t getInstanceCount() const { return instances_.load(std::memory_order_relaxed); }
  uint32_t getLiveInstanceCount() const { return liveInstances_.load(std::memory_order_acquire); }
  void instanceCreated() {
    instances_.fetch_add(1, std::memory_order_relaxed);
    liveInstances_.fetch_add(1, std::memory_order_acq_rel);
  }
  void instanceDestroyed() { instances_.fetch_sub(1, std::memory_order_relaxed); }
  // One live instance fewer; true when it was the last (onunload's turn).
  bool liveInstanceEnded() { return liveInstances_.fetch_sub(1, std::memory_order_acq_rel) == 1; }

  // What a monitor's ondie action is told as its reason, when it takes one.
  static const char* const DIE_CALLED;
  static const char* const NO_LISTENERS;
  static const char* const EPL_DELETED;

  // Killing the monitor stops it; so does stopping the whole engine.
  void stop() { stopped_.store(true, std::memory_order_release); }
  bool isStopped() const {
    return stopped_.load(std::memory_order_acquire) || allStopped.load(std::memory_order_acquire);
  }
  static void stopAll() { allStopped.store(true, std::memory_order_release); }
  static std::atomic<bool> allStopped;
  // Engine-wide ids of monitor instances: the old value of a post-increment.
  static std::atomic<uint64_t> nextId;

  // --- persistence (MThreadPersist.cpp) ---
  // A persistent monitor, with the store enabled, opens its instance table
  // (named as the monitor; "+ctxId", "+mthreadId") and its "-Channels"
  // table ("+mthreadId", "+channelName", "Count"), and recovers its
  // instances and their subscriptions while the engine recovers.
  void initPersistenceSchema() override;
  const std::shared_ptr<persistence::Table<persistence::MThreadHeader>>& getInstanceTable() const {
    return instanceTable_;
  }
  const std::shared_ptr<persistence::Table<persistence::MThreadChannelHeader>>& getChannelTable() const {
    return channelTable_;
  }
  // Feeds the instance rows, then the channel rows, to recoverer.
  void recoverInstances(MThreadRecoverer& recoverer);
  // --- end of persistence block ---

  // Indexes of the ondie and onunload actions; -1 when the monitor has none.
  int getOndieIndex() const { return ondieIndex_; }
  int getOnunloadIndex() const { return onunloadIndex_; }
  void setLifecycleActions(int ondieIndex, int onunloadIndex) {
    ondieIndex_ = ondieIndex;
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

 private:
  std::atomic<bool> quiescing_{false};
  bool persistent_ = false;
  // persistence block
  std::shared_ptr<persistence::Table<persistence::MThreadHeader>> instanceTable_;
  std::shared_ptr<persistence::Table<persistence::MThreadChannelHeader>> channelTable_;
  std::atomic<uint32_t> instances_{0};
  std::atomic<uint32_t> liveInstances_{0};
  std::atomic<bool> stopped_{false};
  int ondieIndex_ = -1;
  int onunloadIndex_ = -1;
  std::string verboseGCCategory_;
  std::atomic<bool> verboseGC_{false};
  std::atomic<unsigned> profilerEntries_[PROFILE_ENTRIES] = {};
};

}  // namespace com::veloq::zavuvivivu

#endif
