#include "connectivity/Chain.h"

#include <mutex>

#include "connectivity/CPluginBase.h"
#include "connectivity/EngineLoggingTree.h"
#include "connectivity/MsgLibBridges.h"
#include "core/ZavuvivivuEnvironment.h"
#include "message/ConnectionCallbackInterface.h"
#include "platform/Platform.h"
#include "transport/MessageTransfer.h"

namespace com::tarnwell::connectivity10_11_1 {

using com::veloq::logging::LoggingService;
using com::veloq::message::ConnectionCallbackInterface;
using Lock = std::unique_lock<com::veloq::Mutex>;

com::veloq::ThreadLocal<Chain> Chain::isStartThread;

namespace {

constexpr const char* kStartupFailure = "Connectivity plug-ins startup failure";
constexpr unsigned long kStartWaitSliceMs = 200;

// Reports the exception being handled: plug-in entry-point failures are
// expected enough to go at DEBUG, everything else at ERROR.
void reportPluginFailure(com::veloq::logging::CustomLogger& logger, const char* format, const std::string& plugin) {
  try {
    throw;
  } catch (const CPluginBase::PluginInvocationException&) {
    ConnectivityManager::handleException(logger, LoggingService::DEBUG, false, format, plugin);
  } catch (...) {
    ConnectivityManager::handleException(logger, LoggingService::ERROR, false, format, plugin);
  }
}

// The one who asked for a start gets its thread's previous chain back.
class StartThreadScope {
 public:
  explicit StartThreadScope(Chain* chain) : previous_(Chain::isStartThread.get()) { Chain::isStartThread.set(chain); }
  ~StartThreadScope() { Chain::isStartThread.set(previous_); }
  StartThreadScope(const StartThreadScope&) = delete;
  StartThreadScope& operator=(const StartThreadScope&) = delete;

 private:
  Chain* previous_;
};

ConnectionCallbackInterface::DisconnectedState disconnection(com::veloq::message::ComponentIDTuple ids, bool clean,
                                                             bool quiet, const char* reason) {
  ConnectionCallbackInterface::DisconnectedState state;
  state.componentIDs = ids;
  state.clean = clean;
  state.quiet = quiet;
  state.reason = reason;
  return state;
}

// The engine's connection callbacks; null when the manager is gone (nothing
// is reported then).
ConnectionCallbackInterface* engineCallbacks() {
  std::shared_ptr<ConnectivityManager> manager;
  try {
    manager = ConnectivityManager::getSingleton(true);
  } catch (const std::exception&) {
    return nullptr;
  }
  if (manager->environment == nullptr) return nullptr;
  return manager->environment->getConnectionCallbacks();
}

// Tells the engine that the bridge's sender has gone.
void reportSenderGone(ConnectionCallbackInterface& callbacks, HostSideMsglibBridgeBase& bridge, bool clean, bool quiet,
                      const char* reason) {
  com::veloq::IntrusivePtr<com::veloq::message::MessageSenderRemoteInterface> sender(bridge.sender.get());
  bridge.disconnecting();
  auto state =
      disconnection(sender ? sender->getComponentIDs() : com::veloq::message::ComponentIDTuple(), clean, quiet, reason);
  callbacks.senderDisconnected(sender, state);
}

std::string chainCategory(const std::string& id) {
  return "connectivity.chain." + id;
}

}  // namespace

Chain::Chain(const std::string& id)
    : logger(chainCategory(id), internal::engineLoggingTree(), chainCategory(id)),
      id(id),
      componentIds(com::veloq::message::GetComponentPhysicalID(), Platform::generateNewUniqueId()),
      mutex("Chain::mutex"),
      condition(mutex) {}

void Chain::connectToHost() {
  if (!hostPlugin) throw std::runtime_error("Chain " + id + " does not have a host plugin");
  Lock held(mutex);
  hostSideBridge = hostPlugin->createHostSide(*this, hostPlugin);
  connectedToHost = true;
  try {
    connectChainTogether(hostSideBridge);
  } catch (...) {
    held.unlock();
    handleUncleanDisconnect();
    throw std::runtime_error(kStartupFailure);
  }
}

void Chain::connectChainTogether(const std::shared_ptr<internal::HostSide>& hostSide) {
  std::string plugin = "chain";
  try {
    if (!transport) throw std::runtime_error("Chain " + id + " does not have a transport");
    if (!hostPlugin) throw std::runtime_error("Chain " + id + " does not have a host plugin");
    for (size_t i = 0; i < codecs.size(); ++i) {
      const auto& codec = codecs[i];
      if (i == 0) {
        plugin = codec->name;
        codec->setNextTowardsHost(hostSide);
        continue;
      }
      const auto& previous = codecs[i - 1];
      plugin = previous->name;
      previous->setNextTowardsTransport(std::shared_ptr<internal::TransportSide>(codec, codec.get()));
      plugin = codec->name;
      codec->setNextTowardsHost(std::shared_ptr<internal::HostSide>(previous, previous.get()));
    }
    if (codecs.empty()) {
      plugin = transport->name;
      transport->setNextTowardsHost(hostSide);
      return;
    }
    const auto& last = codecs.back();
    plugin = last->name;
    last->setNextTowardsTransport(std::shared_ptr<internal::TransportSide>(transport, transport.get()));
    plugin = transport->name;
    transport->setNextTowardsHost(std::shared_ptr<internal::HostSide>(last, last.get()));
  } catch (...) {
    reportPluginFailure(logger, "Exception connecting plug-in %s into chain: %s", plugin);
    throw;
  }
}

std::shared_ptr<internal::TransportSide> Chain::firstTowardsTransport() const {
  if (codecs.empty()) return std::shared_ptr<internal::TransportSide>(transport, transport.get());
  const auto& first = codecs.front();
  return std::shared_ptr<internal::TransportSide>(first, first.get());
}

void Chain::startAll() {
  StartThreadScope onThisThread(this);
  std::string plugin;
  try {
    Lock held(mutex);
    if (destroyed) {
      logger.callLogger(LoggingService::ERROR, "Trying to start a destroyed chain");
      return;
    }
    auto codecsCopy = codecs;
    auto transportCopy = transport;
    auto hostPluginCopy = hostPlugin;
    held.unlock();
    if (!transportCopy) throw std::runtime_error("Chain " + id + " does not have a transport");
    for (const auto& codec : codecsCopy) {
      plugin = codec->name;
      logger.callLogger(LoggingService::DEBUG, "Calling start on %s", plugin);
      codec->start();
    }
    plugin = transportCopy->name;
    logger.callLogger(LoggingService::DEBUG, "Calling start on %s", plugin);
    transportCopy->start();
    held.lock();
    if (destroyed) {
      logger.callLogger(LoggingService::ERROR, "Trying to set receiver of a destroyed chain");
      return;
    }
    auto bridge = hostPluginCopy->createMsgReceiverBridge(*this, hostPluginCopy);
    receiverBridge = com::veloq::IntrusivePtr<com::veloq::message::MessageReceiverRemoteInterface>(bridge.get());
    held.unlock();
  } catch (...) {
    reportPluginFailure(logger, "Exception calling start on %s: %s", plugin);
    handleUncleanDisconnect();
    throw;
  }
  logger.callLogger(LoggingService::DEBUG, "Chain started");
  std::lock_guard<com::veloq::Mutex> held(mutex);
  startComplete = 1;
  condition.broadcast();
}

void Chain::hostReadyAll() {
  Lock held(mutex);
  if (!hostSideBridge || destroyed) return;
  auto bridge = hostSideBridge;
  auto codecsCopy = codecs;
  auto transportCopy = transport;
  held.unlock();
  logger.callLogger(LoggingService::DEBUG, "Calling hostReady on host plugin");
  bridge->hostReady();
  constexpr const char* kIgnored = "Ignoring exception from calling hostReady on %s: %s";
  for (const auto& codec : codecsCopy) {
    logger.callLogger(LoggingService::DEBUG, "Calling hostReady on %s", codec->name);
    try {
      codec->hostReady();
    } catch (...) {
      ConnectivityManager::handleException(logger, LoggingService::WARN, true, kIgnored, codec->name);
    }
  }
  if (transportCopy) {
    try {
      transportCopy->hostReady();
    } catch (...) {
      ConnectivityManager::handleException(logger, LoggingService::WARN, true, kIgnored, transportCopy->name);
    }
  }
  logger.callLogger(LoggingService::DEBUG, "hostReady called");
}

void Chain::shutdownAll(bool shuttingDown) {
  Lock held(mutex);
  if (shutdownCalled) return;
  shutdownCalled = true;
  hostShuttingDown = shuttingDown;
  auto codecsCopy = codecs;
  auto transportCopy = transport;
  held.unlock();
  constexpr const char* kIgnored = "Ignoring exception from shutting down %s: %s";
  if (transportCopy) {
    try {
      transportCopy->shutdown(shuttingDown);
    } catch (...) {
      ConnectivityManager::handleException(logger, LoggingService::WARN, true, kIgnored, transportCopy->name);
    }
  }
  for (auto codec = codecsCopy.rbegin(); codec != codecsCopy.rend(); ++codec) {
    if (!*codec) continue;
    logger.callLogger(LoggingService::DEBUG, "Calling shutdown on %s", (*codec)->name);
    try {
      (*codec)->shutdown(shuttingDown);
    } catch (...) {
      ConnectivityManager::handleException(logger, LoggingService::WARN, true, kIgnored, (*codec)->name);
    }
  }
}

void Chain::disconnectAll(bool clean, const char* reason) {
  std::lock_guard<com::veloq::Mutex> held(mutex);
  ConnectionCallbackInterface* callbacks = engineCallbacks();
  if (callbacks == nullptr) return;
  constexpr const char* kIgnored = "Ignoring exception from disconnecting sender: %s";
  if (connectedToHost && hostSideBridge) {
    connectedToHost = false;
    try {
      reportSenderGone(*callbacks, *hostSideBridge, clean, true, reason);
    } catch (...) {
      ConnectivityManager::handleException(logger, LoggingService::WARN, true, kIgnored);
    }
  }
  if (!receiverBridge) return;
  try {
    auto& bridge = static_cast<MsgReceiverTransportSideBridgeBase&>(*receiverBridge);
    bridge.quiescer.quiesce();
    bridge.engineSender = nullptr;
    auto state = disconnection(bridge.componentIds, clean, true, reason);
    callbacks->receiverDisconnected(receiverBridge, state);
  } catch (...) {
    ConnectivityManager::handleException(logger, LoggingService::WARN, true, kIgnored);
  }
  receiverBridge = nullptr;
}

void Chain::handleUncleanDisconnect() {
  ConnectionCallbackInterface* callbacks = engineCallbacks();
  if (callbacks == nullptr) return;
  std::shared_ptr<HostSideMsglibBridgeBase> bridge;
  {
    std::lock_guard<com::veloq::Mutex> held(mutex);
    bridge.swap(hostSideBridge);
  }
  if (bridge) reportSenderGone(*callbacks, *bridge, false, false, "Exception while starting chain");
}

void Chain::destroy() {
  {
    std::lock_guard<com::veloq::Mutex> held(mutex);
    if (destroyed) return;
    destroyed = true;
  }
  transport.reset();
  for (auto codec = codecs.rbegin(); codec != codecs.rend(); ++codec) codec->reset();
  hostPlugin.reset();
  hostSideBridge.reset();
}

void Chain::waitForStartComplete() {
  if (startComplete != 0) return;
  if (isStartThread.get() != nullptr) {
    logger.callLogger(LoggingService::WARN,
                      "Send to transport executed during start(). Not waiting "
                      "for start() to complete because it "
                      "would deadlock, but this is not recommended because "
                      "codecs towards transport will not yet "
                      "have completed start() and it may not be safe to send "
                      "to them. You may want to start a "
                      "background thread from start() and send from that.");
    return;
  }
  std::lock_guard<com::veloq::Mutex> held(mutex);
  while (startComplete == 0) {
    if (destroyed) throw std::runtime_error("Waiting for a isDestroyed chain to start");
    condition.timedwaitRelative(kStartWaitSliceMs);
  }
}

uint64_t Chain::numQueuedWaitingForAppReady() {
  std::lock_guard<com::veloq::Mutex> held(mutex);
  if (!hostSideBridge) return 0;
  std::lock_guard<com::veloq::Mutex> bridgeHeld(hostSideBridge->bridgeMutex);
  return hostSideBridge->queuedMessages.size();
}

void Chain::logStatus() {
  getHostPlugin()->logStatus();
}

StartupInterstitial::StartupInterstitial(const std::shared_ptr<Chain>& chain)
    : internal::Codec(kName, chain->id), chain(chain.get()) {}

void StartupInterstitial::sendBatchTowardsHost(Message* first, Message* end) {
  nextTowardsHost->sendBatchTowardsHost(first, end);
}

void StartupInterstitial::sendBatchTowardsTransport(Message* first, Message* end) {
  chain->waitForStartComplete();
  nextTowardsTransport->sendBatchTowardsTransport(first, end);
}

}  // namespace com::tarnwell::connectivity10_11_1
