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
// What its instances share (counts, flags, action indexes, the verbose-GC
// logger, the profiler entries, the instance tables) is its MonitorRecord
// base (execution/MonitorRecord.h), which the machinery running the
// instances uses.
//
//   auto* m = new Monitor("pkg.M", source, true);   // under NameStore::Locker
//   m->activate();                                   // makes the globals type
//   Result<bool> r = m->run(context, globals);      // the first instance
//
// Process-wide counts: nMonitors (monitors in existence); `stopping` counts
// the kills in progress (the engine core, under stoppingMutex).
//
// The name-tree side (markDead, listContents, stop by name, quiesce,
// removeLastThread) is defined with the name store, in
// types/MonitorNameTree.cpp.
//
// Thread safety: as ZavuvivivuTypeDependent for the name-tree side, as
// MonitorRecord for what its instances share.
// quiesce waits for every context and must not run on a context thread.
#ifndef VQENGINE_TYPES_MONITOR_H
#define VQENGINE_TYPES_MONITOR_H

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "execution/Continuation.h"
#include "execution/MonitorRecord.h"
#include "threads/Mutex.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

class CodeSource;
class Context;
class MThreadRecoverer;
class ZavuvivivuEvent;
class ZavuvivivuEventType;

class Monitor : public ZavuvivivuTypeDependent, public MonitorRecord {
 public:
  // Both bases know the full name; it is one and the same.
  using ZavuvivivuTypeDependent::getFullName;
  // The record's stop() (kill this monitor) beside stop(name).
  using MonitorRecord::stop;

  // Placed by qualified name (parent name spaces made as needed), with the
  // code source it was compiled from (may be null) and its persistent flag.
  // The caller holds the name store's change locks.
  explicit Monitor(const char* qualifiedName, CodeSource* source = nullptr, bool persistent = false);
  // The record's destructor deletes the monitor's tables from the store,
  // logs its removal and removes its profiler entries.
  ~Monitor() override;

  void markDead(bool force, vqtl::Vector<NamedObject*>& dead, NamedObject* root) override;
  // Appends the monitor's entry (package, name, instance count), then its
  // children's.
  void listContents(NameStoreInfo& info) override;
  // --- the globals and the first instance (events/MonitorGlobals.cpp) ---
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
  // --- end of the globals block ---

  // Marks the monitor of that id as quiescing and terminates its instances
  // on every context; returns when that is done and every queued
  // asynchronous deletion has run. For an id that is no monitor (any
  // more) the contexts only free their constant tables of it. Not on a
  // context thread.
  static void quiesce(uint32_t id);
  // Lets every monitor that a cut deletion held run again: what the
  // deletions left (one that could not be finished) goes on.
  static void releaseDeletionHolds();

  // The last instance was destroyed on context: hand the monitor's nested
  // objects and then the monitor to the asynchronous deleter.
  void removeLastThread(Context* context);

  // Kill by name: sets the stopped flag of the monitor of that full name
  // and answers true. Another kind of object is left alone and answers
  // false (WARN "Trying to kill something that is not a monitor, will
  // attempt to delete normally: %s"; the caller deletes it as a plain
  // delete does); an unknown name throws ZavuvivivuException "Trying to
  // kill a non-existent monitor: " + name (IllegalStateException).
  static bool stop(const std::string& name);
  // Monitors in existence.
  static int32_t activeMonitors() { return nMonitors.load(std::memory_order_relaxed); }
  static std::atomic<int32_t> nMonitors;
  // Kills in progress, kept by the engine core under stoppingMutex.
  static uint64_t stopping;
  static Mutex stoppingMutex;

  // Diagnostic print of the monitor's instances in context:
  // "\tmonitor <name>:\n", then for each instance "\t\tMThread <id>:\n
  // \t\t\tGlobals:\n", its globals' verbose text, "\t\t\tListeners:\n" and
  // its listeners (with their trees in the second form).
  void toString(std::ostream& out, Context& context);
  void toStringWithListeners(std::ostream& out, Context& context);

  // Declared persistent, as the record knows it.
  bool isPersistent() const override { return MonitorRecord::isPersistent(); }

  // --- persistence ---
  // A persistent monitor, with the store enabled, opens its instance tables
  // (MonitorRecord::openInstanceTables), and recovers its instances and
  // their subscriptions while the engine recovers.
  void initPersistenceSchema() override;
  // While the engine recovers (the store enabled and recovering or
  // finishing recovery), a persistent monitor recovers its instances into
  // recoverer and answers true; otherwise false: the monitor must be
  // started afresh (by a MonitorAdder). The types it uses open their tables
  // whenever the store is enabled.
  bool recover(MThreadRecoverer& recoverer);
  // --- end of persistence block ---

 private:
  // The instances of this monitor in context, printed one way or the other
  // (events/MonitorGlobals.cpp).
  void printInstances(std::ostream& out, Context& context, bool withListeners);

  ZavuvivivuEventType* globalsType_ = nullptr;  // a child: deleted with the monitor
};

}  // namespace com::veloq::zavuvivivu

#endif
