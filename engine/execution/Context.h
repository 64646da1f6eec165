// Context: one ROZ context, a thread that runs the jobs queued to it in order.
//
// This is the engine's scheduling as far as the type system and the name
// store need it: every context has one thread and one first-in-first-out
// queue of executors. injectToAll queues one shared job on every context;
// flushAllQueues returns once every context has run everything queued before
// the call. A context also holds its set of monitor instances (under its
// lock) and its copies of the per-context constant tables of type
// dependents, by the dependant's name-store id.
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
// Thread safety: injectToAll, flushAllQueues and flushDeadQueue may be called
// from any thread that is not a context thread (they wait for the contexts);
// the instance set is guarded by getLock(); constant tables and all event
// dispatch state belong to the context's own thread, except that the matcher
// vector's growth, its slots' filling and freeing happen under
// getMatcherLock(), which other threads hold around getMatcher.
#ifndef VQENGINE_EXECUTION_CONTEXT_H
#define VQENGINE_EXECUTION_CONTEXT_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "events/NodeType.h"
#include "execution/Executor.h"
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

class DistributableExecutor;
class EventTemplateBaseNode;
class Executor;
class MThread;
class ZavuvivivuEvent;
class ZavuvivivuEventType;
class ZavuvivivuMatch;

class Context {
 public:
  // Starts the context's thread and makes the context known to injectToAll.
  explicit Context(const std::string& name);
  // Runs what is still queued, stops the thread and forgets the context.
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const std::string& getName() const { return name_; }
  // Unique in the process, from 1 in creation order.
  uint64_t getId() const { return id_; }
  uint64_t getContextId() const { return id_; }
  // The engine's main context; null before initMainContext.
  static Context* getMainContext() { return mainContext.load(std::memory_order_acquire); }

  // Queues job on this context; the context runs it with runExecutor.
  void enqueue(Executor* job);
  // Runs job on this context's thread: execute, resumed until done, then
  // postexecute (likewise) when execute answered an executor; then, the
  // same way and in order, every executor appended to the fast-track list
  // meanwhile; then the end of the pass (endOfPass).
  void runExecutor(Executor* job);

  // Queues job on every context, raising its execution count by the number
  // of contexts less one; with no context the job is destroyed at once. The
  // flags select the queueing form of the full scheduler and are not acted on.
  static void injectToAll(DistributableExecutor* job, bool pushing, bool clockTick, bool unused);
  // Returns when every context has run everything queued before the call.
  static void flushAllQueues();
  // Returns when the finaliser of dead context queues has run everything
  // queued so far (no queue dies here, so at once).
  static void flushDeadQueue();

  // The monitor instances of this context, guarded by getLock().
  Mutex& getLock() { return lock_; }
  void addMThread(MThread* instance);
  void removeMThread(MThread* instance);
  std::vector<MThread*> copyMThreads();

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
  // Publishes the context's counts: the processed events go to
  // ZavuvivivuEventType::nProcessed. The flag (the full scheduler's forced
  // publication) is not acted on here.
  void postIfNeeded(bool force);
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

  static std::atomic<int64_t> nextObjId;
  static std::atomic<uint64_t> nextContextId;
  static std::atomic<Context*> bookKeepingJobs;
  static std::atomic<Context*> mainContext;
  // Seconds of running before a job is reported as long running: from
  // VQ_LONG_RUNNING_WARN_BASE, 60 by default (types/StaticInitialisation).
  static double long_running_base;

 private:
  class Runner;
  class FlushMarker;

  // execute and postexecute of job, each resumed to its end.
  void runSteps(Executor* job);
  // Resumes result's continuation until it is done; answers the done result.
  Executor::ExecResult runToEnd(Executor::ExecResult result);

  std::string name_;
  uint64_t id_;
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
  // Posted once the pass that ran a flush marker has ended, so a flush also
  // waits for the end-of-pass work on this context's state.
  Semaphore* passEnded_ = nullptr;
  std::set<MThread*> instances_;
  std::unordered_map<unsigned, std::vector<ZavuvivivuValue>> constantTables_;
  vqsl::FastRandomNG random_;
  std::vector<char> scratch_;
  ThreadLocalCache cache_;
  IntrusivePtr<Runner> runner_;
};

}  // namespace com::veloq::zavuvivivu

#endif
