// The engine's initialisation (initialize), the "eplLogging" section of the
// configuration (configure) and the switch of application event logging.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/ConfigurationSources.h"
#include "config/FileText.h"
#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "connectivity/list_t.h"
#include "connectivity/map_t.h"
#include "connectivity/PluginHostClasses.h"
#include "core/InitInjectThread.h"
#include "execution/JavaHooks.h"
#include "execution/ReplayWriter.h"
#include "core/ZavuvivivuImplementation.h"
#include "events/EventParser.h"
#include "execution/ChannelLifecycleHooks.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MThreadAdder.h"
#include "execution/ReinjectQueue.h"
#include "interpreter/CoverageReport.h"
#include "interpreter/Interpreter.h"
#include "javalink/JAPI.h"
#include "logging/LogfileName.h"
#include "logging/TreeLoggingService.h"
#include "types/NativeCompiler.h"
#include "persistence/DatabaseProvider.h"
#include "persistence/DatabaseProviders.h"
#include "persistence/PersistInterface.h"
#include "persistence/SQLiteProvider.h"
#include "platform/Platform.h"
#include "runtime/EngineLogger.h"
#include "runtime/RequestRefusal.h"
#include "core/ZavuvivivuConfig.h"
#include "types/NameStore.h"
#include "execution/PluginHooks.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;
namespace conn = com::tarnwell::connectivity10_11_1;

namespace {

// The engine's log as a tree of categories, for the switches of whole
// categories; null before initialize.
logging::TreeLoggingService* engineTree = nullptr;

const char* dataTypeName(const conn::data_t& value) {
  const unsigned type = value.type();
  return type < std::size(conn::data_t::type_names) ? conn::data_t::type_names[type] : "Unknown";
}

bool isString(const conn::data_t& value) {
  return value.type() == trw_string || value.type() == trw_borrowed_string;
}

// The value under key in map, or null.
const conn::data_t* lookup(const conn::map_t& map, const char* key) {
  auto found = map.find(conn::data_t(key));
  return found == map.end() ? nullptr : &found->second;
}

// One log request of the configuration's own step; its answer is not used,
// and its refusal (a level that is none) ends the start naming the entry.
void configureRequest(const char* request, const std::string& value, const std::string& package) {
  std::vector<std::string> args{value};
  if (package != ".root") args.push_back(package);
  try {
    ZavuvivivuImplementation::getImpl()->doRequest(request, args, "configure");
  } catch (const RequestRefusal& e) {
    throw std::runtime_error("eplLogging entry " + package + ": " + e.what());
  }
}

// The text of a log value that must be a string ("<what> must be a string
// not a <type>").
std::string stringSetting(const conn::data_t& value, const char* what) {
  if (!isString(value)) throw std::runtime_error(std::string(what) + " must be a string not a " + dataTypeName(value));
  return conn::get<const char*>(value);
}

// Copies the configuration loader's files into each open log: properties
// files (read as ISO-8859-1) first, then the YAML files, each to the
// replay log before the configuration log.
void copyConfigurationFiles(const ZavuvivivuConfig& config, const std::vector<ReplayWriter*>& logs) {
  for (const std::string& path : config.configFiles.first) {
    std::string encoding = "ISO-8859-1";
    const std::string text = readEntireFile(path, "UTF-8", encoding, false);
    for (ReplayWriter* log : logs) log->writeProperties(text.c_str(), path.c_str());
  }
  for (const std::string& path : config.configFiles.second) {
    std::string encoding = "UTF-8";
    const std::string text = readEntireFile(path, "UTF-8", encoding, false);
    for (ReplayWriter* log : logs) log->writeYAML(text.c_str(), path.c_str());
  }
}

// Refuses a folder that a setting (named by options) gives and that is not
// there, before anything is started for it.
void refuseMissingFolder(const std::string& folder, const char* what, const char* options) {
  if (folder.empty() || Platform::isDirectory(folder.c_str())) return;
  throw std::runtime_error(std::string("The ") + what + " " + folder + " (" + options + ") " +
                           (Platform::directoryOrFileExists(folder.c_str()) ? "is not a folder" : "does not exist"));
}

// "Java is started for ..." naming each thing of config that needs Java,
// or empty.
std::string javaStartReason(const ZavuvivivuConfig& config) {
  std::vector<std::string> needs;
  if (config.javaSupport.isSet() && config.javaSupport.get()) needs.push_back("Java applications (-j)");
  if (!config.jmsConfigDir.get().empty()) needs.push_back("the JMS configuration " + config.jmsConfigDir.get());
  if (!config.distMemStoreConfigDir.get().empty()) {
    needs.push_back("the distributed stores' configuration " + config.distMemStoreConfigDir.get());
  }
  // A plug-in entry without a library is a Java plug-in: a C++ plug-in
  // whose libraryName was left out would otherwise be told of as Java.
  for (const char* section : {ConnectivityManager::pluginsTag, ConnectivityManager::oldPluginsTag}) {
    const auto plugins = config.configuration.find(conn::data_t(section));
    if (plugins == config.configuration.end() || plugins->second.type() != trw_map) continue;
    for (const auto& [name, entry] : conn::get<conn::map_t>(plugins->second)) {
      if (entry.type() != trw_map || conn::get<conn::map_t>(entry).find(conn::data_t("libraryName")) !=
                                         conn::get<conn::map_t>(entry).end()) {
        continue;
      }
      const std::string path = std::string(section) + "/" + conn::get<std::string>(name);
      const std::string file = ConfigurationSources::process().fileOf(path);
      needs.push_back("the Java plug-in " + path + (file.empty() ? "" : " (set in " + file + ")") +
                      ", an entry without libraryName (a C++ plug-in names its library there)");
    }
  }
  std::string reason;
  for (const std::string& need : needs) reason += (reason.empty() ? "Java is started for " : ", and ") + need;
  return reason;
}

// Names each setting of a facility that is off, which would otherwise pass
// for one in use (the persistence settings are named as they are read).
void warnOfSettingsWithoutEffect(const ZavuvivivuConfig& config, double recovery, LoggingService& log) {
  if (!config.runtimeCompiled.get() && !config.runtimeCacheDir.get().empty()) {
    log.logWarn("The compiled-code cache %s (runtime-cache) is not used: the server runs the byte-code "
                "interpreter; --runtime compiled runs native code and keeps it there",
                config.runtimeCacheDir.get().c_str());
  }
  if (recovery >= 0 && !config.persistenceConfig.enabled.get()) {
    log.logWarn("The recovery time %f (-XrecoveryTime) has no effect: persistence is off (-P switches it on), so "
                "nothing is recovered",
                recovery);
  }
  if (config.timerFrequency.isSet() && config.externallyClocked.get()) {
    log.logWarn("The clock frequency %g (--frequency, timerFrequency) has no effect while the clock is external "
                "(-Xclock, externalClock): it is the frequency of the internal clock that the startInternalClock "
                "request starts",
                config.timerFrequency.get());
  }
}

}  // namespace

void ZavuvivivuImplementation::initialize(logging::TreeLoggingService* engineLog, LoggingService* applicationLog,
                                          ZavuvivivuEnvironment* env, unsigned reinjectBatchSize,
                                          bool dropEnqueues, const char* platform, const char* /*version*/,
                                          const char* /*productPlatform*/, char** argv, ZavuvivivuConfig& config,
                                          double recovery) {
  zavuvivivuConfig = &config;
  // A stop of an engine before this one in the process cut its deletions.
  NameStore::cutDeletionsShort(false);
  externalClock.store(config.externallyClocked.get());
  ignoreEnqueue.store(dropEnqueues);
  inputQueueSize.store(static_cast<unsigned long>(config.inputQueueSize.get()));
  nooptimize.store(config.disableOptimizations.get() || CoverageReport::coverageReport.isEnabled());

  logger = engineLog;
  engineTree = engineLog;
  ZavuvivivuTypeDependent::configureTreeLogging(engineLog, applicationLog);
  EventParser::init();
  environment = env;

  if (config.pythonSupport.isSet()) {
    engineLog->logForce("Python support                         = %s", config.pythonSupport.get() ? "enabled" : "disabled");
  } else {
    engineLog->logForce("Python support                         = automatic");
  }

  channelLifecycleHooks.init();
  refuseMissingFolder(config.distMemStoreConfigDir.get(), "distributed stores' configuration folder",
                      "--distMemStoreConfig, distMemStoreConfigDir");
  // Read before the connectivity manager takes its sections away.
  const std::string javaFor = javaStartReason(config);
  const bool connectivityNeedsJava = ConnectivityManager::create(env, config.configuration);
  const bool javaSupport = config.javaRequired || connectivityNeedsJava;
  engineLog->logForce("Java support                           = %s", javaSupport ? "enabled" : "disabled");
  if (javaSupport) {
    std::vector<std::string> options{"-DVELOQ_ZAVUVIVIVU_NAME=" + config.componentName.get()};
    options.insert(options.end(), config.jvmOptions.begin(), config.jvmOptions.end());
    javaHooks.startJVM(options, engineLog, javaFor);
  } else if (!config.jvmOptions.empty()) {
    throw std::runtime_error("Cannot set JVM options if JVM is not enabled");
  }

  startTime = Platform::sysTime();

  {
    // The one provider of this build, registered once per process (tests
    // initialise engines again and again); it lives as long as the process.
    static persistence::SQLiteProvider sqliteProvider;
    if (persistence::DatabaseProviders::getProvider(sqliteProvider.name()) == nullptr) {
      persistence::DatabaseProviders::registerProvider(&sqliteProvider);
    }
  }
  persistence::PersistInterface::singleton->initialise(config.persistenceConfig, engineLog);

  {
    NameStore::Locker locked;
    ZavuvivivuType::initialiseTypes();
    NameStore::finishBuiltins();
  }

  {
    // Switched on, Python starts now; unset, with the first Python plug-in
    // the configuration defines.
    std::optional<bool> pythonSupport;
    if (config.pythonSupport.isSet()) pythonSupport = config.pythonSupport.get();
    pluginHooks.startPython(config.configuration, pythonSupport);
  }

  ZavuvivivuAction::initLookup();
  // Actions run in the byte-code interpreter unless a runner of its own
  // was installed (tests do).
  if (MThread::getActionRunner() == nullptr) MThread::setActionRunner(&Interpreter::runAction);
  llvmRuntimeEnabled.store(config.runtimeCompiled.get());
  // Only the compiled runtime loads the native compiler (and LLVM with it).
  if (config.runtimeCompiled.get()) NativeCompiler::load().initialise(config);
  warnOfSettingsWithoutEffect(config, recovery, *engineLog);
  if (config.timerFrequency.get() > 0) timerFrequency.store(config.timerFrequency.get());

  const bool includeDatabase = !config.noDatabaseInReplay.get();
  const std::string storeFile = config.persistenceConfig.getStoreFileName();
  const bool javaOption = config.javaSupport.get();
  auto openLog = [&](const std::string& file) {
    return new ReplayWriter(logging::LogfileName(file, true), includeDatabase, storeFile.c_str(), platform,
                            zavuvivivuObject.getLowerCaseZavuvivivuName(), argv, javaOption);
  };
  if (!config.inputLogFile.get().empty()) replayWriter.store(openLog(config.inputLogFile.get()));
  if (!config.configLogFile.get().empty()) configLogWriter = openLog(config.configLogFile.get());

  ReinjectQueue::setReinjectBatchSize(reinjectBatchSize);
  setRecoveryTime(recovery);

  // The configuration's log settings are requests: the table comes first.
  initializeRequests();
  configure(config.configuration);
  // Every reader of the configuration has taken its sections by now: what
  // is left is a section no component knows (a misspelled name), refused
  // before the chains start, so that its error is not one about what the
  // chains then miss.
  config.ensureConfigurationRead();

  vq_setOutOfMemoryCallBack(&ZavuvivivuImplementation::outOfMemory);
  MThreadAdder::init();
  ZavuvivivuDynamicCallableType::staticInit();

  std::shared_ptr<ConnectivityManager> connectivity = ConnectivityManager::getSingleton(true);
  if (!config.distMemStoreConfigDir.get().empty() || !config.jmsConfigDir.get().empty() ||
      // the engine's virtual machine runs: the connectivity host starts its Java side too
      java::details::JAPI::enabled.load(std::memory_order_acquire) != 0) {
    connectivity->javaPluginsConfigured = true;
  }
  if (connectivity->javaPluginsConfigured) connectivity->initJVM();
  connectivity->checkDynamicChains();
  connectivity->createManagers();
  connectivity->createStaticChains();

  zavuvivivuObject.initInjectThread.reset(
      new InitInjectThread(config.initialInjections.get().copy(), config.initialEncoding.get()), "IntrusivePtr");


  std::vector<ReplayWriter*> logs;
  if (ReplayWriter* writer = replayWriter.load()) logs.push_back(writer);
  if (configLogWriter != nullptr) logs.push_back(configLogWriter);
  if (!logs.empty()) copyConfigurationFiles(config, logs);
}

void ZavuvivivuImplementation::configure(map_t& configuration) {
  auto section = configuration.find(conn::data_t("eplLogging"));
  if (section == configuration.end()) return;
  if (section->second.type() != trw_map) {
    throw std::runtime_error(std::string("eplLogging must be a map not a ") + dataTypeName(section->second));
  }
  conn::map_t& packages = conn::get<conn::map_t>(section->second);
  const conn::map_t work = packages.copy();
  for (const auto& [key, value] : work) {
    const std::string package = stringSetting(key, "package name");
    if (isString(value)) {
      configureRequest("setApplicationLogLevel", conn::get<const char*>(value), package);
    } else if (value.type() == trw_map) {
      const conn::map_t& settings = conn::get<conn::map_t>(value);
      if (const conn::data_t* file = lookup(settings, "file")) {
        configureRequest("setApplicationLogFile", stringSetting(*file, "file"), package);
      }
      if (const conn::data_t* level = lookup(settings, "level")) {
        configureRequest("setApplicationLogLevel", stringSetting(*level, "level"), package);
      }
    } else {
      throw std::runtime_error(std::string("packages must contain a map not a ") + dataTypeName(value));
    }
    packages.erase(packages.find(key));
  }
}

std::string ZavuvivivuImplementation::applicationEventLogging(const std::vector<std::string>& args) {
  Context::flushAllQueues();
  if (args.empty() || (args[0] != "on" && args[0] != "off")) throw RequestRefusal("Usage: applicationEventLogging on | off");
  logging::TreeLoggingService* tree = engineTree;
  const bool atDebug = tree != nullptr && tree->findLogger("veloq.applicationEvents")->isEnabled(LoggingService::DEBUG);
  auto setBoth = [tree](LoggingService::LogLevel level) {
    for (const char* category : {"veloq.verboseGC", "veloq.applicationEvents"}) tree->findLogger(category)->setThreshold(level);
  };
  if (args[0] == "on") {
    if (tree == nullptr || atDebug) return "Application event logging already enabled";
    setBoth(LoggingService::DEBUG);
    return "Application event logging enabled";
  }
  if (tree == nullptr || atDebug) {
    if (tree != nullptr) setBoth(LoggingService::INFO);
    return "Application event logging disabled";
  }
  return "Application event logging already disabled";
}

}  // namespace com::veloq::zavuvivivu
