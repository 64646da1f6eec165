#include "execution/PersistenceThread.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "execution/EventReceiver.h"
#include "execution/Context.h"
#include "execution/ForceGC.h"
#include "execution/ReinjectQueue.h"
#include "execution/SchedulableQueue.h"
#include "execution/SnapshotNameStoreLocks.h"
#include "persistence/PersistInterface.h"
#include "persistence/ZavuvivivuPersistenceConfig.h"
#include "platform/Platform.h"
#include "runtime/EngineCoreServices.h"
#include "runtime/EngineLogger.h"
#include "runtime/EngineState.h"
#include "runtime/SnapshotHandover.h"
#include "threads/BoundedWait.h"
#include "threads/StopDeadline.h"

namespace com::veloq::zavuvivivu::persistence {

using logging::LoggingService;

// The cycle state, read without a lock by the senders and contexts that
// only test it; changed under stateMutex.
namespace singleton {
std::atomic<int32_t> state{PersistenceThread::IDLE};
Mutex stateMutex("PersistenceSingleton::stateMutex");
Condition persistenceThreadCondition(stateMutex);
Condition sendersCondition(stateMutex);
}  // namespace singleton

namespace {

// A pass that gave up waits this many times as long as it held the others
// before the next one tries, so that they run on most of the time.
constexpr uint64_t kGiveUpBackOffFactor = 4;
// Between tries of the stop's last snapshot once the stop's time-out has
// passed: each then gives up at once, while the watchdog ends the process.
constexpr uint64_t kPastTimeOutRetryMs = 50;
// The end of a refusal that names a context that does not give way.
constexpr const char* kRunsOn =
    ", as a unit of work there runs on without giving way (an action that loops, a call that blocks)";
std::string couldNotSuspend(const std::string& holding) {
  return "the snapshot could not suspend " + (holding.empty() ? std::string("the contexts") : "context " + holding) +
         kRunsOn;
}
// Seconds of pause or commit past which a cycle is reported.
constexpr double kLongCycleSeconds = 10;
// Seconds between the notices that commits hold the contexts.
constexpr double kHoldNoticeSeconds = 60;

void takeWrite(MultiReaderSingleWriter& lock, AutoReaderWriter& guard) {
  lock.writeLock(0);
  guard.setSide(AutoReaderWriter::kWrite);
}

}  // namespace

// --- AutoState ---

PersistenceThread::AutoState::~AutoState() { unlock(); }

void PersistenceThread::AutoState::lock() {
  if (held_) return;
  singleton::stateMutex.lock();
  held_ = true;
}

void PersistenceThread::AutoState::unlock() {
  if (!held_) return;
  held_ = false;
  singleton::stateMutex.unlock();
}

void PersistenceThread::AutoState::notify(state_t state) {
  const bool took = !held_;
  lock();
  singleton::sendersCondition.broadcast();
  singleton::state.store(state);
  if (took) unlock();
}

void PersistenceThread::AutoState::set(state_t state) { singleton::state.store(state); }

// --- the thread ---

class PersistenceThread::Suspension {
 public:
  explicit Suspension(std::chrono::milliseconds giveUp) : lock_("Persistence operation", false, giveUp) {}
  // Context::RetryLockingFunctor's: RetryException once it gives up.
  void operator()(unsigned timeoutMs) { lock_(timeoutMs); }

 private:
  // Its destructor lets the contexts run again.
  Context::RetryLockingFunctor lock_;
};

namespace {
const ZavuvivivuPersistenceConfig& storeConfig() {
  static const ZavuvivivuPersistenceConfig defaults;
  return PersistInterface::config != nullptr ? *PersistInterface::config : defaults;
}
}  // namespace

PersistenceThread::PersistenceThread()
    : PersistenceThread(storeConfig().snapshotInterval.get(), storeConfig().adjustSnapshot.get()) {}

PersistenceThread::PersistenceThread(uint64_t snapshotIntervalMs, bool adjustSnapshot, std::chrono::milliseconds giveUp)
    : Thread("PersistenceThread", false),
      snapshotInterval_(snapshotIntervalMs),
      adjustSnapshot_(adjustSnapshot),
      giveUp_(giveUp) {}

PersistenceThread::~PersistenceThread() = default;

void PersistenceThread::start() {
  {
    AutoMutex held(&m_threadMutex);
    lastRun_ = false;
    finished_.store(false);
  }
  Thread::start();
}

void* PersistenceThread::stop() {
  AutoMutex held(&m_threadMutex);
  m_threadCondition.signal();
  if (m_running && !finished_.load()) {
    m_running = false;
    held.release();
    while (!finished_.load()) Thread::sleep(10);
  } else {
    held.release();
  }
  return Thread::stop();
}

void PersistenceThread::preShutdown() {
  AutoMutex held(&m_threadMutex);
  m_running = false;
  m_threadCondition.signal();
}

std::string PersistenceThread::signalAndWaitForPersist() {
  AutoMutex held(&m_threadMutex);
  if (!started() || finished_.load()) return {};
  if (std::string refused = refusalWhileHeld(); !refused.empty()) return refused;
  const uint64_t taken = snapshotsTaken_;
  const uint64_t gaveUp = giveUps_;
  ++requests_;
  BoundedWait wait;
  while (snapshotsCommitted_ <= taken && !finished_.load()) {
    if (giveUps_ != gaveUp) return couldNotSuspend(holders_);
    if (wait.passed()) {
      return wait.end() == BoundedWait::End::kStop ? "the stop's time-out passed before the snapshot was taken"
                                                   : "no snapshot was taken in time";
    }
    m_threadCondition.signal();
    {
      AutoMutex counting(&waitMutex_);
      ++waiters_;
    }
    held.release();
    // A count left by a wait that ended first only makes a later one look
    // again.
    wait.take(semaphore_);
    held.reacquire();
  }
  return {};
}

std::string PersistenceThread::refusalWhileHeld() const {
  if (holders_.empty()) return {};
  const std::string running = Context::namesOfRunningContexts();
  // holders_ and running list quoted names: "a", "b".
  for (size_t open = holders_.find('"'); open != std::string::npos;) {
    const size_t close = holders_.find('"', open + 1);
    if (close == std::string::npos) break;
    if (running.find(holders_.substr(open, close - open + 1)) != std::string::npos) {
      return couldNotSuspend(holders_);
    }
    open = holders_.find('"', close + 1);
  }
  return {};
}

void PersistenceThread::releaseWaiters() {
  AutoMutex held(&waitMutex_);
  for (; waiters_ != 0; --waiters_) semaphore_.post();
}

void PersistenceThread::waitUntilNotPausing() {
  if (!isPausing()) return;
  AutoMutex held(&singleton::stateMutex);
  // A pause ends by its own give-up; the stop's deadline ends this too.
  BoundedWait().wait(singleton::sendersCondition, [] { return !isPausing(); });
}

bool PersistenceThread::isPausing() {
  const int32_t state = singleton::state.load();
  return state == DRAINING || state == SUSPENDING;
}

PersistenceThread::state_t PersistenceThread::getState() { return static_cast<state_t>(singleton::state.load()); }

void PersistenceThread::contextFinished() {
  if (singleton::state.load() != DRAINING) return;
  AutoMutex held(&singleton::stateMutex);
  singleton::persistenceThreadCondition.signal();
}

void PersistenceThread::notifyState(state_t state) {
  AutoState setter;
  setter.notify(state);
}

void PersistenceThread::addPersistenceSnapshotCallback(std::shared_ptr<PersistenceSnapshotCallback> callback) {
  AutoMutex held(&callbacksMutex_);
  callbacks_.insert(std::move(callback));
}

void PersistenceThread::removePersistenceSnapshotCallback(std::shared_ptr<PersistenceSnapshotCallback> callback) {
  AutoMutex held(&callbacksMutex_);
  callbacksToRemove_.insert(std::move(callback));
}

uint64_t PersistenceThread::sleepDeadline(uint64_t nowMs, uint64_t intervalMs, bool retry, bool adjust,
                                          double waitAverage) {
  if (retry && intervalMs >= 200) return nowMs + intervalMs / 2;
  uint64_t deadline = nowMs + intervalMs;
  if (!retry && adjust && waitAverage >= 0) deadline += static_cast<uint64_t>(waitAverage * 1000);
  return deadline;
}

bool PersistenceThread::holdsContextsThroughCommit(size_t rows, double rowsPerSecond, uint64_t intervalMs) {
  if (rowsPerSecond < 0 || rows < kLeastHeldRows) return false;
  const double seconds = static_cast<double>(std::max(intervalMs, kConcurrentCommitMs)) / 1000;
  return static_cast<double>(rows) > rowsPerSecond * seconds;
}

bool PersistenceThread::worthDraining(uint64_t queued) { return queued > kQueuedWithoutDraining; }

bool PersistenceThread::drainsInTime(uint64_t started, uint64_t queued, int64_t elapsedMs, int64_t remainingMs) {
  if (!worthDraining(queued)) return false;
  if (elapsedMs < kDrainProbeMs) return true;
  if (queued >= started || remainingMs <= 0) return false;
  // drained / elapsed * remaining >= queued - kQueuedWithoutDraining, in
  // doubles: the products of large counts and times must not wrap.
  return static_cast<double>(started - queued) * static_cast<double>(remainingMs) >=
         static_cast<double>(queued - kQueuedWithoutDraining) * static_cast<double>(elapsedMs);
}

double PersistenceThread::smoothed(double average, double sample, bool waited) {
  if (average < 0) return sample;
  const double weight = waited ? 0.4 : 0.05;
  return weight * sample + (1 - weight) * average;
}

void* PersistenceThread::run() {
  std::string failure;
  try {
    runPasses();
    return nullptr;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "an unknown error";
  }
  // A snapshot that cannot be committed leaves the store at the one before
  // it (SQLite rolls the transaction back): the user is told so, not only
  // why, before the process ends.
  engineLog(LoggingService::FATAL, "Could not persist: %s", failure.c_str());
  engineLog(LoggingService::FATAL,
            "The server ends with status 1: the store keeps its last committed snapshot, and what was processed "
            "after it is lost; once the store can be written again, a restart recovers that snapshot");
  Platform::immediateExit(1);
  return nullptr;
}

void PersistenceThread::runPasses() {
  AutoMutex held(&m_threadMutex);
  waitTimeAverage_.store(-1);
  commitTimeAverage_.store(-1);
  rowsChangedAverage_.store(-1);
  cycleStart_ = Platform::sysTimeFloat();
  lastEnqueueWarning_ = 0;
  bool retry = false;
  while (!lastRun_) {
    if (!held.held()) held.reacquire();
    // A shutdown asked for before this thread got here found nobody
    // sleeping to wake: no sleep then.
    if (requests_ == 0 && m_running) {
      const uint64_t now = Platform::sysTime();
      const uint64_t deadline = std::max(
          sleepDeadline(now, snapshotInterval_, retry, adjustSnapshot_, waitTimeAverage_.load()), now + backOffMs_);
      backOffMs_ = 0;
      engineLog(LoggingService::DEBUG, "PersistenceThread - sleeping for %lu ms (until %lu)",
                static_cast<unsigned long>(deadline - now), static_cast<unsigned long>(deadline));
      m_threadCondition.timedwait(deadline);
      engineLog(LoggingService::DEBUG, "PersistenceThread - finished sleeping");
    } else if (lastRunGaveUp_ && backOffMs_ != 0) {
      // The stop's last snapshot, tried again past the stop's time-out: the
      // whole pause, also when the stop's own signals wake the wait.
      const uint64_t until = Platform::sysTime() + backOffMs_;
      while (Platform::sysTime() < until) m_threadCondition.timedwait(until);
      backOffMs_ = 0;
    }
    requests_ = 0;
    if (!m_running) {
      lastRun_ = true;
      engineLog(LoggingService::DEBUG, "PersistenceThread - lastRun=true");
    }
    held.release();
    pass(retry);
  }
  if (!held.held()) held.reacquire();
  finished_.store(true);
  held.release();
  // Requesters of a snapshot that the last pass did not commit go on too.
  releaseWaiters();
}

void PersistenceThread::pass(bool& retry) {
  if (!retry) cycleStart_ = Platform::sysTimeFloat();
  AutoReaderWriter sending(reliableSendLock_);
  takeWrite(reliableSendLock_, sending);
  AutoState state;
  state.lock();
  state.set(DRAINING);
  state.unlock();

  waited_ = false;
  snapshotTaken_ = false;
  retry = attempt(state);
  if (snapshotTaken_) {
    // What the contexts handed over joins the snapshot.
    SnapshotHandover::writeTaken();
    commitSnapshot(state);
  }
  state.notify(IDLE);
}

bool PersistenceThread::attempt(AutoState& state) {
  attemptStart_ = Platform::sysTimeFloat();
  bool noDeleters;
  {
    // Every wait of this phase, however deep, ends by the give-up.
    BoundedWait::GiveUp giveUpAt(BoundedWait::Clock::now() + giveUp_);
    noDeleters = SnapshotNameStoreLocks::waitUntilNoDeleters();
  }
  if (!noDeleters) {
    afterDrain_ = Platform::sysTimeFloat();
    // A deletion waits on the context that does not give way.
    giveUp(state, Context::namesOfRunningContexts());
    return true;
  }
  EventReceiver::notifyAllListeners();
  drainQueues();
  state.set(SUSPENDING);
  Context::injectToAll(new MThread::ForceGC("", true), false, false, false);
  return suspendAndSnapshot(state);
}

void PersistenceThread::drainQueues() {
  const int64_t t0 = static_cast<int64_t>(Platform::sysTime());
  const double drainBase = adjustSnapshot_ ? commitTimeAverage_.load() * 1000 : static_cast<double>(snapshotInterval_);
  const int64_t limit = t0 + static_cast<int64_t>(0.5 * drainBase);
  engineLog(LoggingService::DEBUG, "Waiting for at most %ldms for queues to drain", static_cast<long>(limit - t0));
  const uint64_t started = Context::getTotalRealQueueSize();
  uint64_t size = started;
  BoundedWait wait = BoundedWait::within(giveUp_);
  for (int64_t now = t0; now < limit && !wait.passed() &&
                         drainsInTime(started, size = Context::getTotalRealQueueSize(), now - t0, limit - now);
       now = static_cast<int64_t>(Platform::sysTime())) {
    AutoMutex draining(&singleton::stateMutex);
    if (worthDraining(Context::getTotalRealQueueSize())) {
      const int64_t probe = std::min<int64_t>({limit, now + kDrainProbeMs, now + wait.left().count()});
      singleton::persistenceThreadCondition.timedwait(static_cast<unsigned long>(probe));
    }
    waited_ = true;
  }
  afterDrain_ = Platform::sysTimeFloat();
  engineLog(LoggingService::DEBUG, "Spent %ldms waiting for queues to drain - currently at size %lu",
            static_cast<long>(static_cast<int64_t>(Platform::sysTime()) - t0), static_cast<unsigned long>(size));
}

bool PersistenceThread::suspendAndSnapshot(AutoState& state) {
  bool retry = true;
  AutoMutex ticks(&EngineState::timeTickLock);
  AutoReaderWriter eventNames(SnapshotNameStoreLocks::eventNamesLock());
  takeWrite(SnapshotNameStoreLocks::eventNamesLock(), eventNames);
  engineLog(LoggingService::DEBUG, "PersistenceThread - suspend contexts");
  suspension_ = std::make_unique<Suspension>(giveUp_);
  try {
    (*suspension_)(100);
    AutoMutex nonEvent(&SnapshotNameStoreLocks::nonEventMutex());
    AutoReaderWriter names(SnapshotNameStoreLocks::nameStoreLock());
    takeWrite(SnapshotNameStoreLocks::nameStoreLock(), names);
    if (!snapshotBlocked()) {
      takeSnapshot(state);
      snapshotTaken_ = true;
      retry = false;
    }
  } catch (const Context::RetryException& e) {
    giveUp(state, e.running());
  }
  // The contexts run again before the name locks go, unless the commit is
  // to hold them.
  if (!holdThroughCommit_) suspension_.reset();
  return retry;
}

bool PersistenceThread::snapshotBlocked() {
  if (SnapshotNameStoreLocks::deletersRunning()) {
    engineLog(LoggingService::DEBUG, "PersistenceThread - retrying because NameStore::noDeleters");
    return true;
  }
  if (ReinjectQueue::reinjectQueueSize() == 0) return false;
  const double now = Platform::sysTimeFloat();
  if (now > lastEnqueueWarning_ + 1) {
    engineLog(LoggingService::WARN, "Use of enqueue since snapshot attempted: will re-try snapshot. Try enqueue-to instead.");
    lastEnqueueWarning_ = now;
  }
  engineLog(LoggingService::DEBUG, "PersistenceThread - retrying because SchedulableQueue::reinjectQueueSize()!=0");
  return true;
}

void PersistenceThread::giveUp(AutoState& state, const std::string& holding) {
  state.set(DRAINING);
  const double heldSeconds = Platform::sysTimeFloat() - attemptStart_;
  {
    AutoMutex notifying(&SchedulableQueue::suspensionNotifier);
    SchedulableQueue::suspensionNotifier.notifyListeners();
  }
  const std::string which = holding.empty() ? "the contexts" : "context " + holding;
  if (lastRun_) {
    // The stop's last snapshot is tried again at once: a stop ends the runs
    // that do not give way once its grace has passed. It is said once: past
    // the stop's time-out every try gives up at once, and the tries are
    // paced until the watchdog ends the process.
    if (!lastRunGaveUp_) {
      engineLog(LoggingService::WARN,
                "The stop's last snapshot could not suspend %s within %0.1fs, as a unit of work there runs on "
                "without giving way; it is tried again",
                which.c_str(), heldSeconds);
    }
    lastRunGaveUp_ = true;
    backOffMs_ = StopDeadline::registeredMillisLeft() == 0 ? kPastTimeOutRetryMs : 0;
    lastRun_ = false;
  } else {
    backOffMs_ = static_cast<uint64_t>(heldSeconds * 1000) * kGiveUpBackOffFactor;
    engineLog(LoggingService::WARN,
              "The snapshot could not suspend %s within %0.1fs, as a unit of work there runs on without giving way "
              "(an action that loops, a call that blocks): the other contexts run on, and the snapshot is tried "
              "again in %0.1fs",
              which.c_str(), heldSeconds, static_cast<double>(backOffMs_) / 1000);
  }
  {
    AutoMutex held(&m_threadMutex);
    ++giveUps_;
    holders_ = holding;
  }
  releaseWaiters();
}

void PersistenceThread::takeSnapshot(AutoState& state) {
  engineLog(LoggingService::DEBUG, "PersistenceThread - getting snapshot");
  state.set(SNAPSHOTTING);
  const double start = Platform::sysTimeFloat();
  snapshotStart_.store(start);
  pause_ = start - cycleStart_;
  waitTimeAverage_.store(smoothed(waitTimeAverage_.load(), pause_, waited_));

  {
    AutoMutex held(&callbacksMutex_);
    for (const auto& removed : callbacksToRemove_) callbacks_.erase(removed);
    callbacksToRemove_.clear();
  }
  callEach(&PersistenceSnapshotCallback::snapshot, "snapshot");

  {
    SnapshotHandover::Opened handingOver;
    EngineCoreServices::services()->doPersist();
    afterPersist_ = Platform::sysTimeFloat();

    std::vector<std::shared_ptr<PersistenceSnapshotCallback>> copy;
    {
      AutoMutex held(&callbacksMutex_);
      copy.assign(callbacks_.begin(), callbacks_.end());
    }
    for (const auto& callback : copy) callback->lock();
    for (const auto& callback : copy) callback->unlock();

    const size_t rows = PersistInterface::singleton->snapshot();
    holdThroughCommit_ = holdsContextsThroughCommit(rows, commitRowsPerSecond_.load(), snapshotInterval_);
    if (holdThroughCommit_) noteHold(rows);
  }
  // No pass follows the last one: what the transports record from now on
  // would be in no snapshot.
  if (lastRun_) callEach(&PersistenceSnapshotCallback::lastSnapshotTaken, "lastSnapshotTaken");
  {
    AutoMutex held(&m_threadMutex);
    ++snapshotsTaken_;
    holders_.clear();
  }
  engineLog(LoggingService::DEBUG, "PersistenceThread - got snapshot");
}

void PersistenceThread::commitSnapshot(AutoState& state) {
  // Also once a stop is under way: the engine's release starts the last
  // pass only after what its servers answered for has been handed on and
  // run, so that this snapshot holds what they promised to keep.
  state.notify(COMMITTING);
  makeTablesWhileContextsRun();
  const double writeStart = Platform::sysTimeFloat();
  const size_t rows = PersistInterface::singleton->commit();
  const double writeSeconds = Platform::sysTimeFloat() - writeStart;
  if (holdThroughCommit_) {
    suspension_.reset();
    holdThroughCommit_ = false;
  }
  if (rows >= kRateSampleRows && writeSeconds > 0) {
    commitRowsPerSecond_.store(smoothed(commitRowsPerSecond_.load(), static_cast<double>(rows) / writeSeconds, true));
  }
  rowsChangedAverage_.store(smoothed(rowsChangedAverage_.load(), static_cast<double>(rows), waited_));
  commits_.fetch_add(1);
  {
    AutoMutex counting(&m_threadMutex);
    snapshotsCommitted_ = snapshotsTaken_;
  }
  engineLog(LoggingService::DEBUG, "PersistenceThread - committed snapshot");

  callEach(&PersistenceSnapshotCallback::postCommit, "postCommit");
  releaseWaiters();

  const double commitTime = Platform::sysTimeFloat() - afterPersist_;
  commitTimeAverage_.store(smoothed(commitTimeAverage_.load(), commitTime, waited_));
  if (pause_ > kLongCycleSeconds || commitTime > kLongCycleSeconds) {
    const double snapshotStart = snapshotStart_.load();
    engineLog(LoggingService::INFO,
              "Persistence cycle took a long time: %0.3fs waiting to pause ROZ contexts (%0.3fs waiting for queues, "
              "%0.3f suspending ROZ), %0.3fs taking snapshot of state and %0.3fs to commit changes to disk",
              pause_, afterDrain_ - cycleStart_, snapshotStart - afterDrain_, afterPersist_ - snapshotStart,
              commitTime);
  }
}

void PersistenceThread::makeTablesWhileContextsRun() {
  PersistInterface* store = PersistInterface::singleton;
  if (store->missingTableCount() == 0) return;
  // Nobody waits for the tables: the contexts run while they are made.
  const bool hold = holdThroughCommit_;
  suspension_.reset();
  holdThroughCommit_ = false;
  const size_t before = store->queuedOperations();
  const double start = Platform::sysTimeFloat();
  size_t made = 0;
  for (size_t batch; (batch = store->makeMissingTables(kTableBatchSeconds)) != 0;) {
    made += batch;
    // What the contexts queue meanwhile waits for the next snapshot, and is
    // bounded as the rows of a commit are.
    const size_t queued = store->queuedOperations();
    if (!holdThroughCommit_ && queued > before &&
        holdsContextsThroughCommit(queued - before, commitRowsPerSecond_.load(), snapshotInterval_)) {
      holdContexts();
    }
  }
  if (hold && !holdThroughCommit_) holdContexts();
  const double seconds = Platform::sysTimeFloat() - start;
  engineLog(seconds > kLongCycleSeconds ? LoggingService::INFO : LoggingService::DEBUG,
            "Persistence: made the %lu tables of a snapshot's first rows in %0.3fs while the contexts ran",
            static_cast<unsigned long>(made), seconds);
}

void PersistenceThread::holdContexts() {
  auto suspension = std::make_unique<Suspension>(giveUp_);
  try {
    (*suspension)(100);
  } catch (const Context::RetryException&) {
    engineLog(LoggingService::DEBUG,
              "PersistenceThread - the contexts could not be held again: the commit runs beside them");
    return;
  }
  suspension_ = std::move(suspension);
  holdThroughCommit_ = true;
}

void PersistenceThread::noteHold(size_t rows) {
  const double now = Platform::sysTimeFloat();
  const double rate = commitRowsPerSecond_.load();
  engineLog(LoggingService::DEBUG, "PersistenceThread - the contexts wait for the commit of %lu row changes",
            static_cast<unsigned long>(rows));
  if (now < lastHoldNotice_ + kHoldNoticeSeconds) return;
  lastHoldNotice_ = now;
  engineLog(LoggingService::INFO,
            "Persistence: a snapshot of %lu row changes is more than the store writes in %0.1fs (%.0f a second): "
            "the contexts wait for its commit",
            static_cast<unsigned long>(rows),
            static_cast<double>(std::max(snapshotInterval_, kConcurrentCommitMs)) / 1000, rate);
}

void PersistenceThread::callEach(void (PersistenceSnapshotCallback::*call)(), const char* what) {
  AutoMutex held(&callbacksMutex_);
  // Set iterators stay valid while the mutex is released: others only
  // insert, and removals wait for the next snapshot step of this thread.
  for (auto it = callbacks_.begin(); it != callbacks_.end(); ++it) {
    std::shared_ptr<PersistenceSnapshotCallback> callback = *it;
    held.release();
    try {
      ((*callback).*call)();
    } catch (const std::exception& e) {
      engineLog(LoggingService::ERROR, "Unexpected exception occurred in PersistenceSnapshotCallback::%s: %s", what,
                e.what());
    } catch (...) {
      engineLog(LoggingService::ERROR, "Unexpected exception occurred in PersistenceSnapshotCallback::%s", what);
    }
    held.reacquire();
  }
}

}  // namespace com::veloq::zavuvivivu::persistence
