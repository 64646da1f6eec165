// ServerZavuvivivu::run: the start-up sequence, the wait and the shutdown
// sequence of the server process, all on the main thread.
#include <netdb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

#include "config/ConfigurationSources.h"
#include "config/ProcessConfigFile.h"
#include "core/ClientIntake.h"
#include "core/ShutdownWatchdogThread.h"
#include "core/ZavuvivivuImplementation.h"
#include "core/ZavuvivivuInterface.h"
#include "core/ZavuvivivuMessaging.h"
#include "logging/DefaultLoggingService.h"
#include "logging/LogRecorder.h"
#include "logging/LogfileName.h"
#include "logging/ProcessLoggerSetter.h"
#include "logging/TreeLoggingService.h"
#include "native/AutoFile.h"
#include "persistence/RecoveryCutShort.h"
#include "persistence/ZavuvivivuPersistenceConfig.h"
#include "platform/Platform.h"
#include "platform/SignalHandler.h"
#include "server/EarlySignals.h"
#include "server/MainLogLevel.h"
#include "server/PIDFileManager.h"
#include "server/ServerHooks.h"
#include "server/ServerZavuvivivu.h"
#include "server/ShutdownSignalHandlerImpl.h"
#include "server/StartupDescription.h"
#include "core/ZavuvivivuConfig.h"
#include "server/ZavuvivivuGenericComponentManagementImplementation.h"
#include "server/ValidateHostHeader.h"
#include "server/ZavuvivivuServerEnvironment.h"
#include "server/ZavuvivivuStatusLogger.h"
#include "server/ZavuvivivuVersion.h"
#include "logging/MultiReaderSingleWriter.h"
#include "vqcommon/vq_utf8.h"
#include "vqengineclient/EngineClient.h"

namespace com::veloq::zavuvivivu {

namespace {

using logging::LoggingService;
using message::ZavuvivivuMessaging;

// The one-line version text of crash reports.
constexpr const char* kVersionText = "Veloq " PRODUCT_VERSION " (build " VQ_BUILD_ID " on " VQ_PRODUCT_PLATFORM ")";

// How long a stop waits for the answers of the clients' injections under
// way: cut short at their next group of events, they answer within the time
// a context takes over a group.
constexpr std::chrono::milliseconds kInjectionsAnswerWait{5000};

// The status thread did not start: already reported, the engine released.
struct StatusLoggerFailed {};

// How far start-up or shutdown got, for what a failure must undo.
enum class Stage { Starting, EngineInitialised, PortOpen };

// A failure to make the logging services: nothing can be logged yet.
[[noreturn]] void loggingFailed(const char* what) {
  if (what != nullptr) {
    std::fprintf(stderr, "ServerZavuvivivu::run(): Unable to create logging service: %s\n", what);
  } else {
    std::fprintf(stderr, "ServerZavuvivivu::run(): Unable to create logging service\n");
  }
  ::Platform::immediateExit(1);
}

std::string localHostName() {
  std::vector<char> buffer;
  hostent* host = ::Platform::getLocalhostAddrinfo(buffer);
  return host != nullptr && host->h_name != nullptr ? host->h_name : "";
}

bool isConsole(const std::string& logFile) {
  return vq_UTF8CaseCmp(logFile.c_str(), "stdout") == 0 || vq_UTF8CaseCmp(logFile.c_str(), "stderr") == 0;
}

// Step 26: where the log goes, for whoever started the process.
void announceLogFile(logging::TreeLoggingService* tree, const std::string& logFile) {
  if (isConsole(logFile)) return;
  // A file that could not be opened has been reported on standard error,
  // with where the log goes instead: naming it here would send the user to
  // a file that is not there.
  if (tree->getFD() == 2) return;
  // getFilename takes the tree's read lock itself: holding its write lock
  // here would wait on this thread for ever.
  const std::string current = tree->getFilename();
  const char* absolute = ::Platform::getAbsolutePathUTF8(current.c_str());
  if (absolute == nullptr) throw std::runtime_error("Failed to allocate memory");
  std::fprintf(stderr, "Log file: %s\n", absolute);
  std::fflush(stderr);
  ::free(const_cast<char*>(absolute));
}

// A log the server can no longer write (a full file system) ends it through
// a clean stop with status 1, which keeps its last snapshot, rather than at
// once. Standard error, where the write error is named, says so once.
class StopOnUnwritableLog : public logging::UnwritableLogListener {
 public:
  explicit StopOnUnwritableLog(ServerZavuvivivu& server) : server_(server) {}

  void logUnwritable(const std::string& /*file*/, int /*error*/) noexcept override {
    std::fputs(
        "The server cannot write its log: it stops cleanly, as a stop request would, and ends with exit status 1\n",
        stderr);
    std::fflush(stderr);
    server_.requestShutdownQuietly(1);
  }

 private:
  ServerZavuvivivu& server_;
};

// Watches for a shutdown request from before the engine's start to the end
// of the stop. Once one comes, a start still under way gives up its waits
// for peers and its recovery (ZavuvivivuImplementation::abandonStart), and
// the shutdown time-out, counted from the request, bounds the stop as a
// whole: the rest of the start, the clients' answers, the engine's release
// with its last snapshot. The engine's release has watchdogs of its own,
// which count to the same deadline.
class StopWatch : public ShutdownWatchdogThread {
 public:
  // persistent: a firing says what the store keeps.
  StopWatch(Semaphore& requested, long timeoutSecs, LoggingService* logger, bool persistent)
      : ShutdownWatchdogThread(ShutdownDeadlines::process(), timeoutSecs, logger, DeadlineLater{}),
        requested_(requested), timeoutSecs_(timeoutSecs), logger_(logger), persistent_(persistent) {}

  void* run() override {
    requested_.wait();
    if (over_.load()) return nullptr;
    // Counted before the start's peers are told of the stop, which they
    // then wait for no longer than what is left of it.
    countTo(ShutdownDeadlines::deadlineAfter(deadlines().stopAskedAt(), timeoutSecs_));
    // Nothing the stop does before its last snapshot is committed: neither
    // the rest of a recovery nor what came after the previous snapshot.
    if (persistent_) noteStep(kBeforeLastSnapshot);
    if (starting_.load()) {
      shutdownHandler.logReceivedSignal();
      logger_->logInfo("Shutdown requested while the engine is starting: it ends within %ld seconds", timeoutSecs_);
      ZavuvivivuImplementation::abandonStart();
    }
    return ShutdownWatchdogThread::run();
  }

  // The engine's start is over (done or failed).
  void started() { starting_.store(false); }

  // The stop is over: the watch ends.
  void finish() {
    over_.store(true);
    requested_.post();
    stop();
  }

 private:
  Semaphore& requested_;
  const long timeoutSecs_;
  LoggingService* const logger_;
  const bool persistent_;
  std::atomic<bool> starting_{true};
  std::atomic<bool> over_{false};
};

}  // namespace

void ServerZavuvivivu::logBanner(const char* version) {
  tree_->logForce("%s, version %s (build %s on %s using Tarnwell suite version %s), started.", getZavuvivivuName(),
                  version, VQ_BUILD_ID, VQ_PRODUCT_PLATFORM, VQ_SUITE_VERSION);
}

logging::DefaultLoggingService* ServerZavuvivivu::startLogging(ZavuvivivuConfig& config) {
  try {
    tree_ = new logging::TreeLoggingService();
    const int startupLevel = tree_->configure(config.logLevels);
    auto* startupLog = new logging::DefaultLoggingService(logging::LogfileName(config.logFile.get(), true), "main",
                                                          startupLevel, config.truncateLog.get(), true);
    int* threshold = nullptr;
    startupLog->getThreshold(nullptr, &threshold);
    tree_->lock().writeLock(0);
    tree_->setNodeLoggerLocked(startupLog, true);
    tree_->updateCachedThreshold(threshold);
    tree_->lock().writeUnlock();
    transport::setLogger(tree_);
    return startupLog;
  } catch (const std::exception& e) {
    loggingFailed(e.what());
  } catch (...) {
    loggingFailed(nullptr);
  }
}

void ServerZavuvivivu::createApplicationLog(ZavuvivivuConfig& config, const std::string& applicationLogFile,
                                            int applicationLogLevel, int startupLevel) {
  try {
    const std::string file = applicationLogFile.empty() ? config.logFile.get() : applicationLogFile;
    const int level = applicationLogLevel != -1 ? applicationLogLevel : startupLevel;
    applicationLog_ = new logging::DefaultLoggingService(logging::LogfileName(file, true), "main", level,
                                                         config.truncateLog.get(), false);
  } catch (const std::exception& e) {
    loggingFailed(e.what());
  } catch (...) {
    loggingFailed(nullptr);
  }
}

void ServerZavuvivivu::settleMainLog(ZavuvivivuConfig& config, int mainLevel, const char* version) {
  if (tree_->setFilename(logging::LogfileName(config.logFile.get(), true), config.truncateLog.get())) {
    logBanner(version);
  }
  applyMainLogLevel(*tree_, mainLevel, MainLogLevelSetting::AtStart);
}

void ServerZavuvivivu::startStatusLogger(ZavuvivivuConfig& config) {
  const double period = config.logQueueSizePeriod.get();
  if (period < 0) {
    tree_->logWarn("Option --logQueueSizePeriod %.15g is below 0: the status line is turned off, as with 0", period);
  }
  if (!(period > 0)) {
    tree_->logInfo("Will not log queue size (disabled)");
    return;
  }
  tree_->logInfo("Will log queue size every %f seconds", period);
  try {
    statusLogger_.reset(new ZavuvivivuStatusLogger(period, tree_, engine_, environment_), "ZavuvivivuStausLogger");
    statusLogger_->start();
  } catch (const std::exception& e) {
    tree_->logError("Failed to create log Queue Size thread: %s", e.what());
    statusLogger_.reset();
    engine_->release();
    throw StatusLoggerFailed();
  }
}

void ServerZavuvivivu::connectEngines(ZavuvivivuConfig& config) {
  if (config.engineConnections.empty()) return;
  if (config.persistenceConfig.enabled.get()) {
    tree_->logWarn("Startup Engine Connections are not permitted with persistent zavuvivivus.");
    return;
  }
  const char* const failed = "Failed to connect this Engine as an event receiver to another Engine";
  // The library reaches this engine through the messaging transport the
  // server already runs; it must not start a second one.
  try {
    engine::engineInitMessaging("zavuvivivu", false);
  } catch (const std::exception& e) {
    tree_->logWarn("%s: %s", failed, e.what());
    return;
  }
  // Each entry asks this engine, through its own management port, to
  // receive the channels from the source; this engine then keeps the link
  // and reconnects it whenever the source goes away or is not up yet.
  for (const ZavuvivivuConfig::EngineConnectConfig& entry : config.engineConnections) {
    // The request names the source in a line of blank-separated words: a
    // host with a blank in it would be read as another host and port.
    if (entry.sourceHost.empty() ||
        entry.sourceHost.find_first_of(" \t\r\n") != std::string::npos) {
      tree_->logWarn("%s: \"%s\" is not a host name", failed, entry.sourceHost.c_str());
      continue;
    }
    std::vector<const char*> channels;
    for (const std::string& channel : entry.channels) channels.push_back(channel.c_str());
    channels.push_back(nullptr);
    const auto mode = entry.mode == "legacy" ? engine::EngineManagement::CONNECT_LEGACY
                                             : engine::EngineManagement::CONNECT_PARALLEL;
    engine::EngineManagement* self = nullptr;
    try {
      self = engine::connectToEngine("localhost", static_cast<unsigned short>(config.port.get()), false, "zavuvivivu");
      if (!self->attachAsEventConsumerTo(entry.sourceHost.c_str(), static_cast<int>(entry.sourcePort), channels.data(),
                                         entry.disconnectIfSlow, mode)) {
        tree_->logWarn("%s", failed);
      }
    } catch (const std::exception& e) {
      // Left silent, a refused entry would leave no trace of why its
      // events never arrive.
      tree_->logWarn("%s: %s", failed, e.what());
    }
    if (self != nullptr) engine::disconnectFromEngine(self);
  }
}

int ServerZavuvivivu::run(int qbatchsize, const std::string& applicationLogFile, int applicationLogLevel,
                          const char* version, bool ignoreEnqueue, double recoveryTime, char** argv, int argc,
                          ZavuvivivuConfig& config) {
  if (tree_ != nullptr) {
    engine_->shuttingDown();
    return 2;
  }
  std::string hostName;
  try {
    hostName = localHostName();
  } catch (...) {
    ::Platform::immediateExit(1);
  }
  static StopOnUnwritableLog unwritableLog(*this);
  logging::DefaultLoggingService::setUnwritableLogListener(&unwritableLog);
  logging::DefaultLoggingService* startupLog = startLogging(config);
  const int startupLevel = tree_->getThreshold();
  // From here a start held before its handlers are in ends in the log when
  // a second stop signal or a SIGQUIT comes.
  shutdownHandler.setLogger(tree_);
  shutdownHandler.setPersistent(config.persistenceConfig.asksForPersistence());
  endEarlySignalsThrough([](int kept, int signal) { shutdownHandler.endBeforeHandover(kept, signal); });

  PIDFileManager pidFile;
  Stage stage = Stage::Starting;
  IntrusivePtr<StopWatch> stopWatch;
  const auto startupFailed = [&](const char* what) {
    if (what != nullptr) {
      tree_->logError("Failed to initialize zavuvivivu: %s", what);
    } else {
      tree_->logError("Failed to initialize zavuvivivu: Unknown exception. ");
    }
    if (stage != Stage::Starting) engine_->release();
    if (stage == Stage::PortOpen) {
      ZavuvivivuServerEnvironment::shutdown();
      ZavuvivivuMessaging::shutdown();
    }
    pidFile.remove();
    ::Platform::immediateExit(1);
  };

  try {
    logBanner(version);
    config.parseConfiguration(tree_);
    // The sections are read by their components from here on: each can name
    // the file of a setting it cannot use.
    ConfigurationSources::process().assign(config.sources);
    const int mainLevel = tree_->configure(config.configuration);
    createApplicationLog(config, applicationLogFile, applicationLogLevel, startupLevel);
    settleMainLog(config, mainLevel, version);

    startup::logHost(tree_, hostName);
    startup::logProcess(tree_, argc, argv);
    logTimeZoneInfo(tree_);
    startup::logMessagingInputs(tree_, config, qbatchsize);
    startup::logEnvironment(tree_);
    startup::logAllocator(tree_);

    shutdownHandler.setServerZavuvivivu(this);
    // The configuration files may have made the server persistent.
    shutdownHandler.setPersistent(config.persistenceConfig.asksForPersistence());
    signals_initialize2(tree_, &shutdownHandler, kVersionText);
    // After the signal set-up, whose cleared mask the thread inherits.
    shutdownHandler.startReporting();
    // A SIGQUIT forces the end at once (ShutdownSignalHandlerImpl), rather
    // than a crash report and a core dump.
    installStopSignalHandlers(SignalHandler);
    // A signal that came while the program loaded and read its settings is
    // acted on now, as if it came now.
    handOverEarlySignals(SignalHandler);
    tree_->logDebug("ServerZavuvivivu::run(): - Signals handler created. ");

    tree_->logForce("Input value - pidfile                  = %s", config.pidFile.get().c_str());
    pidFile.open(config.pidFile.get());
    processConfigFile(nullptr, config.configuration);

    startup::logQueueLimits(tree_, config);
    if (!config.jmsConfigDir.get().empty()) {
      tree_->logForce("Input value - Java transport config    = %s", config.jmsConfigDir.get().c_str());
      if (!::Platform::directoryOrFileExists(config.jmsConfigDir.get().c_str())) {
        tree_->logError(
            "Failed to initialize zavuvivivu: The Java transport configuration location: \"%s\" does not exist",
            config.jmsConfigDir.get().c_str());
        pidFile.remove();
        ::Platform::immediateExit(1);
      }
    }
    startup::logJavaAndClock(tree_, config);
    announceLogFile(tree_, config.logFile.get());
    startup::logEngineInputs(tree_, config);

    try {
      config.randomSeed = static_cast<uint32_t>(::Platform::sysTime());
    } catch (const already_set_exception&) {
      // -XsetRandomSeed chose it.
    }

    environment_ = new ZavuvivivuServerEnvironment(tree_, engine_);
    const uint64_t id = ::Platform::generateUniqueId();
    ZavuvivivuMessaging::init(engine_, startup::receiverQueueSeconds(config), startup::receiverQueueBytes(config));
    ZavuvivivuMessaging::preInit(id, id, config.disconnectSlowConsumers.get());
    ZavuvivivuServerEnvironment::init(ZavuvivivuMessaging::getCallbacks(), false);
    ZavuvivivuMessaging::setSenderDisconnectedObserver(&ZavuvivivuServerEnvironment::senderDisconnected);

    try {
      engine_->initialize(tree_, applicationLog_, environment_, static_cast<unsigned>(qbatchsize), ignoreEnqueue,
                          VQ_PRODUCT_PLATFORM, PRODUCT_VERSION, VQ_PRODUCT_PLATFORM, argv, config, recoveryTime);
    } catch (const ArgumentException& e) {
      // The lines before it name each bad argument.
      tree_->logError("Failed to initialize zavuvivivu: %s", e.what());
      pidFile.remove();
      ::Platform::immediateExit(3);
    }
    stage = Stage::EngineInitialised;
    shutdownHandler.setPersistent(engine_->isPersistenceEnabled());
    // initialize completed the permitted Host names; the pages check against them.
    static ZavuvivivuConfig* hostsConfig;
    hostsConfig = &config;
    ValidateHostHeader::setPermittedHostsSource([] { return hostsConfig->permittedRootURIs; });
    if (recoveryTime != -1) tree_->logForce("Input value - recovery time            = %f", recoveryTime);

    startStatusLogger(config);

    if (!config.jmsConfigDir.get().empty()) engine_->initJTransport(config.jmsConfigDir.get(), config.properties);

    auto* const component = new ZavuvivivuGenericComponentManagementImplementation(
        config.componentName.get().c_str(), "zavuvivivu", id, id, static_cast<unsigned short>(config.port.get()),
        argv, tree_, engine_, PRODUCT_VERSION, VQ_BUILD_ID);
    genericComponent_.store(component);
    // A stop asked for before the component was there is marked here,
    // one after it by the request itself.
    if (isShutdownRequested()) component->markStopping();
    environment_->setGenericComponent(component);

    if (!config.distMemStoreConfigDir.get().empty()) {
      engine_->initDistMemStore(config.distMemStoreConfigDir.get(), config.properties);
    }
    stopWatch.reset(
        new StopWatch(requestPosted_, config.shutdownTimeoutSecs.get(), tree_, engine_->isPersistenceEnabled()),
        "StopWatch");
    stopWatch->start();
    try {
      engine_->start(config.randomSeed.get(), PRODUCT_VERSION, VQ_PRODUCT_PLATFORM);
    } catch (const persistence::RecoveryCutShort& e) {
      // Only a stop cuts a recovery short: the start goes on to the stop
      // as for any request during the start, without opening the port.
      tree_->logInfo("%s", e.what());
    }
    stopWatch->started();

    ServerHooks& hooks = serverHooks();
    hooks.initManagement();
    hooks.initZavuvivivuHTTPHandlers(engine_, tree_);
    hooks.initGenericHTTPHandlers(tree_, component);
    hooks.initDebugHTTPHandlers(tree_);

    if (!isShutdownRequested()) {
      ZavuvivivuMessaging::initPort(static_cast<unsigned>(config.port.get()), config.componentName.get().c_str());
      stage = Stage::PortOpen;
      engine_->finishConnectionRecovery();
      tree_->logForce("Component ID: %s (%s/%lu/%lu)", config.componentName.get().c_str(), "zavuvivivu",
                      component->getPhysicalId(), component->getLogicalId());
      // Running once the initialization list is in too, which may be now
      // or later, on the list's thread; a stop asked for meanwhile is no
      // running server.
      readiness_.portOpen([this, component, version] {
        if (isShutdownRequested()) return;
        component->markRunning();
        tree_->logForce("%s, version %s, running", getZavuvivivuName(), version);
      });
      if (logging::LogRecorder* recorder = startupLog->recorder()) recorder->stopRecordingLog();
      connectEngines(config);
    }
  } catch (const StatusLoggerFailed&) {
    pidFile.remove();
    ::Platform::immediateExit(1);
  } catch (const std::exception& e) {
    startupFailed(e.what());
  } catch (...) {
    startupFailed(nullptr);
  }

  waitForShutdown();

  // Shutdown: the clients' intake closes first, then the engine goes, then
  // the status logger and messaging.
  bool released = false;
  try {
    // An action that runs on without giving way is interrupted past the
    // grace, counted from the stop's request, whatever the clients' wait
    // below does: an injection waiting behind it then goes on.
    ZavuvivivuImplementation::beginStopGrace();
    // The clients' injections under way are cut short and answered before
    // the pages that their waiting clients ping close.
    ClientIntake::close();
    if (!ClientIntake::awaitInjections(kInjectionsAnswerWait)) {
      tree_->logWarn("Clients' injections are still under way %ld s into the stop: it goes on without their answers",
                     static_cast<long>(kInjectionsAnswerWait.count() / 1000));
    }
    ServerHooks& hooks = serverHooks();
    hooks.interruptAllDebugWaits();
    hooks.shutdownManagement();
    engine_->release();
    released = true;
    if (engine_->isPersistenceEnabled()) {
      ShutdownWatchdogThread::noteStep(ShutdownWatchdogThread::kAfterLastSnapshot);
    }
    // The process ends without static destructors: the native code's
    // scratch folder goes now, empty once the engine has unloaded it.
    com::veloq::removePrivateFolders();
    if (statusLogger_) statusLogger_->stop();
    tree_->logDebug("ServerZavuvivivu::run(): - zavuvivivu core released. ");
    ZavuvivivuServerEnvironment::shutdown();
    ZavuvivivuMessaging::shutdown();
    stage = Stage::Starting;
  } catch (const std::exception& e) {
    tree_->logError("Failed to initialize zavuvivivu: %s", e.what());
    if (!released) engine_->release();
    if (stage == Stage::PortOpen) ZavuvivivuMessaging::shutdown();
    pidFile.remove();
    ::Platform::immediateExit(1);
  }

  if (stopWatch) stopWatch->finish();
  // A later stop in this process counts from its own request.
  ShutdownDeadlines::process().stopOver();
  try {
    tree_->logInfo("Zavuvivivu shutdown is complete");
  } catch (const std::exception& e) {
    engine_->shuttingDown();
    pidFile.remove();
    std::fprintf(stderr, "Zavuvivivu failed: %s\n", e.what());
    return 1;
  }
  engine_->shuttingDown();
  pidFile.remove();
  return exitStatus();
}

}  // namespace com::veloq::zavuvivivu
