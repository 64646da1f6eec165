// Context: one ROZ context: a schedulable input queue of executors that the
// scheduler's workers run (SchedulableQueue, its first base), with the
// monitor instances that live in it, their timers, their listener indexes
// and their constant tables.
//
// A worker runs a context through runOneJob: it first resumes the one piece
// of suspended work the context holds, then takes up to 1024 executors from
// the queue at once and runs each as a unit of work (execute, then
// postexecute when asked for; the routed events that the unit appended to
// the fast-track list run before the next executor; then the end of the
// pass). An executor that suspends ends the run: its continuation becomes
// the context's current continuation and the queue takes the
// continuation's state (BLOCKED waits for whatever it waits on to
// reschedule the context; RUNNABLE is rescheduled at once). A run that
// empties the queue leaves it IDLE and stores the earliest timer time in it,
// so that idle contexts skip clock ticks. injectToAll queues one shared job
// on every context; flushAllQueues returns once every context has run
// everything queued before the call.
//
// Registry: every live context by id (getContextById, getContextByIdLive,
// under the context dictionary's mutex). Contexts made by
// getContextByIdLive belong to their counted references and leave the
// engine once they have neither monitor instances nor live references
// (LiveRef); the main context and contexts made with Context(name) belong
// to their maker, whose destruction runs what is still queued and waits
// for every reference to be dropped. The first context made starts the
// scheduler when the engine has not (SchedulableQueue::staticStart).
//
// A context also holds its set of monitor instances (under its lock) and
// its copies of the per-context constant tables of type dependents, by the
// dependant's name-store id.
//
// Event dispatch state: per event type id the context's listener index
// (ZavuvivivuMatch, built on first use), the three any-type listener sets
// (one per NodeType), the identities of listeners that finished during the
// current pass, the shared-event flag with the per-context copy of the
// current event, the count of processed events not yet published, the
// logical time, the pile of the current pass and the fast-track list.
//
//   ZavuvivivuMatch* m = context.getOrBuildMatcher(type->getTypeId(), type);
//   context.addAnyTypeListener(MATCHED, leaf);
//   context.endOfPass();               // finished set, pile and list emptied
//
// Engine-wide state: nextObjId (identities of listeners, tree roots and
// persistent objects: the old value of an atomic fetch-and-add, from 1, so
// identity order is creation order), nextContextId (context ids, from 1) and
// bookKeepingJobs (where book-keeping jobs run; null before initMainContext
// and after postShutdown).
//
// Thread safety: injectToAll may be called from any thread; flushAllQueues
// and flushDeadQueue from any thread that is not running a context (they
// wait for the contexts); a context runs on one worker at a time (its
// scheduler mutex); getContextById(Live) and the registry from any thread;
// the instance set is guarded by getLock(); constant tables and all event
// dispatch state belong to the context's own thread, except that the matcher
// vector's growth, its slots' filling and freeing happen under
// getMatcherLock(), which other threads hold around getMatcher.
#ifndef VQENGINE_EXECUTION_CONTEXT_H
#define VQENGINE_EXECUTION_CONTEXT_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ChannelConfiguration.h"
#include "events/NodeType.h"
#include "logging/MultiReaderSingleWriter.h"
#include "execution/Executor.h"
#include "execution/Rouser.h"
#include "execution/SchedulableQueue.h"
#include "execution/StripedCounter.h"
#include "execution/ThreadLocalCache.h"
#include "platform/FastRandomNG.h"
#include "platform/IntrusivePtr.h"
#include "platform/Pile.h"
#include "threads/Mutex.h"
#include "types/ZavuvivivuValue.h"
#include "vqtl/HashSet.h"
#include "vqtl/Vector.h"

namespace com::veloq {
class Job;
class Semaphore;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu {

class ClockTick;
class DistributableExecutor;
class EventTemplateBaseNode;
class Executor;
class MThread;
class ZavuvivivuEvent;
class ZavuvivivuEventType;
class ZavuvivivuMatch;
namespace persistence {
class DirtyableObject;
class MThreadHeader;
template <typename Header>
class Table;
}  // namespace persistence

class Context : public SchedulableQueue {
 public:
  using ContextRef = IntrusivePtr<Context, RefCountedObjectManipulator>;

  // A counted reference to a context held by work that must still run
  // there; while any exists the context does not finish. Dropping the last
  // one pokes the context (PokeExecutor, without waiting for room) so that
  // an idle context runs once more and notices that it may finish.
  class LiveRef {
   public:
    LiveRef() = default;
    explicit LiveRef(Context* context);
    LiveRef(const LiveRef& other) : LiveRef(other.context_.get()) {}
    LiveRef(LiveRef&& other) noexcept : context_(std::move(other.context_)) {}
    LiveRef& operator=(LiveRef other) noexcept {
      std::swap(context_, other.context_);
      return *this;
    }
    ~LiveRef() { reset(); }
    void reset();
    Context* get() const { return context_.get(); }
    Context* operator->() const { return context_.get(); }
    explicit operator bool() const { return static_cast<bool>(context_); }

   private:
    ContextRef context_;
  };

  // Capacity of a context's input queue when the engine configures none.
  static constexpr unsigned long kDefaultInputQueueSize = 20000;

  // A context owned by its maker: registered under the next id, receiving
  // no input, time 0, its queue holding capacity executors before producers
  // wait.
  explicit Context(const std::string& name, unsigned long capacity = kDefaultInputQueueSize);
  // A context owned by its counted references (the registry's first, which
  // getContextByIdLive adds under the context dictionary's mutex), its time
  // from parent's.
  Context(const std::string& name, Context* parent, uint64_t id);
  // A maker-owned context runs what is still queued first and waits until
  // its references are dropped; then the queue dies (EMPTY).
  ~Context() override;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const std::string& getName() const override { return name_; }
  // Unique in the process, from 1 in creation order.
  uint64_t getId() const override { return id_; }
  uint64_t getContextId() const { return id_; }
  // The executor kind producers build for a context.
  int desiredExecutor() override { return 5; }
  // The engine's main context; null before initMainContext.
  static Context* getMainContext() { return mainContext.load(std::memory_order_acquire); }

  // The context of id with one more reference (tagged caller), or empty.
  static ContextRef getContextById(uint64_t id, const char* caller);
  // A live reference to the context of id, made with name under parent
  // (which must be given) when there is none; empty for id 0.
  static LiveRef getContextByIdLive(uint64_t id, Context* parent, const char* name, bool receivesInput);
  // Registered contexts now.
  static unsigned getNumContexts();
  // Append a reference (tagged tag) to every registered context, or to
  // every context that receives input, in id order.
  static void getContexts(std::vector<ContextRef>& out, const char* tag);
  static void getInputContexts(std::vector<ContextRef>& out, const char* tag);
  // No monitor instances and no live references.
  bool isEmpty();
  unsigned getLiveCount() const { return liveCount_.load(std::memory_order_relaxed); }

  // Queues job without waiting for room (injectPush).
  void enqueue(Executor* job) { injectPush(job); }
  // Runs one unit of work of job on the calling thread (the thread running
  // this context): execute, then postexecute when execute answered an
  // executor, then every executor appended to the fast-track list meanwhile
  // (the same way, in order), then the end of the pass (endOfPass).
  // Answers null, or the continuation of a step that suspended (owned by
  // the caller; the rest of the unit is then its to finish).
  Continuation<Executor*>* runExecutor(Executor* job);
  // The fast-track part of a unit of work: runs the executors appended to
  // the fast-track list so far (and what they append), then ends the pass.
  // Null, or the continuation of the part that suspended.
  Continuation<Executor*>* processFastTrackQueues();

  // --- the scheduler's view (SchedulableQueue) ---
  // Resumes the current continuation, else runs batches from the queue;
  // answers the queue to run next on this thread (the tail-run router).
  QueueRef runOneJob() override;
  // The queue's post, then the context's counts published.
  void postIfNeeded(bool jobEnded) override;
  // The queue the worker runs right after this context's current job
  // (unless one is set already); empty clears it.
  void setTailRunRouter(const QueueRef& queue);
  void clearTailRunRouter();

  // Queues job on every context, raising its execution count by the number
  // of contexts less one (or copying it for each context that needs a copy);
  // with no context the job is destroyed at once. push queues without
  // waiting for room. Answers the number of contexts reached.
  static unsigned injectToAll(DistributableExecutor* job, bool push, bool block, bool report);
  // Returns when every context has run everything queued before the call;
  // throws ZavuvivivuException ("OtherInternalException") when a shutdown
  // interrupted it.
  static void flushAllQueues();
  // Returns when the finaliser of dead context queues has run everything
  // handed to it before the call.
  static void flushDeadQueue();
  // Engine shutdown, first half: every context runs once more and its run
  // ends (with SchedulableQueue::shutdownRequested set, its queue dies).
  static void shutdown();

  // The monitor instances of this context, guarded by getLock().
  Mutex& getLock() { return lock_; }
  void addMThread(MThread* instance);
  void removeMThread(MThread* instance);
  std::vector<MThread*> copyMThreads();
  // --- collection (MThreadGC.cpp) ---
  // The instances themselves; the caller holds getLock() while it reads.
  const std::set<MThread*>& mthreadsLocked() const { return instances_; }

  // This context's copy of the constant table of the dependant with that id
  // (empty on first request, for the dependant to fill); on the context's
  // thread only.
  std::vector<ZavuvivivuValue>& getConstantTable(unsigned id);
  void freeConstantTable(unsigned id);
  bool hasConstantTable(unsigned id) const { return constantTables_.count(id) != 0; }

  // This context's random generator (the rand methods) and its scratch
  // buffer for number formatting (empty until first used; it grows and
  // never shrinks); on the context's thread only.
  vqsl::FastRandomNG& getRandom() { return random_; }
  std::vector<char>& getScratchBuffer() { return scratch_; }

  // The engine-wide globals of each snapshot in "+Globals" (context id 0,
  // "+name", "+valueType", "+value"): "IntegerUnique" when it changed since
  // the previous snapshot, then the named counters of
  // integer.incrementCounter. On the store's writer thread.
  static void doPersist();
  // At start-up with persistence enabled: opens "+Globals", applies each
  // row (GlobalsRecoverer), then recovers the named counters. Returns the
  // number of globals rows.
  static uint64_t recoverAll();
  // Applies one "+Globals" row; unknown names are ignored.
  class GlobalsRecoverer;

  // Engine start: the main context and the asynchronous deleter; shutdown:
  // both gone again.
  static void initMainContext();
  // Runs job (holding a reference until it has run) on the book-keeping
  // jobs' context; nothing when there is none.
  static void runBookKeepingJob(com::veloq::Job* job);

  // What this context caches for its own thread (the interned-string
  // snapshot); on the context's thread only.
  ThreadLocalCache& getCache() { return cache_; }

  // --- persistence of instances (execution/MThreadPersist.cpp) ---
  // The context is the persistent container of its instances: it writes
  // the rows of instances added to it, has its dirty instances write
  // theirs, and removes the rows of instances that died. Guarded by its own
  // mutex; persistInstances runs in a snapshot, with the context suspended.
  // Records that the instance row id of table must go (nothing when
  // persistence is disabled); instance, when given, is no longer dirty.
  void removeObject(unsigned long id, std::shared_ptr<persistence::Table<persistence::MThreadHeader>> table,
                    persistence::DirtyableObject* instance);
  // A persistent instance of this context changed.
  void addDirtyInstance(MThread* instance);
  // The snapshot: new instance rows, then persistImpl of each dirty
  // instance, then the removals.
  void persistInstances();
  // --- end of persistence block ---

  // --- sending (events/ZavuvivivuEventSend.cpp) ---
  // The subscribers of the channels this context sends to; on the
  // context's thread only.
  ChannelConfiguration::CachedLookup& getChannelLookup() { return channelLookup_; }
  // Running estimate of the length of the event texts this context makes
  // for its sends (0 before the first), to size the next text buffer.
  uint64_t getEventTextLengthEstimate() const { return eventTextLengthEstimate_; }
  void setEventTextLengthEstimate(uint64_t length) { eventTextLengthEstimate_ = length; }
  // Sends that reached an external receiver since the count was last taken.
  void addExternalSend() { ++externalSends_; }
  uint64_t takeExternalSends() {
    uint64_t n = externalSends_;
    externalSends_ = 0;
    return n;
  }
  // --- end of sending block ---
  // Empties the caches; on the context's thread only.
  void invalidateCaches() { cache_.clear(); }
  // Queues invalidateCaches on every context.
  static void invalidateAllCaches();
  static void postShutdown();

  // --- event dispatch, on the context's thread ---

  // The matcher of typeId, or null (also for ids beyond the vector, which
  // does not grow). Other threads hold getMatcherLock() around the call and
  // around their use of the result.
  ZavuvivivuMatch* getMatcher(unsigned typeId) const {
    return typeId < matchers_.count() ? matchers_[typeId] : nullptr;
  }
  // The matcher of typeId, built for type on first use.
  ZavuvivivuMatch* getOrBuildMatcher(unsigned typeId, ZavuvivivuEventType* type) {
    ZavuvivivuMatch* matcher = getMatcher(typeId);
    return matcher != nullptr ? matcher : getOrBuildMatcherSlowPath(typeId, type);
  }
  // Grows the vector to typeId + 1 slots when needed (new slots null),
  // builds ZavuvivivuMatch(type) in an empty slot, logs at DEBUG; all under
  // getMatcherLock(). Returns the slot's matcher.
  ZavuvivivuMatch* getOrBuildMatcherSlowPath(unsigned typeId, ZavuvivivuEventType* type);
  // Destroys the matcher of typeId (when the type goes) and empties its
  // slot; nothing for an unknown id.
  void freeMatcher(unsigned typeId);
  Mutex& getMatcherLock() { return matcherVectorMutex_; }
  // The number of slots of the matcher vector.
  unsigned long matcherSlots() const { return matchers_.count(); }

  // Listeners on the any type, one set per kind: add returns the leaf as the
  // registration handle; both log at DEBUG and change the any type's count
  // of listeners over all contexts.
  EventTemplateBaseNode* addAnyTypeListener(NodeType kind, EventTemplateBaseNode* leaf);
  void removeAnyTypeListener(NodeType kind, EventTemplateBaseNode* leaf);
  vqtl::HashSet<void*>& getAnyTypeListeners(NodeType kind) { return anyTypeListeners_[kind]; }

  // Identities of listener instances destroyed during the current pass:
  // work that may outlive a listener asks before touching it.
  void addFinishedListener(int64_t listenerId) { finishedListeners_.add(listenerId); }
  bool isFinishedListener(int64_t listenerId) {
    return finishedListeners_.size() != 0 && finishedListeners_.contains(listenerId);
  }

  // Set while the context processes an event that other contexts process
  // too; the first coassignment copy made meanwhile is kept as the
  // per-context copy (not owned here) and shared by later captures.
  // Clearing the flag forgets the copy.
  void setSharedEvent(bool shared) {
    sharedEvent_ = shared;
    if (!shared) sharedEventCopy_ = nullptr;
  }
  bool isSharedEvent() const { return sharedEvent_; }
  ZavuvivivuEvent* getSharedEventCopy() const { return sharedEventCopy_; }
  void setSharedEventCopy(ZavuvivivuEvent* copy) { sharedEventCopy_ = copy; }

  // Events processed here since the last publication.
  void incrProcessed() { ++unpublishedProcessed_; }
  uint64_t getUnpublishedProcessed() const { return unpublishedProcessed_; }
  // Returns the unpublished count and zeroes it (the context adds it to the
  // engine's total when it posts).
  uint64_t takeUnpublishedProcessed() {
    uint64_t n = unpublishedProcessed_;
    unpublishedProcessed_ = 0;
    return n;
  }

  // The context's logical time (seconds); starts at 0.
  double getTime() const { return time_; }
  void setTime(double t) { time_ = t; }

  // What the context is doing, for the profiler's samples (an entry id).
  void setProfilerState(unsigned state) { profilerState_ = state; }
  unsigned getProfilerState() const { return profilerState_; }

  // Allocations of the current pass, all released by endOfPass.
  Pile& getCurrentPile() { return *currentPile_; }

  // Executors (routed events) appended by the running code, to run in this
  // context when its current work is done, ahead of queued input.
  void injectFastTrackEvent(Executor* job) { fastTrack_.add(job); }
  vqtl::Vector<Executor*>& getFastTrackQueue() { return fastTrack_; }

  // End of a pass: the finished-listener set and the fast-track list
  // emptied, the pile reset.
  void endOfPass();

  // --- timers (TIMER block) ---
  // The heap of this context's armed timers; on the context's thread only.
  Rouser& getRouser() { return rouser_; }
  // --- end of timers block ---

  // --- clock ticks (CLOCK block; defined in ContextClockTick.cpp) ---
  // The rest of a clock tick whose timers or routed events suspended.
  class ClockTickContinuation;
  // Applies tick to this context on its thread. An incremental tick fires
  // the due timers one due time after another, each at its own time (the
  // context's time moves to it; the fast-track queue runs and the pass ends
  // after each), then sets the time to the tick's. A set-time tick logs
  // "Set time back to %.2f" (WARN, going backwards) or "Set time to %.2f"
  // (DEBUG), sets the time and fires what is due then. Done, or pending on
  // a ClockTickContinuation.
  Executor::ExecResult processClockTick(ClockTick* tick);
  // Delivers the tick that every input context's queue holds back, under
  // each queue's lock, sharing one Inputter whose deferred wake-ups go to
  // the scheduler at the end. Any thread outside the contexts.
  static void injectPendingTimeTicksOnAllInput();
  // --- end of clock ticks block ---

  // --- running monitor instances (MTHREAD block; defined in ContextRunning.cpp) ---
  // Code that runs ROZ advances the check counter once per unit of
  // progress; when (counter & (mask >> 2)) is 0 it calls postIfNeeded(true),
  // when (counter & mask) is 0 it asks needsReschedule and yields on true.
  uint32_t advanceRescheduleCheck() { return ++rescheduleCheckCounter_; }
  uint32_t getRescheduleCheckMask() const { return rescheduleCheckMask_; }
  // Whether the running work has used up its time slice (1.1^
  // rescheduleQuantaPower ms since the first check of the run, which never
  // yields); a true answer raises rescheduleQuantaPower (at most to 49).
  bool needsReschedule(MThread* instance);
  // The run loop starts a run: the next needsReschedule is the first.
  void startRescheduleChecks() { lastRescheduleCheck_ = 0; }
  // Profiler attribution: the instance whose action runs (null: none) and
  // the end of its calls.
  void setCurrentMonitor(MThread* instance) { currentMonitor_ = instance; }
  MThread* getCurrentMonitor() const { return currentMonitor_; }
  void allCallsFinished() { currentMonitor_ = nullptr; }
  // --- end of running monitor instances block ---

  static std::atomic<int64_t> nextObjId;
  static std::atomic<uint64_t> nextContextId;
  static std::atomic<Context*> bookKeepingJobs;
  static std::atomic<Context*> mainContext;
  // The engine-wide context lock: running batches read, stop-the-world
  // operations write.
  static com::veloq::MultiReaderSingleWriter mrsw;
  // Executors queued on contexts, one stripe per context (its queue's
  // counter).
  static StripedCounter& inputQueuesSize;
  // The power of the time slice (1.1^n ms); reset to 1 when the scheduler
  // runs out of work.
  static std::atomic<unsigned> rescheduleQuantaPower;
  // Executors a context takes from its queue at once.
  static constexpr unsigned long kBatchSize = 1024;
  // Seconds of running before a job is reported as long running: from
  // VQ_LONG_RUNNING_WARN_BASE, 60 by default (types/StaticInitialisation).
  static double long_running_base;

 private:
  class UnitContinuation;

  // Shared by both constructors: slots, registration, time.
  void init(Context* parent);
  // persistence block: queues the row of a persistent instance added
  // outside the main recovery.
  void noteNewInstance(MThread* instance);
  // What the next snapshot writes of the instances: rows of instances
  // added since the last one (by id, with their table), rows to remove,
  // the instances that changed.
  struct InstanceRows {
    std::map<uint64_t, std::shared_ptr<persistence::Table<persistence::MThreadHeader>>> added;
    std::vector<std::pair<uint64_t, std::shared_ptr<persistence::Table<persistence::MThreadHeader>>>> removed;
    std::set<MThread*> dirty;
  };
  // The rest of a unit of work after item (-1: the unit's own executor,
  // else a fast-track index) executed: post's postexecute when post is
  // set, then the fast-track entries after item, then the end of the pass.
  Continuation<Executor*>* runUnitFrom(long item, Executor* post);
  // Runs the batch in hand from batchIndex_ on, then more batches while
  // the queue has work; a continuation ends the run.
  Continuation<Executor*>* runBatches();
  // Installs the continuation of a run that suspended and sets the run
  // state from it; true when the run must end.
  bool processExecutorResult(Continuation<Executor*>* continuation);
  // Releases every executor of the batch in hand not yet run.
  void releaseBatch();
  // End of a run: scheduled cleared, the shutdown semaphore posted.
  void threadFinished();
  // Takes the context out of the registry (a finished or destroyed one).
  void removeFromRegistry();

  std::string name_;
  uint64_t id_;
  bool makerOwned_;
  std::atomic<unsigned> liveCount_{0};
  // Held by the thread running the context; schedulerRunMutex_ serialises
  // entry into runOneJob.
  Mutex schedulerMutex_{"Context::schedulerMutex"};
  Mutex schedulerRunMutex_{"Context::schedulerRunMutex"};
  Mutex currentContinuationMutex_{"Context::currentContinuationMutex"};
  Continuation<Executor*>* currentContinuation_ = nullptr;
  QueueRef tailRunRouter_;
  // The batch in hand: executors taken from the queue, the next to run.
  Executor* batch_[kBatchSize] = {};
  unsigned long batchCount_ = 0;
  unsigned long batchIndex_ = 0;
  Mutex lock_;
  // By event type id; growth and filling under matcherVectorMutex_.
  vqtl::Vector<ZavuvivivuMatch*> matchers_{true};
  Mutex matcherVectorMutex_;
  // Indexed by NodeType.
  vqtl::HashSet<void*> anyTypeListeners_[3];
  vqtl::HashSet<int64_t> finishedListeners_;
  bool sharedEvent_ = false;
  ZavuvivivuEvent* sharedEventCopy_ = nullptr;
  uint64_t unpublishedProcessed_ = 0;
  double time_ = 0;
  unsigned profilerState_ = 0;
  std::unique_ptr<Pile> currentPile_;
  vqtl::Vector<Executor*> fastTrack_{true};
  std::set<MThread*> instances_;
  std::unordered_map<unsigned, std::vector<ZavuvivivuValue>> constantTables_;
  vqsl::FastRandomNG random_;
  std::vector<char> scratch_;
  ThreadLocalCache cache_;
  // persistence block
  Mutex instanceRowsMutex_{"Context::instanceRowsMutex"};
  std::unique_ptr<InstanceRows> instanceRows_;
  // sending block
  ChannelConfiguration::CachedLookup channelLookup_;
  uint64_t eventTextLengthEstimate_ = 0;
  uint64_t externalSends_ = 0;
  // TIMER block: the timer heap.
  Rouser rouser_{this};
  // MTHREAD block: time-slice checks and profiler attribution.
  uint32_t rescheduleCheckCounter_ = 1;
  uint32_t rescheduleCheckMask_ = 255;
  double lastRescheduleCheck_ = 0;
  double sliceStart_ = 0;
  MThread* currentMonitor_ = nullptr;
};

// --- clock ticks (CLOCK block; defined in ContextClockTick.cpp) ---
// The rest of Context::processClockTick after a suspension: the suspended
// work (inner, owned), the tick's time and set-time flag, and the phase
// that suspended. resume() waits for the inner work; after firing timers
// (kFiringTimers) it runs the routed events; a set-time tick is then done,
// an incremental one ends the pass and fires the timers due after that, up
// to the tick's time. resume() answers itself while the inner work waits,
// a replacement, or done.
class Context::ClockTickContinuation : public Continuation<Executor*, void>::From<Continuation<Executor*, void>> {
 public:
  using Base = Continuation<Executor*, void>::From<Continuation<Executor*, void>>;
  enum Phase : int32_t { kFiringTimers = 0, kSetTimeTimers = 1, kRoutedEvents = 2 };

  ClockTickContinuation(Continuation<Executor*, void>* inner, double time, bool setTime, Phase phase)
      : Base(inner), time_(time), setTime_(setTime), phase_(phase) {}

  Result resume(Context* context) override;
  // "ClockTickContinuation(" the inner continuation's text ")".
  void toString(StringBuffer& out) override;

  double getTime() const { return time_; }
  bool isSetTime() const { return setTime_; }
  Phase getPhase() const { return phase_; }

 private:
  double time_;
  bool setTime_;
  Phase phase_;
};
// --- end of clock ticks block ---

}  // namespace com::veloq::zavuvivivu

#endif
