// The engine's start: its static services, the recovery of persisted state
// (or none), the clock, a first snapshot and the initialisation thread;
// after the server's port is open, the recovery of connections; and the
// engine's hooks into the snapshot cycle.
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "types/CodeSource.h"
#include "types/CutDeletions.h"
#include "connectivity/PluginHostClasses.h"
#include "core/InitInjectThread.h"
#include "execution/JavaHooks.h"
#include "execution/ReplayWriter.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Clock.h"
#include "execution/ClockTick.h"
#include "execution/Context.h"
#include "execution/Executor.h"
#include "execution/InterruptedMonitors.h"
#include "execution/MonitorDependantsRecovery.h"
#include "execution/ReinjectQueue.h"
#include "execution/SchedulableQueue.h"
#include "interpreter/CoverageReport.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "persistence/DatabaseInterface.h"
#include "persistence/PersistInterface.h"
#include "execution/PersistenceThread.h"
#include "persistence/PersistentCallback.h"
#include "core/ZavuvivivuEnvironment.h"
#include "persistence/PersistentConnectionManagement.h"
#include "platform/Platform.h"
#include "execution/PluginHooks.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "types/Monitor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuStringType.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;
using persistence::PersistInterface;

namespace {

// Guards the persistenceThread reference against request threads copying it
// while the main thread sets or drops it.
std::mutex persistenceThreadMutex;
// The store's record of the reconnecting receive connections.
persistence::PersistentConnectionManagement persistentConnectionManagement;

// The executors that re-create injected code and monitor instances, held
// from the recovery of the code sources until they are queued on the main
// context.
vqtl::Vector<Executor*> recoverSource;

// After a failed recovery: the recreated contexts not yet scheduled and
// the queued re-creations go, so that the release that follows finds no
// context held by them. The recovery state stays with the process, which
// ends after the release: the instances it owns would reach into their
// contexts while those still run. The store is left as the start found it.
void abandonRecovery() {
  if (persistence::DatabaseInterface* database = PersistInterface::dbinterface) database->abandon();
  // The instances the recovery still holds are in no context yet, where
  // the teardown lets go of the channel subscriptions of live instances:
  // theirs hold their contexts, whose teardown would wait for them.
  if (MThreadRecoverer* recovery = EngineState::_recoveryState) {
    recovery->forEachInstance([](uint64_t, MThread* instance) {
      Context* context = instance->getContext();
      AutoMutex held(context != nullptr ? &context->getLock() : nullptr);
      instance->releaseChannelSubscriptionsLocked();
    });
  }
  Context::recoveredContexts.clear();
  for (unsigned long i = 0; i < recoverSource.count(); ++i) recoverSource[i]->decrExecRefCount();
  recoverSource.setCount(0);
}

// While it lives, the recovery interrupts the actions of the monitors the
// last stop interrupted (an onload that loops comes back with its monitor)
// once they have run on for the stop's grace, so that they do not keep the
// start from serving. Native code looks at the stopped flags only while a
// stop is counted, so the grace counts as one.
class RecoveryGrace {
 public:
  explicit RecoveryGrace(std::set<std::string> monitors) : counted_(!monitors.empty()) {
    if (!counted_) return;
    {
      AutoMutex held(&Monitor::stoppingMutex);
      ++Monitor::stopping;
    }
    Context::beginRecoveryGrace(ZavuvivivuImplementation::stopGraceSeconds(), std::move(monitors));
  }
  ~RecoveryGrace() {
    if (!counted_) return;
    // The records of the monitors that ran through a recovery that is
    // committed go with its first snapshot.
    for (const std::string& name : Context::endRecoveryGrace()) {
      if (recovered_) InterruptedMonitors::forget(name);
    }
    AutoMutex held(&Monitor::stoppingMutex);
    --Monitor::stopping;
  }
  RecoveryGrace(const RecoveryGrace&) = delete;
  RecoveryGrace& operator=(const RecoveryGrace&) = delete;

  void recovered() { recovered_ = true; }

 private:
  const bool counted_;
  bool recovered_ = false;
};

// The number of recovery steps logged as expected.
constexpr unsigned kRecoverySteps = 18;
constexpr unsigned kRecoveryStepsWithJavaTransports = 22;

}  // namespace

void ZavuvivivuImplementation::start(unsigned randomSeed, const char* /*unused1*/, const char* /*unused2*/) {
  if (initialized.load(std::memory_order_acquire)) return;
  if (ReplayWriter* writer = replayWriter.load(std::memory_order_acquire)) writer->writeRandomSeed(randomSeed);
  startImpl();
  Context::getMainContext()->getRandom().setSeed(randomSeed);
  CoverageReport::coverageReport.init();
  // The first snapshot already tells a restart how far the list has got.
  if (initInjectThread) initInjectThread->recordProgress();
  forcePersist("Recovery");
  // After that snapshot, so that the commit of a large deletion (dropping
  // thousands of monitors' tables takes minutes) runs in the background as
  // any other: the start waits only for the deletion, as its requester did.
  finishCutDeletions();
  if (initInjectThread) initInjectThread->start();
}

void ZavuvivivuImplementation::startImpl() {
  if (std::getenv("VQ_APPLICATIONEVENTLOGGING") != nullptr) applicationEventLogging({"on"});

  // The object pool finds each thread's cache through the engine's record
  // from now on. The record is never destroyed: threads that end during the
  // process's exit still ask it for their caches.
  static PerThread* const perThread = new PerThread();
  PTCacheGetter::getter = perThread;

  Context::initMainContext();
  ReinjectQueue::staticStart();
  SchedulableQueue::staticStart();
  if (auto connectivity = ConnectivityManager::getSingleton(false)) connectivity->startStatics();

  if (isPersistenceEnabled()) {
    bool recovered = false;
    try {
      recovered = recover();
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(std::string("Error while recovering persisted state. ") + e.what());
    }
    if (recovered && initInjectThread) initInjectThread->haveRecoveredState();
  } else {
    PersistInterface::singleton->setState(PersistInterface::DISABLED);
    if (javaHooks.transportsEnabled()) javaHooks.transportsStartup();
  }

  startClockThread(externalClock.load());
  initialized.store(true, std::memory_order_release);
}

bool ZavuvivivuImplementation::recover() {
  PersistInterface* store = PersistInterface::singleton;
  store->setState(PersistInterface::RECOVERING);
  const unsigned steps =
      zavuvivivuObject.jtransportEnabled() ? kRecoveryStepsWithJavaTransports : kRecoverySteps;
  store->beginRecovery(steps);
  engineLog(LoggingService::DEBUG, "Recovery expecting %lu steps", static_cast<unsigned long>(steps));

  bool found = false;
  std::vector<Context::ContextRef> contexts;
  try {
    // A stop asked for meanwhile ends the recovery between its steps (and
    // inside the long ones): nothing is committed before finishRecovery.
    store->checkRecoveryGoesOn();
    found = Context::recoverAll() != 0;
    Context::getContexts(contexts, "CorrImpl::recover");
    store->checkRecoveryGoesOn();
    ZavuvivivuStringType::recoverAll();
    CutDeletions::recover();
    InterruptedMonitors::recover();
    RecoveryGrace grace(InterruptedMonitors::takeRecovered());
    store->checkRecoveryGoesOn();
    _recoveryState = new MThreadRecoverer();
    vqtl::Vector<Executor*> recovered = CodeSource::recoverAll();
    recoverSource.setCount(0);
    for (unsigned long i = 0; i < recovered.count(); ++i) recoverSource.add(recovered[i]);
    Context::flushAllQueues();
    store->checkRecoveryGoesOn();
    finishRecovery();
    grace.recovered();
  } catch (...) {
    abandonRecovery();
    throw;
  }
  return found;
}

void ZavuvivivuImplementation::finishRecovery() {
  PersistInterface* store = PersistInterface::singleton;
  store->setState(PersistInterface::FINISHING_RECOVERY);
  {
    std::lock_guard<std::mutex> held(persistenceThreadMutex);
    persistenceThread.reset(new persistence::PersistenceThread(), "PersistenceThread");
  }
  // The Java transports' bridges are back before the contexts' queues run.
  if (javaHooks.transportsEnabled()) javaHooks.transportsRecoveryStartup();

  Context::injectToAll(new MonitorDependantsRecovery("onBeginRecovery"), false, false, true);
  quiesce();
  Context::recoverAllQueues(*_recoveryState);
  quiesce();
  recoveryOnload();
  quiesce();
  Context::injectToAll(new MonitorDependantsRecovery("onConcludeRecovery"), false, false, true);
  quiesce();
  persistence::PersistentConnectionManagement::recoverAllConnections();
  // Recovered plug-in chunks that nothing took back are let go.
  pluginHooks.finishRecovery();

  finishedRecovery();
  persistenceThread->start();
}

void ZavuvivivuImplementation::recoveryOnload() {
  NameStore::finishRecovery();
  if (!externalClock.load() && recoveryTime < 0) setRecoveryTime(Platform::sysTimeFloat());
  if (recoveryTime >= 0) {
    ClockTick::raiseNow(recoveryTime);
    Context::injectToAll(new ClockTick(recoveryTime), false, false, false);
  }
  PersistInterface::singleton->startRecoveryStep("onLoad", recoverSource.count());
  Context::getMainContext()->injectBatch(recoverSource.items(), recoverSource.count(), nullptr, nullptr);
  const bool large = recoverSource.capacity() > 32;
  recoverSource.setCount(0);
  if (large) recoverSource.shrink();
}

void ZavuvivivuImplementation::finishedRecovery() {
  PersistInterface::singleton->setState(PersistInterface::RUNNING);
  delete _recoveryState;
  _recoveryState = nullptr;
}

void ZavuvivivuImplementation::abandonStart() {
  // A recovery's flush waits for an action that runs on as the stop's steps
  // do: past the grace it is interrupted, and the flush ends at its pass.
  beginStopGrace();
  if (PersistInterface* store = PersistInterface::singleton) store->cutRecoveryShort();
  NameStore::cutDeletionsShort();
  // The JMS senders hear of the stop now, whatever step the start is in: a
  // recovery's flush into a stalled broker then ends, and their waits are
  // bounded by what is left of the stop.
  if (javaHooks.transportsEnabled()) javaHooks.transportsPreShutdown();
}

void ZavuvivivuImplementation::setRecoveryTime(double time) {
  recoveryTime = time;
  if (time < 0) return;
  if (ReplayWriter* writer = replayWriter.load(std::memory_order_acquire)) writer->writeRecoveryTime(time);
}

void ZavuvivivuImplementation::startClockThread(bool external) {
  externalClock.store(external);
  Clock::startClockThread(timerFrequency.load());
}

void ZavuvivivuImplementation::finishConnectionRecovery() {
  if (!isPersistenceEnabled()) return;
  engineLog(LoggingService::INFO, "Recovery: Completed");
  // From here on the store follows the environment's receive connections;
  // the recovered ones come back through it with their ids.
  if (environment != nullptr) {
    environment->setConectionManagementCallback(&persistentConnectionManagement);
    persistence::PersistentConnectionManagement::finishRecovery(environment);
  }
  if (javaHooks.transportsEnabled()) javaHooks.transportsFinishRecovery();
  if (auto connectivity = ConnectivityManager::getSingleton(false)) connectivity->recoveryComplete();
}

void ZavuvivivuImplementation::forcePersist(const char* label) {
  if (label != nullptr && isPersistenceEnabled()) {
    engineLog(LoggingService::INFO, "%s: Committing any changed state to disk", label);
  }
  doPersistNow();
}

IntrusivePtr<persistence::PersistenceThread> ZavuvivivuImplementation::currentPersistenceThread() {
  std::lock_guard<std::mutex> held(persistenceThreadMutex);
  return persistenceThread;
}

void ZavuvivivuImplementation::dropPersistenceThread() {
  IntrusivePtr<persistence::PersistenceThread> gone;
  std::lock_guard<std::mutex> held(persistenceThreadMutex);
  gone.swap(persistenceThread);
}

void ZavuvivivuImplementation::doPersistNow() { snapshotNow(); }

std::string ZavuvivivuImplementation::snapshotNow() {
  IntrusivePtr<persistence::PersistenceThread> thread = currentPersistenceThread();
  return thread ? thread->signalAndWaitForPersist() : std::string();
}

void ZavuvivivuImplementation::doPersist() {
  // The contexts' own rows (their header rows and queues) first, then the
  // plug-in types' callbacks, then the engine-wide globals.
  persisting = true;
  Context::persistDirtyContexts();
  persisting = false;
  for (persistence::PersistentCallback* callback : zavuvivivuObject.getPersistentCallbacks()) callback->persist();
  Context::doPersist();
}

void ZavuvivivuImplementation::addPersistenceSnapshotCallback(
    std::shared_ptr<PersistenceSnapshotCallback> callback) {
  IntrusivePtr<persistence::PersistenceThread> thread = currentPersistenceThread();
  if (thread) {
    thread->addPersistenceSnapshotCallback(std::move(callback));
  } else {
    engineLog(LoggingService::WARN, "Ignoring a persistence snapshot callback: there is no persistence thread");
  }
}

void ZavuvivivuImplementation::removePersistenceSnapshotCallback(
    std::shared_ptr<PersistenceSnapshotCallback> callback) {
  IntrusivePtr<persistence::PersistenceThread> thread = currentPersistenceThread();
  if (thread) {
    thread->removePersistenceSnapshotCallback(std::move(callback));
  } else {
    engineLog(LoggingService::WARN,
              "Ignoring the removal of a persistence snapshot callback: there is no persistence thread");
  }
}

}  // namespace com::veloq::zavuvivivu
