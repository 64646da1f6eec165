// SchedulableQueue: the bounded input queue of one unit of engine work that
// the scheduler's worker threads run: every context and every output
// receiver is one.
//
// A queue holds a first-in-first-out ring of Executor pointers, a run state
// (BaseContinuation::State) and what it takes to hand the queue to the one
// engine scheduler (zavuvivivuScheduler) when work arrives. The owner (a
// context or receiver) supplies getName, runOneJob, getId and
// desiredExecutor, and removes executors in its runOneJob; every removal
// notifies the queue's observers, which is how blocked producers wake up.
//
// Run states: IDLE (not scheduled; an enqueue that leaves the queue
// non-empty schedules it), RUNNABLE (a scheduling request is on the
// scheduler), RUNNING (a worker runs the owner), BLOCKED (the owner's job
// waits for another queue), SUSPENDED (the owner is being suspended) and
// EMPTY: dead and final; whatever a dead queue is offered is released
// (shared executors through its DeadQueueFinalizer, others deleted) and the
// enqueue reports false.
//
//   SchedulableQueue::staticStart();          // engine start: the scheduler
//   queue->injectBatch(events, n, nullptr, &inputter);
//   inputter.flushPosts();                    // deferred wake-ups
//   SchedulableQueue::forceShutdown();        // engine release
//
// A queue is reference-counted (it is the scheduler's Job). Queues that
// their maker owns outright (a context made on the stack by a test) are not
// deleted by their last reference: their owner's destructor waits for the
// references to be dropped (waitForReferences) instead.
//
// Thread safety: the queue lock (getQueue(), a Mutex) guards the ring, the
// run state, the tick fields, `expanded`, `lastBlockedLogTime` and the
// record of sends waiting for room (with the executors in their slots while
// recorded); methods
// whose names end in Locked need it held by the caller, all others take it.
// No thread waits while holding it: producers register an observer, release
// the lock and wait. queueWaitingOnMutex may be taken under a queue lock
// (queue lock first), never the other way round. pendingJobs and mayBlock
// belong to the thread running the queue. The statics
// cumulativeQueueSizeSample and shutdownRequested, and the diagnostic sizes,
// are relaxed atomics read without any lock.
#ifndef VQENGINE_EXECUTION_SCHEDULABLEQUEUE_H
#define VQENGINE_EXECUTION_SCHEDULABLEQUEUE_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "execution/Continuation.h"
#include "platform/IntrusivePtr.h"
#include "threads/AutoMutex.h"
#include "threads/Job.h"
#include "threads/Mutex.h"
#include "runtime/ZavuvivivuValue.h"
#include "vqtl/Observable.h"
#include "vqtl/QueueOpt.h"

namespace com::veloq {
class AutoReaderWriter;
class Semaphore;
template <typename SpinThreshold>
class ThreadScheduler;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu {

class Context;
class DistributableExecutor;
class Executor;
class InjectContinuation;
class ZavuvivivuPluginType;

// Per-call object of an input thread that injects one parsed batch into
// several queues: it defers scheduler wake-ups (deferPost) and hands them
// over in bulk (flushPosts, and before every wait), and records the batch's
// events in the replay log as their first copies are queued (enqueued).
// Belongs to one input thread for one batch.
class Inputter {
 public:
  Inputter() = default;
  // texts (not owned, count entries) are the batch's event texts; record
  // says whether the batch goes to the replay log.
  Inputter(std::string channel, const char* const* texts, uint64_t sourceId, bool record)
      : channel(std::move(channel)), texts(texts), sourceId(sourceId), record(record) {}
  Inputter(const Inputter&) = delete;
  Inputter& operator=(const Inputter&) = delete;

  // One more wake-up deferred: the first one lets the scheduler wake an
  // idle worker if work waits and nobody spins; when the count exceeds the
  // scheduler's worker threads it is handed over at once.
  void deferPost();
  // Hands the deferred wake-ups to the scheduler (postPendingPosts) and
  // resets the count.
  void flushPosts();

  // --- replay-log recording of a batch (defined with the enqueue code) ---
  // The events [first, last) of the batch have been queued somewhere.
  void enqueued(uint64_t first, uint64_t last);
  // --- end of the recording block ---

  uint32_t deferredPosts = 0;
  std::string channel;
  const char* const* texts = nullptr;
  uint64_t sourceId = 0;
  bool record = false;
  uint64_t recorded = 0;
};

class SchedulableQueue : public com::veloq::Job {
 public:
  using State = BaseContinuation::State;
  using QueueRef = IntrusivePtr<SchedulableQueue, RefCountedObjectManipulator>;
  using JobRef = IntrusivePtr<com::veloq::Job, RefCountedObjectManipulator>;
  using ExecQueue = vqtl::QueueOpt<Executor*>;
  // The spin policy of the scheduler's job queue
  // (QueueSchedulerSpinThreshold.h).
  struct QueueSchedulerSpinThreshold;
  using Scheduler = com::veloq::ThreadScheduler<QueueSchedulerSpinThreshold>;
  // The threads that release what dead queues hold (DeadQueueFinalizer.h).
  class DeadQueueFinalizer;

  // Where a sender sits: monitor name, instance id and line (-1: none).
  struct Position {
    std::string monitorName;
    uint32_t instanceId = 0;
    int32_t line = -1;
  };

  // A mutex named "PersistenceFinishedNotifier" with an Observable whose
  // observers (suspended contexts) are told, under the mutex, when a
  // persistence pause ends.
  class SuspensionNotifier : public com::veloq::Mutex, public com::veloq::Observable {
   public:
    SuspensionNotifier() : Mutex("PersistenceFinishedNotifier"), Observable(static_cast<Mutex&>(*this)) {}
  };

  // Scheduling requests that jobs running on this queue's thread deferred
  // (addToSchedulerLocked with defer): most posted in groups of up to
  // four, or when the job ends (postIfNeeded); those of output receivers
  // (takesWholeBatches) held apart until the sender's
  // batch of work is done (flushOutputs), so that a receiver's run takes
  // everything the batch sent it, in one message, instead of a few events
  // each time a flush happens to come by. Only the queue's running thread
  // touches it.
  class PendingJobs {
   public:
    PendingJobs() = default;
    PendingJobs(const PendingJobs&) = delete;
    PendingJobs& operator=(const PendingJobs&) = delete;
    // Hands what is still held to the scheduler.
    ~PendingJobs() {
      flush();
      flushOutputs();
    }
    // Appends job; at the flush limit, posts all (limit reset from the
    // deferral count clamped to 1..4).
    void defer(JobRef&& job);
    // Limit from the deferral count; posts what defer holds.
    void flush();
    // Holds an output receiver's job until flushOutputs.
    void deferOutput(JobRef&& job);
    // Posts the output receivers' jobs held, in the order they were held.
    void flushOutputs();
    // Takes the first output receiver's job held (null when none).
    JobRef takeFirstOutput();
    // Whether output jobs have been held for more than hold seconds at
    // now: the first call that finds them held notes the time, so they
    // are found due at most hold after that call.
    bool outputsHeldLongerThan(double now, double hold);
    unsigned held() const { return held_; }
    unsigned limit() const { return limit_; }
    uint64_t deferrals() const { return deferrals_; }
    size_t heldOutputs() const { return outputs_.size(); }

   private:
    void post();
    JobRef jobs_[4];
    unsigned held_ = 0;
    unsigned limit_ = 4;
    uint64_t deferrals_ = 0;
    std::vector<JobRef> outputs_;
    double outputsSeenAt_ = 0;
  };

  // owner is the owning context (null for receivers); capacity 0 is
  // unbounded; queuedCounter (not owned, may be null) is shared with other
  // queues and counts executors queued; finalizer releases what the queue
  // holds once dead.
  SchedulableQueue(Context* owner, unsigned long capacity, std::atomic<uint64_t>* queuedCounter,
                   DeadQueueFinalizer* finalizer);
  // Shuts the queue down (shutdownQueueLocked) and hands deferred
  // scheduling requests to the scheduler.
  ~SchedulableQueue() override;
  SchedulableQueue(const SchedulableQueue&) = delete;
  SchedulableQueue& operator=(const SchedulableQueue&) = delete;

  // References: a queue owned by its maker is never deleted by its last
  // reference (see the file comment).
  void incrRefCount(const char* tag) override;
  void decrRefCount(const char* tag) override;

  // --- the scheduler's Job ---
  // Runs the owner (runOneJob) and every queue it hands back, on this
  // thread; afterwards resets Context::rescheduleQuantaPower to 1 unless
  // jobs wait on the scheduler. It touches no queue's staged sends or held
  // jobs itself: a queue it ran may already run on another worker.
  void runJob() override;
  const char* jobName() override { return getName().c_str(); }
  uint64_t jobId() override { return jobId_; }

  // --- the owner's slots ---
  virtual const std::string& getName() const = 0;
  // Runs a batch; returns the queue the same thread runs next, or null.
  // A run hands over what it staged and held for output receivers
  // (postHeldOutputs, takeHeldOutput) before it lets the queue go, since
  // another worker may run the queue from then on; a call that finds the
  // queue run by another worker returns at once and touches neither.
  virtual QueueRef runOneJob() = 0;
  virtual uint64_t getId() const = 0;
  // The executor kind producers build for this queue.
  virtual int desiredExecutor() = 0;
  virtual bool isMarkedSlow();
  // Whether the queue hands what it is sent on out of the engine (an
  // output receiver): a sender's run then holds its scheduling request
  // until the sender's batch is done (PendingJobs::deferOutput). False
  // here.
  virtual bool takesWholeBatches();
  // A job of this queue ended (jobEnded) or paused: posts deferred
  // scheduling requests, gives back a blocking job's active
  // worker, and (throttled to every 6th ended job per worker) wakes an idle
  // worker. The output receivers' jobs stay held (postHeldOutputs).
  virtual void postIfNeeded(bool jobEnded);
  // The batch of work that sent to output receivers is done, or this
  // queue's job may block or has held them long enough: hands over what
  // the run staged for them (StagedSends), posts their jobs
  // (PendingJobs::flushOutputs) and wakes a worker if one is wanted.
  void postHeldOutputs();
  // The first held output receiver's queue, for this thread to run next,
  // with the others posted (postHeldOutputs); null when none is held.
  QueueRef takeHeldOutput();
  virtual bool isExternal();
  // Why the queue is not making progress; with detailed, a BLOCKED queue
  // gives its wait chain.
  virtual std::string whySlow(bool detailed);

  // --- dead queues and scheduling (queue lock held where Locked) ---
  // With the queue lock held: when the queue is EMPTY, releases the n
  // executors (shared ones through the finalizer) and returns true; else
  // touches nothing and returns false.
  bool checkIsDead(unsigned long n, Executor* const* executors);
  // Releases one executor that a dead queue was offered.
  void dispose(Executor* executor);
  // Puts the queue on the scheduler (see the file comment): sender's
  // pendingJobs when defer and no inputter, else the scheduler's runJob with
  // the inputter deferring the wake-up.
  void addToSchedulerLocked(SchedulableQueue* sender, bool defer, Inputter* inputter);
  // addToSchedulerLocked when the queue is non-empty and IDLE.
  void addToSchedulerIfIdleLocked(SchedulableQueue* sender, bool defer, Inputter* inputter);
  // Queues executor in a reserved slot (growth past the maximum when grow or
  // its alwaysPushesOntoQueues), schedules the queue when IDLE, counts it in
  // queuedCounter and forgets the next timer time. False, with nothing
  // stored, when no slot was free. The common tail of every enqueue.
  bool addToQueueLocked(Executor* executor, bool grow, SchedulableQueue* sender, bool defer, Inputter* inputter);

  // --- run states ---
  State getRunningState();
  // The run state without the lock: a snapshot.
  State runState() const { return static_cast<State>(runState_.load(std::memory_order_relaxed)); }
  // Returns the previous state; EMPTY is final (nothing changes). Setting
  // EMPTY shuts the queue down. Writes the "state change" application line.
  State setRunningState(State state);
  State setRunningStateLocked(State state, com::veloq::AutoMutex& held);
  // Releases everything queued through the finalizer, 1000 at a time, the
  // lock released around each hand-over.
  void shutdownQueueLocked(com::veloq::AutoMutex& held);
  // Marks the read guard of Context::mrsw as no longer held here (its
  // ownership passes to a continuation) and sets `scheduled`.
  void preempt(com::veloq::AutoReaderWriter& guard);

  // --- diagnostics ---
  unsigned long qSize() const { return queue_.size(); }
  bool alive() const { return queue_.size() != 0; }
  // At most once per 5 s per queue: INFO "Blocked adding %i events ...".
  void logWhyBlocking(unsigned long n);
  // Each waiting executor as "\t[i]: text\n", then a newline.
  void queueContentsToString(std::ostream& out);
  static float getOverloadRatio();

  // --- observers (blocked producers) ---
  bool addListener(com::veloq::Observable::Observer* observer);
  bool removeListener(com::veloq::Observable::Observer* observer);

  // --- fields the owner and the enqueue code share ---
  ExecQueue& getQueue() { return queue_; }
  Context* getContext() const { return context_; }
  bool isScheduled() const { return scheduled_.load(std::memory_order_relaxed); }
  void setScheduled(bool scheduled) { scheduled_.store(scheduled, std::memory_order_relaxed); }
  // --- sends waiting for room (under the queue lock where Locked) ---
  // A send into this full queue waits in its sender's InjectContinuation,
  // whose executor slot is recorded here from injectFrom until the sender
  // takes the executor back to offer it again (or dies): a snapshot writes
  // those executors after the queue's own, where they would be queued next,
  // so that a restart runs them. Recording marks the owning context to be
  // written at the next snapshot.
  void addWaitingSendLocked(Executor** slot);
  // Forgets slot if it is recorded (takes the lock).
  void forgetWaitingSend(Executor** slot);
  // The recorded slots, oldest first.
  const std::vector<Executor**>& waitingSendsLocked() const { return waitingSends_; }
  // The engine's shutdown of the contexts waits on it (set, under the lock).
  void setShutdownSemaphore(com::veloq::Semaphore* semaphore);
  // Posts and clears the shutdown semaphore if one is set.
  void postShutdownSemaphore();
  double getNextTimerTime() const { return nextTimerTime_; }
  void setNextTimerTimeLocked(double time) { nextTimerTime_ = time; }
  double getPendingTickTime() const { return pendingTickTime_; }
  double getLastTickTime() const { return lastTickTime_; }
  bool isMayBlock() const { return mayBlock_.load(std::memory_order_relaxed); }
  void setMayBlock(bool mayBlock) { mayBlock_.store(mayBlock, std::memory_order_relaxed); }
  PendingJobs& getPendingJobs() { return pendingJobs_; }
  std::atomic<uint64_t>* getQueuedCounter() const { return queuedCounter_; }
  DeadQueueFinalizer* getFinalizer() const { return finalizer_; }
  bool isExpanded() const { return expanded_; }
  void setExpandedLocked() { expanded_ = true; }

  // --- module start and end ---
  // Engine start: the scheduler ("Starting scheduler with %ld threads
  // (%s)", VQ_CPUS or the CPUs or 4), then both finalizer threads.
  static void staticStart();
  // The worker count staticStart uses, and why: VQ_CPUS when it is a
  // base-10 integer in 1..INT_MAX, else cpus when at least 1, else 4. A
  // VQ_CPUS it does not take is said once, at WARN through the process
  // logger ("Ignoring VQ_CPUS=abc: not a positive integer; using 2").
  static long workerCount(int cpus, const char** reason);
  // Engine release: stops both finalizers and destroys the scheduler.
  static void forceShutdown();
  // The calling thread ends: tells the plug-ins.
  static void threadEnded();

  // --- statics ---
  static std::atomic<uint64_t> numExistingQueues;
  static std::atomic<uint64_t> nextJobId;
  // The engine scheduler; null before staticStart and after forceShutdown.
  // Atomic: any thread may look for it while the engine starts or ends.
  static std::atomic<Scheduler*> zavuvivivuScheduler;
  static Scheduler* scheduler() { return zavuvivivuScheduler.load(std::memory_order_acquire); }
  // Executors waiting in the queues that wait on the scheduler (written by
  // the scheduler).
  static std::atomic<uint64_t> cumulativeQueueSizeSample;
  // Set at engine release: from then on no enqueue blocks.
  static std::atomic<bool> shutdownRequested;
  // The wait registry: waiting queue -> queue it waits on; SafeWait fills it
  // when a sender waits on a full target.
  using WaitRegistry = std::multimap<SchedulableQueue*, SchedulableQueue*>;
  static WaitRegistry queueWaitingOn;
  static com::veloq::Mutex queueWaitingOnMutex;
  // The sender position of senders outside ROZ: "plugin", 0, -1.
  static const Position PLUGIN;
  static SuspensionNotifier suspensionNotifier;
  static DeadQueueFinalizer* deadQueueContexts;
  static DeadQueueFinalizer* deadQueueEventReceivers;

  // ===== Enqueueing from outside contexts (SchedulableQueueInject.cpp) =====
  // All take the queue lock unless Locked. True: queued, absorbed as a
  // pending tick, or placed during shutdown; false: dead queue or quashed.
  bool inject(Executor* executor, bool logTick);
  bool injectPush(Executor* executor);
  void injectBatch(Executor* const* items, unsigned long n, SchedulableQueue* sender, Inputter* inputter);
  bool preInject(Executor* const* items, unsigned long n);
  bool quashIfUnnecessary(Executor* executor);
  bool tryInjectPendingClockTickLocked(com::veloq::AutoMutex& held, bool grow, Inputter* inputter);
  void injectPendingClockTickLocked(com::veloq::AutoMutex& held, bool grow, Inputter* inputter, unsigned long n);
  // Queues a marker behind everything queued so far and answers its
  // semaphore, posted once the marker has run (or was released with a dead
  // queue); the waiter may leave before that.
  std::shared_ptr<com::veloq::Semaphore> queueDrainMarker();
  // Returns once everything queued before it has run: true, or false when
  // a bound passed first (the thread's give-up, the stop's deadline; a
  // BoundedWait), the queue's owner still busy with it.
  bool drainQueue();
  // ===== end of the outside-enqueue block =====

  // ===== Cross-context enqueue and flow control (SchedulableQueueEnqueue.cpp) =====
  using InjectResult = Result<ZavuvivivuValue>;
  // A registration in queueWaitingOn; queueWaitingOn.end() is none.
  using WaitEntry = WaitRegistry::iterator;
  class SafeWait;
  class BlockingQueueContinuation;
  class AutoThreadNonpreemptiveCaller;
  class StagedSends;
  // Enqueue on this (the target) from a queue or sender: done, or an
  // InjectContinuation the sender resumes later. A send from the context
  // running on this thread first hands over what it staged for this queue.
  InjectResult injectFrom(SchedulableQueue* from, Executor* executor, const Position& where, bool blockSender,
                          bool deferSchedule, bool isSpawn, uint64_t spawnId);
  // Synchronous enqueue for senders outside ROZ; returns once queued (or
  // disposed of).
  static InjectResult nonVuzezezOvuverEnqueueTo(SchedulableQueue* from, const QueueRef& target,
                                                DistributableExecutor* executor, const Position& where,
                                                const char* senderDescription, ZavuvivivuPluginType* plugin);
  // A send from this context, on the thread running it, to target: staged
  // (StagedSends) when target is an output receiver (takesWholeBatches)
  // with room, true; false, with nothing staged, when the caller is to
  // use target->injectFrom.
  bool stageSendTo(SchedulableQueue* target, Executor* executor);
  // Queues the n executors from staged for this queue in one locked step
  // (past the maximum when another sender took their room meanwhile) and
  // grants room for up to wanted more: what is free, 0 when full,
  // suspending, dead or shutting down.
  unsigned long injectStagedFrom(SchedulableQueue* from, Executor* const* items, unsigned long n,
                                 unsigned long wanted);
  // ===== end of the cross-context block =====

 protected:
  // For a queue its maker owns: waits until every counted reference is
  // dropped, or a bound of BoundedWait passes (the stop's deadline, a
  // give-up of the calling thread), which is logged. Called by the owner's
  // destructor before the queue is gone.
  void waitForReferences();
  // Set by owners that delete themselves through their last reference.
  void setSelfOwned() { selfOwned_ = true; }

 private:
  friend class InjectContinuation;

  // The "state change %s -> %s" application-events line.
  void logStateChange(State from, State to);
  // Whether this thread runs this queue's context (so may touch staged_).
  bool runsHere() const;

  PendingJobs pendingJobs_;
  uint64_t lastBlockedLogTime_ = 0;
  // Written by the thread that runs the queue; the status pages read it from
  // any thread.
  std::atomic<bool> mayBlock_{false};
  std::atomic<uint64_t>* queuedCounter_;
  ExecQueue queue_;
  double pendingTickTime_ = 0;
  double nextTimerTime_ = -1.0;
  double lastTickTime_ = 0;
  uint64_t jobId_;
  Context* context_;
  std::atomic<uint32_t> runState_{BaseContinuation::IDLE};
  bool expanded_ = false;
  com::veloq::Semaphore* shutdownSemaphore_ = nullptr;
  std::atomic<bool> scheduled_{true};
  DeadQueueFinalizer* finalizer_;
  std::atomic<int64_t> refs_{0};
  bool selfOwned_ = false;
  // Made on the first staged send (contexts that feed output receivers).
  std::unique_ptr<StagedSends> staged_;
  // The executor slots of sends waiting for room in this queue.
  std::vector<Executor**> waitingSends_;
};

}  // namespace com::veloq::zavuvivivu

#endif
