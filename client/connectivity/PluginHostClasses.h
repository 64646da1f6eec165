// PluginHostClasses: the engine objects that the plug-in C functions of
// libvqclient (trw_chain.h, vq_plugin.h) call into, declared once for both
// sides. A plug-in hands back an opaque handle that the engine gave it; the
// C functions cast it to one of these classes and make virtual calls on it.
//
// Binary interface: libvqclient and the engine are built separately, so the
// order of every virtual operation below is fixed, and libvqclient reaches
// the engine only through those virtual tables: none of these classes has an
// out-of-line member defined in the engine that libvqclient calls, and the
// classes that libvqclient meets by run-time type (internal::Transport) have
// no key function, so their type information is emitted wherever it is used.
// Keep it so when the engine adds to them (`nm -u libvqclient.so` must list
// no engine symbol).
//
// Defined in libvqclient: Chain::getTransport, Chain::getHostPlugin,
// Chain::enableReliability, the TransportCMarker destructor (its type
// information thus lives in libvqclient) and the PluginEventHandler
// constructor. Everything else is the engine's (test programs use stand-ins).
//
// Thread safety: as each implementation says; the C functions call from any
// thread.
#ifndef VQCLIENT_CONNECTIVITY_PLUGINHOSTCLASSES_H
#define VQCLIENT_CONNECTIVITY_PLUGINHOSTCLASSES_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "connectivity/Direction.h"
#include "connectivity/MThreadView.h"
#include "connectivity/data_t.h"
#include "connectivity/trw_chain.h"
#include "connectivity/vq_plugin.h"
#include "logging/CustomLogger.h"
#include "message/ComponentIDTuple.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "platform/IntrusivePtr.h"
#include "platform/RefCountedObject.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"
#include "threads/ThreadLocal.h"

// The Java side, declared only: the engine's Java units define them.
class JAPIClassLoader;
namespace java::details {
class JAPI;
template <typename T>
class Local;
namespace APIs {
struct Object;
}
}  // namespace java::details

namespace com::veloq::epl10_11_1 {
class ZavuvivivuServices;
}

namespace com::veloq::zavuvivivu {
class UserStatusItemHandle;
class ZavuvivivuEnvironment;
class ZavuvivivuImplementation;
namespace persistence {
class IndependentObjectHeader;
template <typename Header>
class Table;
}  // namespace persistence
}  // namespace com::veloq::zavuvivivu

namespace com::tarnwell::connectivity10_11_1 {

class Message;
class Chain;
// The engine's bridges between a chain and the engine's messaging
// (engine/connectivity/MsgLibBridges.h); libvqclient never sees inside them.
class HostSideMsglibBridgeBase;
class MsgReceiverTransportSideBridgeBase;
class HostPluginBase;

namespace internal {
// The host plug-ins' configuration (engine/connectivity/HostPlugins.cpp),
// reached through HostPluginBase's inline slots so that the class keeps no
// key function.
void configureHostPlugin(HostPluginBase& plugin, const map_t& config);
bool handleHostPluginProperty(HostPluginBase& plugin, const std::string& key, const data_t& value);
}  // namespace internal

namespace internal {

// An element that accepts batches travelling towards the transport.
class TransportSide {
 public:
  virtual ~TransportSide() = default;
  virtual void sendBatchTowardsTransport(Message* first, Message* end) = 0;
};

// An element that accepts batches travelling towards the host.
class HostSide {
 public:
  virtual ~HostSide() = default;
  virtual void sendBatchTowardsHost(Message* first, Message* end) = 0;
};

// Base of every plug-in object in a chain.
class ChainLinkPlugin {
 public:
  ChainLinkPlugin(const std::string& name, const std::string& chainId) : name(name), chainId(chainId) {}
  virtual ~ChainLinkPlugin() = default;
  virtual void start() = 0;
  virtual void hostReady() = 0;
  virtual void shutdown(bool hostShuttingDown) = 0;

  std::string name;
  std::string chainId;
};

// A chain's transport: the far end of the row.
class Transport : public ChainLinkPlugin, public TransportSide {
 public:
  using ChainLinkPlugin::ChainLinkPlugin;
  virtual void setNextTowardsHost(const std::shared_ptr<HostSide>& next) = 0;
};

// A chain's codec: between the host end and the transport, passing batches
// both ways.
class Codec : public ChainLinkPlugin, public TransportSide, public HostSide {
 public:
  using ChainLinkPlugin::ChainLinkPlugin;
  virtual void setNextTowardsHost(const std::shared_ptr<HostSide>& next) = 0;
  virtual void setNextTowardsTransport(const std::shared_ptr<TransportSide>& next) = 0;
};

}  // namespace internal

// Marks the host's wrapper of a transport implemented in a plug-in library
// (TransportC derives from internal::Transport and from this). Its plug-in
// object, the chain handle that trw_create_chain gives the chain manager, is
// read when asked: a transport that its chain manager makes has it only once
// its construction is over.
class TransportCMarker {
 public:
  TransportCMarker() = default;
  virtual ~TransportCMarker();
  TransportCMarker(const TransportCMarker&) = delete;
  TransportCMarker& operator=(const TransportCMarker&) = delete;

  // What the library's create entry point made; null before that.
  virtual void* pluginObject() const = 0;
};

// The host plug-in at the engine end of a chain: it keeps the chain's
// host-side settings and makes the two bridges that connect the chain to the
// engine. Its constructor is the engine's (it binds the logger under the
// connectivity manager's logging tree). No key function (see above): its
// type information is emitted wherever it is used.
//
// Thread safety: the settings are written while the chain is created, before
// it starts; the reliability flags may be set from plug-in threads then and
// are read by engine threads later, hence atomic.
class HostPluginBase {
 public:
  // logger: category and prefix "connectivity.<name>.<chainId>".
  HostPluginBase(const std::string& name, const std::string& chainId);
  virtual ~HostPluginBase() = default;
  HostPluginBase(const HostPluginBase&) = delete;
  HostPluginBase& operator=(const HostPluginBase&) = delete;

  // The names allowed first in a chain: "veloq.eventMap", "veloq.eventString".
  static std::map<std::string, bool> validHostPlugins() {
    return {{"veloq.eventMap", true}, {"veloq.eventString", true}};
  }
  // The host plug-in name (one of validHostPlugins, compared exactly) for
  // chain chainId, configured from config; std::runtime_error "Unsupported
  // host plug-in type <name> in chain <chainId>" for another name, and the
  // configuration's own errors. The engine's (engine/connectivity/
  // HostPlugins.cpp); libvqclient never calls it.
  static std::shared_ptr<HostPluginBase> createHostPlugin(const std::string& name, const std::string& chainId,
                                                          const map_t& config);

  // The chain's host end, connected to the engine as a sender; self is the
  // shared pointer that owns this plug-in (the bridge keeps it alive).
  virtual std::shared_ptr<HostSideMsglibBridgeBase> createHostSide(Chain& chain,
                                                                   const std::shared_ptr<HostPluginBase>& self) = 0;
  // The engine's receiver for the chain's channels, connected to the engine.
  virtual com::veloq::IntrusivePtr<MsgReceiverTransportSideBridgeBase> createMsgReceiverBridge(
      Chain& chain, const std::shared_ptr<HostPluginBase>& self) = 0;
  // Appends chainId to subscribeChannels (a configured list replaces it),
  // then applies every entry; throws std::runtime_error at the first bad or
  // unrecognised one (those before it stay applied).
  virtual void configure(const map_t& config) { internal::configureHostPlugin(*this, config); }
  // Bit N set for each messaging type N the chain accepts: 1, event texts.
  virtual uint64_t getAcceptedMessageTypeBitmask() { return 1; }
  // Asks for reliable messaging in direction. This host plug-in cannot.
  virtual void enableReliability(Direction direction) {
    throw std::runtime_error("This host plug-in does not support reliable messaging");
  }
  // Logs what the plug-in has to say about its state; nothing here.
  virtual void logStatus() {}
  // Applies one configuration entry: false for a key this class does not
  // know; std::runtime_error for a bad value.
  virtual bool handleConfigProperty(const std::string& key, const data_t& value) {
    return internal::handleHostPluginProperty(*this, key, value);
  }

  com::veloq::logging::CustomLogger logger;
  std::string chainId;
  std::string defaultChannel;
  std::string description;
  std::string remoteAddress;
  bool suppressLoopback = false;
  std::atomic<bool> reliableTowardsTransport{false};
  std::atomic<bool> reliableTowardsHost{false};
  std::vector<std::string> subscribeChannels;
};

// One chain instance: the row host plug-in, codecs (with interstitials, host
// end first) and transport, driven through wiring, start, host ready,
// shut-down, disconnection and destruction in fixed orders. The engine
// defines everything but the three accessors below (engine/connectivity/
// Chain.cpp); libvqclient reaches the rest only through the virtual slots.
//
// Thread safety: mutex ("Chain::mutex") guards the flags, the two bridges and
// changes to the plug-in fields. Plug-ins are called on copies of their
// pointers without it, except where wiring and the receiver bridge need it
// (connectToHost, startAll's last step, disconnectAll). startComplete only
// rises and is read without the lock on the message path.
class Chain {
 public:
  explicit Chain(const std::string& id);
  // Shuts down (unless done), disconnects and destroys what is left. Inline,
  // like every slot, so that the class has no key function (see above).
  virtual ~Chain() {
    if (!shutdownCalled) shutdownAll(false);
    disconnectAll(false, "Unspecified automatic chain deletion");
    destroy();
  }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  // The argument of the shutdownAll that ran; false before.
  virtual bool isHostShuttingDown() {
    mutex.lock();
    const bool value = hostShuttingDown;
    mutex.unlock();
    return value;
  }

  // Makes the host-side bridge and wires the row under mutex. A wiring
  // failure is logged, reported to the engine as an unclean disconnection
  // and thrown as std::runtime_error "Connectivity plug-ins startup failure".
  void connectToHost();
  // Wires every element to its neighbours, the host end to hostSide.
  void connectChainTogether(const std::shared_ptr<internal::HostSide>& hostSide);
  // The row's first element towards the transport.
  std::shared_ptr<internal::TransportSide> firstTowardsTransport() const;
  // Starts the plug-ins host end first, transport last, then makes the
  // receiver bridge and releases senders waiting for the start.
  void startAll();
  // Host-side bridge first, then the plug-ins; plug-in failures are logged.
  void hostReadyAll();
  // Once: transport first, then the codecs from the transport end.
  void shutdownAll(bool hostShuttingDown);
  // Reports the sender (at most once) and the receiver bridge as
  // disconnected, quietly, and releases the receiver bridge.
  void disconnectAll(bool clean, const char* reason);
  // After a failed start: reports the sender uncleanly disconnected.
  void handleUncleanDisconnect();
  // Once: releases the plug-ins and the host-side bridge.
  void destroy();
  // Blocks until the chain has started; throws std::runtime_error "Waiting
  // for a isDestroyed chain to start" once it is destroyed. On a thread that
  // runs a startAll it warns and returns at once (waiting would deadlock).
  void waitForStartComplete();
  // Messages the host-side bridge holds until the application is ready.
  uint64_t numQueuedWaitingForAppReady();
  void logStatus();

  // The transport and the host plug-in; both throw std::runtime_error
  // "Trying to use chain after destroying" once the chain was destroyed.
  std::shared_ptr<internal::Transport> getTransport() const;
  std::shared_ptr<HostPluginBase> getHostPlugin() const;
  // Passes direction to the host plug-in; refuses a started chain with
  // std::runtime_error "enableReliability called but the chain has already
  // been started". The host plug-in's own refusal passes on.
  void enableReliability(Direction direction);

  // Category and prefix "connectivity.chain.<id>".
  com::veloq::logging::CustomLogger logger;
  std::vector<std::shared_ptr<internal::Codec>> codecs;
  // Empty once the chain has been destroyed.
  std::shared_ptr<internal::Transport> transport;
  std::shared_ptr<HostPluginBase> hostPlugin;
  std::string id;
  bool shutdownCalled = false;
  bool connectedToHost = false;
  com::veloq::message::ComponentIDTuple componentIds;
  com::veloq::Mutex mutex;
  com::veloq::Condition condition;
  // A MsgReceiverTransportSideBridgeBase, held as the engine sees it.
  com::veloq::IntrusivePtr<com::veloq::message::MessageReceiverRemoteInterface> receiverBridge;
  std::shared_ptr<HostSideMsglibBridgeBase> hostSideBridge;
  // 0 until the chain's plug-ins have been started; never goes back.
  std::atomic<int32_t> startComplete{0};
  // What the chain's last shutdown recorded.
  bool hostShuttingDown = false;
  bool destroyed = false;

  // Per thread, the chain whose startAll runs on it, or null.
  static com::veloq::ThreadLocal<Chain> isStartThread;
};

namespace internal {
class ChainManager;
// What the manager holds that libvqclient must not see (engine-only types).
class ManagerEngineState;
}  // namespace internal

// The engine's connectivity host, one per process; its address is the host
// handle of chain managers and plug-ins.
//
// Construction takes the connectivity sections out of the engine's
// configuration map, validates them and indexes the dynamic chain
// definitions; nothing is loaded then. Its operations are the engine's
// (engine/connectivity/ConnectivityManager.cpp); libvqclient only calls the
// virtual slots below, whose order is fixed.
//
// Thread safety: construction runs before the manager is published;
// configuration and the two definition maps never change afterwards.
// singletonMutex guards the singleton, mutex the run-time tables.
class ConnectivityManager {
 public:
  static constexpr const char* pluginsTag = "chainLinkPlugins";
  static constexpr const char* oldPluginsTag = "plugins";
  static constexpr const char* chainsTag = "startChains";
  static constexpr const char* dynamicChainsTag = "dynamicChains";
  static constexpr const char* managersTag = "dynamicChainManagers";

  // Removes the five connectivity section keys from configuration (also
  // when a check then fails) and throws std::runtime_error on an invalid
  // connectivity configuration.
  ConnectivityManager(com::veloq::zavuvivivu::ZavuvivivuEnvironment* environment, map_t& configuration);
  virtual ~ConnectivityManager();
  ConnectivityManager(const ConnectivityManager&) = delete;
  ConnectivityManager& operator=(const ConnectivityManager&) = delete;

  // Records the application's onApplicationInitialized and starts the
  // hostReady pass; a second call in one run throws std::runtime_error
  // "Connectivity: onApplicationInitialized called more than once". The
  // first call of a run whose record was restored by recovery is that run's
  // call: the application's start-up code runs again on every start.
  virtual void applicationInitialized();
  // Builds a chain (not started) or throws; nothing stays registered then.
  virtual std::shared_ptr<Chain> createChain(const std::string& chainId, std::string managerName,
                                             std::string defaultChannel, const list_t& subscribeChannels,
                                             const list_t& definition, const map_t& substitutions, bool isStatic,
                                             void* transportFactory);
  virtual std::shared_ptr<Chain> createChainWithDefinitionName(const std::string& chainId,
                                                               const list_t& subscribeChannels,
                                                               const std::string& definitionName,
                                                               const map_t& substitutions,
                                                               const std::string& defaultChannel);
  virtual void destroyChainImpl(const std::shared_ptr<Chain>& chain, bool clean, const char* reason,
                                bool checkManaged);
  virtual void destroyChainImpl(Chain* chain, bool clean, const char* reason, bool checkManaged);
  virtual void startChainImpl(const std::shared_ptr<Chain>& chain);
  // The host owns the listener from this call on and calls deleter when it
  // lets it go, also when the registration fails.
  virtual void addChannelListenerImpl(const char* ownerName, trw_plugin_t listener, const char* channelPrefix,
                                      trw_listener_deleter_t deleter, trw_channel_callback_t onChannelCreated,
                                      trw_channel_callback_t onChannelDestroyed);
  virtual std::shared_ptr<Chain> getChainById(const std::string& chainId);
  virtual std::shared_ptr<Chain> getChainByChannel(const std::string& channel, bool towardsHost);
  // The user status entries of the chain C interface, forwarded to the
  // engine's user status: an item the plug-in owns under name with its
  // first value (both never null; the engine's refusal throws), its
  // removal, and the map form (name to value, an empty value removing).
  virtual com::veloq::zavuvivivu::UserStatusItemHandle* createUserStatusItemImpl(const char* name, const char* value);
  virtual void deleteUserStatusItemImpl(com::veloq::zavuvivivu::UserStatusItemHandle* item);
  virtual void setUserStatusImpl(const map_t& values);

  // Makes the process's one manager from the engine's whole configuration
  // map and answers javaPluginsConfigured; a second one throws "Cannot
  // create more than one ConnectivityManager". A failing construction sets
  // no singleton.
  static bool create(com::veloq::zavuvivivu::ZavuvivivuEnvironment* environment, map_t& configuration);
  // The manager; empty before create and after release, when throwIfGone
  // throws std::runtime_error "Shutdown has already been called" instead.
  static std::shared_ptr<ConnectivityManager> getSingleton(bool throwIfGone);
  // Drops the process's manager (engine release), under the manager's
  // mutex, then singletonMutex; nothing without one.
  static void release();

  // Throws std::runtime_error "Connectivity plug-ins: Invalid type <kind>
  // for <name> configurations, expecting a map" unless value is a map.
  static void checkConfigIsMap(data_t& value, const std::string& name);

  // Logs the exception being handled (call only inside a catch) at level:
  // format gets args and, for its last %s, the exception's text ("Unknown
  // Exception" for one not derived from std::exception); a Java exception's
  // stack trace follows as a line of its own, at DEBUG when
  // stackTraceAtDebug, else at level. Rethrows only a failure to render
  // that trace.
  template <typename... Args>
  static void handleException(com::veloq::logging::CustomLogger& logger,
                              com::veloq::logging::LoggingService::LogLevel level, bool stackTraceAtDebug,
                              const char* format, const Args&... args) {
    try {
      throw;
    } catch (const std::exception& e) {
      logger.callLogger(level, format, args..., e.what());
      // A Java exception also brings its Java stack trace.
      const std::string trace = javaStackTrace(e);
      if (!trace.empty()) {
        logger.callLogger(stackTraceAtDebug ? com::veloq::logging::LoggingService::DEBUG : level, "%s", trace);
      }
    } catch (...) {
      logger.callLogger(level, format, args..., "Unknown Exception");
    }
  }

  map_t& getConfiguration() { return configuration; }

  // Chain creation's work on an id createChain has reserved; same arguments.
  // While a C/C++ codec or transport is made, its complaints end with the
  // chain entry that gives it settings and its plug-in entry's shared ones,
  // with their files (com::veloq::logging::PluginLineOrigin); so do a C/C++
  // chain manager's, with its dynamicChainManagers entry, in createManagers.
  std::shared_ptr<Chain> createChainImpl(const std::string& chainId, const std::string& managerName,
                                         const std::string& defaultChannel, const list_t& subscribeChannels,
                                         const list_t& definition, const map_t& substitutions, bool isStatic,
                                         void* transportFactory);
  // The chain manager named managerName, checked to own transportName;
  // takes mutex. Refuses once shutdown has begun.
  std::shared_ptr<internal::ChainManager> managerOf(const std::string& managerName, const std::string& transportName);
  // The unique-chain-name warning, given once per manager; mutex held.
  void CheckChainsCreatedLimit(const std::string& chainId);
  // Construction: records a dynamic chain definition (definition name,
  // normalised list) under its transport in dynamicChainsByTransport,
  // where an earlier one of the same name stays.
  void addChainToLookup(const std::string& transportName, std::pair<data_t, data_t>&& entry);
  // The one registered chain using channel in that direction. Towards the
  // transport, a miss is first reported to the channel notifier (listeners
  // may make a chain for it) when createIfMissing is set.
  std::shared_ptr<Chain> getChainByChannelImpl(const std::string& channel, bool towardsHost, bool createIfMissing);
  // The channel table; mutex held. An entry goes with its last id.
  void addChannelToChainIdMapping(const std::string& channel, bool towardsHost, const std::string& chainId);
  void removeChannelToChainIdMapping(const std::string& channel, bool towardsHost, const std::string& chainId);
  // A chain manager's logger name: transportName + "." + managerName, or
  // + ".manager" when the two names are equal.
  static std::string getManagerLoggerName(const std::string& managerName, const std::string& transportName) {
    return transportName + "." + (managerName == transportName ? std::string("manager") : managerName);
  }
  // Slots 5 and 7 on the process's manager; std::runtime_error "Shutdown
  // has already been called" once it has been released.
  static void destroyChain(const std::shared_ptr<Chain>& chain, const char* reason);
  static void startChain(const std::shared_ptr<Chain>& chain);

  // Initialisation and life cycle, driven by the engine core.
  // With Java in use (javaPluginsConfigured), on a running virtual machine:
  // makes jcl over the connectivity jars of the installation, binds the Java
  // side (initialiseJVMComponents) and hands the Java connectivity loader a
  // copy of the configuration and the loader. Without Java it makes no Java
  // call. Failures propagate.
  void initJVM();
  // Binds the Java connectivity loader class (into manager, when given) and
  // the classes the Java plug-in code calls, through jcl.
  static void initialiseJVMComponents(const java::details::JAPI& japi, ConnectivityManager* manager);
  // A Java object made from a copy of map, or from value, through the Java
  // conversion proxy. A custom value raises "Cannot pass custom objects into
  // Java" before any Java call.
  static java::details::Local<java::details::APIs::Object> convertConfiguration(const java::details::JAPI& japi,
                                                                                const map_t& map);
  static java::details::Local<java::details::APIs::Object> serializeToJava(const java::details::JAPI& japi,
                                                                           const data_t& value);
  // The Java stack trace of a Java exception (java::JavaException), empty
  // for any other; defined by the engine's Java support.
  static std::string (*const javaStackTrace)(const std::exception& e);
  // The class loader of every Java connectivity class; null until initJVM.
  static std::unique_ptr<JAPIClassLoader> jcl;
  void createManagers();
  // Checks each dynamic chain definition before any channel needs one: its
  // host plug-in is configured and each C/C++ codec is made once with its
  // configuration and dropped, so that a misspelt setting stops the start.
  // Left to chain creation: transports (made only for a chain, a managed
  // one by its manager), Java codecs and entries holding "@{name}" tags,
  // whose values come with the chain. Throws std::runtime_error
  // "Configuration error: dynamic chain <name>, plug-in <plug-in>: <cause>"
  // at the first failure. Then warns of each C/C++ plug-in entry that no
  // chain names and whose library cannot be loaded
  // (warnOfUnloadablePluginsNoChainUses).
  void checkDynamicChains();
  // Loads (and gives back) the library of each C/C++ plug-in entry that no
  // static or dynamic chain names, logging at WARN "Connectivity plug-ins:
  // chainLinkPlugins/<name> in <file>, which no chain uses: <cause>" for
  // one that cannot be loaded (" in <file>" when the configuration's
  // sources know the file, com::veloq::ConfigurationSources).
  void warnOfUnloadablePluginsNoChainUses();
  // The chains of "startChains", made and registered, not started; throws
  // at the first that fails (those before it stay).
  void createStaticChains();
  // Every chain manager, then every registered chain; std::runtime_error
  // "Connectivity plug-ins startup failure" at the first failure.
  void startStatics();
  // Restores the recorded onApplicationInitialized (recovery); starts no
  // thread. A restored record leaves this run one call of
  // applicationInitialized that is not a second call.
  void setApplicationInitialized(bool initialised);
  // After recovery: starts the hostReady thread when the signal is recorded.
  void recoveryComplete();
  // Returns once no hostReady pass runs (re-checked every second), at once
  // before the signal and once shutdown has begun.
  void waitIfInitializing();
  // The manager's status lines and each chain's (engine status logging).
  void logStatus();
  // Stops and joins the hostReady thread, if any.
  void joinAppInitThreadIfFinished();
  // First shutdown phase of the process's manager (none: nothing): the
  // hostReady thread, then the chain managers (unless stopManagers did),
  // then every chain's shutdown before any chain's disconnection.
  static void preShutdown();
  // The hostReady thread and the chain managers' shutdown, once, ahead of
  // preShutdown: the engine's release calls it while its monitors still
  // take events, so that what the managers' servers have taken (a request
  // an HTTP server answered 202) is handed over before they stop, and
  // nothing more comes in. The managers stay listed until preShutdown.
  static void stopManagers();

  // preShutdown's work on this manager.
  void shutDownPlugins();
  // stopManagers's work on this manager; nothing the second time.
  void shutDownManagers();
  // Starts the hostReady thread unless it runs; mutex held.
  void startAppInitThread();

  // The application-initialisation thread ("ConnectivityManager::
  // AppInitThread"), the one caller of the chains' hostReady.
  class AppInitThread;

  bool javaPluginsConfigured = false;
  com::veloq::Mutex mutex;
  com::veloq::Condition condition;
  bool appInitCalled = false;
  // appInitCalled was restored by recovery and the application has not yet
  // called onApplicationInitialized in this run.
  bool appInitRestored = false;
  int32_t appInitState = 0;
  std::string currentCallName;
  bool shuttingDown = false;
  bool managersShutDown = false;
  // Not owned; carries the user status operations and the connection
  // callbacks.
  com::veloq::zavuvivivu::ZavuvivivuEnvironment* environment;
  map_t configuration;
  // Transport name to a map of definition name to normalised definition.
  map_t dynamicChainsByTransport;
  // Definition name to normalised definition: a list of one-entry maps.
  map_t dynamicChainDefinitions;
  std::set<std::string> managedChainNames;
  std::set<std::string> managedTransportNames;
  std::vector<std::shared_ptr<internal::ChainManager>> chainManagers;
  std::unordered_map<std::string, std::shared_ptr<Chain>> chainsById;
  std::set<std::shared_ptr<Chain>> startedChains;
  uint32_t uniqueChainNameLimit = 1000;
  bool uniqueChainNameWarned = false;
  std::unordered_set<std::string> uniqueChainNames;
  std::unordered_set<std::string> chainIdsInUse;
  std::map<std::pair<std::string, bool>, std::unordered_set<std::string>> channelToChainIds;
  // The OpenSSL initialiser, kept for the manager's lifetime.
  std::unique_ptr<internal::ManagerEngineState> engineState;

  // The subsystem's logger ("veloq.connectivity"), replaced by every
  // construction.
  static std::unique_ptr<com::veloq::logging::CustomLogger> logger;

 private:
  static com::veloq::Mutex& singletonMutex;
  static std::shared_ptr<ConnectivityManager> singleton;
};

}  // namespace com::tarnwell::connectivity10_11_1

// The chain C interface's state, process-wide: the chains created through
// trw_create_chain by their handles, and whether the host has begun shutting
// down (set once by disable_chain_creation, never cleared). chainMutex
// guards both and is never held while the host runs.
extern com::veloq::Mutex chainMutex;
extern std::map<void*, std::shared_ptr<com::tarnwell::connectivity10_11_1::Chain>> chainMap;
extern bool chainCreationShutdown;

// Called by the connectivity host: forgets the chain-handle entry of a chain
// that the host destroyed (nothing when none names it).
void remove_chain_ref(const std::shared_ptr<com::tarnwell::connectivity10_11_1::Chain>& chain);

namespace com::veloq::zavuvivivu {

// The engine's binding of one ROZ plug-in library built against the C++
// plug-in interface; its address is the host handle of that library.
class ZavuvivivuEPLPlugin {
 public:
  using data_t = com::tarnwell::connectivity10_11_1::data_t;
  using list_t = com::tarnwell::connectivity10_11_1::list_t;
  template <typename T>
  using custom_t = com::tarnwell::connectivity10_11_1::custom_t<T>;
  using Table = persistence::Table<persistence::IndependentObjectHeader>;

  // An event handler registration; the host copies it.
  struct PluginEventHandler {
    // The host's receiver queue that delivers the handler's events, as
    // libvqclient sees it: a counted object. The engine's receiver
    // implements it (engine/plugins/PluginEventReceiver.h); the pure slots
    // keep libvqclient free of engine symbols.
    class Receiver {
     public:
      virtual void incrRefCount(const char* label) = 0;
      virtual void decrRefCount(const char* label) = 0;

     protected:
      ~Receiver() = default;
    };

    // Copies channel (null throws std::runtime_error) as the only channel.
    PluginEventHandler(com::veloq::logging::CustomLogger& logger, void* data, const char* channel,
                       unsigned long format, vq_event_handler_t handler, vq_release_t release, bool mayBlock);

    com::veloq::logging::CustomLogger& logger;
    void* data;
    uint64_t format;  // 0 event text, 1 maps of fields
    std::vector<std::string> channels;
    com::veloq::IntrusivePtr<Receiver> receiver;
    vq_event_handler_t handler;
    vq_release_t release;
    bool mayBlock;
  };

  // A thread-ended registration.
  struct PluginHandler {
    void* data;
    vq_thread_ended_t threadEnded;
    vq_release_t release;
  };

  // A queue-flush registration: release before flush.
  struct PluginFlushHandler {
    void* data;
    void* unused;  // always null; never read
    vq_release_t release;
    vq_flush_t flush;
  };

  // A persistence registration.
  struct PluginPersistenceHandler {
    void* data;
    vq_persist_state_t persistState;
    vq_chunk_id_t chunkId;
    vq_release_t release;
  };

  explicit ZavuvivivuEPLPlugin(const com::veloq::logging::CustomLogger& logger) : logger(logger) {}
  ZavuvivivuEPLPlugin(const ZavuvivivuEPLPlugin&) = delete;
  ZavuvivivuEPLPlugin& operator=(const ZavuvivivuEPLPlugin&) = delete;

  virtual void persist() = 0;
  virtual ~ZavuvivivuEPLPlugin() = default;
  virtual bool sendPluginEvent(const char* typeName, data_t&& value, const char* channel) = 0;
  virtual bool sendPluginEvent(const char* typeName, data_t&& value, unsigned long contextId) = 0;
  virtual void pluginMethodBlocking() = 0;
  virtual bool registerPluginEventHandler(PluginEventHandler&& handler) = 0;
  virtual bool registerPluginThreadHandler(PluginHandler&& handler) = 0;
  virtual bool registerPluginFlushHandler(PluginFlushHandler&& handler) = 0;
  virtual bool registerPluginPersistenceHandler(PluginPersistenceHandler&& handler) = 0;
  virtual uint64_t getContextId() = 0;
  virtual bool removeEventHandlerChannel(void* data, const char* channel) = 0;
  virtual void removeEventHandler(void* data) = 0;
  virtual void addEventHandlerChannel(void* data, const char* channel) = 0;
  virtual ZavuvivivuImplementation* getZavuvivivuInternal() = 0;
  // Null when the calling thread runs no monitor instance.
  virtual MThreadView* getCurrentMThread() = 0;
  virtual bool isZavuvivivuPersistent() = 0;
  virtual uint64_t getUniqueID() = 0;
  virtual Table* openTable(const std::string& name, const list_t& columnNames, const list_t& columnTypes) = 0;
  virtual void visitAllTableRows(Table* table, const void* data, vq_row_visitor_t visitor) = 0;
  virtual void removeTableRow(Table* table, unsigned long rowId) = 0;
  virtual void updateTableRow(Table* table, unsigned long rowId, const list_t& values) = 0;
  virtual void chunkDirty(void* chunk) = 0;
  virtual void chunkDeleted(unsigned long chunkId, void* chunk) = 0;
  virtual void chunkCreated(unsigned long chunkId, void* chunk) = 0;
  virtual void chunkRecovered(unsigned long chunkId, custom_t<int>&& holder) = 0;
  // The engine's services to the plug-in; null when the host has none.
  virtual com::veloq::epl10_11_1::ZavuvivivuServices* getZavuvivivuServices() = 0;

  // This plug-in's logger; every event handler registration carries it.
  com::veloq::logging::CustomLogger logger;
};

}  // namespace com::veloq::zavuvivivu

#endif
