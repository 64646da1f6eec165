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
// Engine-wide state: nextObjId (persistent object ids, from 1) and
// bookKeepingJobs (where book-keeping jobs run; null before initMainContext
// and after postShutdown).
//
// Thread safety: injectToAll, flushAllQueues and flushDeadQueue may be called
// from any thread that is not a context thread (they wait for the contexts);
// the instance set is guarded by getLock(); constant tables belong to the
// context's own thread.
#ifndef VQENGINE_EXECUTION_CONTEXT_H
#define VQENGINE_EXECUTION_CONTEXT_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/FastRandomNG.h"
#include "execution/ThreadLocalCache.h"
#include "platform/IntrusivePtr.h"
#include "threads/Mutex.h"
#include "types/ZavuvivivuValue.h"

namespace com::veloq {
class Job;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu {

class DistributableExecutor;
class Executor;
class MThread;

class Context {
 public:
  // Starts the context's thread and makes the context known to injectToAll.
  explicit Context(const std::string& name);
  // Runs what is still queued, stops the thread and forgets the context.
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const std::string& getName() const { return name_; }

  // Queues job on this context; the context runs job->execute(this).
  void enqueue(Executor* job);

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

  static std::atomic<uint64_t> nextObjId;
  static std::atomic<Context*> bookKeepingJobs;
  static std::atomic<Context*> mainContext;
  // Seconds of running before a job is reported as long running: from
  // VQ_LONG_RUNNING_WARN_BASE, 60 by default (types/StaticInitialisation).
  static double long_running_base;

 private:
  class Runner;

  std::string name_;
  Mutex lock_;
  std::set<MThread*> instances_;
  std::unordered_map<unsigned, std::vector<ZavuvivivuValue>> constantTables_;
  vqsl::FastRandomNG random_;
  std::vector<char> scratch_;
  ThreadLocalCache cache_;
  IntrusivePtr<Runner> runner_;
};

}  // namespace com::veloq::zavuvivivu

#endif
