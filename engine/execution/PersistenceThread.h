// PersistenceThread: the thread ("PersistenceThread") that makes the
// engine's persistent state durable at regular intervals. Each pass lets
// the context queues drain for a bounded time while together they hold more
// than one batch (kQueuedWithoutDraining) and drain fast enough to get
// there within the bound (drainsInTime), then suspends every context. The
// engine writes its changes into the store's tables
// (ZavuvivivuImplementation::doPersist; objects that own their logged
// changes only hand them over, SnapshotHandover) and the store takes its
// snapshot. The contexts run again, the handed-over changes go into that
// snapshot, and it is committed while ROZ runs.
//
// A snapshot larger than the store writes in an interval at its measured
// pace (holdsContextsThroughCommit) keeps the contexts suspended until its
// commit is written. What ROZ changes while a commit runs is the next
// commit's work: without the hold, slow commits would grow round after
// round, and with them what a kill loses.
//
// The hold is for rows, not for making tables. Before the commit writes
// its rows, the store makes the tables the snapshot's first rows need
// (PersistInterface::makeMissingTables, a batch at a time) while the
// contexts run, as SQLite's cost per table grows with the tables the store
// holds. The contexts are held again once the tables are made, or as soon
// as the rows they queue meanwhile are as many as a held commit is for.
//
// Each phase of a pass's wait (for the deletions in flight, for the queues
// to come to rest, for every context to be suspended) is a BoundedWait that
// gives up after kGiveUp, about 3.4 s. A pass that gives up (a unit of work
// runs on without giving way) names the contexts still running and lets
// the others run on; the next pass waits at least four times as long as
// the failed one held them.
//
// Between passes it sleeps for the configured snapshot interval, lengthened
// by the average wait for the pause when adjust snapshot is on, halved
// after a pass that had to give up (a deleter running, events being
// re-injected, contexts that could not be suspended).
//
// The engine creates one at the end of recovery (empty when the engine runs
// without persistence) and ends it with preShutdown and stop; its last pass
// takes and commits a snapshot like any other (the engine starts it once
// its intake has been handed on and run), as does a pass under way when
// the stop came. External senders wait in waitUntilNotPausing while the
// contexts are being paused; contexts call contextFinished so that the
// drain wait looks at the queues again.
//
//   IntrusivePtr<PersistenceThread> thread(new PersistenceThread());
//   thread->start();
//   thread->signalAndWaitForPersist();   // "" once committed, else why not
//   thread->preShutdown(); thread->stop();
//
// A runtime failure of a pass (the store, doPersist, the locks) ends the
// process with FATAL "Could not persist: <why>" and status 1: the engine
// cannot go on without durable snapshots.
//
// Lock order of a pass: the reliable-send lock (write), the state mutex
// (briefly), ZavuvivivuImplementation::timeTickLock, NameStore::eventNamesLock
// (write), Context::mrsw (write), NameStore::nonEventMutex,
// NameStore::namestoreLock (write); released in reverse before the commit,
// except that a commit that holds the contexts keeps Context::mrsw (write)
// until the store has written it (let go while the store makes tables, and
// then taken again alone).
//
// Thread safety: every public operation from any thread; the statics too.
#ifndef VQENGINE_EXECUTION_PERSISTENCETHREAD_H
#define VQENGINE_EXECUTION_PERSISTENCETHREAD_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>

#include "logging/MultiReaderSingleWriter.h"
#include "persistence/PersistenceSnapshotCallback.h"
#include "threads/AutoMutex.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"
#include "threads/Semaphore.h"
#include "threads/Thread.h"

namespace com::veloq::zavuvivivu::persistence {

class BaseTable;

class PersistenceThread : public Thread {
 public:
  // The cycle state shared with the engine's senders and contexts.
  enum state_t : int32_t {
    IDLE = 0,          // between passes
    DRAINING = 1,      // waiting for the queues to drain (also after a failed suspension)
    SUSPENDING = 2,    // suspending the contexts
    SNAPSHOTTING = 3,  // contexts suspended, taking the snapshot
    COMMITTING = 4,    // committing the snapshot, contexts running unless the commit holds them
  };

  // The scoped state setter of one pass. notify(s) takes the state mutex
  // unless this setter already holds it, wakes the waiting senders and sets
  // the state.
  class AutoState {
   public:
    AutoState() = default;
    AutoState(const AutoState&) = delete;
    AutoState& operator=(const AutoState&) = delete;
    ~AutoState();

    void lock();
    void unlock();
    void notify(state_t state);
    // Stores the state without waking anybody.
    void set(state_t state);

   private:
    bool held_ = false;
  };

  // How long each phase of a pass's wait lasts at most before the pass
  // gives up (the "about 3.4 s" of the pages).
  static constexpr std::chrono::milliseconds kGiveUp{3400};

  // Snapshot interval and adjust-snapshot option from the store's
  // configuration (PersistInterface::config; the defaults without one).
  // giveUp: a pass's give-up (kGiveUp; shorter in tests).
  PersistenceThread();
  PersistenceThread(uint64_t snapshotIntervalMs, bool adjustSnapshot, std::chrono::milliseconds giveUp = kGiveUp);
  ~PersistenceThread() override;

  void start() override;
  // Wakes the thread for its last pass and waits until run has returned.
  void* stop() override;
  void* run() override;

  // The thread is to end: clears the running flag and wakes it for its
  // last pass, which commits its snapshot.
  void preShutdown();

  // Asks for a snapshot and answers "" once a snapshot taken after the call
  // has been committed, or when the thread has ended (at once when it never
  // started or has ended). It answers why not, naming the contexts, when a
  // pass gives up on a context that does not give way (at once while a
  // context the last give-up named still runs: the request does not cut
  // the back-off short), or when the calling thread's give-up or the
  // stop's deadline passes first.
  virtual std::string signalAndWaitForPersist();

  // Returns once the state is neither DRAINING nor SUSPENDING.
  static void waitUntilNotPausing();
  static bool isPausing();
  static state_t getState();
  // A context's thread stopped running it: a drain wait looks again.
  static void contextFinished();

  void addPersistenceSnapshotCallback(std::shared_ptr<PersistenceSnapshotCallback> callback);
  // Held for writing through a whole cycle, from before the contexts pause
  // to after every postCommit(): work that must be all in a snapshot or all
  // out of it (a reliable input's injection and its recorded number) holds
  // the read side.
  MultiReaderSingleWriter& reliableSendRWLock() { return reliableSendLock_; }
  // Takes effect at the start of the next snapshot step.
  void removePersistenceSnapshotCallback(std::shared_ptr<PersistenceSnapshotCallback> callback);

  // --- statistics for the engine status ---
  uint64_t commits() const { return commits_.load(std::memory_order_relaxed); }
  // Wall-clock seconds at the start of the last snapshot step (0: none).
  double lastSnapshotTime() const { return snapshotStart_.load(std::memory_order_relaxed); }
  // Smoothed seconds from a cycle's start to its snapshot; -1 until known.
  double waitTimeAverage() const { return waitTimeAverage_.load(std::memory_order_relaxed); }
  // Smoothed seconds of the commit step; -1 until known.
  double commitTimeAverage() const { return commitTimeAverage_.load(std::memory_order_relaxed); }
  // Smoothed row operations per commit; -1 until known.
  double rowsChangedAverage() const { return rowsChangedAverage_.load(std::memory_order_relaxed); }

  // The deadline of the sleep before a pass, in milliseconds since the
  // epoch, for a pass that starts sleeping at nowMs. waitAverage is in
  // seconds, negative when unknown.
  static uint64_t sleepDeadline(uint64_t nowMs, uint64_t intervalMs, bool retry, bool adjust, double waitAverage);
  // Executors queued in all contexts together that a snapshot writes with
  // the queues rather than hold the senders until they drain: one
  // context's batch. Writing them costs the pause far less than the drain
  // wait, which under a steady input that the pause does not hold (chains)
  // never sees empty queues and so lasts its whole limit.
  static constexpr uint64_t kQueuedWithoutDraining = 1024;
  // Whether the drain wait goes on with queued executors in the queues.
  static bool worthDraining(uint64_t queued);
  // How long the drain wait watches the queues before it judges whether
  // they drain, and how often it looks again.
  static constexpr int64_t kDrainProbeMs = 20;
  // Whether the drain wait goes on, elapsedMs into it with remainingMs to
  // its limit, the queues having held started executors at its start and
  // queued now: until the first probe it does; then only while the rate
  // seen so far would bring them down to kQueuedWithoutDraining within the
  // limit. A full queue that a blocked sender keeps full drains a few
  // executors in the whole limit, fewer than the pause would write: waiting
  // for it only holds the senders and stretches the interval between
  // commits.
  static bool drainsInTime(uint64_t started, uint64_t queued, int64_t elapsedMs, int64_t remainingMs);
  // The smoothed value after average (negative: none yet) sees sample; a
  // pass that waited for the queues weighs it heavier.
  static double smoothed(double average, double sample, bool waited);
  // A commit runs beside the contexts when the store writes it within the
  // longer of the snapshot interval and this.
  static constexpr uint64_t kConcurrentCommitMs = 1000;
  // Snapshots of fewer row operations never hold the contexts: their
  // commits are short whatever the pace.
  static constexpr size_t kLeastHeldRows = 10000;
  // Commits of fewer rows do not measure the pace: the database's fixed
  // cost per commit would hide it.
  static constexpr size_t kRateSampleRows = 1000;
  // Whether a snapshot of rows row operations keeps the contexts suspended
  // through its commit, the store writing rowsPerSecond (negative: not
  // known yet, so no) with snapshots every intervalMs: when it has at least
  // kLeastHeldRows and more than the store writes in the longer of
  // intervalMs and kConcurrentCommitMs. A commit beside the contexts then
  // takes at most about that long, so the changes of the next snapshot are
  // bounded by what the contexts do in that time and the interval; a held
  // one lets them change nothing while it lasts.
  static bool holdsContextsThroughCommit(size_t rows, double rowsPerSecond, uint64_t intervalMs);
  // The seconds of table making in one batch, between which the pass looks
  // at the rows the contexts queued meanwhile.
  static constexpr double kTableBatchSeconds = 2;

 protected:
  // Sets the shared cycle state and wakes the waiting senders; for doubles
  // that stand in for the thread.
  static void notifyState(state_t state);

 private:
  // The contexts' suspension (Context::RetryLockingFunctor) of a pass.
  class Suspension;

  // The loop of passes; exceptions escape to run.
  void runPasses();
  // One pass after the sleep; retry: the previous pass gave up.
  void pass(bool& retry);
  // Has the store make the tables of the snapshot's first rows with the
  // contexts running (let go when the commit holds them, held again after),
  // holding them as soon as the rows queued meanwhile are as many as a held
  // commit is for.
  void makeTablesWhileContextsRun();
  // Suspends the contexts for the rest of the commit, unless they cannot be
  // suspended (the commit then runs beside them).
  void holdContexts();
  // The pass's one attempt under its give-up; returns whether the next pass
  // is a retry.
  bool attempt(AutoState& state);
  // Waits, within the give-up, while the queues drain fast enough to be
  // worth it.
  void drainQueues();
  // Suspends the contexts and takes the snapshot; returns whether the next
  // pass is a retry.
  bool suspendAndSnapshot(AutoState& state);
  // Why a pass with every context suspended still retries (a deleter, a
  // re-injection), logged at DEBUG; false when nothing stands in its way.
  bool snapshotBlocked();
  // The attempt's give-up: names holding (the contexts still running), lets
  // the others run on and sets the back-off (four times as long as this
  // pass held them; the stop's last pass tries again at once, and every
  // 50 ms once the stop's time-out has passed); wakes the requesters with
  // the refusal.
  void giveUp(AutoState& state, const std::string& holding);
  // The requesters' answer while holders_ still run ("" otherwise).
  std::string refusalWhileHeld() const;
  // With every context suspended and every name lock held.
  void takeSnapshot(AutoState& state);
  // With the contexts running again.
  void commitSnapshot(AutoState& state);
  // Logs that this snapshot's commit holds the contexts (DEBUG; INFO at
  // most once a minute).
  void noteHold(size_t rows);
  // Calls each callback's snapshot() or postCommit(), the callbacks mutex
  // released around each call; errors are logged.
  void callEach(void (PersistenceSnapshotCallback::*call)(), const char* what);
  // Posts the semaphore for every waiting requester.
  void releaseWaiters();

  bool lastRun_ = false;
  // Whether a try of the stop's last snapshot gave up already.
  bool lastRunGaveUp_ = false;
  std::atomic<bool> finished_{false};
  // 64 bits: an interval of 2^32 ms or more must not wrap to no sleep.
  const uint64_t snapshotInterval_;
  // Guarded by the Thread base's mutex, on whose condition the thread
  // sleeps.
  uint32_t requests_ = 0;
  uint64_t snapshotsTaken_ = 0;
  uint64_t snapshotsCommitted_ = 0;
  // The passes that gave up, and the contexts the last one named (cleared
  // by a snapshot taken).
  uint64_t giveUps_ = 0;
  std::string holders_;

  Mutex waitMutex_{"PersistenceThread::waitmutex"};
  Semaphore semaphore_{0};
  uint32_t waiters_ = 0;  // guarded by waitMutex_

  const bool adjustSnapshot_;
  const std::chrono::milliseconds giveUp_;
  std::atomic<uint64_t> commits_{0};
  std::atomic<double> snapshotStart_{0};
  std::atomic<double> waitTimeAverage_{-1};
  std::atomic<double> commitTimeAverage_{-1};
  std::atomic<double> rowsChangedAverage_{-1};
  // Smoothed row operations the store wrote per second of a commit of at
  // least kRateSampleRows; -1 until known.
  std::atomic<double> commitRowsPerSecond_{-1};

  MultiReaderSingleWriter reliableSendLock_{"PersistenceThread::reliableSendRWLock"};

  Mutex callbacksMutex_{"PersistenceThread::snapshotcallbacks"};
  std::set<std::shared_ptr<PersistenceSnapshotCallback>> callbacks_;
  std::set<std::shared_ptr<PersistenceSnapshotCallback>> callbacksToRemove_;

  // The pass in progress (only the thread itself touches these).
  double cycleStart_ = 0;
  double afterDrain_ = 0;
  double afterPersist_ = 0;
  double pause_ = 0;
  double attemptStart_ = 0;
  // How long the next sleep lasts at least: after a pass gave up.
  uint64_t backOffMs_ = 0;
  double lastEnqueueWarning_ = 0;
  bool waited_ = false;
  bool snapshotTaken_ = false;
  // Set while the pass suspends the contexts; kept through the commit when
  // holdThroughCommit_.
  std::unique_ptr<Suspension> suspension_;
  bool holdThroughCommit_ = false;
  double lastHoldNotice_ = 0;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
