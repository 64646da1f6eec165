// ZavuvivivuInterface: the abstract engine, as the server start-up, the
// engine end of client connections, the plug-in and connectivity hosts and
// the management interfaces see it. The operations are declared in the
// order of the engine's virtual table; ZavuvivivuImplementation is the one
// implementation.
//
// Conventions: operations that clients reach report problems as text (the
// inject operations append one line per problem to the caller's lists;
// injectJava answers an error text, empty on success), management requests
// answer one text or throw with the error as message.
//
// Thread safety: every operation may be called from any thread unless its
// implementation says otherwise.
#ifndef VQENGINE_CORE_ZAVUVIVIVUINTERFACE_H
#define VQENGINE_CORE_ZAVUVIVIVUINTERFACE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "message/ComponentIDTuple.h"
#include "message/ConnectionCallbackInterface.h"
#include "message/MessageSenderInterface.h"
#include "platform/IntrusivePtr.h"
#include "ZavuvivivuStatus.h"

namespace com::tarnwell::connectivity10_11_1 {
class map_t;
}

namespace com::veloq {
class Condition;
class Mutex;
}  // namespace com::veloq

namespace com::veloq::message {
class MessageReceiverRemoteInterface;
}

namespace com::veloq::logging {
class LoggingService;
class TreeLoggingService;
}  // namespace com::veloq::logging

namespace com::tarnwell::connectivity10_11_1 {
class ConnectivityManager;
}  // namespace com::tarnwell::connectivity10_11_1

namespace com::veloq::storage_plugin {
class DistMemStoreConfigManager;
}  // namespace com::veloq::storage_plugin

namespace com::veloq::zavuvivivu {

// The connectivity host (connectivity/PluginHostClasses.h).
using ConnectivityManager = com::tarnwell::connectivity10_11_1::ConnectivityManager;
// The handle on the distributed stores' Java manager (core/DistMemStoreConfigManager.h).
using DistMemStoreConfigManager = storage_plugin::DistMemStoreConfigManager;
class NameStoreInfo;
struct NamedContextInfo;
struct ReceiverInfo;
class UserStatusItem;
class ZavuvivivuConfig;
class ZavuvivivuEnvironment;
class ZavuvivivuEventBatch;

class PersistenceSnapshotCallback;

class ZavuvivivuInterface {
 public:
  using ComponentIDTuple = message::ComponentIDTuple;
  using map_t = com::tarnwell::connectivity10_11_1::map_t;
  using TextList = std::vector<std::string>;

  // The engine's side of one connected client receiver: the messaging end
  // hands acknowledgements and channel changes to it.
  class ExternalReceiverBridge : public message::MessageSenderInterface {
   public:
    // Ends the engine's queue for the receiver; later calls do nothing.
    virtual void disconnect() = 0;
    // The channel names subscribed to, as the receiver gave them.
    virtual std::vector<std::string> getChannels() = 0;
    // Whether events wait in the queue.
    virtual bool hasEventsQueued() = 0;
  };

  virtual ~ZavuvivivuInterface() = default;

  virtual const char* getZavuvivivuName() = 0;
  virtual const char* getLowerCaseZavuvivivuName() = 0;
  virtual bool isInitialized() = 0;

  // --- event input ---
  virtual void sendEvent(ComponentIDTuple sender, const char* text, const char* channel) = 0;
  virtual void sendEvents(ComponentIDTuple sender, const char** events, const char** channels, unsigned count,
                          const char* senderName, bool outOfBand, bool noReplay) = 0;
  virtual void sendEvents(ComponentIDTuple sender, ZavuvivivuEventBatch* batch, const char* senderName,
                          bool outOfBand) = 0;

  // --- output ---
  virtual uint64_t getNumEventsSent() = 0;
  virtual uint64_t getNumConsumers() = 0;
  virtual std::shared_ptr<ExternalReceiverBridge> addReceiver(
      const IntrusivePtr<message::MessageReceiverRemoteInterface>& receiver,
      const message::ConnectionCallbackInterface::ConnectedState& state) = 0;
  virtual void flushOutput() = 0;

  // --- code ---
  virtual void injectMonitor(const char* text, TextList& warnings, TextList& errors, const char* fileName) = 0;
  virtual std::string deleteName(const char* name) = 0;
  virtual std::string forceDeleteName(const char* name) = 0;
  virtual std::string killName(const char* name) = 0;
  virtual std::string deleteAllNames() = 0;
  virtual std::string injectJava(const unsigned char* bytes, uint32_t length, TextList& warnings,
                                 const char* fileName) = 0;
  virtual void injectVIZ(const unsigned char* bytes, uint32_t length, TextList& errors, TextList& warnings,
                         const char* fileName) = 0;

  // --- life cycle ---
  virtual void initialize(logging::TreeLoggingService* engineLog, logging::LoggingService* applicationLog,
                          ZavuvivivuEnvironment* environment, unsigned reinjectBatchSize, bool ignoreEnqueue,
                          const char* platform, const char* version, const char* productPlatform, char** argv,
                          ZavuvivivuConfig& config, double recoveryTime) = 0;
  virtual void start(unsigned randomSeed, const char* unused1, const char* unused2) = 0;
  virtual void injectFile(const std::string& fileName, const char* encoding, bool* running, Condition* wake,
                          Mutex* mutex) = 0;
  virtual void release() = 0;
  virtual bool isExternallyClocked() = 0;
  virtual bool shuttingDown() = 0;
  virtual void releaseBatchedErrors() = 0;

  // --- status ---
  // A snapshot of the engine's counters; never fails (missing sources
  // give zeros or "<none>").
  virtual ZavuvivivuStatus getStatus() = 0;
  virtual void setUserStatus(const std::string& key, const std::string& value) = 0;
  virtual void incrementUserStatus(const std::string& key, int64_t amount) = 0;
  virtual void setUserStatus(const std::map<std::string, std::string>& values) = 0;
  virtual UserStatusItem* createUserStatusItem(const std::string& name, const std::string& initialValue) = 0;
  virtual void deleteUserStatusItem(UserStatusItem* item) = 0;
  virtual void deleteUserStatus(const std::string& key) = 0;
  virtual void notifyUserStatus(const std::string& name, const std::string& oldValue, const std::string& newValue,
                                const std::string& channel) = 0;
  virtual double getLatestTimeTick() = 0;

  // --- management ---
  virtual std::string doRequest(const std::string& name, const std::vector<std::string>& arguments,
                                const std::string& requester) = 0;
  virtual void forcePersist(const char* label) = 0;
  // The listing of the information page: named objects (their strings the
  // caller's until cleanupInfo), contexts, external and plug-in receivers.
  virtual void getInfo(NameStoreInfo& names, std::vector<NamedContextInfo>& contexts,
                       std::vector<ReceiverInfo>& receivers, std::vector<ReceiverInfo>& pluginReceivers) = 0;
  virtual void cleanupInfo(NameStoreInfo& names, std::vector<NamedContextInfo>& contexts) = 0;
  // Appends (package, log file, log level) of every ROZ package logger.
  virtual void getApplicationLogSettings(std::vector<std::tuple<std::string, std::string, int>>& settings) = 0;
  virtual void reportConnection(ComponentIDTuple component, const char* description) = 0;
  virtual void reportDisconnection(ComponentIDTuple component, const char* description) = 0;
  virtual void finishConnectionRecovery() = 0;
  virtual ZavuvivivuConfig* getConfig() = 0;
  virtual ConnectivityManager* getConnectivityManager() = 0;

  // --- Java transports ---
  virtual std::string jmsPluginOnApplicationInitialized(const std::string& text) = 0;
  virtual bool jtransportEnabled() = 0;
  virtual std::string processJTransportControlEvent(const std::string& text) = 0;
  virtual int64_t jmsPluginGetOutstandingMessages(const char* name) = 0;
  virtual void initJTransport(const std::string& location, const map_t& configuration) = 0;
  virtual void logAdditionalStatus(ZavuvivivuStatus& status) = 0;

  // --- persistence and stores ---
  virtual void addPersistenceSnapshotCallback(std::shared_ptr<PersistenceSnapshotCallback> callback) = 0;
  virtual void removePersistenceSnapshotCallback(
      std::shared_ptr<PersistenceSnapshotCallback> callback) = 0;
  virtual bool isPersistenceEnabled() = 0;
  virtual ZavuvivivuEnvironment* getEnvironment() = 0;
  virtual DistMemStoreConfigManager* getDistMemStoreConfigManager() = 0;
  virtual void initDistMemStore(const std::string& location, const map_t& configuration) = 0;

  // --- the messaging product's view (also reached through OVApplication) ---
  virtual bool subscribedToChannel(const std::string& channel) = 0;
  virtual message::ConnectionCallbackInterface* getConnectionCallbacks() = 0;
  virtual uint64_t eventsQueuedForSender(message::MessageSenderInterface* sender) = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif
