/*
 * Holds the engine core's class-wide state and the short operations of its facade, several of
 * which pass the work to the clock, the queues, the store or the Java hooks. Building the engine
 * object installs a small adapter through which lower layers reach clock ticks, process exit,
 * re-injection and persistence. A tick raises engine time and is then queued on every context,
 * while an enqueued text is copied and handed to the re-inject queue. Operations that need the
 * environment or the replay writer test for null first, since either may be absent.
 */
#include "core/ZavuvivivuImplementation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "connectivity/PluginHostClasses.h"
#include "core/DistMemStoreConfigManager.h"
#include "core/InitInjectThread.h"
#include "execution/JavaHooks.h"
#include "execution/ReplayWriter.h"
#include "core/ZavuvivivuEnvironment.h"
#include "execution/Clock.h"
#include "execution/ClockTick.h"
#include "execution/Context.h"
#include "execution/ReinjectQueue.h"
#include "javalink/JAPI.h"
#include "persistence/PersistInterface.h"
#include "execution/PersistenceThread.h"
#include "runtime/EngineCoreServices.h"
#include "runtime/EngineLogger.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "threads/Thread.h"
#include "runtime/ZavuvivivuException.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {

// --- class-wide state; the engine object itself is constructed by
// ZavuvivivuImplementationObject.cpp after the singletons it uses ---
ZavuvivivuConfig* ZavuvivivuImplementation::zavuvivivuConfig = nullptr;
ZavuvivivuEnvironment* ZavuvivivuImplementation::environment = nullptr;
std::atomic<bool> ZavuvivivuImplementation::initialized{false};
std::atomic<bool> ZavuvivivuImplementation::stopGraceBegun{false};
std::atomic<bool> ZavuvivivuImplementation::oobEnabled{false};
uint64_t ZavuvivivuImplementation::startTime = 0;
std::atomic<double> ZavuvivivuImplementation::timerFrequency{10.0};
std::atomic<bool> ZavuvivivuImplementation::ignoreEnqueue{false};
// Zero is a usable engine time, so the mark for "none" has to be negative.
double ZavuvivivuImplementation::recoveryTime = -1;
IntrusivePtr<persistence::PersistenceThread> ZavuvivivuImplementation::persistenceThread;
ReplayWriter* ZavuvivivuImplementation::configLogWriter = nullptr;
bool ZavuvivivuImplementation::persisting = false;
std::atomic<uint64_t> ZavuvivivuImplementation::eventsReceived{0};
std::atomic<uint64_t> ZavuvivivuImplementation::peakPMSize{0};
std::atomic<bool> ZavuvivivuImplementation::userStatusDisabled{false};

// --- the object ---

namespace {

// The engine object's class-wide operations, offered to the lower layers.
class CoreServices final : public EngineCoreServices {
 public:
  CoreServices() { install(this); }
  void injectClockTick(ClockTick* tick) override { ZavuvivivuImplementation::injectClockTick(tick); }
  [[noreturn]] void exitProcess(int code, double delay) override { ZavuvivivuImplementation::doExit(code, delay); }
  void enqueueEvent(const char* text) override { ZavuvivivuImplementation::enqueueEvent(text); }
  void sendEnqueuedEvent(const char* text) override { ZavuvivivuImplementation::sendEnqueuedEvent(text); }
  void doPersist() override { ZavuvivivuImplementation::doPersist(); }
};

}  // namespace

// A derived facade runs this constructor again, but the static local is built once, so the
// services are installed a single time.
ZavuvivivuImplementation::ZavuvivivuImplementation() : nonContextCache_(ChannelConfiguration::NonContextCache::create()) {
  // Made and installed with the first engine object, before any other
  // thread runs.
  static CoreServices services;
  // Presence alone counts: an empty value disables user status too.
  if (std::getenv("VQ_DISABLE_SET_USER_STATUS") != nullptr) {
    // Set whatever the log level is; only the warning depends on WARN being enabled.
    userStatusDisabled.store(true);
    if (engineLogEnabled(logging::LoggingService::WARN)) {
      engineLog(logging::LoggingService::WARN, "Disabling setUserStatus due to VQ_DISABLE_SET_USER_STATUS env var");
    }
  }
}

// Defaulted here, where DistMemStoreConfigManager is a complete type, because the unique_ptr
// member needs that to delete it.
ZavuvivivuImplementation::~ZavuvivivuImplementation() = default;

// --- small operations of the facade ---

double ZavuvivivuImplementation::getLatestTimeTick() { return ClockTick::now.load(); }

bool ZavuvivivuImplementation::isPersistenceEnabled() {
  auto* store = persistence::PersistInterface::singleton;
  return store != nullptr && store->isEnabled();
}

void ZavuvivivuImplementation::initDistMemStore(const std::string& location, const map_t& configuration) {
  // The stores' manager lives in the Java virtual machine.
  if (java::details::JAPI::enabled.load(std::memory_order_acquire) == 0) {
    throw std::runtime_error("Cannot use distMemStoreConfigDir if JVM is not enabled");
  }
  // Built first: a failing construction leaves the current manager; the
  // replaced one goes without its shutdown.
  auto replacement = std::make_unique<DistMemStoreConfigManager>(location, configuration);
  // The old manager is deleted by this assignment, so both managers exist for a moment.
  distMemStoreConfigManager_ = std::move(replacement);
}

void ZavuvivivuImplementation::releaseBatchedErrors() { logCoalescer.reset(); }

void ZavuvivivuImplementation::injectClockTick(ClockTick* tick) {
  AutoMutex held(&timeTickLock);
  // Time is raised before the tick is queued, so a context handling the tick finds the time at or
  // past it. With now at 7.0, a tick for 5.0 leaves 7.0 in place and is still queued.
  ClockTick::raiseNow(tick->time);
  Context::injectToAll(tick, false, true, false);
}

bool ZavuvivivuImplementation::startInternalClock() {
  AutoMutex held(&externallyClockedMutex);
  // Tested under the lock, so of two concurrent callers one starts the clock thread and the other
  // gets false.
  if (!externalClock.load()) return false;
  engineLog(logging::LoggingService::INFO, "Enabling internal clock thread");
  // Cleared before the thread starts, so clients' clock lines are already refused when the first
  // internal tick comes.
  externalClock.store(false);
  Clock::startClockThread(timerFrequency.load());
  return true;
}

void ZavuvivivuImplementation::doExit(int code, double delay) {
  // Skipped before the start has finished and once a release has begun, so the teardown is not
  // entered a second time from here.
  if (initialized.load()) zavuvivivuObject.release();
  fflush(stdout);
  fflush(stderr);
  Thread::sleepFloat(delay);
  std::exit(code);
}

void ZavuvivivuImplementation::outOfMemory() {
  // Leaves before the stack trace too, sparing that work when nothing would be logged.
  if (!engineLogEnabled(logging::LoggingService::CRIT)) return;
  engineLog(logging::LoggingService::CRIT, "Out of memory or exceeded a user/process resource limit... exiting");
  logger->logStackTrace(logging::LoggingService::CRIT, "Out of memory");
}

// --- re-injected events ---

std::atomic<void (*)(const char*)> ZavuvivivuImplementation::enqueuedEventInput{nullptr};

void ZavuvivivuImplementation::enqueueEvent(const char* text) {
  // Tested before the copy, so a dropped text costs no allocation. Relaxed order is enough because
  // the flag publishes no other data.
  if (ignoreEnqueue.load(std::memory_order_relaxed)) return;
  char* copy = strdup(text);
  if (copy == nullptr) vq_outOfMemory();
  // The copy is not freed here; it goes with the queue, whose worker uses it after this call has
  // returned.
  ReinjectQueue::reinjectEventNonBlocking(copy);
}

// --- connections ---

ConnectivityManager* ZavuvivivuImplementation::getConnectivityManager() {
  // The bare pointer holds no reference, so it does not keep the host alive.
  return ConnectivityManager::getSingleton(false).get();
}

void ZavuvivivuImplementation::reportConnection(ComponentIDTuple component, const char* description) {
  // Loaded once into a local, so the test and the call use the same writer even if the member
  // changes between them.
  if (ReplayWriter* writer = replayWriter.load(std::memory_order_acquire)) {
    writer->writeConnection(component, description);
  }
}

message::ConnectionCallbackInterface* ZavuvivivuImplementation::getConnectionCallbacks() {
  return environment != nullptr ? environment->getConnectionCallbacks() : nullptr;
}

// --- the Java transports ---

std::string ZavuvivivuImplementation::jmsPluginOnApplicationInitialized(const std::string& name) {
  javaHooks.transportsApplicationInitialized(name.c_str());
  return "";
}

bool ZavuvivivuImplementation::jtransportEnabled() { return javaHooks.transportsEnabled(); }

std::string ZavuvivivuImplementation::processJTransportControlEvent(const std::string& text) {
  javaHooks.transportsControlEvent(text.c_str());
  return "";
}

int64_t ZavuvivivuImplementation::jmsPluginGetOutstandingMessages(const char* name) {
  // name must not be null, as a std::string cannot be built from a null pointer.
  return javaHooks.transportsOutstandingMessages(std::string(name));
}

void ZavuvivivuImplementation::initJTransport(const std::string& location, const map_t& configuration) {
  javaHooks.initTransports(location, this, configuration);
}

}  // namespace com::veloq::zavuvivivu
