// ZavuvivivuEnvironment: what the engine core needs of the process it runs
// in: the reconnecting receive connections, the messaging callbacks, the
// generic component, user status forwarding and shutdown. The `zavuvivivu`
// server implements it (ZavuvivivuServerEnvironment); tests use a stand-in.
//
// Operations are declared in the order of the virtual table.
//
// Thread safety: every operation may be called from management, messaging
// and ROZ threads concurrently.
#ifndef VQENGINE_CORE_ZAVUVIVIVUENVIRONMENT_H
#define VQENGINE_CORE_ZAVUVIVIVUENVIRONMENT_H

#include <memory>
#include <string>

#include "ZavuvivivuInterface.h"

namespace com::veloq::message {
class ConnectionCallbackInterface;
class ConnectionManagementCallback;
class MessageSenderInterface;
}  // namespace com::veloq::message

namespace com::veloq::generic_component {
class GenericComponentConnectionSet;
}

namespace com::veloq::zavuvivivu {

class UserStatusItem;
class ZavuvivivuGenericComponentManagementImplementation;

class ZavuvivivuEnvironment {
 public:
  using map_t = ZavuvivivuInterface::map_t;

  virtual ~ZavuvivivuEnvironment() = default;

  // Receive connections. The char* results are newly allocated (strdup;
  // the caller frees them) or null on success.
  virtual char* addReceiveConnection(const char* text) = 0;
  virtual const char* addReceiveConnection(const std::string& host, int port, bool disconnectSlow, bool parallel,
                                           const std::string& channels) = 0;
  virtual char* removeReceiveConnection(const char* text) = 0;
  virtual char* setReceiveConnections(const char* text) = 0;
  virtual std::string getReceiveConnections(const char* text) = 0;
  virtual void setConectionManagementCallback(message::ConnectionManagementCallback* callback) = 0;

  // The bridge the engine's own message sender holds; empty for any other
  // sender (also null).
  virtual std::shared_ptr<ZavuvivivuInterface::ExternalReceiverBridge> getBridgeForSender(
      message::MessageSenderInterface* sender) = 0;
  virtual uint64_t getNumConsumers() = 0;
  virtual uint64_t getNumEventsSent() = 0;

  // Shutdown has begun (sets the environment's shutting-down mark).
  virtual void preShutdown() = 0;
  // Asks the process to shut down with exit status `code`.
  virtual void signalShutdown(int code) = 0;
  // The initialization list has run to its end (InitInjectThread): the
  // start no longer waits for it. Called once, on the list's thread; not
  // for a list cut short.
  virtual void initializationListRead() = 0;
  virtual message::ConnectionCallbackInterface* getConnectionCallbacks() = 0;

  virtual void setGenericComponent(ZavuvivivuGenericComponentManagementImplementation* component) = 0;
  virtual ZavuvivivuGenericComponentManagementImplementation* getGenericComponent() = 0;

  // Forwarded unchanged to the engine's operations of the same names.
  virtual UserStatusItem* createUserStatusItem(const char* key, const char* owner) = 0;
  virtual void deleteUserStatusItem(UserStatusItem* item) = 0;
  virtual void setUserStatus(const map_t& values) = 0;

  // A new set of the engine's senders and receivers; the caller owns it.
  // Throws GenericComponentManagementException while shutting down.
  virtual generic_component::GenericComponentConnectionSet* getConnections() = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif  // VQENGINE_CORE_ZAVUVIVIVUENVIRONMENT_H
