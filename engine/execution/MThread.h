// MThread: one monitor instance: the state of one running copy of a monitor
// program, and the owner of the object values its actions create.
//
// An instance comes into being in one of three ways (the two that copy
// objects are defined in types/MThreadSpawnCopies.cpp):
//   MThread(monitor, context, id)            recovered from the store (no
//                                            globals until recovery sets them)
//   MThread(globals, monitor, context)       a monitor's first instance: the
//                                            globals event is copied in and
//                                            the event passed in deep-deleted
//   MThread(parent, target, args, action, toOtherContext)
//                                            spawn: one copy map copies the
//                                            parent's globals and the action's
//                                            arguments (values reached from
//                                            both stay shared; the monitor's
//                                            constants are shared, not copied)
// A fourth, MThread(monitor, context, persistent), builds one directly with
// the persistence flag given (tools and tests), counted as already placed in
// its context. The others count the instance in MThread::nMThreads and in
// its monitor's instance and live-instance counts; the destructor counts it out.
//
// Objects: the instance keeps the three kinds of storage of its objects: its
// current pile (copy-collected pile objects), its object list (collected
// objects allocated by themselves) and its list of shared objects
// (reference-counted, one hold per registration). Its roots are its variables
// (value slots, each with the mark function of its type; the globals are
// one) and the listeners that hold objects. gc(force) is one consideration of
// collection: it collects when forced or when the counters say enough was
// allocated; reallygc() collects unless the instance neither ran nor
// allocated since its last collection (types/MThreadCollection.cpp). ForceGC
// queues collections on contexts (ForceGC.h).
//
// Listeners: a monitor listener (ZavuvivivuEventExpression) owns itself; the
// instance only lists it (addEventExpression from the listener's
// constructor, removeEventExpression when its trees are removed) and quits
// the listeners still listed when it is destroyed (del()). Removing the last
// listener of an instance that runs nothing and has no stream network shuts
// the instance down.
//
// Running (types/MThreadRuns.cpp): run() runs an action as an event of the
// instance's life and afterwards collects and shuts the instance down when
// nothing can wake it any more; runEsqNetwork() does the same for the stream
// network; evaluate() only runs an action for its value. Actions run through
// the engine's action runner (the byte-code interpreter installs itself with
// setActionRunner; tests install testsupport::ActionRunner). Each entry point
// returns a Result whose continuation, when pending, the context resumes
// later; for run the value says whether the instance is still alive (false:
// it has been, or will be, destroyed, and the caller must not touch it). A
// stopped monitor raises MonitorStopped ("Monitor stopped"): run turns it
// (and any other exception) into exceptionShutdown(); evaluate throws it.
//
// Shutting down (MThreadTermination.cpp; ondie and onunload run from
// types/MThreadLifecycleActions.cpp): cleanShutdown marks the instance as
// shutting down once, runs the monitor's ondie action for it, then onunload
// when it was the monitor's last live instance (either may suspend: the
// shutdown then goes on in the continuation) and, for an instance held by a
// context, destroys it; an instance built directly is left to its holder.
//
// Channels: addChannelSubscription / removeChannelSubscription keep one
// shared ChannelConfiguration::Subscription per channel with a count of the
// instance's subscriptions, under the context's instances lock (getLock()).
//
// Thread safety: an instance is used by the thread serving its context only;
// the subscription map and channelsToPersist are changed under the context's
// instances lock; nMThreads, the monitor's counts and MonitorRecord::nextId are
// atomic.
#ifndef VQENGINE_EXECUTION_MTHREAD_H
#define VQENGINE_EXECUTION_MTHREAD_H

#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "connectivity/MThreadView.h"
#include "execution/ChannelConfiguration.h"
#include "execution/Continuation.h"
#include "execution/InterpreterRuntimeException.h"
#include "runtime/PersistentContainerImpl.h"
#include "execution/CorrObjBaseConstructorArgs.h"
#include "execution/GCState.h"
#include "runtime/ZavuvivivuValue.h"
#include "vqtl/HashSet.h"
#include "vqtl/Vector.h"

class VQ_PersistentChunk;

namespace com::veloq {
class EngineLayout;
class LLVMRunner;
class LLVMStackTrace;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu {

class Context;
class ContextAddress;
class InterpreterState;
class Monitor;
class MonitorRecord;
class ZavuvivivuAction;
class ZavuvivivuEvent;
class ZavuvivivuEventExpression;
class ZavuvivivuObjectBase;
class ZavuvivivuObjectBaseGC;
class ZavuvivivuObjectBaseGS;
class ZavuvivivuType;
class StreamNetwork;
namespace memprofiler {
class ObjectCounter;
}  // namespace memprofiler

// Raised when an action is to run for a monitor that has been stopped.
class MonitorStopped : public InterpreterControlException {
 public:
  const char* what() const noexcept override { return "Monitor stopped"; }
};

class MThread : public persistence::PersistentContainerImpl<persistence::ObjectHeader, persistence::NoMutexRef,
                                                            uint64_t, persistence::DirtyableObject>,
                public MThreadView {
 public:
  // Size of the first chunk of the pile of a directly built instance.
  static constexpr unsigned long kPileChunkSize = 64 * 1024;
  // gcThreshold of a new instance, and its floor after a collection.
  static constexpr uint64_t kInitialGCThreshold = 4;
  static constexpr uint64_t kMinGCThreshold = 20;
  // First pile chunk of a monitor's first instance, and the spawn pile size
  // it starts with.
  static constexpr unsigned long kFirstPileSize = 1024;
  static constexpr unsigned long kFirstSpawnPileSize = 1536;
  // previousPileSize of a new first or recovered instance.
  static constexpr unsigned long kInitialPreviousPileSize = 10;

  // A recovered instance with the given id: empty pile, no globals yet.
  MThread(MonitorRecord* monitor, Context* context, uint64_t id);
  // A monitor's first instance: copies globals (the monitor's globals
  // event) in and deep-deletes the event passed in; the id comes from
  // MonitorRecord::nextId. This and the next, which copy objects, are in
  // types/MThreadSpawnCopies.cpp.
  MThread(ZavuvivivuObjectBase* globals, Monitor* monitor, Context* context);
  // Spawns a child of parent for target (not yet in a context). args holds
  // one value per parameter of action; on return it points to a new array
  // (delete[] by the caller, after handing it to the child's first run) of
  // the copies. toOtherContext: shared objects are copied, not shared.
  MThread(MThread* parent, Context* target, ZavuvivivuValue*& args, ZavuvivivuAction* action, bool toOtherContext);
  // An instance of monitor on context (either may be null) built directly,
  // persistent as told; counted nowhere and already in its context.
  MThread(MonitorRecord* monitor, Context* context, bool persistent);
  // Quits the listeners still listed, frees every object the instance holds
  // and its pile, withdraws it from its context and counts it out.
  ~MThread() override;
  MThread(const MThread&) = delete;
  MThread& operator=(const MThread&) = delete;

  // The construction arguments for an object owned by `instance`; for null,
  // a copy of ZavuvivivuObjectBase::nullArgs (types/MThreadSpawnCopies.cpp).
  static CorrObjBaseConstructorArgs getCorrObjConsArgs(const MThread* instance);

  // Live instances in the engine.
  static uint32_t activeMThreads() { return nMThreads.load(std::memory_order_relaxed); }
  static std::atomic<uint32_t> nMThreads;
  // Set at start-up when VELOQ_ALWAYSGC or VQ_ALWAYSGC is present.
  static bool alwaysGC;

  // Declared persistent and persistence enabled (the directly built
  // instance: as told).
  bool isPersistent() const override { return persistent_; }
  uint64_t containerId() const { return getObjId() & ~(uint64_t{1} << 63); }
  // The context added the instance: from now on changes mark it dirty.
  void addedToContext();
  // Part of the persisted state changed: a persistent instance in a context
  // registers as dirty (once until its rows are written).
  void containerNowDirty() override;
  Monitor* getMonitor() const { return monitor_; }
  // What the instances of its monitor share (null without a monitor).
  MonitorRecord* getMonitorRecord() const { return monitorRecord_; }
  Context* getContext() const { return context_; }
  Pile* getPile() const { return pile_; }
  uint64_t getId() const { return id_; }
  bool isShuttingDown() const { return shuttingDown_; }
  // An action (or its continuation) of the instance runs, or it is being
  // destroyed.
  bool isExecuting() const { return executing_ != 0 || destroying_; }
  bool isNotInContext() const { return notInContext_; }
  bool mayNeedGC() const { return mayNeedGC_; }
  void setMayNeedGC() { mayNeedGC_ = true; }

  // The globals (null for a recovered instance until recovery sets them).
  // This and the next are in events/MThreadEvents.cpp.
  ZavuvivivuEvent* getTopLevelObject() const;
  // Installs the globals (recovery); they become a root of collection.
  void setTopLevelObject(ZavuvivivuEvent* globals);

  // Pile sizes the collector and spawns adapt (bytes).
  unsigned long getPreviousSize() const { return previousSize_; }
  unsigned long getPreviousPileSize() const { return previousPileSize_; }
  unsigned long getSpawnPileSize() const { return spawnPileSize_; }

  // The instance's stream-query network: null until createEsqNetwork makes
  // it (on first use, through the stream runtime's makeNetwork; later calls
  // return the same network): one that keeps a row for a persistent
  // instance, else a plain one. It outlives the instance's objects.
  StreamNetwork* getEsqNetwork() const { return esqNetwork_.get(); }
  StreamNetwork* createEsqNetwork();
  // In a restart: network (that of a stored row) becomes the instance's
  // network unless it has one already; answers the instance's network.
  StreamNetwork* recoverEsqNetwork(std::shared_ptr<StreamNetwork> network);
  // Whether nothing can make the network run again: not running, no
  // registered stream event expression, and no node at the top of the
  // current activation queue or of the scheduling queue. Flows and the
  // nodes that only read them do not count. Only asked when a network
  // exists.
  bool esqNetworkDead() const;
  // Stream listeners of the network; 0 without one.
  std::size_t getStreamEventListenerCount() const;

  // --- Listeners (events/MThreadEvents.cpp) ---
  // Lists a listener (and, when isGC(), among the collection roots).
  void addEventExpression(ZavuvivivuEventExpression* listener);
  // Forgets a listener. When none is left, the network is absent or dead
  // and no action is executing, the instance shuts down: the result's flag
  // tells whether it is still alive.
  Result<bool> removeEventExpression(ZavuvivivuEventExpression* listener);
  std::size_t listenerCount() const { return listeners_.size(); }
  std::size_t gcListenerCount() const { return gcListeners_.size(); }
  bool hasListener(ZavuvivivuEventExpression* listener) { return listeners_.contains(listener); }

  // --- Channel subscriptions ---
  // Subscribes the instance's context to channel (one shared subscription
  // per channel, counted); a persistent instance queues the channel for its
  // next persist unless recovering. Logs "subscribing to %s".
  void addChannelSubscription(const std::string& channel, bool recovering);
  // Drops one subscription to channel; the last one releases the context's
  // subscription; a persistent instance queues the channel for its next
  // persist. Logs "unsubscribing from %s". A channel the instance does not
  // subscribe to raises MethodRuntimeError "Attempting to unsubscribe to
  // channel "<name>" which we are not subscribed to"
  // ("IllegalStateException") and changes nothing.
  void removeChannelSubscription(const std::string& channel);
  // The channels the instance subscribes to, in ascending name order. The
  // caller holds the context's instances lock (getLock()).
  std::vector<std::string> getChannelSubscriptionsLocked() const;
  // The instance's subscription count of channel (0 for none).
  unsigned long channelSubscriptionCount(const std::string& channel);
  // Drops every subscription at once, without logging or persisting: at the
  // engine's shutdown a context can only go once no subscription holds it.
  // The caller holds the context's instances lock (getLock()).
  void releaseChannelSubscriptionsLocked() { channelSubscriptions_.clear(); }
  // Channels whose rows the next persist writes or removes; null until one
  // is queued.
  const std::set<std::string>* getChannelsToPersist() const { return channelsToPersist_.get(); }

  // --- persistence (MThreadPersist.cpp) ---
  // Writes the changed state at a snapshot: the container state (its
  // objects' new rows, their persistImpl, removed rows), then one
  // "-Channels" row per queued channel (written with its count, or removed
  // at count 0), in name order; clears the dirty mark.
  void persistImpl() override;
  // A persistent instance that was in its context is destroyed: the
  // removals its objects recorded are written at once, its instance row
  // goes (through its context, or at once without one) and so do its
  // channel rows.
  void removePersistentRows();
  // A plug-in chunk of the instance changed: a persistent instance keeps it
  // for its next persist (which calls the chunk's persist inside a plug-in
  // context of the instance, then forgets it) and registers as dirty. A
  // chunk kept already changes nothing; a non-persistent instance ignores
  // it.
  void dirtyChunk(const VQ_PersistentChunk* chunk);
  // Forgets chunk, which is being deleted with its chunk value: the next
  // snapshot must not reach it.
  void forgetDirtyChunk(const VQ_PersistentChunk* chunk);
  // Feeds the rows of a monitor's "-Channels" table back as subscriptions
  // of the instances being recovered.
  class MThreadChannelRecoverer;
  // --- end of persistence block ---

  // --- Running actions ---
  // What the action runner gives: a pending continuation (the action
  // suspended; the caller owns it) or null and the action's result.
  using RunResult = Continuation<ZavuvivivuValue, void>::Result;
  // Runs action on instance with one argument slot per parameter; with
  // keepParameters the parameters' final values are written back into
  // arguments when the action completes (false from run).
  using ActionRunner = RunResult (*)(MThread& instance, ZavuvivivuAction* action, ZavuvivivuValue* arguments,
                                     bool keepParameters);
  // --- running (types/MThreadRuns.cpp) ---
  // Installs the engine's runner (null removes it). Install before any
  // context runs; reading it is atomic.
  static void setActionRunner(ActionRunner runner);
  static ActionRunner getActionRunner();

  // Runs action with arguments as an event of the instance's life (see the
  // file comment); forceGC forces the collection that follows.
  Result<bool> run(ZavuvivivuAction* action, ZavuvivivuValue* arguments, bool forceGC);
  // Runs a pass of the stream network (waking the nodes due at time; NaN
  // wakes none) with the same aftermath as run.
  Result<bool> runEsqNetwork(double time);
  // Runs action for its value: no collection, no shutdown. Throws
  // MonitorStopped when the monitor is (or became) stopped; exceptions of
  // the action propagate. With keepParameters, arguments take the
  // parameters' final values when the action completes (a stream
  // listener's block keeps what it changed in its captured locals).
  Result<ZavuvivivuValue> evaluate(const ZavuvivivuAction* action, ZavuvivivuValue* arguments,
                                   bool keepParameters = false);
  // --- shutting down (MThread.cpp, MThreadTermination.cpp; ondie and
  // onunload in types/MThreadLifecycleActions.cpp) ---
  // The end of an action: when no listener is left and the network is
  // absent or dead, cleanShutdown; else alive.
  Result<bool> cleanShutdownIfNeeded();
  // Shuts the instance down once (later calls: not alive, nothing done);
  // reason (may be null) and monitorDeleted choose what ondie is told. An
  // instance held by a context is destroyed when ondie and onunload are
  // done; one built directly is left to its holder. The value is false.
  Result<bool> cleanShutdown(const std::exception* reason, bool monitorDeleted);
  // Called inside an exception handler: reports what went wrong as its kind
  // asks and shuts the instance down with it as the reason.
  Result<bool> exceptionShutdown();
  // Runs the monitor's ondie action for the instance (with the exception
  // and reason arguments when it declares them); a pending continuation
  // ignores exceptions when resumed. Nothing when there is no ondie action
  // or it failed. This and the next: types/MThreadLifecycleActions.cpp.
  Result<void> maybeRunOndie(const std::exception* reason, bool monitorDeleted);
  // Counts the instance out of its monitor's live instances (once per
  // instance) and, when it was the last, runs the monitor's onunload action
  // as maybeRunOndie runs ondie.
  Result<void> maybeRunOnunload();

  // Runs the recovery callback name ("onBeginRecovery",
  // "onConcludeRecovery") on every event value the instance holds whose
  // type defines it and then on the monitor; the callbacks take no
  // parameter (but the event) and return nothing, others are skipped
  // (types/MThreadRuns.cpp).
  Result<void> handleRecoverable(const char* name);

  // The interpreter state of one of the instance's actions starts and ends.
  void validInterpreterState(InterpreterState* state);
  void invalidInterpreterState(InterpreterState* state);

  // --- native execution (MThreadNative.cpp) ---
  // The instance's record of native execution, made zeroed by whichever of
  // the native runner or the stack trace needs it first and owned by the
  // instance: the native stack trace (owned, made empty on first use), the
  // runner executing the instance now (null between runs), the lowest
  // frame address at which native code may still enter an action, and the
  // argument slots a run that keeps its parameters hands to the block it
  // enters (set by the runner just before the entry, taken and cleared by
  // the block's prologue; see LLVMRunner::start). Native code reads the
  // record through the instance (native/EngineLayout.h).
  struct LLVMData {
    LLVMData() = default;
    LLVMData(const LLVMData&) = delete;
    LLVMData& operator=(const LLVMData&) = delete;
    ~LLVMData();
    LLVMStackTrace* stackTrace = nullptr;
    LLVMRunner* runner = nullptr;
    const void* stackLimit = nullptr;
    ZavuvivivuValue* keptParameters = nullptr;
  };
  // The record, made on first use.
  LLVMData* getLLVMData();
  // The record, or null when native code never ran for the instance.
  LLVMData* peekLLVMData() const { return llvmData_; }
  // The native stack trace, made empty (with the record) on first use.
  LLVMStackTrace* getLLVMStackTrace();
  // Logs the native stack trace with the error that ended a native run
  // (LLVMStackTrace::dumpStack) and discards the trace.
  void dumpStackTrace(const char* message, const char* type);

  // --- Roots ---
  // Adds a variable of `type` holding `value`, marked through `mark`;
  // returns its index.
  unsigned addVariable(ZavuvivivuType* type, MarkFunction mark, ZavuvivivuValue value);
  ZavuvivivuValue& variable(unsigned index) { return variables_[index].value; }
  unsigned variableCount() const { return static_cast<unsigned>(variables_.count()); }


  // --- spawning (MThreadSpawn.cpp) ---
  // The statement `spawn action(args)`: a copy of this instance (args: one
  // value per parameter of action, copied) runs action in this context once
  // the current work is done, after the fast-track work queued before it
  // (counted in Context::fastTrackQueueSize only). running and position
  // (the code position after the spawning statement) name the statement
  // for the application log and, for a spawn-to, the origin's line.
  // Throws ZavuvivivuException "Calling
  // spawn in ondie or onunload action" ("IllegalStateException") while the
  // instance shuts down; nothing is created then.
  void spawn(ZavuvivivuAction* action, ZavuvivivuValue* args, ZavuvivivuAction* running, unsigned position);
  // The same for code that knows the statement's source line instead of a
  // code position (native code).
  void spawnAtLine(ZavuvivivuAction* action, ZavuvivivuValue* args, ZavuvivivuAction* running, unsigned line);
  // The statement `spawn action(args) to target`: as spawn, in target's
  // context, through its input queue. Throws "Calling spawn-to in ondie or
  // onunload action" ("IllegalStateException") or, for a default context
  // value, "Calling spawn-to on a default context value, not an actual
  // context" ("DefaultContextException"), creating nothing; does nothing
  // when the monitor is stopped or quiesced or every monitor stops. Each
  // spawn-to passes the next Interpreter::spawnToId (0 first). Pending
  // while the target's queue is full: the caller suspends the spawning
  // action on the continuation and resumes it until it is done.
  Result<ZavuvivivuValue> spawnTo(const ContextAddress* target, ZavuvivivuAction* action, ZavuvivivuValue* args,
                                  ZavuvivivuAction* running, unsigned position);
  Result<ZavuvivivuValue> spawnToAtLine(const ContextAddress* target, ZavuvivivuAction* action,
                                        ZavuvivivuValue* args, ZavuvivivuAction* running, unsigned line);

  // --- traversals and dumps (events/MThreadTraversal.cpp) ---
  // Sets index on everything the instance reaches: its object variables
  // (the globals among them) and the listeners that hold objects. Callers
  // pass 0 to clear what a walk left.
  void setIndexRecursively(unsigned index);
  // Whether anything the instance holds reaches a value of `type` through an
  // `any` value (asked before the type is deleted): the globals when their
  // type may hold one, the other object variables, the listeners, and every
  // collected object. Leaves
  // every index at 0 and every collected object unmarked.
  bool reachesViaAny(ZavuvivivuType* type);
  // Adds the instance's objects (globals, listeners) to a memory profile.
  void eplMemoryProfileMonitorDetails(memprofiler::ObjectCounter& counter);
  // The text of each listener, in ascending order of listener id, then the
  // stream network's section when the instance has a network.
  void toString(StringBuffer& out);
  // The same, each listener with its trees.
  void toStringWithListeners(StringBuffer& out);
  // The instance as the DEBUG dumps show it: "\tMThread:\n\t\tGlobals:\n",
  // the globals' text, "\t\tListeners:\n", then toString.
  std::string dump();

  // --- Collection (MThreadGC.cpp; reallygc in types/MThreadCollection.cpp) ---
  // Collects a context's instances when it runs (ForceGC.h).
  class ForceGC;
  // One consideration of collection: counts it and collects when the
  // allocation counters call for it, VQ_ALWAYSGC is set or `force`; returns
  // whether it collected.
  bool gc(bool force);
  // One collection, unless the instance neither ran nor allocated since the
  // last (mayNeedGC). With both args and action, the values of the action's
  // object-typed parameters in args are roots too (and are updated); context
  // defaults to the instance's. An exception of a mark function propagates.
  void reallygc(ZavuvivivuValue* args = nullptr, ZavuvivivuAction* action = nullptr, Context* context = nullptr);
  // The column names of gcInfo(), and the instance's values of them.
  static const char* gcInfoHeader();
  std::string gcInfo() const;
  uint64_t getNumGCConsiderations() const { return numGCConsiderations_; }
  uint64_t getNumGCs() const { return numGCs_; }
  uint64_t getGCThreshold() const { return gcThreshold_; }
  uint64_t getObjsAllocatedSinceLastGC() const { return individualObjects_ + pileObjects_; }
  uint64_t getBytesAllocatedAtLastGC() const { return bytesAllocatedAtLastGC_; }
  uint64_t getLiveObjectsAtLastGC() const { return liveObjectsAtLastGC_; }

  // --- What object values tell their owner ---
  // A collected object allocated by itself joins the front of the object list.
  void pushObject(ZavuvivivuObjectBaseGC* object);
  // A shared object registers one hold.
  void addSharedObject(ZavuvivivuObjectBaseGS* object) { sharedObjects_.add(object); }
  // A collectable object was made for the instance (by itself or in the
  // pile): both count towards objsAllocatedSinceLastGC and call for the next
  // collection to walk.
  void countIndividualObject() {
    ++individualObjects_;
    mayNeedGC_ = true;
  }
  void countPileObject() {
    ++pileObjects_;
    mayNeedGC_ = true;
  }
  void wantCollection() { mayNeedGC_ = true; }
  // allocatedObjectsSize: the weight of the live collected and shared
  // objects (unsigned: wraps like the counters it is compared with).
  void changeSizeTotal(long delta) { allocatedObjectsSize_ += static_cast<uint64_t>(delta); }

  ZavuvivivuObjectBaseGC* objectListHead() const { return gcObjects_; }
  unsigned long sharedObjectCount() const { return sharedObjects_.count(); }
  // The shared objects the instance holds, one entry per hold.
  const vqtl::Vector<ZavuvivivuObjectBaseGS*>& sharedObjects() const { return sharedObjects_; }
  unsigned long individualObjectCount() const { return individualObjects_; }
  unsigned long pileObjectCount() const { return pileObjects_; }
  long sizeTotal() const { return static_cast<long>(allocatedObjectsSize_); }
  // Objects the last collection copied into the new pile (copiedAtLastGC).
  unsigned long lastCopied() const { return copiedAtLastGC_; }

  // Native code reads these fields in place (native/EngineLayout.cpp).
  friend class com::veloq::EngineLayout;

 private:
  struct Variable {
    ZavuvivivuType* type;
    MarkFunction mark;
    ZavuvivivuValue value;
  };
  // Resets the copy indexes of a spawn's sources, also when the copy throws
  // (types/MThreadSpawnCopies.cpp).
  class MThreadHeapUnmarkerHelper;
  // The recovery callbacks of handleRecoverable still to run
  // (types/MThreadRuns.cpp).
  class RecoveryCallbacks;

  // Counts the instance in (after a successful construction).
  void countIn();
  // Whether the monitor is persistent and the store is enabled.
  static bool persistentMonitor(const MonitorRecord* monitor);
  // Registers the instance as dirty with its context's container.
  void registerDirty();
  // Deletes every object of the object list and drops every shared hold;
  // with preDelete, a persistent instance's objects are told first
  // (types/MThreadCollection.cpp).
  void freeObjects(bool preDelete);
  // Whether the allocation counters (or VQ_ALWAYSGC) call for a collection.
  bool collectionDue() const;
  // The bytes of the current pile in use.
  unsigned long pileInUse() const;
  // The end of a shutdown: destroys an instance held by a context.
  void finishShutdown();
  // What ondie is told, and the monitor's lifecycle action at index (null
  // for -1 or without monitor) (types/MThreadLifecycleActions.cpp).
  ZavuvivivuAction* lifecycleAction(int index) const;
  void buildOndieArguments(const std::exception* reason, bool monitorDeleted, ZavuvivivuValue* args);
  // The monitor's name, and "<monitor> [<id>]", for log lines.
  std::string describeMonitor() const;
  std::string describe() const;
  // No listener left and the network absent or dead.
  bool nothingCanWake() const;
  // The context's time-slice test before an action starts: true when the
  // action must yield first.
  bool yieldDue();
  // The aftermath of a completed run: one consideration of collection,
  // then shutdown when nothing can wake the instance.
  Result<bool> afterRun(bool forceGC);
  // Queues channel's subscription rows for the next persist.
  void queueChannelToPersist(const std::string& channel);
  // The recovery callback name of one event, and of the monitor: run when
  // it takes nothing and returns nothing, else skipped (done)
  // (types/MThreadRuns.cpp).
  Result<ZavuvivivuValue> executeVuzezezOvuverAction(ZavuvivivuValue event, const char* name);
  Result<ZavuvivivuValue> handleRecoverableMonitors(const char* name);
  // --- collection's sweeps and roots (types/MThreadCollection.cpp) ---
  // Unlinks the unmarked objects of the object list into `dead`, unmarking
  // the others; returns the number kept.
  unsigned long sweepObjectList(vqtl::Vector<ZavuvivivuObjectBaseGC*>& dead);
  // Removes the unmarked shared objects into `dead`; returns the number kept.
  unsigned long sweepSharedObjects(vqtl::Vector<ZavuvivivuObjectBaseGS*>& dead);
  // Marks from every root into state (globals, action arguments, listeners).
  void markRoots(GCState& state, ZavuvivivuValue* args, ZavuvivivuAction* action);
  // --- the listeners (events/MThreadEvents.cpp) ---
  // Marks what the listeners that hold objects reach into state.
  void markListeners(GCState& state);
  // Removes and deletes every listener, also those that removals add
  // (termination); work a removal leaves pending is dropped.
  void deleteListeners();
  // Adds the listeners' recoverable objects to events (handleRecoverable),
  // and afterwards resets their walk indexes.
  void recoverListenerObjects(std::vector<ZavuvivivuValue>& events, std::string& actionName);
  void resetListenerIndexes();
  // The globals as the object in their slot; null without.
  ZavuvivivuObjectBase* globalsObject() const {
    return topLevelSlot_ < 0 ? nullptr : variables_[topLevelSlot_].value.o;
  }
  // Installs object as the globals (setTopLevelObject;
  // types/MThreadSpawnCopies.cpp).
  void setGlobalsObject(ZavuvivivuObjectBase* globals);
  // The listeners (only those that hold objects, with gcOnly) as a vector
  // (the set must not change while iterated; events/MThreadEvents.cpp).
  std::vector<ZavuvivivuEventExpression*> listenerList(bool gcOnly = false);
  // The listeners in ascending order of listener id (this and the next:
  // events/MThreadTraversal.cpp).
  std::vector<ZavuvivivuEventExpression*> listenersById();
  // Calls f on every collected object (object list, then shared objects)
  // until it returns true.
  template <class F>
  void forEachCollectedObject(F&& f);

  uint64_t numGCConsiderations_ = 0;
  uint64_t numGCs_ = 0;
  Monitor* monitor_;
  // The record of monitor_, set with it.
  MonitorRecord* monitorRecord_;
  Context* context_;
  uint64_t id_ = 0;
  bool persistent_;
  bool shuttingDown_ = false;
  // Actions of the instance running (nested evaluations count too).
  unsigned executing_ = 0;
  bool destroying_ = false;
  bool notInContext_ = true;
  // Added by a context, which then owns it: cleanShutdown destroys it.
  bool heldByContext_ = false;
  bool mayNeedGC_ = false;
  bool counted_ = false;
  // Still counted among the monitor's live instances (until onunload's
  // turn, or destruction without a shutdown).
  bool live_ = false;
  Pile* pile_ = nullptr;
  unsigned long previousSize_ = 0;
  unsigned long previousPileSize_ = 0;
  unsigned long spawnPileSize_ = 0;
  vqtl::Vector<Variable> variables_;
  // Index in variables_ of the globals; -1 without.
  long topLevelSlot_ = -1;
  vqtl::HashSet<ZavuvivivuEventExpression*> listeners_;
  vqtl::HashSet<ZavuvivivuEventExpression*> gcListeners_;
  std::map<std::string, std::pair<unsigned long, std::shared_ptr<ChannelConfiguration::Subscription>>>
      channelSubscriptions_;
  std::unique_ptr<std::set<std::string>> channelsToPersist_;
  // Plug-in chunks to persist at the next snapshot; null until one is.
  std::unique_ptr<vqtl::HashSet<const VQ_PersistentChunk*>> dirtyChunks_;

  // Object-side state of the collector. objsAllocatedSinceLastGC is the
  // sum of the two allocation counts.
  ZavuvivivuObjectBaseGC* gcObjects_ = nullptr;
  uint64_t individualObjects_ = 0;
  uint64_t pileObjects_ = 0;
  uint64_t liveObjectsAtLastGC_ = 0;
  uint64_t bytesAllocatedAtLastGC_ = 0;
  uint64_t allocatedObjectsSize_ = 0;
  uint64_t copiedAtLastGC_ = 0;
  uint64_t gcThreshold_ = kInitialGCThreshold;
  vqtl::Vector<ZavuvivivuObjectBaseGS*> sharedObjects_;
  // Piles of collections whose marking failed half-way: objects of both
  // old and new pile may still be referenced until the instance goes.
  std::vector<std::unique_ptr<Pile>> failedGCPiles_;
  LLVMData* llvmData_ = nullptr;
  // Destroyed after the destructor body has freed the objects, whose
  // streams may still point into the network.
  std::shared_ptr<StreamNetwork> esqNetwork_;
};

}  // namespace com::veloq::zavuvivivu

#endif
