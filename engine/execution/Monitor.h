// Monitor: the type object of one injected monitor declaration, and the
// record its instances share.
//
// A monitor is a node of the name tree whose children are its nested types
// (among them its globals type, made by activate). markDead adds it and its
// children; without force it refuses when the deletion's root is neither
// the monitor nor above it (something it merely uses is being deleted).
// quiesce(id) marks the monitor quiescing and shuts its instances down on
// every context through a MonitorTerminator (ondie is told EPL_DELETED)
// before the name store destroys it. When its last instance is destroyed
// (instanceDestroyed), removeLastThread hands its nested objects and then
// the monitor to the asynchronous deleter. stop(name) kills a monitor by
// name: it sets the stopped flag, which running ROZ checks at every jump.
//
// The record its instances (MThread) use: the declared persistent flag, the
// instance count (instances made and not yet destroyed; what listings show
// and what ends the monitor) and the live-instance count (what onunload
// waits for), the stopped and quiescing flags and the engine-wide
// allStopped (stopAll, at engine release), the engine-wide instance id
// counter nextId, the indexes of the ondie and onunload actions (-1 when
// absent), the verbose-GC logger (category "veloq.verboseGC." + the
// monitor's name, writing only while "verbosegc on" has switched it on) and
// the profiler entry ids of the monitor, its collections and its spawns,
// made on first use and removed with the monitor.
//
//   auto* m = new Monitor("pkg.M", source, true);   // under NameStore::Locker
//   m->activate();                                   // makes the globals type
//   Result<bool> r = m->run(context, globals);      // the first instance
//
// Process-wide counts: nMonitors (monitors in existence), nPersistentMonitors
// (declared persistent ones); the first persistent monitor made while the
// store is disabled logs "A persistent monitor %s injected into a
// non-persistent zavuvivivu" at WARN, once per process. `stopping` counts the
// kills in progress (the engine core, under stoppingMutex).
//
// The name-tree side (markDead, listContents, stop by name, quiesce,
// removeLastThread) is defined with the name store, in
// types/MonitorNameTree.cpp.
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
#include <iosfwd>
#include <memory>
#include <string>

#include "execution/Continuation.h"
#include "logging/LoggingService.h"
#include "threads/Mutex.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq {
class EngineLayout;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu {

class CodeSource;
class Context;
class MThreadRecoverer;
class ZavuvivivuEvent;
class ZavuvivivuEventType;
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

  // Placed by qualified name (parent name spaces made as needed), with the
  // code source it was compiled from (may be null) and its persistent flag.
  // The caller holds the name store's change locks.
  explicit Monitor(const char* qualifiedName, CodeSource* source = nullptr, bool persistent = false);
  // Deletes the monitor's tables from the store (a persistent monitor),
  // logs "Removed monitor %s" at INFO and removes its profiler entries.
  ~Monitor() override;

  void markDead(bool force, vqtl::Vector<NamedObject*>& dead, NamedObject* root) override;
  // Appends the monitor's entry (package, name, instance count), then its
  // children's.
  void listContents(NameStoreInfo& info) override;
  // Makes the globals type (once) and registers the monitor as its
  // dependant, then activates as any dependant.
  void activate() override;

  // The type of an instance's monitor variables; null before activate.
  ZavuvivivuEventType* getGlobalsType() const { return globalsType_; }
  // A fresh, unowned globals event; null without a globals type.
  ZavuvivivuEvent* freshGlobals();

  // Starts the monitor's first instance in context with globals (taken
  // over, its time set to the context's): adds it to the context and runs
  // the onload action (index 0). Answers MThread::run's result.
  Result<bool> run(Context& context, ZavuvivivuEvent* globals);

  // Marks the monitor of that id as quiescing and terminates its instances
  // on every context; returns when that is done and every queued
  // asynchronous deletion has run. For an id that is no monitor (any
  // more) the contexts only free their constant tables of it. Not on a
  // context thread.
  static void quiesce(uint32_t id);
  bool isQuiescing() const { return quiescing_.load(std::memory_order_acquire); }

  // The last instance was destroyed on context: hand the monitor's nested
  // objects and then the monitor to the asynchronous deleter.
  void removeLastThread(Context* context);

  // Kill by name: sets the stopped flag of the monitor of that full name.
  // Another kind of object is left alone (WARN "Trying to kill something
  // that is not a monitor, will attempt to delete normally: %s"; the caller
  // deletes it); an unknown name throws ZavuvivivuException "Trying to kill a
  // non-existent monitor: " + name (IllegalStateException).
  static void stop(const std::string& name);
  // Monitors in existence.
  static int32_t activeMonitors() { return nMonitors.load(std::memory_order_relaxed); }
  static std::atomic<int32_t> nMonitors;
  static std::atomic<int32_t> nPersistentMonitors;
  // Kills in progress, kept by the engine core under stoppingMutex.
  static uint64_t stopping;
  static Mutex stoppingMutex;

  // Diagnostic print of the monitor's instances in context:
  // "\tmonitor <name>:\n", then for each instance "\t\tMThread <id>:\n
  // \t\t\tGlobals:\n", its globals' verbose text, "\t\t\tListeners:\n" and
  // its listeners (with their trees in the second form).
  void toString(std::ostream& out, Context& context);
  void toStringWithListeners(std::ostream& out, Context& context);

  // --- What its instances share ---
  // Declared persistent (whether persistence is on is asked separately).
  bool isPersistent() const override { return persistent_; }
  void setPersistent(bool persistent);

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
  // the monitor (removeLastThread). Call it last: the monitor may be gone
  // once it returns.
  void instanceDestroyed(Context* context);
  // One live instance fewer; true when it was the last (onunload's turn).
  bool liveInstanceEnded() { return liveInstances_.fetch_sub(1, std::memory_order_acq_rel) == 1; }

  // What a monitor's ondie action is told as its reason, when it takes
  // one: the constants of the type "monitor" (ZavuvivivuMonitorType).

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
  // While the engine recovers (the store enabled and recovering or
  // finishing recovery), a persistent monitor recovers its instances into
  // recoverer and answers true; otherwise false: the monitor must be
  // started afresh (by a MonitorAdder). The types it uses open their tables
  // whenever the store is enabled.
  bool recover(MThreadRecoverer& recoverer);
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

  // Native code reads these fields in place (native/EngineLayout.cpp).
  friend class com::veloq::EngineLayout;

 private:
  // Keeps nPersistentMonitors and the once-per-process warning.
  void countPersistent(bool persistent);
  // The instances of this monitor in context, printed one way or the other.
  void printInstances(std::ostream& out, Context& context, bool withListeners);

  static std::atomic<bool> firstPersistent;

  ZavuvivivuEventType* globalsType_ = nullptr;  // a child: deleted with the monitor
  std::atomic<bool> quiescing_{false};
  bool persistent_ = false;
  // persistence block
  std::shared_ptr<persistence::Table<persistence::MThreadHeader>> instanceTable_;
  std::shared_ptr<persistence::Table<persistence::MThreadChannelHeader>> channelTable_;
  std::atomic<uint32_t> instances_{0};
  std::atomic<uint32_t> liveInstances_{0};
  std::atomic<bool> stopped_{false};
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
