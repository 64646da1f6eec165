// The engine's teardown (release), the last call of the server
// (shuttingDown) and the wait for quiet queues that recovery makes between
// its steps (quiesce).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>

#include "config/EnvironmentNumber.h"
#include "connectivity/PluginHostClasses.h"
#include "core/DistMemStoreConfigManager.h"
#include "core/ExternalReceiver.h"
#include "core/InitInjectThread.h"
#include "execution/JavaHooks.h"
#include "core/ShutdownWatchdogThread.h"
#include "core/UserStatusHandler.h"
#include "core/ZavuvivivuEnvironment.h"
#include "core/ZavuvivivuImplementation.h"
#include "compiler/Compiler.h"
#include "execution/Clock.h"
#include "execution/ChannelLifecycleHooks.h"
#include "execution/Context.h"
#include "types/Monitor.h"
#include "execution/ReinjectQueue.h"
#include "execution/SchedulableQueue.h"
#include "interpreter/CoverageReport.h"
#include "interpreter/DebuggerFacade.h"
#include "execution/Profiler.h"
#include "execution/ZavuvivivuSynch.h"
#include "persistence/PersistInterface.h"
#include "execution/PersistenceThread.h"
#include "persistence/PersistentConnectionManagement.h"
#include "platform/Platform.h"
#include "runtime/EngineLogger.h"
#include "runtime/RequestRefusal.h"
#include "core/ZavuvivivuConfig.h"
#include "threads/AutoMutex.h"
#include "types/NameStore.h"
#include "execution/PluginHooks.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// How long a stop lets a unit of work run on before it interrupts it: at
// most this, and at most this share of the time-out, so that the last
// snapshot and the teardown keep the rest.
constexpr double kStopGraceSeconds = 5;
constexpr double kStopGraceShareOfTimeout = 0.25;

// The shutdown time-out in force: the configuration's, or its default
// when the engine was never given one.
int64_t shutdownTimeoutSecs() {
  if (ZavuvivivuConfig* config = ZavuvivivuImplementation::zavuvivivuConfig) return config->shutdownTimeoutSecs.get();
  return ZavuvivivuConfig::getDefaultShutdownTimeoutSecsVal();
}

// A watchdog that ends the process at deadline, the one bound of the steps
// of the shutdown that it watches.
IntrusivePtr<ShutdownWatchdogThread> startWatchdog(logging::LoggingService* logger,
                                                   ShutdownWatchdogThread::TimePoint deadline) {
  IntrusivePtr<ShutdownWatchdogThread> watchdog(new ShutdownWatchdogThread(shutdownTimeoutSecs(), logger, deadline),
                                                "IntrusivePtr");
  watchdog->start();
  return watchdog;
}

// A context the debugger holds at a breakpoint holds every other one with
// it, and so every step of the stop: the stop ends the debugging session
// first.
void endDebuggingSession() {
  if (!DebuggerFacade::debuggerState()) return;
  const bool held = DebuggerFacade::atBreakpoint();
  try {
    DebuggerFacade::toggleDebugger(false);
  } catch (const std::exception& e) {
    engineLog(LoggingService::WARN, "The stop could not switch the debugger off: %s", e.what());
    return;
  }
  engineLog(LoggingService::INFO, "%s",
            held ? "The stop ended the debugging session: the debugger is off, and the context it held runs on"
                 : "The stop switched the debugger off");
}

void stopWatchdog(ShutdownWatchdogThread& watchdog) {
  try {
    watchdog.stop();
  } catch (...) {
    // The step is over; a watchdog that cannot be joined harms nothing.
  }
}

}  // namespace

void ZavuvivivuImplementation::release() {
  // The intake, the last snapshot and the teardown end within the time-out
  // of the stop, counted from its request: each step's watchdog has the
  // same deadline, counted from here on for the peers that ask what is
  // left of it.
  const ShutdownWatchdogThread::TimePoint deadline =
      ShutdownDeadlines::deadlineAfter(ShutdownDeadlines::process().stopAskedAt(), shutdownTimeoutSecs());
  IntrusivePtr<ShutdownWatchdogThread> intake = startWatchdog(logger, deadline);
  // Nothing more of the initialization list goes in, whatever input of it
  // is still to come; it is joined below. A deletion under way ends at its
  // next step, what is left of it kept for the next start.
  if (initInjectThread) initInjectThread->cutShort();
  NameStore::cutDeletionsShort();
  if (environment != nullptr) environment->preShutdown();
  endDebuggingSession();
  // The JMS senders take nothing more from here on: what the last work
  // below sends waits in their queues (a reliable one's rows, for the last
  // snapshot) instead of holding that work in their flow control while a
  // slow broker takes it, and the send under way is the last of the stop.
  javaHooks.transportsPreShutdown();
  // A time-out before the last snapshot is committed leaves the store at
  // the snapshot before it (one cut short is never committed).
  if (currentPersistenceThread()) ShutdownWatchdogThread::noteStep(ShutdownWatchdogThread::kBeforeLastSnapshot);
  // An action that runs on without giving way would hold every step below
  // to the time-out: past the grace it is interrupted, and the steps go on.
  beginStopGrace();
  {
    // What the connectivity managers' servers have answered for (an HTTP
    // 202 promises the request is handed on) reaches the monitors, and its
    // effect the last snapshot: the servers take nothing more, and what
    // they handed over is processed, before the monitors stop.
    ConnectivityManager::stopManagers();
    // A client that has stalled would hold what the monitors send it, and
    // with it the flush.
    ExternalReceiver::beginStop();
    if (initialized.load(std::memory_order_acquire)) Context::flushAllQueues();
    stopWatchdog(*intake);
  }
  IntrusivePtr<ShutdownWatchdogThread> watchdog = startWatchdog(logger, deadline);
  IntrusivePtr<persistence::PersistenceThread> persister = currentPersistenceThread();
  if (persister) persister->preShutdown();
  if (persister) {
    persister->stop();
    ShutdownWatchdogThread::noteStep(ShutdownWatchdogThread::kAfterLastSnapshot);
  }

  initialized.store(false, std::memory_order_release);
  // Nothing is written to the store from here on, and every action ends
  // at its next check.
  Context::endStopGrace();
  Monitor::stopAll();

  if (initInjectThread) initInjectThread->stop();

  channelLifecycleHooks.shutdown();
  javaHooks.transportsShutdown();
  ConnectivityManager::preShutdown();

  try {
    Profiler::profilerRequest({"off"});
  } catch (const RequestRefusal& e) {
    engineLog(LoggingService::WARN, "%s", e.what());
  }
  globalthreadsynch->debugger_request(2, true);

  Clock::stopClockThread();
  ReinjectQueue::shutdown();

  SchedulableQueue::shutdownRequested.store(true);

  {
    AutoMutex held(&timeTickLock);
    ExternalReceiver::shutdown();
    Context::shutdown();
    SchedulableQueue::forceShutdown();
    Compiler::release();
  }

  ConnectivityManager::release();
  persistence::PersistentConnectionManagement::reset();
  logCoalescer.reset();
  CoverageReport::coverageReport.potentiallyDumpCoverage();

  {
    AutoMutex held(&timeTickLock);
    NameStore::shutdown();
    Context::postShutdown();
  }

  UserStatusHandler::removeAllItems();
  ZavuvivivuAction::releaseLookup();

  if (std::unique_ptr<DistMemStoreConfigManager> stores = std::move(distMemStoreConfigManager_)) stores->shutdown();

  {
    AutoMutex held(&Monitor::stoppingMutex);
    --Monitor::stopping;
  }
  stopGraceBegun.store(false);

  stopWatchdog(*watchdog);
  // The last snapshot is in: a time-out from here on (the end of the Java
  // machine waits for its application's threads) says so. What the caller
  // does next notes for itself what a time-out would keep.
  ShutdownWatchdogThread::noteStep(persister ? ShutdownWatchdogThread::kAfterLastSnapshot : nullptr);
  dropPersistenceThread();
  javaHooks.shutdownJVM(logger);
}

void ZavuvivivuImplementation::beginStopGrace() {
  if (stopGraceBegun.exchange(true)) return;
  // Past the grace the action is interrupted as a kill ends it. Native code
  // looks at the stopped flags only while a stop is counted.
  {
    AutoMutex held(&Monitor::stoppingMutex);
    ++Monitor::stopping;
  }
  const std::chrono::duration<double> passed =
      ShutdownDeadlines::process().now() - ShutdownDeadlines::process().stopAskedAt();
  Context::beginStopGrace(stopGraceSeconds(), passed.count());
}

double ZavuvivivuImplementation::stopGraceSeconds() {
  return std::min(kStopGraceSeconds, static_cast<double>(shutdownTimeoutSecs()) * kStopGraceShareOfTimeout);
}

bool ZavuvivivuImplementation::shuttingDown() {
  pluginHooks.stopPython();
  return false;
}

void ZavuvivivuImplementation::quiesce() {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  const int previous = store->setQueueFlushing(Context::inputQueuesSize.total());

  // Seconds, a fraction or an exponent allowed; a value that is no such
  // number is said once and gives the wait a refused value always had.
  constexpr double kRefusedWaitSecs = 10;
  constexpr double kMostWaitSecs = 1e9;
  const bool limited = std::getenv("VQ_MAXQUIESCE_WAIT") != nullptr;
  const double waitSecs =
      limited ? realFromEnvironment("VQ_MAXQUIESCE_WAIT", 0, kMostWaitSecs, "10 s").value_or(kRefusedWaitSecs) : 0;
  const double deadline = Platform::sysTimeFloat() + waitSecs;

  const auto restore = [&] {
    isQuiescing.store(false);
    if (store->getState() == persistence::PersistInterface::QUIESCING) store->setState(previous);
  };
  unsigned long cycles = 0;
  try {
    while (true) {
      // A stop ends a recovery's flush here, as it ends the recovery's
      // other steps: traffic between contexts may never quieten.
      store->checkRecoveryGoesOn();
      ++cycles;
      enqueueTosOccurred.store(0);
      engineLog(LoggingService::DEBUG, "Quiescing");
      Context::flushAllQueues();
      isQuiescing.store(true);
      if (enqueueTosOccurred.load() == 0) break;
      if (!limited || Platform::sysTimeFloat() < deadline) continue;
      engineLog(LoggingService::WARN,
                "Noticed continued traffic of enqueue-to'd when wanting to persist - continuing anyway after %0.3fs",
                waitSecs);
      break;
    }
  } catch (...) {
    restore();
    throw;
  }
  engineLog(LoggingService::DEBUG, "Took %lu cycles to quiesce", cycles);
  restore();
  store->resetLargestQueueTotal();
}

}  // namespace com::veloq::zavuvivivu
