// Context: one ROZ context: a schedulable input queue of executors that the
// scheduler's workers run (SchedulableQueue, its first base), with the
// monitor instances that live in it, their timers, their listener indexes
// and their constant tables.
//
// A worker runs a context through runOneJob: it first resumes the one piece
// of suspended work the context holds, then takes up to 1024 executors from
// the queue at once and runs each as a unit of work (execute; the events it
// routed, depth first; postexecute when asked for, and the events that
// routed; then the end of the unit). An executor that suspends ends the
// run: the rest of the batch becomes the context's current continuation
// and the queue takes the continuation's state (BLOCKED waits for whatever
// it waits on to reschedule the context; RUNNABLE is rescheduled at once;
// SUSPENDED, when a stop-the-world writer waits for mrsw, until the writer
// has gone). A run that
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
// A context also holds the registry of its monitor instances, by their
// whole 64-bit id and by monitor name (under its lock), and its constant
// tables of type dependents, by the dependant's name-store id, loaded on
// first use with the context's own copies of object constants that must not
// be shared between contexts.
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
// identity order is creation order), nextContextId (context ids: the old
// value of an atomic fetch-and-add from 0; id 0 names no context, so the
// main context of a fresh engine is 1 and the next context 2) and
// bookKeepingJobs (the "Zavuvivivu Book-keeping thread pool" where
// background jobs run; null before initMainContext and after postShutdown).
// Engine-wide counters that every context updates (inputQueuesSize,
// nFastTracked, fastTrackQueueSize) are striped: each context adds to its
// own slot, chosen once from its address.
//
// Stop-the-world operations take mrsw for writing through a
// RetryLockingFunctor, which retries with growing waits and makes running
// contexts suspend meanwhile:
//
//   Context::RetryLockingFunctor lock("snapshot", false);
//   lock(100);   // throws RetryException after the tenth time-out
//   ...          // every context stopped; released with lock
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
#include <chrono>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "execution/ChannelConfiguration.h"
#include "execution/ContextInstanceRegistry.h"
#include "execution/NodeType.h"
#include "logging/MultiReaderSingleWriter.h"
#include "execution/Executor.h"
#include "execution/Rouser.h"
#include "execution/SchedulableQueue.h"
#include "execution/StripedCounter.h"
#include "execution/ThreadLocalCache.h"
#include "platform/FastRandomNG.h"
#include "platform/IntrusivePtr.h"
#include "platform/Pile.h"
#include "runtime/EngineState.h"
#include "threads/Mutex.h"
#include "runtime/ZavuvivivuValue.h"
#include "vqtl/HashSet.h"
#include "vqtl/Vector.h"

namespace com::veloq {
class Condition;
class EngineLayout;
class Job;
class Semaphore;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu {

class CallStack;
class ClockTick;
class DistributableExecutor;
class InterpreterState;
class EventTemplateBaseNode;
class Executor;
class MThread;
class MThreadRecoverer;
class MonitorRecord;
struct NamedContextInfo;
class ZavuvivivuEvent;
class ZavuvivivuEventType;
class ZavuvivivuMatch;
class ZavuvivivuType;
class ContextQueueRows;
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
  // from parent's; receivesInput lists it among the input contexts.
  Context(const std::string& name, Context* parent, uint64_t id, bool receivesInput);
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
  // The next context id (atomic post-increment of nextContextId), as a
  // result without continuation; requester is not used.
  static Result<uint64_t> getNextContextId(Context* requester);
  // Whether the context receives input from outside (it is listed among the
  // input contexts).
  bool receivesInput() const { return receivesInput_; }

  // The context of id with one more reference (tagged caller), or empty.
  static ContextRef getContextById(uint64_t id, const char* caller);
  // A live reference to the context of id, made with name under parent
  // (which must be given) when there is none; empty for id 0.
  static LiveRef getContextByIdLive(uint64_t id, Context* parent, const char* name, bool receivesInput);
  // The first registered context (in id order) named name, with one more
  // reference (tagged tag), or empty. Several contexts may share a name.
  static ContextRef getContext(const std::string& name, const char* tag);
  // Registered contexts now.
  static unsigned getNumContexts();
  // Guards both registries, the main context and the creation of contexts
  // by id; taken before a queue's lock.
  static Mutex& contextDictionaryMutex();
  // Broadcast (on contextDictionaryMutex) when the last context leaves the
  // registry.
  static Condition& serialisationStateCondition();
  // Takes this finished context (idle, no instances, no live references;
  // never the main one) out of the engine: out of both registries, with a
  // DEBUG line "Removed context %lu, leaving %lu contexts", the condition
  // broadcast when none is left. held holds contextDictionaryMutex and is
  // released inside, before the registry's references drop (the last one
  // may destroy the context).
  void finishedLocked(AutoMutex& held);
  // Append a reference (tagged tag) to every registered context, or to
  // every context that receives input, in id order.
  static void getContexts(std::vector<ContextRef>& out, const char* tag);
  static void getInputContexts(std::vector<ContextRef>& out, const char* tag);
  // Work still waiting in every context: its queue's entries plus what is
  // left of the batch it has taken off the queue, each context read under
  // its queue lock.
  static uint64_t getTotalRealQueueSize();
  // No monitor instances and no live references.
  bool isEmpty();
  unsigned getLiveCount() const { return liveCount_.load(std::memory_order_relaxed); }

  // Queues job without waiting for room (injectPush).
  void enqueue(Executor* job) { injectPush(job); }
  // Runs one unit of work of job on the calling thread (the thread running
  // this context), as the run loop runs each executor of a batch: execute;
  // the events it routed (depth first); postexecute when execute answered an
  // executor, and the events that routed; then the end of the unit
  // (endOfPass). What a step throws is logged and ends that step only.
  // Answers null, or a ContextContinuation that finishes the unit (owned by
  // the caller).
  Continuation<Executor*>* runExecutor(Executor* job);

  // --- the run loop (ContextRunning.cpp) ---
  // Runs the context once on a scheduler worker: resumes the current
  // continuation if there is one, else runs batches of up to kBatchSize
  // executors from the queue under a read lock of mrsw, each executor with
  // its routed events before the next. The run ends when the queue is
  // empty (IDLE, or EMPTY for a finished context), when an executor suspends
  // (its continuation becomes the current one and the queue takes its
  // state) or when a writer waits for mrsw (SUSPENDED until it has gone).
  // Answers the queue to run next on this thread (the tail-run router).
  QueueRef runOneJob() override;
  // The queue's post, then the context's emit and processed counts
  // published to the engine totals.
  void postIfNeeded(bool jobEnded) override;
  // The queue the worker runs right after this context's current job
  // (unless one is set already); empty clears it.
  void setTailRunRouter(const QueueRef& queue);
  void clearTailRunRouter();
  // Re-derives the run state from the current continuation (RUNNING counts
  // as RUNNABLE, which is rescheduled at once) and tells the continuation
  // that the run has finished.
  void updateRunningState();
  // The units of work begun here so far, from any thread (StallWatch).
  uint64_t unitsBegun() const { return unitsBegun_.load(std::memory_order_relaxed); }
  // The interpreter state of the ROZ code now running here (null: none).
  // Set by InterpreterState::resume for the length of a resumption (a
  // nested one names the outer state again as it ends); read by the
  // debugger while every interpreter is paused or the engine stopped.
  void validInterpreterState(InterpreterState* state) {
    currentInterpreterState_.store(state, std::memory_order_release);
  }
  void invalidInterpreterState(InterpreterState*) { currentInterpreterState_.store(nullptr, std::memory_order_release); }
  InterpreterState* getCurrentInterpreterState() const {
    return currentInterpreterState_.load(std::memory_order_acquire);
  }
  // Executors of the running batch not yet started; 0 between batches.
  uint64_t getRemainingInBatch() const { return remainingInBatch_.load(std::memory_order_relaxed); }
  // The continuations a run leaves behind (ContextContinuations.cpp): the
  // rest of an interrupted batch, and the wait for a stop-the-world writer.
  class ContextContinuation;
  class SuspendedContinuation;
  // The rest of the routed-event processing after a routed event suspended
  // (ContextFastTrack.cpp).
  class FastTrackContinuation;
  // --- end of the run loop block ---

  // Queues job on every context, raising its execution count by the number
  // of contexts less one (or copying it for each context that needs a copy);
  // with no context the job is destroyed at once (a WaitExecutor posts).
  // push queues without waiting for room, else block says whether a full
  // queue makes the caller wait; report starts a recovery step
  // "injectToAll <job>" of one item per context. Answers the number of
  // contexts reached.
  static unsigned injectToAll(DistributableExecutor* job, bool push, bool block, bool report);
  // Returns when every context has run everything queued before the call;
  // throws ZavuvivivuException ("OtherInternalException") when a shutdown
  // interrupted it.
  static void flushAllQueues();
  // Returns when every context's run that was in progress at the call has
  // ended (contexts running on the calling thread excepted); queues
  // nothing. For callers that swap process-wide state the runs read.
  static void waitForRuns();
  // The names of the contexts inside a run now, quoted and in id order
  // ("\"main\", \"spinner\""); empty when none is. While a stop-the-world
  // writer waits, the others suspend: those still running are the ones it
  // waits for.
  static std::string namesOfRunningContexts();
  // Returns when the finaliser of dead context queues has run everything
  // handed to it before the call.
  static void flushDeadQueue();
  // Engine shutdown, first half: with the world stopped, the contexts that
  // hold suspended work are noted; then a clock tick makes every context run
  // once more, and the call returns when each noted context's run ended
  // (with SchedulableQueue::shutdownRequested set, its queue dies).
  static void shutdown();

  // --- instance registry (ContextTables.cpp), constant tables (types/ContextConstants.cpp) ---
  // The monitor instances of this context, by full 64-bit id and by
  // monitor name, guarded by getLock() ("Context::mThreadsMutex").
  Mutex& getLock() { return lock_; }
  // Registers instance (a persistent one also gets its row noted) and
  // tells it it was added.
  void addMThread(MThread* instance);
  // Unregisters instance (when it is destroyed); its monitor's set goes
  // with its last instance.
  void removeMThread(MThread* instance);
  // The instances now, in ascending id order.
  std::vector<MThread*> copyMThreads();
  // The instance of that id living here, or null.
  MThread* findMThread(uint64_t id);
  // The registry itself; the caller holds getLock() while it reads.
  const ContextInstanceRegistry& mthreadsLocked() const { return instances_; }

  // This context's constant table of the monitor or event type with that
  // name-store id, loaded on first request (loadConstants): one slot per
  // constant, holding this context's own copy of an object constant whose
  // type must not be shared between contexts, null for every other (shared)
  // constant; empty when the type has no constants. Throws
  // ZavuvivivuException ("OtherInternalException") when the id names no
  // such type any more. On the context's thread only.
  std::vector<ZavuvivivuValue>& getConstantTable(unsigned typeId);
  void loadConstants(unsigned typeId);
  // Releases this context's copies in the table of typeId and forgets it.
  void freeConstantTable(unsigned typeId);
  // Releases every copy a table holds and empties it.
  static void freeConstantTable(std::vector<ZavuvivivuValue>& table);
  // A monitor is being deleted: its constant table goes.
  void deleteMonitor(unsigned typeId) { freeConstantTable(typeId); }
  bool hasConstantTable(unsigned typeId) const { return constantTables_.count(typeId) != 0; }
  // --- end of instance registry and constant tables block ---

  // This context's random generator (the rand methods) and its scratch
  // buffer for number formatting (empty until first used; it grows and
  // never shrinks); on the context's thread only.
  vqsl::FastRandomNG& getRandom() { return randomGenerator_; }
  std::vector<char>& getScratchBuffer() { return scratch_; }

  // --- context persistence and recovery (types/ContextGlobals.cpp,
  // ContextPersistence.cpp, ContextRecovery.cpp) ---
  // The store keeps "+Globals" (engine-wide counters and flags, context id
  // 0 and a name), "+Contexts" (one row per live context: name, whether it
  // receives input, logical time) and "+ContextQueues" (per context and
  // position, the object id of the persistent executor waiting there; 0
  // for one that is not persisted). The table handles stay null while the
  // store is disabled. Snapshot writes run on the store's writer thread
  // with the contexts held still; recovery on the starting thread before
  // the writer starts.
  //
  // If the store is enabled, queues the "+Globals" row (0, key) holding
  // value of type (integer, float, boolean or string; the type cell is set
  // before the value cell, whose storage depends on it).
  static void persistGlobal(const char* key, ZavuvivivuValue value, ZavuvivivuType* type);
  // persistGlobal when value differs from last, which then takes it.
  static void persistGlobalIfChanged(const char* key, uint64_t& last, uint64_t value, ZavuvivivuType* type);
  // Per snapshot: "ObjectId", "ContextId", "IntegerUnique" and
  // "NextMThreadID" when changed since their last write, the named counters
  // of integer.incrementCounter, then "LatestClock" always.
  static void doPersist();
  // The engine's version as stored in "Version": four dot-separated numbers.
  static const char* engineVersion();
  // Compares stored (the "Version" of a store) with own component by
  // component, at most four and only as far as both have components; a
  // component that is not a number counts as newer in stored, older in
  // own. Throws PersistenceException "Cannot recover from newer version
  // ..." when stored is newer, unless VQ_SKIP_PERSISTENCE_DOWNGRADE_CHECK
  // is set (then a WARN and the next component).
  static void checkStoredVersion(const std::string& stored, const std::string& own);
  // At start-up with the store enabled: opens "+Globals" and applies each
  // row (GlobalsRecoverer), stamps "Version", opens "+Contexts" and
  // recreates each context (ContextRecoverer, kept live in
  // recoveredContexts until recoverAllQueues), recovers the named counters
  // and queues the main context's row. Returns the number of "+Globals"
  // rows found.
  static uint64_t recoverAll();
  // Applies one "+Globals" row; unknown names are ignored, a value of
  // another type than its name implies is skipped with a WARN.
  class GlobalsRecoverer;
  // Recreates one context of "+Contexts".
  class ContextRecoverer;
  // After the persistent executors are recovered into state: refills every
  // context's queue from "+ContextQueues" (an exception ends that context's
  // refill with an ERROR line and the others go on) while holding mrsw for
  // writing, so that no context runs before every queue is back and each
  // runs its recovered executors ahead of anything sent to it after the
  // restart; hands the recreated
  // contexts to the scheduler last to first, and drops the one execution
  // count the recovery held on each distinct distributable executor queued.
  static void recoverAllQueues(MThreadRecoverer& state);
  // Writes this dirty context in a snapshot: its "+Contexts" row when its
  // logical time moved since the last write, its queue (persistQueue with
  // the current continuation) and its instances.
  void persistImpl();
  // Rewrites this context's "+ContextQueues" rows under the queue's lock:
  // the batch positions of continuation (a ContextContinuation, or null)
  // not yet started, then the queue from head to tail, then the sends
  // waiting for room in it (waitingSendsLocked), numbered from 0; rows
  // beyond the new length are deleted.
  void persistQueue(Continuation<Executor*>* continuation);
  // Writes one queue row at index (then one more): the executor in *slot
  // if it is persistent, else its persisted form (copyToPersisted may
  // replace *slot), else object id 0.
  void persistExecutor(Executor** slot, uint64_t& index);
  // Removes this context's "+ContextQueues" rows (the context finished or
  // its queue was cleared).
  void clearPersistentQueue();
  // Marks this context to be written at the next snapshot (it began a
  // batch, or its instances changed); nothing once it has finished.
  void containerNowDirty();
  // The snapshot's walk over the contexts: persistImpl of every context
  // marked dirty, never written, or whose queue holds or held rows. The
  // caller then runs doPersist.
  static void persistDirtyContexts();
  // Whether the context owns "+ContextQueues" rows or has executors queued
  // or waiting for room.
  bool holdsQueueRows();
  // The context finished: its queue rows, the rows of the instances that
  // ended in it since the last snapshot and its "+Contexts" row go, and it
  // is never marked dirty again.
  void persistFinished();
  // How many "+ContextQueues" rows this context owns (0 .. n - 1).
  uint64_t getPersistedQueueRows() const { return persistedQueueRows_; }
  // Drops the table handles and the last-written copies (the store goes).
  static void closePersistenceTables();
  // The contexts recreated by recoverAll, in recreation order, until
  // recoverAllQueues schedules them.
  static std::vector<LiveRef> recoveredContexts;
  // --- end of context persistence block ---

  // Engine start: the main context ("main", receiving input, the second id
  // taken, so id 0 names no context), the book-keeping pool, the
  // asynchronous deleter and a fresh interned-string snapshot. postShutdown
  // undoes it all.
  static void initMainContext();
  // Hands job to the book-keeping pool, which holds a reference until it
  // has run; a job handed over when there is no pool is released unrun.
  static void runBookKeepingJob(com::veloq::Job* job);
  // Returns once every job handed to the book-keeping pool before the call
  // has run (at once without a pool). Not from a book-keeping job.
  static void flushBookKeepingJobs();
  class BookKeepingPool;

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
  // The row of instance id is in the store already (a snapshot wrote it
  // while its spawn was queued): the row noted when it was added need not
  // be written, and its death must remove the stored one.
  void noteWrittenInstance(uint64_t id);
  // The snapshot: new instance rows, then persistImpl of each dirty
  // instance, then the removals.
  void persistInstances();
  // The removals alone, when the context finishes with no instance left.
  void persistEndedInstances();
  // --- end of persistence block ---

  // --- sending (events/ZavuvivivuEventSend.cpp) ---
  // The cache of channel subscribers for sends (INPUT) or emits (SEND);
  // on the context's thread only.
  ChannelConfiguration::CachedLookup& getChannelLookup(ChannelConfiguration::SubscriptionType type) {
    return type == ChannelConfiguration::SEND ? emitCache_ : sendCache_;
  }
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
  // --- channel caches (ContextCaches.cpp) ---
  // Empties the emit and send caches (releasing their queue references)
  // and drops the interned-string snapshot; on the context's thread only.
  void invalidateCaches();
  // Sends one CacheInvalidator to every context.
  static void invalidateAllCaches();
  // --- end of channel caches block ---
  // Engine shutdown, second half (after the queues stopped): both registries
  // emptied, the main context released, the book-keeping pool and the
  // asynchronous deleter's thread stopped.
  static void postShutdown();

  // --- emitting (Context.cpp) ---
  // Hands an emitted event (text, channel, time) to the receivers that
  // subscribe to channel's emits: one ExternalEvent shared by all of them,
  // queued from this context (where: the sender's position, for blocking
  // diagnostics). Nothing is made when emits to channel are filtered or
  // nobody subscribes. Done, or a ListContinuation over the receivers whose
  // queues were full. On the context's thread.
  SchedulableQueue::InjectResult emitEvent(const char* channel, const char* text, double time,
                                           const Position& where);
  // --- end of emitting block ---

  // --- event dispatch, on the context's thread (matchers: events/ContextMatchers.cpp) ---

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
  // Destroys every matcher (the context's destruction).
  void freeMatchers();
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

  // The context's logical time (seconds); starts at 0. Set by the context's
  // worker, read from any thread (status, management).
  double getTime() const { return logicalTime_.load(std::memory_order_relaxed); }
  void setTime(double t) { logicalTime_.store(t, std::memory_order_relaxed); }

  // What the context is doing, for the profiler's samples (an entry id);
  // written by the running thread, read by the sampler (relaxed).
  void setProfilerState(unsigned state) { profilerState_.store(state, std::memory_order_relaxed); }
  unsigned getProfilerState() const { return profilerState_.load(std::memory_order_relaxed); }

  // --- fast-track queues of routed events (ContextFastTrack.cpp) ---
  // Allocations of the running unit of work (or routed event): the batch's
  // pile, or the pile of the routed event being processed.
  Pile& getCurrentPile() { return *currentPile_; }

  // Appends a routed event (an executor) to the current fast-track queue,
  // to run when the unit of work that routed it is done, ahead of queued
  // input; counted in nFastTracked and fastTrackQueueSize.
  void injectFastTrackEvent(Executor* job);
  // The queue new routed events go to: the batch's level-0 queue, or the
  // nested queue of the routed event being processed.
  vqtl::Vector<Executor*>& getFastTrackQueue() { return *currentFastTrackQueue_; }

  // Processes the level-0 fast-track queue depth first: each routed event
  // runs, then the events it routed (completely, in routing order), then
  // its postexecute and the events that routed, then the next event. Each
  // routed event allocates from a pile of its own, sized from a running
  // estimate. A routed event that throws is logged and counted as finished.
  // Null when all are done (the level-0 queue is left for the end of the
  // unit, endOfPass), or the continuation of the event that suspended
  // (owned by the caller).
  FastTrackContinuation* processFastTrackQueues(bool profiling = false);

  // End of a unit of work: the finished-listener set and the level-0
  // fast-track queue emptied (its storage released once it grew past 32),
  // the batch pile reset and made current again.
  void endOfPass();

  // Sums over all contexts: events ever fast-tracked, and fast-tracked
  // events not yet finished.
  static uint64_t eventsFastTracked();
  static uint64_t fastTrackQSize();
  // --- end of fast-track block ---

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
  // Whether the running work has used up its time slice: more than
  // 1.1^rescheduleQuantaPower ms since the first check of the run (which
  // never yields) while the scheduler has more jobs waiting than idle and
  // spinning workers; a true answer raises rescheduleQuantaPower (at most
  // to 49). Also adapts the check mask so that reading the clock costs
  // about 1/R of the running time (R: the reschedule multiplier, or the
  // overload ratio while it is adaptive), and warns about long runs
  // (check_long_running), and posts the held output receivers' jobs once
  // they have waited more than kOutputHoldSeconds, or more than
  // kFreeWorkerOutputHoldSeconds while the scheduler is not backlogged.
  // Never true while a writer waits for mrsw: giving way would only keep
  // the writer waiting for the unit's end (a unit that gave way keeps its
  // read share until it ends, runBatch).
  bool needsReschedule(MThread* instance);
  // WARN "Monitor '%s' in context '%s' has been processing a single event
  // for over %lu seconds" once the executor has run longer than
  // long_running_base times the multiplier, which then doubles; the first
  // call of an executor starts its timing.
  void check_long_running(MThread* instance, double now);
  // The stop's grace (ContextRunning.cpp): a unit of work still running
  // graceSeconds after the later of the stop's request (passedSeconds
  // before the call to beginStopGrace) and its own start is interrupted
  // at its next time-slice check
  // (interruptIfPastStopGrace): its monitor is stopped for the rest of the
  // stop (MonitorRecord::interruptForStop) with a WARN naming it, and the
  // store keeps that monitor's instances as the last committed snapshot
  // holds them (heldByInterruptedMonitor). endStopGrace, once the last
  // snapshot is taken, ends the grace and forgets the interrupted monitors.
  // Any thread.
  void interruptIfPastStopGrace(MThread* instance, double now);
  static void beginStopGrace(double graceSeconds, double passedSeconds);
  static void endStopGrace();
  // A recovery's grace: from beginRecoveryGrace on, a unit of work of one
  // of monitors (full names: the last stop interrupted them) that runs
  // graceSeconds is interrupted as the stop's grace interrupts it, with a
  // WARN saying the start did, so that the start is not held by it.
  // endRecoveryGrace returns those of monitors it did not interrupt. A
  // monitor being deleted is forgotten by the snapshots' check
  // (forgetInterrupted), so that its rows go with it.
  static void beginRecoveryGrace(double graceSeconds, std::set<std::string> monitors);
  static std::set<std::string> endRecoveryGrace();
  static void forgetInterrupted(const MonitorRecord* monitor);
  // Whether table is the instance table of a monitor the stop interrupted;
  // under the snapshot's write lock.
  static bool heldByInterruptedMonitor(const persistence::Table<persistence::MThreadHeader>* table);
  // The run loop starts a run: the next needsReschedule is the first.
  void startRescheduleChecks() { lastRescheduleCheck_ = 0; }
  // The clock of the time-slice and long-running checks (seconds);
  // Platform::sysTimeFloat unless a test sets another.
  using TimeSource = double (*)();
  static TimeSource timeSource;
  // Whether more jobs wait on the scheduler than it has workers idle or
  // spinning (only then does a context give way); the scheduler's figures
  // unless a test sets another.
  static bool (*schedulerBacklogged)();
  // Profiler attribution: the instance whose action runs (null: none), and
  // the profiler string id of its monitor's name (0: none), which the
  // sampler reads (relaxed). Registers the name on the monitor's first use.
  void setCurrentMonitor(MThread* instance);
  MThread* getCurrentMonitor() const { return currentMonitor_; }
  unsigned getCurrentMonitorProfilerString() const {
    return currentMonitorProfilerString_.load(std::memory_order_relaxed);
  }
  // --- status, listings and profiler call stack (ContextStatus.cpp) ---
  // What the context's thread is inside: kCallingRoz normally, kCallingPlugin
  // during a plug-in method call, kCallingJava during a call into a Java
  // application; the caller restores the previous kind afterwards.
  static constexpr uint32_t kCallingRoz = 1;
  static constexpr uint32_t kCallingPlugin = 6;
  static constexpr uint32_t kCallingJava = 7;
  void setBlockingCallKind(uint32_t kind) { blockingCallKind_.store(kind, std::memory_order_relaxed); }
  uint32_t getBlockingCallKind() const { return blockingCallKind_.load(std::memory_order_relaxed); }
  // Diagnostic text: "Ctx <id> : <name>", the run state (with the blocking
  // call marks), the current continuation, and the profiler's call stack
  // when the profiler is on. Any thread.
  std::string getStatus();
  // Why the context is slow: a plug-in or Java call, else the queue's reason.
  std::string whySlow(bool detailed) override;
  // One record per live context, in registry order.
  static void listContexts(std::vector<NamedContextInfo>& result);
  // The context that lags most behind its latest injected clock tick (lag:
  // seconds), else the one with the longest queue (lag 0), else null (size
  // 0); inputTotal sums the queue sizes of the input contexts.
  static ContextRef getSlowestContext(double& lag, unsigned long& queueSize, unsigned long& inputTotal);
  // profilerState becomes the entry "Idle" or "Snapshot", registered with
  // the profiler on first use; returns the entry.
  unsigned setProfilerStateIdle();
  unsigned setProfilerStatePersisting();
  // The profiler call stack of the running batch (created at the start of
  // a batch, released at the end of the run), under getCallStackMutex().
  // addCall pushes entry and returns the new depth; setCall starts a stack
  // that is empty (profilerState becomes entry); callFinished pops (nothing
  // when empty) and returns the depth; allCallsFinished empties it;
  // resetProfilerStack truncates to depth. Nothing without a stack.
  unsigned addCall(unsigned entry);
  void setCall(unsigned entry);
  unsigned callFinished();
  void allCallsFinished();
  void resetProfilerStack(unsigned depth);
  Mutex& getCallStackMutex() { return callStackMutex_; }
  CallStack* getCallStack() const { return callStack_; }
  // --- end of running monitor instances block ---

  // The object-id counter itself lives in the runtime layer, below the
  // persistent objects that take their ids from it.
  static constexpr std::atomic<int64_t>& nextObjId = EngineState::nextObjId;
  static std::atomic<uint64_t> nextContextId;
  static std::atomic<BookKeepingPool*> bookKeepingJobs;
  static std::atomic<Context*> mainContext;
  // The engine-wide context lock: running batches read, stop-the-world
  // operations write.
  static com::veloq::MultiReaderSingleWriter mrsw;
  // Executors queued on contexts, one stripe per context (its queue's
  // counter).
  static StripedCounter& inputQueuesSize;
  // Events fast-tracked in contexts, and fast-tracked events not yet
  // finished; each context adds to its own slot (fastTrackedCounter(),
  // fastTrackQueueSizeCounter()).
  static StripedCounter& nFastTracked;
  static StripedCounter& fastTrackQueueSize;
  std::atomic<uint64_t>* fastTrackedCounter() const { return fastTrackedCounter_; }
  std::atomic<uint64_t>* fastTrackQueueSizeCounter() const { return fastTrackQueueSizeCounter_; }

  class RetryLockingFunctor;
  class RetryException;
  // The power of the time slice (1.1^n ms); reset to 1 when the scheduler
  // runs out of work.
  static std::atomic<unsigned> rescheduleQuantaPower;
  // Executors a context takes from its queue at once.
  static constexpr unsigned long kBatchSize = 1024;
  // The longest a run holds the jobs of the output receivers it sent to
  // (SchedulableQueue::PendingJobs) before a time-slice check posts them.
  static constexpr double kOutputHoldSeconds = 0.001;
  // The same while a worker is free to run them: long enough that a run of
  // microsecond events still hands its receivers hundreds at a time.
  static constexpr double kFreeWorkerOutputHoldSeconds = 0.00025;
  // Seconds of running before a job is reported as long running: from
  // VQ_LONG_RUNNING_WARN_BASE, 60 by default (events/StaticInitialisation.cpp).
  static double long_running_base;

  // Native code reads these fields in place (native/EngineLayout.cpp).
  friend class com::veloq::EngineLayout;

 private:

  // The type layer's engine-wide services that start with the main context
  // and stop after it (types/ContextTypeServices.cpp): the name store's
  // asynchronous deleter, started, and a rebuild of the interned-string
  // snapshot, scheduled; at the end the deleter and its runner thread stop.
  static void startTypeServices();
  static void stopTypeServices();
  // Shared by both constructors: slots, registration, time.
  void init(Context* parent);
  // waitForRuns over the given contexts.
  static void waitForRunsOf(const std::vector<ContextRef>& contexts);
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
  // Queues the deletion of the rows of the instances that died.
  void removeInstanceRows(const InstanceRows& rows);
  // --- run loop (ContextRunning.cpp) ---
  // One run of batches from the queue, starting with no batch in hand.
  Continuation<Executor*>* runBatch();
  // The batch loop: runs batch[start..count) (count 0: no batch in hand),
  // then further batches while the queue has work. resuming: a
  // continuation resumes it and already holds the read lock of mrsw.
  // Null, or the ContextContinuation that ends the run.
  Continuation<Executor*>* runBatch(Executor** batch, unsigned long count, unsigned long start, bool resuming);
  // Installs a returned continuation as the current one and sets the run
  // state from it; true when the run must end (a continuation was installed
  // or the context is EMPTY).
  bool processExecutorResult(Continuation<Executor*>* continuation);
  // The run-state handling of processExecutorResult for the current
  // continuation (held).
  void installCurrentContinuation(Continuation<Executor*>* continuation);
  // The rest of a unit of work once its executor's execute is done:
  // routed events, postexecute of pending (when set) and its routed events,
  // the end of the unit. Null when the unit is finished; else the
  // continuation of the step that suspended, with pending left as the
  // executor whose postexecute is still due (null: none).
  Continuation<Executor*>* finishUnit(Executor*& pending);
  // A whole unit of work: job's execute with the batch's queue and pile
  // current, then finishUnit. Null, or the continuation of the step that
  // suspended, with pending as finishUnit leaves it.
  Continuation<Executor*>* runUnit(Executor* job, Executor*& pending);
  // Before the next executor: when a writer waits for mrsw (checked again
  // under the suspension notifier's mutex), collects the instances' garbage,
  // sets SUSPENDED, hands the read lock over (preempt) and answers the
  // continuation that resumes batch at next; else null.
  Continuation<Executor*>* suspendForWriter(AutoReaderWriter& reading, Executor** batch, unsigned long count,
                                            unsigned long next);
  // Whether the unit that just suspended gave way to the time slice
  // (needsReschedule said so); clears the mark. Such a unit keeps its read
  // share of mrsw while it waits for a worker: a snapshot taken before it
  // ends would hold neither its effects nor its executor.
  bool takeGaveWayInUnit();
  // Makes continuation the current one before the run gives up its read
  // share, so that no writer finds the context holding work it cannot see.
  void publishContinuation(Continuation<Executor*>* continuation);
  // The current continuation, when it is continuation, is no longer one.
  void forgetContinuation(Continuation<Executor*>* continuation);
  // Releases the executors batch[from..count) that will not run: shared
  // ones lose a count, others are deleted (toFinalizer: through the dead
  // queue's finaliser).
  void releaseExecutors(Executor** batch, unsigned long from, unsigned long count, bool toFinalizer);
  // Empties the level-0 fast-track queue (its storage released once it
  // grew past 32), resets the batch pile and makes both current.
  void resetUnitStorage();
  // End of a run: the pre-empted mark cleared, the persistence thread and
  // a waiting shutdown told, deeper fast-track levels and the call stack
  // released.
  void threadFinishedLocked();
  // --- end of run loop block ---
  // --- fast-track (ContextFastTrack.cpp) ---
  // The full form of processFastTrackQueues from a position (see
  // FastTrackContinuation).
  FastTrackContinuation* processFastTrackQueues(bool profiling, unsigned level, unsigned long index,
                                                bool postexecuteStep, std::vector<uint32_t>& parentIndexes,
                                                bool resuming);
  // Frees the deeper fast-track levels and their piles (end of a run).
  void releaseFastTrackLevels();
  // --- end of fast-track block ---
  // Takes the context out of the registry (a finished or destroyed one).
  void removeFromRegistry();

  std::string name_;
  uint64_t id_;
  bool makerOwned_;
  bool receivesInput_ = false;
  // An input context's subscription to the default (empty) channel's
  // input; it holds a reference to the context, so postShutdown drops it
  // before the context can go.
  std::unique_ptr<ChannelConfiguration::Subscription> inputSubscription_;
  std::atomic<unsigned> liveCount_{0};
  std::atomic<uint64_t>* fastTrackedCounter_;
  std::atomic<uint64_t>* fastTrackQueueSizeCounter_;
  // Emits counted here, not yet added to ZavuvivivuImplementation::numEmits.
  uint64_t unpublishedEmits_ = 0;
  // Held by the thread running the context; schedulerRunMutex_ serialises
  // entry into runOneJob.
  Mutex schedulerMutex_{"Context::schedulerMutex"};
  Mutex schedulerRunMutex_{"Context::schedulerRunMutex"};
  Mutex currentContinuationMutex_{"Context::currentContinuationMutex"};
  Continuation<Executor*>* currentContinuation_ = nullptr;
  QueueRef tailRunRouter_;
  Mutex lock_{"Context::mThreadsMutex"};
  // By event type id; growth and filling under matcherVectorMutex_.
  vqtl::Vector<ZavuvivivuMatch*> matchers_{true};
  Mutex matcherVectorMutex_;
  // Indexed by NodeType.
  vqtl::HashSet<void*> anyTypeListeners_[3];
  vqtl::HashSet<int64_t> finishedListeners_;
  bool sharedEvent_ = false;
  // MTHREAD block: needsReschedule said true since the unit last suspended
  // (only the thread running the context touches it).
  bool gaveWayInUnit_ = false;
  ZavuvivivuEvent* sharedEventCopy_ = nullptr;
  uint64_t unpublishedProcessed_ = 0;
  std::atomic<double> logicalTime_{0};
  std::atomic<uint32_t> profilerState_{0};
  // run loop and fast-track block: the level-0 queue and pile of the
  // running batch (kept between runs, reset after every unit of work), the
  // deeper levels (level k + 1 at index k) with the piles of the events that
  // routed them, and where the running code routes and allocates.
  std::unique_ptr<Pile> batchPile_;
  vqtl::Vector<Executor*> batchFastTrackQueue_{true};
  std::vector<vqtl::Vector<Executor*>*> fastTrackLevels_;
  std::vector<Pile*> fastTrackPiles_;
  vqtl::Vector<Executor*>* currentFastTrackQueue_ = &batchFastTrackQueue_;
  Pile* currentPile_ = nullptr;
  // Written by the running thread, read by the snapshot's drain wait.
  std::atomic<uint64_t> remainingInBatch_{0};
  // Units of work begun here; written by the running thread only.
  std::atomic<uint64_t> unitsBegun_{0};
  std::atomic<InterpreterState*> currentInterpreterState_{nullptr};
  ContextInstanceRegistry instances_;
  std::unordered_map<unsigned, std::vector<ZavuvivivuValue>> constantTables_;
  vqsl::FastRandomNG randomGenerator_;
  std::vector<char> scratch_;
  ThreadLocalCache cache_;
  // context persistence block: the logical time last written to the
  // "+Contexts" row (NaN: never), the "+ContextQueues" rows owned.
  double lastPersistedTime_ = std::numeric_limits<double>::quiet_NaN();
  uint64_t persistedQueueRows_ = 0;
  // The dirty mark and the finished flag; both change under
  // removedFromDictionaryMutex_ (finishing and marking are serialised).
  std::atomic<bool> persistDirty_{false};
  bool removedFromDictionary_ = false;
  Mutex removedFromDictionaryMutex_{"Context::removedFromDictionaryMutext"};
  // Refills the queue from this context's "+ContextQueues" rows in rows;
  // set collects the distributable executors pushed.
  void recoverQueue(MThreadRecoverer& state, ContextQueueRows& rows, vqtl::HashSet<DistributableExecutor*>& set);
  // persistence block
  Mutex instanceRowsMutex_{"Context::instanceRowsMutex"};
  std::unique_ptr<InstanceRows> instanceRows_;
  // sending block
  ChannelConfiguration::CachedLookup sendCache_;
  ChannelConfiguration::CachedLookup emitCache_;
  uint64_t eventTextLengthEstimate_ = 0;
  uint64_t externalSends_ = 0;
  // TIMER block: the timer heap.
  Rouser rouser_{this};
  // MTHREAD block: time-slice checks and profiler attribution.
  uint32_t rescheduleCheckCounter_ = 1;
  uint32_t rescheduleCheckMask_ = 255;
  double lastRescheduleCheck_ = 0;
  double sliceStart_ = 0;
  double longRunningStart_ = 0;
  uint64_t longRunningMultiplier_ = 1;
  MThread* currentMonitor_ = nullptr;
  std::atomic<uint32_t> currentMonitorProfilerString_{0};
  std::atomic<uint32_t> blockingCallKind_{kCallingRoz};
  unsigned idleProfilerEntry_ = 0;
  unsigned snapshotProfilerEntry_ = 0;
  Mutex callStackMutex_{"Context::CallstackMutex"};
  CallStack* callStack_ = nullptr;
};

// Takes Context::mrsw for writing for a stop-the-world operation named name
// (for its messages). operator()(T) tries for T ms, T growing by half
// after each time-out, waking the suspended contexts
// (SchedulableQueue::suspensionNotifier) and sleeping T/10 between tries.
// Without retryForever it is a BoundedWait: it gives up when giveUp has
// passed since the call, or the calling thread's give-up or the stop's
// deadline passes first, and throws RetryException naming the contexts
// that did not give way (it logs nothing: its caller says the give-up in
// one line). With retryForever it logs "%s: Couldn't grab write lock, will
// re-try..." at each time-out and sleeps T/2, without end. Calling it again
// once locked does nothing. The destructor releases the lock (if taken)
// and wakes the suspended contexts. Belongs to one thread.
class Context::RetryLockingFunctor {
 public:
  // What a bounded one waits at most: as long as nine retries from 100 ms
  // used to take.
  static constexpr std::chrono::milliseconds kGiveUp{12500};
  RetryLockingFunctor(std::string name, bool retryForever, std::chrono::milliseconds giveUp = kGiveUp)
      : name_(std::move(name)), retryForever_(retryForever), giveUp_(giveUp) {}
  ~RetryLockingFunctor();
  RetryLockingFunctor(const RetryLockingFunctor&) = delete;
  RetryLockingFunctor& operator=(const RetryLockingFunctor&) = delete;

  void operator()(unsigned timeoutMs);
  bool isLocked() const { return locked_; }

 private:
  std::string name_;
  bool locked_ = false;
  bool retryForever_;
  std::chrono::milliseconds giveUp_;
};

// A RetryLockingFunctor gave up: "Unable to lock zavuvivivu - please try
// again when the zavuvivivu is less busy", and the contexts still running
// then (running(): "\"a\", \"b\"", empty when none was).
class Context::RetryException : public std::exception {
 public:
  explicit RetryException(std::string text, std::string running = {})
      : text_(std::move(text)), running_(std::move(running)) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& running() const { return running_; }

 private:
  std::string text_;
  std::string running_;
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

// --- fast-track (ContextFastTrack.cpp) ---
// The rest of Context::processFastTrackQueues after a routed event
// suspended: the suspended step (inner, owned) and the position: the
// stack of parent indexes (one per open level below the current one), the
// level, the index in that level's queue and whether the suspended step was
// the event's postexecute. resume() waits for the inner work, puts its
// result (the executor whose postexecute is due, or null) back into the
// event's slot and goes on from there; once everything is processed it
// empties the level-0 queue and resets the batch pile.
class Context::FastTrackContinuation : public Continuation<Executor*, void>::From<Continuation<Executor*, void>> {
 public:
  using Base = Continuation<Executor*, void>::From<Continuation<Executor*, void>>;

  FastTrackContinuation(Continuation<Executor*, void>* inner, std::vector<uint32_t> parentIndexes, uint32_t level,
                        uint32_t index, bool postexecuteStep)
      : Base(inner),
        parentIndexes_(std::move(parentIndexes)),
        level_(level),
        index_(index),
        postexecuteStep_(postexecuteStep) {}

  Result resume(Context* context) override;
  // "FastTrackContinuation(depth=" the number of parent indexes, a blank,
  // the inner continuation's text, ")".
  void toString(StringBuffer& out) override;

  uint32_t getLevel() const { return level_; }
  uint32_t getIndex() const { return index_; }
  bool isPostexecuteStep() const { return postexecuteStep_; }

 private:
  std::vector<uint32_t> parentIndexes_;
  uint32_t level_;
  uint32_t index_;
  bool postexecuteStep_;
};
// --- end of fast-track block ---

}  // namespace com::veloq::zavuvivivu

#endif
