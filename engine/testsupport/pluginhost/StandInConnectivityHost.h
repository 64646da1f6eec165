// StandInConnectivityHost: a connectivity host for tests of the chain C
// interface (trw_chain.h), until the engine's own host exists. It records
// every call it receives as one line of text, makes chains whose transport is
// (or, on request, is not) a plug-in-library transport, and fails on request.
// Its environment keeps user status values in the engine's own user status
// store.
//
// Thread safety: every operation may be called from any thread; the record
// has its own lock. Settings are made before the calls they affect.
#ifndef VQENGINE_TESTSUPPORT_PLUGINHOST_STANDINCONNECTIVITYHOST_H
#define VQENGINE_TESTSUPPORT_PLUGINHOST_STANDINCONNECTIVITYHOST_H

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "connectivity/MsgLibBridges.h"
#include "connectivity/PluginHostClasses.h"
#include "core/UserStatusHandler.h"
#include "core/ZavuvivivuEnvironment.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace cx = com::tarnwell::connectivity10_11_1;

// A transport made by a chain manager in a plug-in library.
class StandInTransportC : public cx::internal::Transport, public cx::TransportCMarker {
 public:
  explicit StandInTransportC(void* pluginObject) : Transport("transport", "chain"), object_(pluginObject) {}
  void* pluginObject() const override { return object_; }
  void start() override {}
  void hostReady() override {}
  void shutdown(bool) override {}
  void setNextTowardsHost(const std::shared_ptr<cx::internal::HostSide>&) override {}
  void sendBatchTowardsTransport(cx::Message*, cx::Message*) override {}

 private:
  void* const object_;
};

// A transport of the engine's own (no plug-in library behind it).
class StandInEngineTransport : public cx::internal::Transport {
 public:
  StandInEngineTransport() : Transport("engine-transport", "chain") {}
  void start() override {}
  void hostReady() override {}
  void shutdown(bool) override {}
  void setNextTowardsHost(const std::shared_ptr<cx::internal::HostSide>&) override {}
  void sendBatchTowardsTransport(cx::Message*, cx::Message*) override {}
};

// A host plug-in that refuses reliable messaging; it makes no bridges (the
// plug-in C functions never connect a chain).
class StandInHostPlugin : public cx::HostPluginBase {
 public:
  StandInHostPlugin() : cx::HostPluginBase("veloq.eventString", "standin") {}
  std::shared_ptr<cx::HostSideMsglibBridgeBase> createHostSide(cx::Chain&,
                                                               const std::shared_ptr<cx::HostPluginBase>&) override {
    return nullptr;
  }
  com::veloq::IntrusivePtr<cx::MsgReceiverTransportSideBridgeBase> createMsgReceiverBridge(
      cx::Chain&, const std::shared_ptr<cx::HostPluginBase>&) override {
    return nullptr;
  }
};

// A host plug-in that takes reliable messaging and records the directions.
class StandInReliableHostPlugin : public StandInHostPlugin {
 public:
  void enableReliability(cx::Direction direction) override { directions.push_back(direction); }
  std::vector<cx::Direction> directions;
};

class StandInChain : public cx::Chain {
 public:
  explicit StandInChain(const std::string& id) : cx::Chain(id) {}
  bool isHostShuttingDown() override;

  // isHostShuttingDown throws std::runtime_error with this text when set.
  std::string failure;
};

class StandInEnvironment : public ZavuvivivuEnvironment {
 public:
  StandInEnvironment();
  ~StandInEnvironment() override;

  char* addReceiveConnection(const char*) override { return nullptr; }
  const char* addReceiveConnection(const std::string&, int, bool, bool, const std::string&) override {
    return nullptr;
  }
  char* removeReceiveConnection(const char*) override { return nullptr; }
  char* setReceiveConnections(const char*) override { return nullptr; }
  std::string getReceiveConnections(const char*) override { return {}; }
  void setConectionManagementCallback(message::ConnectionManagementCallback*) override {}
  std::shared_ptr<ZavuvivivuInterface::ExternalReceiverBridge> getBridgeForSender(
      message::MessageSenderInterface*) override {
    return nullptr;
  }
  uint64_t getNumConsumers() override { return 0; }
  uint64_t getNumEventsSent() override { return 0; }
  void preShutdown() override {}
  void signalShutdown(int) override {}
  void initializationListRead() override {}
  message::ConnectionCallbackInterface* getConnectionCallbacks() override { return nullptr; }
  void setGenericComponent(ZavuvivivuGenericComponentManagementImplementation*) override {}
  ZavuvivivuGenericComponentManagementImplementation* getGenericComponent() override { return nullptr; }
  generic_component::GenericComponentConnectionSet* getConnections() override { return nullptr; }

  // Into the engine's user status store; the map's keys and values must be
  // strings (an empty value stands for removal).
  UserStatusItem* createUserStatusItem(const char* name, const char* value) override;
  void deleteUserStatusItem(UserStatusItem* item) override;
  void setUserStatus(const map_t& values) override;

  // The store's "user-" keys and values.
  std::map<std::string, std::string> statuses();
  // The changes the store announced, as "name:old->new".
  std::vector<std::string> announced();

 private:
  std::atomic<bool> disabled_{false};
  UserStatusHandler store_;
  UserStatusHandler::Announcer previous_;
};

class StandInConnectivityManager : public cx::ConnectivityManager {
 public:
  // What createChain makes for the next chain.
  enum class NextTransport { PluginLibrary, Engine, None };

  explicit StandInConnectivityManager(ZavuvivivuEnvironment* environment);

  void applicationInitialized() override { record("applicationInitialized"); }
  // The chain's transport keeps transportFactory as its plug-in object.
  std::shared_ptr<cx::Chain> createChain(const std::string& chainId, std::string managerName,
                                         std::string defaultChannel, const cx::list_t& subscribeChannels,
                                         const cx::list_t& definition, const cx::map_t& substitutions, bool isStatic,
                                         void* transportFactory) override;
  std::shared_ptr<cx::Chain> createChainWithDefinitionName(const std::string& chainId, const cx::list_t&,
                                                           const std::string& definitionName, const cx::map_t&,
                                                           const std::string&) override;
  // Records, empties the chain and calls remove_chain_ref, as the host does.
  void destroyChainImpl(const std::shared_ptr<cx::Chain>& chain, bool clean, const char* reason,
                        bool checkManaged) override;
  void destroyChainImpl(cx::Chain* chain, bool clean, const char* reason, bool checkManaged) override;
  // Records and marks the chain started.
  void startChainImpl(const std::shared_ptr<cx::Chain>& chain) override;
  // Keeps the listener (its deleter is called at destruction); with
  // failListener set it calls the deleter and throws.
  void addChannelListenerImpl(const char* ownerName, trw_plugin_t listener, const char* channelPrefix,
                              trw_listener_deleter_t deleter, trw_channel_callback_t onChannelCreated,
                              trw_channel_callback_t onChannelDestroyed) override;
  std::shared_ptr<cx::Chain> getChainById(const std::string& chainId) override;
  std::shared_ptr<cx::Chain> getChainByChannel(const std::string& channel, bool towardsHost) override;
  ~StandInConnectivityManager() override;

  // Calls every registered listener's onChannelCreated for channel, or its
  // onChannelDestroyed when created is false.
  void announceChannel(const std::string& channel, bool towardsTransport, bool created = true);

  std::vector<std::string> calls();
  void clearCalls();

  // Settings.
  NextTransport nextTransport = NextTransport::PluginLibrary;
  std::string failCreate;   // createChain throws this text when not empty
  std::string failStart;    // startChainImpl throws it
  std::string failDestroy;  // destroyChainImpl throws it (after removing the chain)
  bool failListener = false;
  bool throwNonStandard = false;  // the failures above throw an int instead
  // Runs inside createChain before it returns (for example to begin shutdown).
  std::function<void()> duringCreate;

 private:
  struct Listener {
    std::string owner;
    trw_plugin_t listener;
    trw_listener_deleter_t deleter;
    trw_channel_callback_t onCreated;
    trw_channel_callback_t onDestroyed;
  };
  void record(std::string line);
  [[noreturn]] void fail(const std::string& text);

  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::shared_ptr<cx::Chain>> chains_;
  std::vector<Listener> listeners_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
