// The connectivity manager: its configuration, registry and singleton, the
// chain managers it makes, and its life cycle with the engine (static
// chains, the application's signal and the hostReady thread, status lines,
// shutdown in a fixed order). Chains themselves: ConnectivityManagerChains.cpp.
#include <Poco/Crypto/OpenSSLInitializer.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string_view>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "config/ConfigurationSources.h"
#include "config/SecretMask.h"
#include "connectivity/AppInitThread.h"
#include "connectivity/Chain.h"
#include "connectivity/ChainDefinitions.h"
#include "connectivity/java/ChainManagerHostImplJava.h"
#include "connectivity/java/ChainManagerJava.h"
#include "connectivity/ChainManagers.h"
#include "connectivity/PluginHostClasses.h"
#include "connectivity/extractors.h"
#include "connectivity/get.h"
#include "connectivity/getConfigOptions.h"
#include "connectivity/EngineLoggingTree.h"
#include "connectivity/MsgLibBridges.h"
#include "connectivity/trw_chain.h"
#include "logging/PluginLineOrigin.h"
#include "connectivity/HostStopTime.h"
#include "core/ShutdownWatchdogThread.h"
#include "core/UserStatusHandler.h"
#include "core/ZavuvivivuEnvironment.h"
#include "execution/Context.h"
#include "persistence/PersistInterface.h"
#include "threads/AutoMutex.h"
#include "types/ZavuvivivuType.h"

namespace com::tarnwell::connectivity10_11_1 {

namespace internal {

// State that the manager holds through a unique_ptr made in its constructor. Members are destroyed
// in reverse order of declaration, so the OpenSSL initialiser, declared first, goes after the
// thread pointer.
class ManagerEngineState {
 public:
  // Poco counts its initialisers, so OpenSSL stays initialised at least as long as this object
  // lives, whatever other code does with initialisers of its own.
  Poco::Crypto::OpenSSLInitializer openSslInitializer;
  // The one hostReady thread, from the application's signal until
  // shutdown; guarded by the manager's mutex.
  com::veloq::IntrusivePtr<ConnectivityManager::AppInitThread> appInitThread;
};

}  // namespace internal

namespace {

using com::veloq::logging::LoggingService;

// Old transport names of plug-ins that have become chain managers.
const std::pair<const char*, const char*> kLegacyRenames[] = {
    {"com.veloq.pellucor.PellucorTransport", "com.veloq.pellucor.PellucorChainManager"},
    {"OVTransport", "OVManager"},
    {"HTTPServer", "HTTPServerManager"},
    {"MQTTTransport", "MQTTManager"},
};

// What the plug-ins learn of the stop's time-out: what the watchdogs that
// count down have left.
class WatchdogStopTime final : public HostStopTime {
 public:
  int64_t millisLeft() override { return com::veloq::zavuvivivu::ShutdownWatchdogThread::millisLeft(); }
};

// Compares the whole text, so "OVTransport" gives "OVManager" while "OVTransport2" gives null. The
// result points into the static table and is not to be freed; null means that the name stands as
// it is.
const char* renamedPlugin(const char* value) {
  for (const auto& [from, to] : kLegacyRenames) {
    if (std::string_view(value) == from) return to;
  }
  return nullptr;
}

// The text that a caller sees of a failed start; the cause does not travel with it.
// ConnectivityManagerChains.cpp defines the same text for static chains, so the two must change
// together.
constexpr const char* kStartupFailure = "Connectivity plug-ins startup failure";

// " (set in <file>)" for the file that set keyPath, or "" when none did.
std::string setIn(const std::string& keyPath) {
  // The path is joined with "/", as in "chainLinkPlugins/<plug-in>/<key>". An unknown file gives
  // an empty text, so callers append the result without testing it.
  const std::string file = com::veloq::ConfigurationSources::process().fileOf(keyPath);
  return file.empty() ? file : " (set in " + file + ")";
}

// A misspelt key of a plug-in entry is refused by name: left alone, a
// missing "libraryName" would make the entry a Java plug-in and the error
// one about Java.
void refuseUnknownPluginKeys(const map_t& entry, const std::string& plugin) {
  // A new key of a plug-in entry must be added here too, or the constructor refuses each entry
  // that uses it.
  static const std::vector<std::string> kKnown = {"libraryName", "class", "directory", "classpath", "globalConfig"};
  for (const auto& item : entry) {
    const std::string text = get<std::string>(item.first);
    if (std::find(kKnown.begin(), kKnown.end(), text) == kKnown.end()) {
      const std::string entryPath = std::string(ConnectivityManager::pluginsTag) + "/" + plugin;
      const std::string nearest = get_config_options_details::nearest_name(text, kKnown);
      throw std::runtime_error("Unknown configuration element " + text + " in " + entryPath +
                               (nearest.empty() ? "" : "; did you mean " + nearest + "?") +
                               setIn(entryPath + "/" + text));
    }
  }
}

// A libraryName is a name that the loader makes a file name of
// ("lib<name>.so" in directory): a path given there would be mangled
// ("lib<path>.so.so"), so it is refused, saying what to write instead.
void refusePathAsLibraryName(const map_t& entry, const std::string& plugin) {
  // Strings alone are examined: an absent libraryName marks a Java plug-in, and a value of another
  // type passes through unremarked.
  const auto library = entry.find(data_t("libraryName"));
  if (library == entry.end() ||
      (library->second.type() != trw_string && library->second.type() != trw_borrowed_string)) {
    return;
  }
  const std::string path = get<const char*>(library->second);
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return;
  // The advice is worked out from the path itself. "/opt/x/libfoo.so" has its last slash at 6,
  // which leaves "libfoo.so", then "foo.so" without the prefix and "foo" without the suffix; the
  // folder is "/opt/x".
  std::string name = path.substr(slash + 1);
  if (name.rfind("lib", 0) == 0) name.erase(0, 3);
  // The length test keeps the name from becoming empty: "/opt/x/lib.so" is down to ".so" by now
  // and stays so.
  if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) name.erase(name.size() - 3);
  // A slash at 0 is the root folder, for which substr(0, 0) would give an empty text.
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  const std::string entryPath = std::string(ConnectivityManager::pluginsTag) + "/" + plugin;
  throw std::runtime_error("libraryName " + path + " of " + entryPath +
                           " is a path: give the library's name as libraryName and its folder as directory "
                           "(libraryName: " + name + ", directory: " + folder + ")" +
                           setIn(entryPath + "/libraryName"));
}

// The persistence store is recovering or flushing recovered queues.
bool inRecovery() {
  // With no store there is nothing to recover, so the hostReady thread may start straight from the
  // application's call.
  const auto* store = com::veloq::zavuvivivu::persistence::PersistInterface::singleton;
  if (store == nullptr) return false;
  const int state = store->getState();
  return state == 2 || state == 3 || state == 5;
}

// data_t has two string types, and a test for one alone would pass over the other.
bool isString(const data_t& value) { return value.type() == trw_string || value.type() == trw_borrowed_string; }

// Where absent, key gets an empty map; a present value stays, whatever it is.
data_t& makePresent(map_t& map, const char* key) {
  // The reference points into map and is good while that entry stays there. As a present value is
  // not checked, a caller that needs a map must check it, as mergeOldPlugins does.
  auto entry = map.find(data_t(key));
  if (entry != map.end()) return entry->second;
  return map.maybe_insert(std::pair<data_t, data_t>(data_t(key), data_t(map_t()))).first->second;
}

// Moves every entry of the older "plugins" section into "chainLinkPlugins".
void mergeOldPlugins(map_t& configuration) {
  auto old = configuration.find(data_t(ConnectivityManager::oldPluginsTag));
  if (old == configuration.end()) return;
  ConnectivityManager::checkConfigIsMap(old->second, ConnectivityManager::oldPluginsTag);
  // Taken out before the erase, which destroys the value that holds it.
  map_t oldPlugins = std::move(get<map_t&>(old->second));
  configuration.erase(old);
  data_t& plugins = makePresent(configuration, ConnectivityManager::pluginsTag);
  ConnectivityManager::checkConfigIsMap(plugins, ConnectivityManager::pluginsTag);
  map_t& merged = get<map_t&>(plugins);
  for (auto& entry : oldPlugins) {
    std::string name = get<std::string>(entry.first);
    // A name in both sections is refused, not overridden: with "A" in each, maybe_insert reports
    // false for "A" and the constructor throws. The key is copied because map keys are const,
    // while the value can be moved; the name for the message was read before either.
    if (!merged.maybe_insert(std::pair<data_t, data_t>(entry.first.copy(), std::move(entry.second))).second) {
      throw std::runtime_error("Duplicate entry '" + name + "' in plugins and chainLinkPlugins configuration sections");
    }
  }
}

}  // namespace

// One logger for the class, replaced by each constructor. Methods that log through it, static ones
// included, rely on a manager having been constructed.
std::unique_ptr<com::veloq::logging::CustomLogger> ConnectivityManager::logger;
// Never destroyed: a thread may still ask for the manager while the process
// exits.
com::veloq::Mutex& ConnectivityManager::singletonMutex = *new com::veloq::Mutex("ConnectivityManager::singleton");
// Read and written under singletonMutex. Users take their own reference through getSingleton, so a
// manager outlives release() for as long as one of them still holds it.
std::shared_ptr<ConnectivityManager> ConnectivityManager::singleton;

// Meant to run before get<map_t&>, so that a wrong type is reported with the section's name; name
// serves the message alone.
void ConnectivityManager::checkConfigIsMap(data_t& value, const std::string& name) {
  if (value.type() == trw_map) return;
  throw std::runtime_error(std::string("Connectivity plug-ins: Invalid type ") + visitKindWord(value, "Unknown") +
                           " for " + name + " configurations, expecting a map");
}

// Works on its own copy in three passes: it brings the sections into one shape, checks and renames
// the plug-ins, then checks the dynamic chains against the plug-in names just gathered. An error
// in any pass throws, and create then leaves the singleton unset.
ConnectivityManager::ConnectivityManager(com::veloq::zavuvivivu::ZavuvivivuEnvironment* environment,
                                         map_t& configuration)
    : mutex("ConnectivityManager.mutex"),
      condition(mutex),
      environment(environment),
      configuration(configuration.copy()),
      engineState(std::make_unique<internal::ManagerEngineState>()) {
  logger = std::make_unique<com::veloq::logging::CustomLogger>("veloq.connectivity", internal::engineLoggingTree(), "");
  // In this body the plain name configuration is the caller's map, not the member, which was
  // copied in the initialiser list. The five sections are erased from the caller's map and stay in
  // the copy.
  for (const char* section : {oldPluginsTag, pluginsTag, chainsTag, dynamicChainsTag, managersTag}) {
    auto entry = configuration.find(data_t(section));
    if (entry != configuration.end()) configuration.erase(entry);
  }

  map_t& config = this->configuration;
  mergeOldPlugins(config);
  // Comes after the merge and gives each absent section an empty map, so the lookups below and in
  // createStaticChains work for a configuration that says nothing about them.
  for (const char* section : {chainsTag, pluginsTag, dynamicChainsTag, managersTag}) makePresent(config, section);
  // The level is tested first because the arguments would otherwise copy and format the whole
  // configuration on each start.
  if (logger->isEnabled(LoggingService::DEBUG)) {
    logger->callLogger(LoggingService::DEBUG, "Initializing Connectivity configuration from: %s",
                       com::veloq::loggableText(data_t(config.copy())).c_str());
  }

  // Must be complete before the dynamic chains are read, as their elements are looked up here.
  std::set<std::string> pluginNames;
  map_t& plugins = config[data_t(pluginsTag)].apply_visitor(
      details::MapExtractor("Connectivity plug-ins: Invalid type %s for chainLinkPlugins configurations, expecting a map"));
  for (auto& plugin : plugins) {
    std::string name = get<std::string>(plugin.first);
    pluginNames.insert(name);
    // Just the first six characters count, the dot included: "veloq.x" is refused, "veloqx" and
    // "com.veloq.x" are not.
    if (name.compare(0, 6, "veloq.") == 0) {
      throw std::runtime_error("Connectivity plug-ins: Plugin names cannot use the \"veloq.*\" namespace.");
    }
    map_t& entry = get<map_t&>(plugin.second);
    refuseUnknownPluginKeys(entry, name);
    refusePathAsLibraryName(entry, name);
    for (const char* key : {"class", "libraryName", "classpath"}) {
      auto value = entry.find(data_t(key));
      if (value == entry.end() || !isString(value->second)) continue;
      // The new name is written into the manager's own configuration, so createManagers and
      // createChainImpl, which look the entry up later, see it. The entry keeps its own name, by
      // which chains refer to it.
      if (const char* renamed = renamedPlugin(get<const char*>(value->second))) {
        logger->callLogger(LoggingService::DEBUG, "Updating connectivity config for %s", key);
        value->second = data_t(renamed);
      }
    }
    // One entry without a libraryName is enough, even when no chain uses it. create returns this
    // flag, and createManagers and createChainImpl refuse to make Java plug-ins while it is false.
    if (entry.find(data_t("libraryName")) == entry.end()) javaPluginsConfigured = true;
  }

  const std::map<std::string, bool> hostPlugins = HostPluginBase::validHostPlugins();
  map_t& dynamicChains = config[data_t(dynamicChainsTag)].apply_visitor(
      details::MapExtractor("Connectivity plug-ins: Invalid type %s for dynamicChains configuration, expecting a map"));
  for (auto& chain : dynamicChains) {
    std::string definitionName = get<std::string>(chain.first);
    list_t definition = chain.second.apply_visitor(details::ListExtractor(
        "Connectivity plug-ins: Invalid type %s for dynamicChains/%s configuration, expecting a list",
        definitionName.c_str()));
    std::string pluginName;
    for (size_t i = 0; i < definition.size(); ++i) {
      data_t& element = definition[i];
      try {
        // An element is either a plain name or a map with the name as its key; the visitor gives
        // the name for both.
        pluginName = element.apply_visitor(GetStringOrKey());
      } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Connectivity plug-ins: ") + e.what() + " in dynamic chain " +
                                 definitionName);
      }
      // A plain "codecA" becomes {"codecA": {}}, so the stored definitions hold maps throughout
      // and the settings are simply empty.
      if (element.type() != trw_map) {
        map_t single;
        single[data_t(pluginName)] = data_t(map_t());
        element = data_t(std::move(single));
      }
      // Position decides where a name must be known: in [H, A, T] the host plug-in H has to be
      // among the valid host plug-ins, and A and T among the entries of chainLinkPlugins.
      if (i == 0 && hostPlugins.count(pluginName) == 0) {
        throw std::runtime_error("Connectivity plug-ins: unknown host plugin " + pluginName + " in dynamic chain " +
                                 definitionName);
      }
      if (i > 0 && pluginNames.count(pluginName) == 0) {
        throw std::runtime_error("Connectivity plug-ins: unknown plugin " + pluginName + " in dynamic chain " +
                                 definitionName);
      }
    }
    // An empty definition is not stored, so asking for it by name later ends as an unknown dynamic
    // chain.
    if (definition.empty()) continue;
    dynamicChainDefinitions[data_t(definitionName)] = data_t(definition.copy());
    // After the loop pluginName holds the last element's name: [H, A, T] is filed under T, where
    // createManagers finds the definitions for its transport. This call moves the list away, so
    // the copy above has to be taken first.
    addChainToLookup(pluginName, std::pair<data_t, data_t>(data_t(definitionName), data_t(std::move(definition))));
  }
}

// The table has two levels, transport name and then definition name. A transport seen for the
// first time gets an empty inner map, and an entry already there is kept.
void ConnectivityManager::addChainToLookup(const std::string& transportName, std::pair<data_t, data_t>&& entry) {
  get<map_t&>(makePresent(dynamicChainsByTransport, transportName.c_str())).maybe_insert(std::move(entry));
}

// A manager dropped without preShutdown (tests, a failed start) still
// stops its hostReady thread, which reads it.
ConnectivityManager::~ConnectivityManager() { joinAppInitThreadIfFinished(); }

// Returns whether a Java plug-in is configured. The lock is held through the construction, so a
// concurrent second call waits and is then refused. When the constructor throws, singleton stays
// null and create may be called again.
bool ConnectivityManager::create(com::veloq::zavuvivivu::ZavuvivivuEnvironment* environment, map_t& configuration) {
  com::veloq::AutoMutex held(&singletonMutex);
  if (singleton != nullptr) throw std::runtime_error("Cannot create more than one ConnectivityManager");
  registerHostWakeupDeferral();
  // Static, so that the registered address stays valid after this call returns.
  static WatchdogStopTime stopTime;
  HostStopTime::registerStopTime(&stopTime);
  singleton = std::make_shared<ConnectivityManager>(environment, configuration);
  return singleton->javaPluginsConfigured;
}

// The reference is copied under the lock and used without it, so a release() in between cannot
// destroy the manager under its user. Without a manager the result is null, or an exception when
// throwIfGone is set.
std::shared_ptr<ConnectivityManager> ConnectivityManager::getSingleton(bool throwIfGone) {
  std::shared_ptr<ConnectivityManager> manager;
  {
    com::veloq::AutoMutex held(&singletonMutex);
    manager = singleton;
  }
  if (manager == nullptr && throwIfGone) throw std::runtime_error("Shutdown has already been called");
  return manager;
}

void ConnectivityManager::release() {
  std::shared_ptr<ConnectivityManager> gone = getSingleton(false);
  if (!gone) return;
  {
    // The manager's mutex is taken first and singletonMutex second; code that needs both must keep
    // this order to avoid a deadlock. The comparison leaves alone a manager that has replaced this
    // one since.
    com::veloq::AutoMutex held(&gone->mutex);
    com::veloq::AutoMutex single(&singletonMutex);
    if (singleton == gone) singleton.reset();
  }
  // The last reference, when it is, destroys the manager with no lock held.
  gone.reset();
}

// Accepts the application's signal once. After a recovery that restored the signal, one repeated
// call is swallowed; as appInitCalled stays true, the call after that throws as a second one.
void ConnectivityManager::applicationInitialized() {
  com::veloq::AutoMutex held(&mutex);
  if (appInitRestored) {
    // Recovery runs the application's start-up code again, and with it this
    // call: the restored record already stands for it.
    appInitRestored = false;
    logger->callLogger(LoggingService::DEBUG, "Connectivity: onApplicationInitialized called again after recovery, "
                                              "which restored it: taken as this run's call");
    return;
  }
  if (appInitCalled) throw std::runtime_error("Connectivity: onApplicationInitialized called more than once");
  // State 1 is set here and not left to the thread, so that waitIfInitializing and
  // destroyChainImpl already wait in the gap before the thread runs.
  appInitState = 1;
  appInitCalled = true;
  // A restarted engine recovers it and needs no second call.
  com::veloq::zavuvivivu::Context::persistGlobal("ConnectivityApplicationInitialized",
                                                  com::veloq::zavuvivivu::ZavuvivivuValue::fromBool(true),
                                                  com::veloq::zavuvivivu::ZavuvivivuType::boolType);
  // During recovery the thread waits for recoveryComplete.
  if (inRecovery()) return;
  startAppInitThread();
}

// The caller holds the mutex, which makes the test and the assignment one step. While a thread is
// kept, even one that has finished its work, no other is started; joinAppInitThreadIfFinished
// clears the pointer.
void ConnectivityManager::startAppInitThread() {
  if (engineState->appInitThread) return;
  engineState->appInitThread = com::veloq::IntrusivePtr<AppInitThread>(new AppInitThread(*this));
  engineState->appInitThread->start();
}

// Puts back the recovered record. With true the state becomes 5, on which logStatus has no line,
// and the next applicationInitialized call is taken as the repeat; with false the manager expects
// a first call. The broadcast wakes those who wait for state 1 to end.
void ConnectivityManager::setApplicationInitialized(bool initialised) {
  com::veloq::AutoMutex held(&mutex);
  appInitState = initialised ? 5 : 0;
  condition.broadcast();
  appInitCalled = initialised;
  appInitRestored = initialised;
}

void ConnectivityManager::recoveryComplete() {
  // Under the mutex: a concurrent onApplicationInitialized could otherwise
  // start a second thread that nobody joins.
  com::veloq::AutoMutex held(&mutex);
  // True in two cases: the signal was restored from the store, or it came during recovery, when
  // applicationInitialized recorded it without starting the thread.
  if (appInitCalled) startAppInitThread();
}

// Returns at once when the application has not signalled yet, and otherwise stays until the state
// leaves 1 or the shutdown begins. The wait is timed, so the two conditions are tested again even
// without a broadcast.
void ConnectivityManager::waitIfInitializing() {
  com::veloq::AutoMutex held(&mutex);
  if (!appInitCalled) return;
  while (appInitState == 1 && !shuttingDown) condition.timedwaitRelative(1000);
}

// Does not wait for the thread to finish by itself: it clears keepRunning, wakes the condition and
// then stops it. With no thread it does nothing, so the destructor and both shutdown paths can all
// call it.
void ConnectivityManager::joinAppInitThreadIfFinished() {
  com::veloq::IntrusivePtr<AppInitThread> thread;
  {
    com::veloq::AutoMutex held(&mutex);
    thread = engineState->appInitThread;
    if (!thread) return;
    thread->keepRunning = false;
    condition.broadcast();
  }
  // Called without the mutex: a hostReady call that starts or destroys a chain needs it, and would
  // otherwise block the thread being stopped. The local reference keeps the thread object alive
  // meanwhile.
  thread->stop();
  com::veloq::AutoMutex held(&mutex);
  engineState->appInitThread = nullptr;
}

// Makes the configured chains without starting them; startStatics does that. The first chain that
// fails ends the loop with its exception.
void ConnectivityManager::createStaticChains() {
  logger->callLogger(LoggingService::DEBUG, "Connectivity plug-ins: Creating static chains");
  map_t& chains = configuration[data_t(chainsTag)].apply_visitor(
      details::MapExtractor("Connectivity plug-ins: Invalid type %s for chains configurations, expecting a map."));
  for (auto& entry : chains) {
    const std::string name = entry.first.apply_visitor(details::StringExtractor(
        "Connectivity plug-ins: Invalid type %s for chain name found, chain name should be string."));
    const list_t definition = entry.second.apply_visitor(details::ListExtractor(
        "Connectivity plug-ins: Invalid type %s for chain details found, expecting a list. Chain name : %s",
        name.c_str()));
    // A static chain has no manager, imposed channels or substitutions. With the empty manager
    // name, one that ends in a transport recorded by createManagers is refused.
    createChain(name, "", "", list_t(), definition, map_t(), true, nullptr);
  }
}

// Copies both tables under the mutex and starts from the copies without it, since a plug-in may
// call back into the manager. Managers start before chains and in the order of their creation; the
// chains come from an unordered map, so their order is not fixed.
void ConnectivityManager::startStatics() {
  std::vector<std::shared_ptr<Chain>> chains;
  std::vector<std::shared_ptr<internal::ChainManager>> managers;
  {
    com::veloq::AutoMutex held(&mutex);
    for (const auto& [id, chain] : chainsById) chains.push_back(chain);
    managers = chainManagers;
  }
  for (const auto& manager : managers) {
    try {
      manager->start();
    } catch (...) {
      handleException(*logger, LoggingService::ERROR, false, "Connectivity plug-ins: Exception while calling %s.start: %s",
                      getManagerLoggerName(manager->managerName, manager->transportName));
      throw std::runtime_error(kStartupFailure);
    }
  }
  for (const auto& chain : chains) {
    try {
      startChainImpl(chain);
    } catch (...) {
      throw std::runtime_error(kStartupFailure);
    }
  }
}

// Writes the application's or the shutdown's state, then a status for each chain. The states are 0
// for no signal yet, 1 for hostReady, 2 for chains going down, 3 for managers going down, 4 for
// all down and 5 for a restored signal.
void ConnectivityManager::logStatus() {
  com::veloq::AutoMutex held(&mutex);
  // An engine that makes no use of connectivity gets no status lines.
  if (chainsById.empty() && chainManagers.empty() && appInitState == 0) return;
  switch (appInitState) {
    case 0: {
      // Sums the events held back in all chains: with 3 in one and 4 in another the line says 7,
      // and with none the shorter line is written.
      uint64_t waiting = 0;
      for (const auto& [id, chain] : chainsById) waiting += chain->numQueuedWaitingForAppReady();
      if (waiting != 0) {
        logger->callLogger(LoggingService::INFO,
                           "Connectivity plug-ins: Application has not called onApplicationInitialized yet  - %lu "
                           "events from connectivity transports will not be processed yet",
                           static_cast<unsigned long>(waiting));
      } else {
        logger->callLogger(LoggingService::INFO,
                           "Connectivity plug-ins: Application has not called onApplicationInitialized yet");
      }
      break;
    }
    case 1:
      logger->callLogger(LoggingService::INFO, "Connectivity plug-ins: Chain %s is handling hostReady call",
                         currentCallName);
      break;
    case 2:
      logger->callLogger(LoggingService::INFO,
                         "Connectivity plug-ins: Chain %s is handling shutdown call or disconnection", currentCallName);
      break;
    case 3:
      logger->callLogger(LoggingService::INFO, "Connectivity plug-ins: Chain Manager %s is handling shutdown call",
                         currentCallName);
      break;
    case 4:
      logger->callLogger(LoggingService::DEBUG, "Connectivity plug-ins: All chains shutdown, pending destruction");
      break;
    default:
      break;
  }
  for (const auto& [id, chain] : chainsById) {
    {
      // The chain's mutex is taken inside the manager's, so code that holds a chain's mutex must
      // not ask for the manager's. It is let go before chain->logStatus().
      std::unique_lock<com::veloq::Mutex> chainHeld(chain->mutex);
      if (chain->receiverBridge) static_cast<MsgReceiverTransportSideBridgeBase&>(*chain->receiverBridge).checkIfSlow();
    }
    chain->logStatus();
  }
}

void ConnectivityManager::preShutdown() {
  if (auto manager = getSingleton(false)) manager->shutDownPlugins();
}

// An earlier, partial stop: the hostReady thread and the managers end while the chains stay. A
// later preShutdown goes through the same steps, finds them done and continues with the chains.
void ConnectivityManager::stopManagers() {
  if (auto manager = getSingleton(false)) {
    manager->joinAppInitThreadIfFinished();
    manager->shutDownManagers();
  }
}

void ConnectivityManager::shutDownManagers() {
  com::veloq::AutoMutex held(&mutex);
  if (managersShutDown) return;
  // Set before the first manager is called, so that a further call returns and no manager is shut
  // down twice.
  managersShutDown = true;
  for (const auto& manager : chainManagers) {
    currentCallName = manager->managerName;
    appInitState = 3;
    // Released around the plug-in's code, which may call back in; the name and state set above let
    // logStatus tell meanwhile which manager is busy.
    held.release();
    try {
      manager->shutdown();
    } catch (...) {
      // A manager that fails is logged and the loop goes on, so the ones after it are still shut
      // down.
      handleException(*logger, LoggingService::WARN, false,
                      "Connectivity plug-ins: Exception while shutting down chain manager %s: %s",
                      getManagerLoggerName(manager->managerName, manager->transportName));
    }
    held.reacquire();
  }
}

// The order matters: the hostReady thread ends first, so it cannot call into chains going down,
// then the managers, then the making of chains, and last the chains themselves.
void ConnectivityManager::shutDownPlugins() {
  joinAppInitThreadIfFinished();
  shutDownManagers();
  com::veloq::AutoMutex held(&mutex);
  // From here managerOf refuses new managed chains, waitIfInitializing stops waiting and
  // destroyChainImpl tells its chain that the host is going down.
  shuttingDown = true;
  std::vector<std::shared_ptr<internal::ChainManager>> managers = std::move(chainManagers);
  chainManagers.clear();
  held.release();
  disable_chain_creation();
  ChainManagerHostImplJava::clearChains();

  held.reacquire();
  startedChains.clear();
  // The table is moved to a local one because the loops below release the mutex; a chain destroyed
  // meanwhile then cannot invalidate their iterators. Lookups by id find nothing from here on.
  std::unordered_map<std::string, std::shared_ptr<Chain>> chains = std::move(chainsById);
  chainsById.clear();
  // Every chain's plug-ins shut down before any chain leaves the engine.
  for (const auto& [id, chain] : chains) {
    currentCallName = id;
    appInitState = 2;
    held.release();
    chain->shutdownAll(true);
    held.reacquire();
  }
  for (const auto& [id, chain] : chains) {
    currentCallName = id;
    appInitState = 2;
    held.release();
    chain->disconnectAll(true, "Zavuvivivu shutting down");
    held.reacquire();
  }
  currentCallName.clear();
  appInitState = 4;
  // The last references may go here, so destructors run without the mutex. Chains are dropped
  // before managers, as a managed transport was made with its manager.
  held.release();
  chains.clear();
  managers.clear();
}

// Makes the managers in the configuration's order and records their transports and dynamic chains
// as managed. It has to run before chains are created, since createChainImpl relies on those
// records to refuse unmanaged use.
void ConnectivityManager::createManagers() {
  logger->callLogger(LoggingService::DEBUG, "Connectivity plug-ins: Creating chain managers");
  auto section = configuration.find(data_t(managersTag));
  if (section == configuration.end()) {
    logger->callLogger(LoggingService::DEBUG, "Connectivity plug-ins: No chain managers specified in configuration.");
    return;
  }
  map_t& managers = section->second.apply_visitor(details::MapExtractor(
      "Connectivity plug-ins: Invalid type %s for dynamicChainManagers configuration, expecting a map."));
  for (auto& entry : managers) {
    const std::string managerName = entry.first.apply_visitor(details::StringExtractor(
        "Connectivity plug-ins: Invalid type %s for manager name found, manager name expecting string."));
    if (managerName.empty()) throw std::runtime_error("Invalid manager name: ''");
    const map_t settings = entry.second.apply_visitor(details::ConstMapExtractor(
        "Connectivity plug-ins: Invalid type %s for %s configuration, expecting a map", managerName.c_str()));
    auto transport = settings.find(data_t("transport"));
    if (transport == settings.end()) {
      // A misspelt "transport" is what is left beside managerConfig.
      std::string unknown;
      std::string meant;
      // With {"transprt": ..., "managerConfig": ...} the message lists "transprt" alone, and the
      // first key for which nearest_name finds something supplies the suggestion.
      for (const auto& setting : settings) {
        const std::string key = get<std::string>(setting.first);
        if (key == "managerConfig") continue;
        unknown += (unknown.empty() ? "" : ", ") + key;
        if (meant.empty()) meant = get_config_options_details::nearest_name(key, {"transport"});
      }
      const std::string entryPath = std::string(managersTag) + "/" + managerName;
      throw std::runtime_error("Connectivity plug-ins: transport not specified for manager " + managerName +
                               (unknown.empty() ? "" : "; unknown configuration element " + unknown) +
                               (meant.empty() ? "" : "; did you mean " + meant + "?") + setIn(entryPath));
    }
    const std::string transportName = transport->second.apply_visitor(details::StringExtractor(
        "Connectivity plug-ins: Invalid type %s for %s/transport, expecting string", managerName.c_str()));
    managedTransportNames.insert(transportName);
    map_t managerConfig;
    auto own = settings.find(data_t("managerConfig"));
    if (own != settings.end()) {
      managerConfig = own->second.apply_visitor(details::ConstMapExtractor(
          "Connectivity plug-ins: Invalid type %s for %s/managerConfig, expecting a map", managerName.c_str()));
    }
    // Besides transport, only managerConfig may be present: 2 entries with it and 1 without. A
    // third key beside both makes 3, which differs from 2 and is refused.
    if (settings.size() != (own != settings.end() ? 2u : 1u)) {
      throw std::runtime_error("Connectivity plug-ins: unknown configuration elements in manager " + managerName +
                               " configuration: " + com::veloq::loggableText(data_t(settings.copy())));
    }
    // A transport that no dynamic chain ends in gets an empty map here, so the manager is still
    // given definitions, just none.
    const map_t& definitions = get<map_t&>(makePresent(dynamicChainsByTransport, transportName.c_str()));
    // createChainWithDefinitionName refuses these names, which leaves their chains to the manager.
    for (const auto& definition : definitions) managedChainNames.insert(get<std::string>(definition.first));
    if (logger->isEnabled(LoggingService::DEBUG)) {
      logger->callLogger(LoggingService::DEBUG,
                         "Connectivity plug-ins: Creating chain manager %s for transport %s with configuration %s and "
                         "chains %s",
                         managerName, transportName, com::veloq::loggableText(data_t(managerConfig.copy())),
                         com::veloq::loggableText(data_t(definitions.copy())));
    }
    const std::string loggerName = getManagerLoggerName(managerName, transportName);
    try {
      const map_t& plugin = get<const map_t&>(find_in_config(configuration, managerName, pluginsTag, transportName));
      // A missing libraryName means a Java plug-in; that branch ends with continue, so the rest of
      // the block is for C++ managers.
      if (plugin.find(data_t("libraryName")) == plugin.end()) {
        if (!javaPluginsConfigured) {
          throw std::runtime_error("Trying to load a Java plugin in a non-Java zavuvivivu. That shouldn't be possible");
        }
        const JAPI japi = JAPI::getEnv("createManagers", false);
        const Local<JavaAPIs::Object> javaConfig = convertConfiguration(japi, managerConfig);
        const Local<JavaAPIs::Object> javaDefinitions = convertConfiguration(japi, definitions);
        chainManagers.push_back(
            std::make_shared<ChainManagerJava>(japi, managerName, transportName, javaConfig, javaDefinitions));
        continue;
      }
      const std::string className = pluginClassName(plugin, transportName);
      const std::string library = pluginLibraryPath(plugin, transportName);
      logger->callLogger(LoggingService::DEBUG, "Connectivity plug-ins: Creating C++ manager %s - Library = %s",
                         loggerName, library);
      // The manager sees only its own settings: its complaints about them
      // are ended with the entry and the file they came from.
      const std::string entryPath = std::string(managersTag).append("/").append(managerName);
      std::string where;
      if (const std::string file = com::veloq::ConfigurationSources::process().fileOf(entryPath); !file.empty()) {
        where.append(entryPath).append(" in ").append(file);
      }
      // Declared before the manager is made and kept to the end of the block, so that it covers
      // the constructor's own log lines. The text is empty when the file is not known.
      const com::veloq::logging::PluginLineOrigin origin(std::move(where));
      chainManagers.push_back(std::make_shared<ChainManagerC>(managerName, transportName, className, library,
                                                              data_t(managerConfig.copy()),
                                                              data_t(definitions.copy())));
      logger->callLogger(LoggingService::DEBUG, "Connectivity plug-ins: Created C++ manager %s - Library = %s",
                         loggerName, library);
    } catch (const CPluginBase::PluginInvocationException&) {
      // This handler has to stand before the general one, which would catch the exception too. The
      // two differ in the level of the line, DEBUG here and ERROR below; the caller gets the same
      // startup failure from both.
      handleException(*logger, LoggingService::DEBUG, false,
                      "Connectivity plug-ins: Exception while creating chain manager %s: %s", loggerName);
      throw std::runtime_error(kStartupFailure);
    } catch (...) {
      handleException(*logger, LoggingService::ERROR, false,
                      "Connectivity plug-ins: Exception while creating chain manager %s: %s", loggerName);
      throw std::runtime_error(kStartupFailure);
    }
  }
}

com::veloq::zavuvivivu::UserStatusItemHandle* ConnectivityManager::createUserStatusItemImpl(const char* name,
                                                                                     const char* value) {
  return environment->createUserStatusItem(name, value);
}

// The cast is unchecked, so item must be a handle that came from createUserStatusItemImpl.
void ConnectivityManager::deleteUserStatusItemImpl(com::veloq::zavuvivivu::UserStatusItemHandle* item) {
  environment->deleteUserStatusItem(static_cast<com::veloq::zavuvivivu::UserStatusItem*>(item));
}

void ConnectivityManager::setUserStatusImpl(const map_t& values) { environment->setUserStatus(values); }

}  // namespace com::tarnwell::connectivity10_11_1
