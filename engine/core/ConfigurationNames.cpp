#include "core/ConfigurationNames.h"

#include <algorithm>

#include "connectivity/PluginHostClasses.h"
#include "connectivity/getConfigOptions.h"

namespace com::veloq::zavuvivivu {

namespace {

using com::tarnwell::connectivity10_11_1::ConnectivityManager;

// The keys "messaging" takes, which "server" takes too when there is no
// "messaging" section (client/transport: MessageReceiver_Proxy, AllowedPeers).
constexpr const char* kMessagingKeys[] = {"maxOutstandingSecs", "maxOutstandingKb", "allowedPeers"};

std::vector<std::string> messagingKeys() { return {std::begin(kMessagingKeys), std::end(kMessagingKeys)}; }

std::vector<std::string> serverKeys() {
  std::vector<std::string> keys = {
      // ZavuvivivuConfig::readServerSection
      "disconnectSlowConsumers", "permittedRootURIs", "name", "pidfile", "pidFile", "port",
      // SocketConnectionDispatcher::configure
      "bindAddress", "allowClient", "maxConnections", "maxPendingPerAddress", "maxConnectionsPerAddress",
      "keepAliveTimeSecs", "maxWaitingRequestBytes"};
  const std::vector<std::string> messaging = messagingKeys();
  keys.insert(keys.end(), messaging.begin(), messaging.end());
  return keys;
}

}  // namespace

const std::vector<std::string>& ConfigurationNames::sections() {
  static const std::vector<std::string> names = {
      // ConnectivityManager
      ConnectivityManager::pluginsTag, ConnectivityManager::oldPluginsTag, ConnectivityManager::chainsTag,
      ConnectivityManager::dynamicChainsTag, ConnectivityManager::managersTag,
      // VeloqPython::parseConfig
      "eplPlugins",
      // ZavuvivivuImplementation::configure
      "eplLogging",
      // TreeLoggingService::configure
      "zavuvivivuLogging",
      // ZavuvivivuConfig, SocketConnectionDispatcher, MessageReceiver_Proxy, AllowedPeers
      "server", "messaging",
      // ZavuvivivuConfig and ZavuvivivuPersistenceConfig
      "zavuvivivu", "jvmOptions", "engineConnect",
      // YAMLParser, processConfigFile
      "includes", "environment"};
  return names;
}

const std::vector<std::string>* ConfigurationNames::keysOf(const std::string& path) {
  static const std::vector<std::string> server = serverKeys();
  static const std::vector<std::string> messaging = messagingKeys();
  static const std::vector<std::string> engine = {
      // ZavuvivivuPersistenceConfig::parseConfiguration
      "persistence",
      // ZavuvivivuConfig::readEngineSection
      "javaApplicationSupport", "pythonSupport", "randomSeed", "initialization", "timerFrequency",
      "statusLogIntervalSecs", "inputQueueSize", "shutdownTimeoutSecs", "runtime", "runtime-cache", "runtimeCacheDir",
      "jmsConfigDir", "distMemStoreConfigDir", "inputLogFile", "externalClock", "truncateLogFile",
      "disableOptimizations", "includeDatabaseInInputLog", "logFile", "configLogFile"};
  // ZavuvivivuConfig::readInitialization
  static const std::vector<std::string> initialization = {"encoding", "list"};
  if (path.empty()) return &sections();
  if (path == "server") return &server;
  if (path == "messaging") return &messaging;
  if (path == "zavuvivivu") return &engine;
  if (path == "zavuvivivu/initialization") return &initialization;
  return nullptr;
}

std::string ConfigurationNames::nearestTo(const std::string& parent, const std::string& key) {
  const std::vector<std::string>* known = keysOf(parent);
  if (known == nullptr || std::find(known->begin(), known->end(), key) != known->end()) return {};
  return com::tarnwell::connectivity10_11_1::get_config_options_details::nearest_name(key, *known);
}

}  // namespace com::veloq::zavuvivivu
