// ZavuvivivuServerEnvironment: the engine's environment when it runs as the
// zavuvivivu server. The engine core reaches the process's reconnecting
// receive connections, messaging callbacks, generic component, user status
// and shutdown through it.
//
// The connection state is static (one per process): init (from the engine
// end of messaging, once the callbacks exist) makes the reconnecting
// receive-connection manager, shutdown (when messaging stops) refuses new
// connection operations, waits for the running ones to leave and destroys
// the manager. The receive-connection operations answer:
//
//   with a manager      the manager's result
//   without a manager   "Not supported" (getReceiveConnections: "")
//   after shutdown      "Operation in progress" (getReceiveConnections: "")
//
// Error texts are strdup copies the caller frees. A std::exception of the
// manager reaches the caller as a ZavuvivivuException of type
// "OtherInternalException".
//
// Thread safety: every operation may be called from management, messaging
// and ROZ threads concurrently; init is called before those threads use the
// environment, shutdown from the thread that stops messaging.
#ifndef VQENGINE_SERVER_ZAVUVIVIVUSERVERENVIRONMENT_H
#define VQENGINE_SERVER_ZAVUVIVIVUSERVERENVIRONMENT_H

#include <memory>
#include <string>

#include "core/ZavuvivivuEnvironment.h"
#include "message/ConnectionCallbackInterface.h"
#include "message/MessageSenderRemoteInterface.h"
#include "platform/IntrusivePtr.h"

namespace com::veloq::logging {
class LoggingService;
}

namespace com::veloq::zavuvivivu {

class ZavuvivivuServerEnvironment : public ZavuvivivuEnvironment {
 public:
  // The logger of the environment's error lines (may be null) and the engine
  // whose user status the environment forwards to.
  ZavuvivivuServerEnvironment(logging::LoggingService* logger, ZavuvivivuInterface* zavuvivivu);
  ~ZavuvivivuServerEnvironment() override = default;

  char* addReceiveConnection(const char* text) override;
  const char* addReceiveConnection(const std::string& host, int port, bool disconnectSlow, bool parallel,
                                   const std::string& channels) override;
  char* removeReceiveConnection(const char* text) override;
  char* setReceiveConnections(const char* text) override;
  std::string getReceiveConnections(const char* text) override;
  void setConectionManagementCallback(message::ConnectionManagementCallback* callback) override;
  std::shared_ptr<ZavuvivivuInterface::ExternalReceiverBridge> getBridgeForSender(
      message::MessageSenderInterface* sender) override;
  uint64_t getNumConsumers() override;
  uint64_t getNumEventsSent() override;
  void preShutdown() override;
  // The server shuts down with exit status code (a second request is taken
  // as the stop under way, which keeps the first one's code).
  void signalShutdown(int code) override;
  // The server's initialization list is in: it may say it is running.
  void initializationListRead() override;
  message::ConnectionCallbackInterface* getConnectionCallbacks() override;
  void setGenericComponent(ZavuvivivuGenericComponentManagementImplementation* component) override;
  ZavuvivivuGenericComponentManagementImplementation* getGenericComponent() override;
  UserStatusItem* createUserStatusItem(const char* key, const char* owner) override;
  void deleteUserStatusItem(UserStatusItem* item) override;
  // String keys and values as they are; other values in their text form.
  void setUserStatus(const map_t& values) override;
  generic_component::GenericComponentConnectionSet* getConnections() override;

  // Stores the messaging callbacks, clears the shutting-down mark and makes
  // the receive-connection manager (reconnection every 5000 ms, logged every
  // 60000 ms). After a shutdown it opens the environment again. The second
  // argument is not used.
  static void init(message::ConnectionCallbackInterface* callbacks, bool unused);
  // Refuses new connection operations, waits for the running ones, then
  // destroys the manager. Repeat calls do not wait.
  static void shutdown();
  // A remote sender went away: the manager reconnects its connection. Does
  // nothing after shutdown or without a manager.
  static void senderDisconnected(IntrusivePtr<message::MessageSenderRemoteInterface> sender,
                                 message::ConnectionCallbackInterface::DisconnectedState& state);
  // Whether preShutdown was called since init.
  static bool isShuttingDown();

 private:
  ZavuvivivuGenericComponentManagementImplementation* genericComponent_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu

#endif
