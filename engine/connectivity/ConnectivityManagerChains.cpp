// The connectivity manager's chains: creation from a definition (host
// plug-in, codecs and transport, each library element behind an
// interstitial), the tables that find a chain by id and by channel, and
// destruction.
//
// Locking: mutex guards the tables; it is never held while a plug-in, a
// chain operation or a channel listener runs, so those may call back in.
#include <set>
#include <string>
#include <stdexcept>
#include <utility>

#include "config/ConfigurationSources.h"
#include "config/SecretMask.h"
#include "config/TagSubstitution.h"
#include "connectivity/AppInitThread.h"
#include "connectivity/Chain.h"
#include "connectivity/java/ChainManagerHostImplJava.h"
#include "connectivity/ChainDefinitions.h"
#include "connectivity/ChainManagers.h"
#include "connectivity/CChannelLifecycleListener.h"
#include "connectivity/ChannelLifecycleNotification.h"
#include "connectivity/java/ChainManagerJava.h"
#include "connectivity/CodecC.h"
#include "connectivity/java/CodecJava.h"
#include "connectivity/CPluginBase.h"
#include "connectivity/PluginHostClasses.h"
#include "connectivity/TransportC.h"
#include "connectivity/java/TransportJava.h"
#include "connectivity/get.h"
#include "logging/PluginLineOrigin.h"
#include "threads/AutoMutex.h"

namespace com::tarnwell::connectivity10_11_1 {

namespace {

using com::veloq::logging::LoggingService;

// The same text as in ConnectivityManager.cpp, so that a static chain and a manager fail the start
// alike; change both together.
constexpr const char* kStartupFailure = "Connectivity plug-ins startup failure";

const char* directionName(bool towardsHost) { return towardsHost ? "TOWARDS_HOST" : "TOWARDS_TRANSPORT"; }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Presence alone counts, whatever the value: a libraryName that is present but empty still makes
// the plug-in a C++ one.
bool has(const map_t& map, const char* key) { return map.find(data_t(key)) != map.end(); }

// The chain entry's own configuration, then the plug-in's shared
// "globalConfig" entries that it does not set; a shared part that cannot be
// read is left out.
map_t effectiveConfiguration(const map_t& configuration, const std::string& chainId, const std::string& name,
                             const map_t& own) {
  // maybe_insert keeps what is there, so own {a: 1} and shared {a: 2, b: 3} give {a: 1, b: 3}. The
  // merge goes one level deep: a nested map of the chain's entry replaces the shared one whole.
  map_t effective = own.copy();
  try {
    const map_t& shared = get<const map_t&>(
        find_in_config(configuration, chainId, ConnectivityManager::pluginsTag, name, "globalConfig"));
    for (const auto& entry : shared) {
      effective.maybe_insert(std::pair<const data_t&, const data_t&>(entry.first, entry.second));
    }
  } catch (const std::exception&) {
    // No shared configuration for this plug-in: its own is all there is.
  }
  return effective;
}

// The entry of the dynamic chain whose definition is definition
// ("dynamicChains/<name>"), or empty when none or several are.
std::string dynamicChainPath(const map_t& configuration, const list_t& definition) {
  auto section = configuration.find(data_t(ConnectivityManager::dynamicChainsTag));
  if (section == configuration.end() || section->second.type() != trw_map) return "";
  // The definition carries no name, so it is found by comparing whole values. The caller must pass
  // it as it was before tag substitution, or it would differ from the configured one.
  const data_t wanted(definition.copy());
  std::string path;
  for (const auto& [key, value] : get<const map_t&>(section->second)) {
    if (key.type() != trw_string || !(value == wanted)) continue;
    if (!path.empty()) return "";  // alike definitions: which one is not known
    path.append(ConnectivityManager::dynamicChainsTag).append("/").append(get<std::string>(key));
  }
  return path;
}

// Where the settings that the plug-in name of a chain is made with were
// set, for its complaints (PluginLineOrigin): the chain's entry when the
// chain gives it settings of its own, and its plug-in entry's shared ones;
// each named with its file, and left out when no file is known.
std::string pluginSettingsOrigin(const map_t& configuration, const std::string& chainPath, const std::string& name,
                                 const map_t& own) {
  // Builds a text such as "chains/c1 in a.yaml, chainLinkPlugins/p/globalConfig in b.yaml". A path
  // without a known file is skipped, so the result may be empty, which callers treat as nothing to
  // add.
  const com::veloq::ConfigurationSources& sources = com::veloq::ConfigurationSources::process();
  std::string where;
  const auto add = [&](const std::string& path) {
    const std::string file = sources.fileOf(path);
    if (file.empty()) return;
    if (!where.empty()) where.append(", ");
    where.append(path).append(" in ").append(file);
  };
  if (!own.empty() && !chainPath.empty()) add(chainPath);
  try {
    // Called for its exception alone: it throws when there is no globalConfig, and then the path
    // below is not added.
    find_in_config(configuration, name, ConnectivityManager::pluginsTag, name, "globalConfig");
    add(std::string(ConnectivityManager::pluginsTag).append("/").append(name).append("/globalConfig"));
  } catch (const std::exception&) {
    // No shared settings.
  }
  return where;
}

// The host plug-in name of a chain makes from config; a setting it refuses
// is ended with the entries, and the files, its settings came from.
std::shared_ptr<HostPluginBase> hostPluginNamingOrigin(const map_t& configuration, const std::string& chainPath,
                                                       const std::string& name, const std::string& chainId,
                                                       const map_t& own, const map_t& config) {
  try {
    return HostPluginBase::createHostPlugin(name, chainId, config);
  } catch (const std::runtime_error& e) {
    // The origin is worked out on failure alone. With no origin the exception goes on as it was;
    // with one it becomes a plain std::runtime_error, so a caller cannot tell a derived type
    // apart. Exceptions outside std::runtime_error pass through untouched.
    const std::string origin = pluginSettingsOrigin(configuration, chainPath, name, own);
    if (origin.empty()) throw;
    throw std::runtime_error(std::string(e.what()) + " (" + origin + ")");
  }
}

// Whether any string of value, map keys included, holds an "@{name}" tag.
bool holdsTag(const data_t& value) {
  // Goes down through lists and maps and ends at the first tag. For {a: ["x", "@{b}"]} it tests
  // the key "a", then "x", then "@{b}", and returns true; numbers and other plain values hold no
  // tag.
  switch (value.type()) {
    case trw_string:
    case trw_borrowed_string:
      return com::veloq::hasTag(get<const char*>(value), '@');
    case trw_list: {
      const list_t& list = get<const list_t&>(value);
      for (size_t i = 0; i < list.size(); ++i) {
        if (holdsTag(list[i])) return true;
      }
      return false;
    }
    case trw_map:
      for (const auto& entry : get<const map_t&>(value)) {
        if (holdsTag(entry.first) || holdsTag(entry.second)) return true;
      }
      return false;
    default:
      return false;
  }
}

// Imposes the creator's channels on a dynamic chain's host plug-in.
void imposeChannels(Chain& chain, map_t& config, const std::string& chainId, const std::string& defaultChannel,
                    const list_t& subscribeChannels) {
  // config is the merged configuration, so a value from the shared globalConfig counts as
  // specified here too. The creator's list replaces it even when that list is empty.
  if (has(config, "subscribeChannels")) {
    chain.logger.callLogger(LoggingService::WARN,
                            "\"subscribeChannels\" specified in chain configuration but overridden during creation");
  }
  config[data_t("subscribeChannels")] = data_t(subscribeChannels.copy());
  // Without a default channel from the creator, the one in the configuration stays. When both are
  // given the chain is refused, unlike the subscribed channels, which are replaced with a warning.
  if (defaultChannel.empty()) return;
  if (has(config, "defaultChannel")) {
    throw std::runtime_error("Cannot specify \"defaultChannel\" in " + quoted(chainId) +
                             " as the transport overrides it");
  }
  config[data_t("defaultChannel")] = data_t(defaultChannel.c_str());
}

// Logs a failure to make one plug-in of a chain and says what goes on:
// a static chain's failure becomes the startup failure.
[[noreturn]] void pluginCreationFailed(Chain& chain, const std::string& name, bool isStatic) {
  // Rethrows the exception being handled in order to sort it by type, so this may be called from
  // inside a catch block alone; elsewhere the bare throw would end the process.
  try {
    throw;
  } catch (const CPluginBase::PluginInvocationException&) {
    // A plug-in's own invocation failure is logged at DEBUG, other failures at ERROR for a static
    // chain and WARN for a dynamic one. A dynamic chain's creator gets the original exception; a
    // static chain's gets the startup failure.
    ConnectivityManager::handleException(chain.logger, LoggingService::DEBUG, false,
                                         "Exception while creating plugin %s: %s", name);
    if (isStatic) throw std::runtime_error(kStartupFailure);
    throw;
  } catch (...) {
    ConnectivityManager::handleException(chain.logger, isStatic ? LoggingService::ERROR : LoggingService::WARN, false,
                                         "Exception while creating plugin %s: %s", name);
    if (isStatic) throw std::runtime_error(kStartupFailure);
    throw;
  }
}

// Adds a Java plug-in (a class, not a library) to chain: a transport, owned
// by manager when given, followed by an interstitial, or an interstitial
// followed by a codec. config is the plug-in's effective configuration.
void addJavaPlugin(const JAPI& japi, const std::shared_ptr<Chain>& chain, const std::string& name,
                   const map_t& config, bool isTransport, const std::shared_ptr<internal::ChainManager>& manager,
                   const std::string& defaultChannel, const list_t& subscribeChannels) {
  const Local<JavaAPIs::Object> javaConfig = ConnectivityManager::convertConfiguration(japi, config);
  // The interstitial gets the same Java configuration as the plug-in it stands beside. It is made
  // when called, which puts it after a transport and before a codec.
  const auto interstitial = [&] {
    return std::make_shared<CodecJava>(japi, CodecJava::kInterstitialName, chain->id, javaConfig, chain);
  };
  if (isTransport) {
    const Local<JavaAPIs::Object> channels = ConnectivityManager::serializeToJava(japi, data_t(subscribeChannels.copy()));
    // A C chain manager has no Java object: its transport gets null.
    const auto* owner = dynamic_cast<const ChainManagerJava*>(manager.get());
    const Global<JavaAPIs::Object> managerObject = owner ? owner->getJavaObject() : Global<JavaAPIs::Object>();
    chain->logger.callLogger(LoggingService::DEBUG, "Creating Java transport %s", name);
    chain->transport =
        std::make_shared<TransportJava>(japi, name, chain->id, javaConfig, managerObject, defaultChannel, channels, chain);
    chain->logger.callLogger(LoggingService::DEBUG, "Created Java transport %s", name);
    // The transport has a field of its own, so although it was made first, this interstitial still
    // ends the codec list and stands between the last codec and the transport.
    chain->codecs.push_back(interstitial());
    return;
  }
  chain->codecs.push_back(interstitial());
  chain->logger.callLogger(LoggingService::DEBUG, "Creating Java codec %s", name);
  chain->codecs.push_back(std::make_shared<CodecJava>(japi, name, chain->id, javaConfig, chain));
  chain->logger.callLogger(LoggingService::DEBUG, "Created Java codec %s", name);
}

}  // namespace

// Reserves the id before anything is made. The plug-ins are created without the mutex and the
// chain enters chainsById only at the end, so that table could not stop two threads from making
// the same id at once.
std::shared_ptr<Chain> ConnectivityManager::createChain(const std::string& chainId, std::string managerName,
                                                        std::string defaultChannel, const list_t& subscribeChannels,
                                                        const list_t& definition, const map_t& substitutions,
                                                        bool isStatic, void* transportFactory) {
  {
    com::veloq::AutoMutex held(&mutex);
    if (!chainIdsInUse.insert(chainId).second) {
      throw std::runtime_error("Cannot create a chain instance with duplicate id " + quoted(chainId));
    }
  }
  try {
    return createChainImpl(chainId, managerName, defaultChannel, subscribeChannels, definition, substitutions,
                           isStatic, transportFactory);
  } catch (...) {
    // Gives the id back so that a later attempt can use it. The original exception goes on to the
    // caller.
    com::veloq::AutoMutex held(&mutex);
    chainIdsInUse.erase(chainId);
    throw;
  }
}

// Creates a chain from a stored definition without a manager. An unknown name and a managed
// chain's name are both refused before an id is reserved.
std::shared_ptr<Chain> ConnectivityManager::createChainWithDefinitionName(const std::string& chainId,
                                                                          const list_t& subscribeChannels,
                                                                          const std::string& definitionName,
                                                                          const map_t& substitutions,
                                                                          const std::string& defaultChannel) {
  auto stored = dynamicChainDefinitions.find(data_t(definitionName));
  if (stored == dynamicChainDefinitions.end()) throw std::runtime_error("Unknown dynamicChain " + definitionName);
  if (managedChainNames.count(definitionName) != 0) {
    throw std::runtime_error("Cannot create an instance of a managed chain from ROZ");
  }
  // The empty manager name and the null factory mark a chain that no manager makes; false makes it
  // dynamic, so its channels are imposed on the host plug-in.
  return createChain(chainId, "", defaultChannel, subscribeChannels, get<const list_t&>(stored->second),
                     substitutions, false, nullptr);
}

// Builds the chain element by element without the mutex, connects it and then registers it. Until
// then the chain is known to its own elements alone, so a failure on the way leaves the tables as
// they were; createChain frees the id.
std::shared_ptr<Chain> ConnectivityManager::createChainImpl(const std::string& chainId, const std::string& managerName,
                                                            const std::string& defaultChannel,
                                                            const list_t& subscribeChannels, const list_t& definition,
                                                            const map_t& substitutions, bool isStatic,
                                                            void* transportFactory) {
  if (logger->isEnabled(LoggingService::DEBUG)) {
    logger->callLogger(LoggingService::DEBUG, "Connectivity plug-ins: Creating chain %s from %s", chainId,
                       com::veloq::loggableText(data_t(definition.copy())));
  }
  // Empty without a Java virtual machine; Java plug-ins are refused then.
  const JAPI japi = JAPI::getEnv("createChain", false);
  auto chain = std::make_shared<Chain>(chainId);
  map_t tags = substitutions.copy();
  // Tags are replaced in a copy, so the stored definition keeps them for the next chain made from
  // it.
  data_t substituted(definition.copy());
  replaceTags(tags, substituted, chainId);
  const list_t& entries = get<const list_t&>(substituted);
  // Takes the definition with its tags still in place, since dynamicChainPath compares it with the
  // configuration. A static chain is found by its id, which is its configured name.
  const std::string chainPath = isStatic ? std::string(chainsTag).append("/").append(chainId)
                                         : dynamicChainPath(configuration, definition);

  // The position gives the role: in [H, A, T] element 0 is the host plug-in, 1 a codec and 2 the
  // transport. With C++ plug-ins codecs becomes interstitial, A, interstitial, and T goes into the
  // transport field.
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string name;
    map_t own;
    entries[i].apply_visitor(configVisitor{name, own});
    chain->logger.callLogger(LoggingService::DEBUG, "Creating plugin %s", name);
    map_t config = effectiveConfiguration(configuration, chainId, name, own);
    try {
      if (i == 0) {
        chain->logger.callLogger(LoggingService::DEBUG, "Creating host plugin %s", name);
        // A static chain keeps the channels that its configuration gives it.
        if (!isStatic) imposeChannels(*chain, config, chainId, defaultChannel, subscribeChannels);
        chain->hostPlugin = hostPluginNamingOrigin(configuration, chainPath, name, chainId, own, config);
        continue;
      }
      const map_t& registryEntry = get<const map_t&>(find_in_config(configuration, chainId, pluginsTag, name));
      const bool isTransport = i + 1 == entries.size();
      std::shared_ptr<internal::ChainManager> manager;
      if (isTransport && !managerName.empty()) {
        // Throws when the manager is unknown, was configured for another transport, or the
        // shutdown has begun.
        manager = managerOf(managerName, name);
      } else if (isTransport && managedTransportNames.count(name) != 0) {
        throw std::runtime_error("Instances of this transport can only be created by its chain manager: " + name);
      }
      if (!has(registryEntry, "libraryName")) {
        if (!javaPluginsConfigured) {
          throw std::runtime_error("Trying to load a Java plugin in a non-Java zavuvivivu. That shouldn't be possible");
        }
        addJavaPlugin(japi, chain, name, config, isTransport, manager, defaultChannel, subscribeChannels);
        continue;
      }
      const std::string className = pluginClassName(registryEntry, name);
      const std::string library = pluginLibraryPath(registryEntry, name);
      const data_t pluginConfig(config.copy());
      const char* role = isTransport ? "transport" : "codec";
      chain->logger.callLogger(LoggingService::DEBUG, "Creating C++ %s %s - Library = %s", role, name, library);
      // Goes in before the element it stands in front of; for a transport it becomes the last
      // entry of codecs. Adding it afterwards would leave a codec without one on its host side.
      chain->codecs.push_back(std::make_shared<StartupInterstitial>(chain));
      // The plug-in sees only its settings: its complaints about them are
      // ended with the entries and the files they came from.
      const com::veloq::logging::PluginLineOrigin origin(pluginSettingsOrigin(configuration, chainPath, name, own));
      // manager is set for a transport alone, so this test also settles the role. Such a transport
      // is made from its manager and gets no library path, and it is the one kind to receive the
      // transportFactory.
      if (manager) {
        chain->transport = std::make_shared<TransportC>(name, manager, chainId, className, pluginConfig,
                                                        defaultChannel, subscribeChannels, chain, transportFactory);
      } else if (isTransport) {
        chain->transport = std::make_shared<TransportC>(name, chainId, className, library, pluginConfig, chain);
      } else {
        chain->codecs.push_back(std::make_shared<CodecC>(name, chainId, className, library, pluginConfig, chain));
      }
      chain->logger.callLogger(LoggingService::DEBUG, "Created C++ %s %s - Library = %s", role, name, library);
    } catch (...) {
      pluginCreationFailed(*chain, name, isStatic);
    }
  }
  logger->callLogger(LoggingService::DEBUG, "Chain -------- %s", chainId);
  // Runs when all the elements exist and before the chain can be found by id or channel.
  chain->connectToHost();

  // The id and the channels are entered under one lock, so no lookup sees a chain with half of its
  // channels.
  com::veloq::AutoMutex held(&mutex);
  chainsById[chainId] = chain;
  CheckChainsCreatedLimit(chainId);
  const HostPluginBase& host = *chain->hostPlugin;
  // The direction is part of the key: default channel "in" and subscribed "a" and "b" give {in,
  // true}, {a, false} and {b, false}. The same name may thus serve once in each direction.
  addChannelToChainIdMapping(host.defaultChannel, true, chainId);
  for (const auto& channel : host.subscribeChannels) addChannelToChainIdMapping(channel, false, chainId);
  return chain;
}

// Makes trial host plug-ins and codecs so that a bad setting shows at start and not when the first
// chain is created. The loop stops before the last element, so transports are not tried, and the
// first failure throws.
void ConnectivityManager::checkDynamicChains() {
  for (const auto& [key, value] : dynamicChainDefinitions) {
    const std::string definitionName = get<std::string>(key);
    const list_t& entries = get<const list_t&>(value);
    // The trial elements' chain: never connected, registered or started.
    auto chain = std::make_shared<Chain>(definitionName);
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
      std::string name;
      map_t own;
      entries[i].apply_visitor(configVisitor{name, own});
      // Settings with a tag get their real values when a chain is created, so trying them now
      // could refuse a configuration that is in order.
      if (holdsTag(data_t(own.copy()))) continue;
      const map_t config = effectiveConfiguration(configuration, definitionName, name, own);
      try {
        if (i == 0) {
          // The result is dropped at once: what matters is whether the constructor accepts the
          // settings.
          hostPluginNamingOrigin(configuration, std::string(dynamicChainsTag).append("/").append(definitionName), name,
                                 definitionName, own, config);
          continue;
        }
        const map_t& registryEntry = get<const map_t&>(find_in_config(configuration, definitionName, pluginsTag, name));
        // Java codecs are passed over; the trial covers library plug-ins alone.
        if (!has(registryEntry, "libraryName")) continue;
        // A local object, so the trial codec is destroyed again before the next element is looked
        // at.
        CodecC trial(name, definitionName, pluginClassName(registryEntry, name), pluginLibraryPath(registryEntry, name),
                     data_t(config.copy()), chain);
      } catch (const std::exception& e) {
        throw std::runtime_error("Configuration error: dynamic chain " + definitionName + ", plug-in " + name + ": " +
                                 e.what());
      }
    }
  }
  warnOfUnloadablePluginsNoChainUses();
}

// Gathers the plug-in names that the static and dynamic chains use, then tries to load each C++
// library outside that set. A failure here is a warning and not an error, since no configured
// chain depends on the library.
void ConnectivityManager::warnOfUnloadablePluginsNoChainUses() {
  std::set<std::string> used;
  const auto addNames = [&](const data_t& chains) {
    if (chains.type() != trw_map) return;
    for (const auto& entry : get<const map_t&>(chains)) {
      if (entry.second.type() != trw_list) continue;
      for (const data_t& element : get<const list_t&>(entry.second)) {
        try {
          // Elements may be plain names or maps with the name as key, because the static chains
          // are read here as they were configured.
          used.insert(element.apply_visitor(GetStringOrKey()));
        } catch (const std::exception&) {
          // A malformed entry is refused where its chain is made.
        }
      }
    }
  };
  for (const char* section : {chainsTag, dynamicChainsTag}) {
    if (auto found = configuration.find(data_t(section)); found != configuration.end()) addNames(found->second);
  }
  auto plugins = configuration.find(data_t(pluginsTag));
  if (plugins == configuration.end() || plugins->second.type() != trw_map) return;
  for (const auto& [key, value] : get<const map_t&>(plugins->second)) {
    const std::string name = get<std::string>(key);
    // Left out are plug-ins that a chain uses, entries that are not maps, and Java plug-ins, which
    // have no library to open.
    if (used.count(name) != 0 || value.type() != trw_map || !has(get<const map_t&>(value), "libraryName")) continue;
    // Nothing would load it, so nothing would say that it cannot be loaded:
    // a slip in its name would surface only once a chain came to use it.
    try {
      CPluginBase::openDll(pluginLibraryPath(get<const map_t&>(value), name), name);
      // Reached when openDll has succeeded, so the trial's open is matched by one close.
      CPluginBase::closeDll(name);
    } catch (const std::exception& e) {
      logger->callLogger(LoggingService::WARN, "Connectivity plug-ins: chainLinkPlugins/%s%s, which no chain uses: %s",
                         name, com::veloq::ConfigurationSources::process().inFile(std::string(pluginsTag) + "/" + name),
                         e.what());
    }
  }
}

// Finds the manager by name and then insists on its transport, so a chain definition cannot be
// given to a manager of another kind. The returned reference keeps the manager alive while the
// transport is made.
std::shared_ptr<internal::ChainManager> ConnectivityManager::managerOf(const std::string& managerName,
                                                                      const std::string& transportName) {
  com::veloq::AutoMutex held(&mutex);
  // shutDownPlugins empties chainManagers after it sets this flag; without the test the search
  // would fail with a misleading message about an unknown manager.
  if (shuttingDown) throw std::runtime_error("Cannot create chain: Shutdown has already been called");
  for (const auto& manager : chainManagers) {
    if (manager->managerName != managerName) continue;
    if (manager->transportName != transportName) {
      throw std::runtime_error(
          "Cannot create chain as the chain definition specifies a different transport to the manager: " +
          managerName);
    }
    return manager;
  }
  throw std::runtime_error("Cannot create chain as chain manager is unknown: " + managerName);
}

// The caller holds the mutex. Distinct ids are counted, so an id used again after its chain was
// destroyed adds nothing. With a limit of N the warning comes with the id numbered N + 1.
void ConnectivityManager::CheckChainsCreatedLimit(const std::string& chainId) {
  if (uniqueChainNameWarned) return;
  uniqueChainNames.insert(chainId);
  if (uniqueChainNames.size() <= uniqueChainNameLimit) return;
  logger->callLogger(LoggingService::WARN,
                     "Found more than %u unique chain names. To avoid leaking memory please limit the number of "
                     "unique chain names used, as some memory is reserved for each chain name even after the "
                     "associated chain instance has been deleted.",
                     uniqueChainNameLimit);
  // The warning comes once per manager. The set has no further use after it, so it is emptied and
  // no longer grows.
  uniqueChainNameWarned = true;
  uniqueChainNames.clear();
}

// The caller holds the mutex. The ids form a set, so a channel that is listed twice for one chain
// is still mapped once, and getChainByChannelImpl does not take it for two chains.
void ConnectivityManager::addChannelToChainIdMapping(const std::string& channel, bool towardsHost,
                                                     const std::string& chainId) {
  channelToChainIds[{channel, towardsHost}].insert(chainId);
}

void ConnectivityManager::removeChannelToChainIdMapping(const std::string& channel, bool towardsHost,
                                                        const std::string& chainId) {
  // A manager that makes a chain per channel would otherwise keep every
  // channel name it ever used.
  auto entry = channelToChainIds.find({channel, towardsHost});
  // A channel that is no longer mapped is passed over, which happens when a chain lists the same
  // channel twice and the first removal took the entry away.
  if (entry == channelToChainIds.end()) return;
  entry->second.erase(chainId);
  if (entry->second.empty()) channelToChainIds.erase(entry);
}

// Throws instead of returning null. The id is found from the end of createChainImpl until the
// chain is destroyed or the shutdown takes the table away.
std::shared_ptr<Chain> ConnectivityManager::getChainById(const std::string& chainId) {
  com::veloq::AutoMutex held(&mutex);
  auto found = chainsById.find(chainId);
  if (found == chainsById.end()) {
    throw std::runtime_error("Connectivity chain instance with id " + quoted(chainId) + " does not exist");
  }
  return found->second;
}

std::shared_ptr<Chain> ConnectivityManager::getChainByChannel(const std::string& channel, bool towardsHost) {
  return getChainByChannelImpl(channel, towardsHost, true);
}

// Looks for the one chain on this channel and direction. When there is none towards the transport,
// the channel listeners are told of the channel, so that one may create a chain, and the search is
// repeated once.
std::shared_ptr<Chain> ConnectivityManager::getChainByChannelImpl(const std::string& channel, bool towardsHost,
                                                                  bool createIfMissing) {
  // The count is kept outside the block because errors and listeners are dealt with after the
  // mutex is released; the map entry itself may change by then.
  size_t ids = 0;
  {
    com::veloq::AutoMutex held(&mutex);
    auto entry = channelToChainIds.find({channel, towardsHost});
    if (entry != channelToChainIds.end()) ids = entry->second.size();
    if (ids == 1) {
      // After shutdown the ids of chains taken down stay mapped but are no
      // longer registered: such an id counts as no chain.
      auto chain = chainsById.find(*entry->second.begin());
      if (chain != chainsById.end()) return chain->second;
      ids = 0;
    }
  }
  const std::string combination = quoted(channel) + " and " + directionName(towardsHost);
  if (ids > 1) {
    throw std::runtime_error("Multiple chain instances exist with channel and direction combination of " +
                             combination);
  }
  // A missing chain towards the host is an error at once, as the notification below is for the
  // other direction alone.
  if (towardsHost || !createIfMissing) {
    throw std::runtime_error("No chain instance exists with channel and direction combination of " + combination);
  }
  if (ChannelLifecycleNotifier::singleton) {
    ChannelLifecycleNotifier::singleton->channelCreated(channel, ChannelLifecycleNotifier::TRANSPORTWARDS);
  }
  // Passing false for createIfMissing ends the recursion: if no listener made a chain, or no
  // notifier is running, this second search throws.
  return getChainByChannelImpl(channel, false, false);
}

// The plug-ins start without the mutex. The chain counts as started once startAll has returned, so
// one that throws is not entered in startedChains; the broadcast wakes threads that wait on the
// manager's condition.
void ConnectivityManager::startChainImpl(const std::shared_ptr<Chain>& chain) {
  chain->startAll();
  com::veloq::AutoMutex held(&mutex);
  startedChains.insert(chain);
  condition.broadcast();
}

// Takes the chain out of the tables first, so that no lookup hands it out any more, then waits for
// a running hostReady pass, and then shuts the plug-ins down without the mutex.
void ConnectivityManager::destroyChainImpl(const std::shared_ptr<Chain>& chain, bool clean, const char* reason,
                                           bool checkManaged) {
  chain->logger.callLogger(LoggingService::DEBUG, "Destroying chain");
  // Tested before anything is changed, so a refused call leaves the chain registered and running.
  if (checkManaged && managedTransportNames.count(chain->getTransport()->name) != 0) {
    throw std::runtime_error("Only the associated chain manager is allowed to destroy instances of a managed transport");
  }
  bool hostShuttingDown;
  {
    com::veloq::AutoMutex held(&mutex);
    // Copied under the mutex, since shutdownAll runs after the mutex is released.
    hostShuttingDown = shuttingDown;
    auto registered = chainsById.find(chain->id);
    // Only this very chain leaves the tables: a later chain may already
    // have taken the id of one destroyed before.
    if (registered != chainsById.end() && registered->second == chain) {
      // The table entry and the reserved id go together; leaving the id behind would make
      // createChain refuse it from then on.
      chainsById.erase(registered);
      chainIdsInUse.erase(chain->id);
      if (const auto& host = chain->hostPlugin) {
        removeChannelToChainIdMapping(host->defaultChannel, true, chain->id);
        for (const auto& channel : host->subscribeChannels) removeChannelToChainIdMapping(channel, false, chain->id);
      }
    }
    startedChains.erase(chain);
    // A hostReady call that destroys a chain runs inside the pass itself.
    while (appInitState == 1 && !internal::isAppInitThread()) {
      logger->callLogger(LoggingService::DEBUG, "Chain deleted. Waiting for hostReady to complete.");
      // The wait gives up the mutex, so the hostReady thread can go on, and the loop tests the
      // state again after each wake-up.
      condition.wait();
    }
  }
  // The same order as in shutDownPlugins: the plug-ins are shut down before the chain is
  // disconnected. The references held for C and Java callers are dropped last, after destroy().
  chain->shutdownAll(hostShuttingDown);
  chain->disconnectAll(clean, reason);
  chain->logger.callLogger(LoggingService::INFO, "Connectivity chain shutdown completed; reason: %s", reason);
  chain->destroy();
  remove_chain_ref(chain);
  ChainManagerHostImplJava::removeChainRef(chain);
}

// For callers that have a bare pointer: it looks up the owning reference, which keeps the chain
// alive through its destruction. A chain that is no longer registered is silently left alone. The
// pointer must still be valid, as its id is read first.
void ConnectivityManager::destroyChainImpl(Chain* chain, bool clean, const char* reason, bool checkManaged) {
  std::shared_ptr<Chain> registered;
  {
    com::veloq::AutoMutex held(&mutex);
    auto found = chainsById.find(chain->id);
    if (found == chainsById.end() || found->second.get() != chain) return;
    registered = found->second;
  }
  destroyChainImpl(registered, clean, reason, checkManaged);
}

// Passes false for checkManaged, so chains of managed transports can be destroyed this way too.
// Throws when there is no manager any more.
void ConnectivityManager::destroyChain(const std::shared_ptr<Chain>& chain, const char* reason) {
  getSingleton(true)->destroyChainImpl(chain, true, reason, false);
}

void ConnectivityManager::startChain(const std::shared_ptr<Chain>& chain) { getSingleton(true)->startChainImpl(chain); }

// Takes over listener whatever the outcome: the plug-in's object is handed to deleter on failure
// as well, so the caller must not free it after an exception.
void ConnectivityManager::addChannelListenerImpl(const char* ownerName, trw_plugin_t listener,
                                                 const char* channelPrefix, trw_listener_deleter_t deleter,
                                                 trw_channel_callback_t onChannelCreated,
                                                 trw_channel_callback_t onChannelDestroyed) {
  if (ownerName == nullptr || channelPrefix == nullptr) {
    // No owner object exists yet at this point, so the deleter has to be called by hand before the
    // throw.
    if (deleter != nullptr) deleter(listener);
    throw std::runtime_error("A channel listener needs an owner name and a channel prefix");
  }
  // From here the listener's own destructor hands the plug-in's object back.
  auto registered = std::make_shared<CChannelLifecycleListener>(ownerName, listener, deleter, onChannelCreated,
                                                                onChannelDestroyed);
  // On this throw the local reference is the last one, so the listener is destroyed while the
  // exception leaves the method.
  if (!ChannelLifecycleNotifier::singleton) throw std::runtime_error("Channel notification is not running");
  ChannelLifecycleNotifier::singleton->addListener(registered, channelPrefix);
}

}  // namespace com::tarnwell::connectivity10_11_1
