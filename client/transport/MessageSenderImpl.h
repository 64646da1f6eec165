// MessageSenderImpl: the sending side of the messaging layer, one per
// process. When a remote component connects as a receiver of this
// process's messages, it makes the receiver's MessageReceiver_Proxy, asks the
// hosting component (its ConnectionCallbackInterface) to accept it and to
// name the local sender that serves it, files the proxy under the receiver's
// ids with a new connection number, and announces the connection out of
// band. It disconnects receivers one at a time and all of them at shutdown.
//
// Lock order: the reaper's receiver lock, receiverMutex, a proxy's mutex, a
// control connection's lock. No lock of this class is held while the host's
// callbacks run; they run inside an operation of quiescer, so that Shutdown
// waits for them.
//
// Thread safety: every operation may be called from any thread.
#ifndef VQCLIENT_TRANSPORT_MESSAGESENDERIMPL_H
#define VQCLIENT_TRANSPORT_MESSAGESENDERIMPL_H

#include <cstdint>
#include <string>
#include <vector>

#include "message/ComponentIDTuple.h"
#include "platform/IntrusivePtr.h"

namespace com::veloq::message {
class ConnectionCallbackInterface;
}

namespace com::veloq::transport {
class ControlConnection;
class MessageConnection;
class MessageReceiver_Proxy;
}  // namespace com::veloq::transport

namespace com::veloq::corba {

class MessagingConnectionReaper;

class MessageSenderImpl {
 public:
  using ComponentIDTuple = message::ComponentIDTuple;
  using MessageReceiver_Proxy = transport::MessageReceiver_Proxy;

  // Keeps the callbacks and the reaper (may be null).
  static void Init(message::ConnectionCallbackInterface* callbacks, IntrusivePtr<MessagingConnectionReaper> reaper);
  // Non-null between Init and Shutdown.
  static void* GetImplementation();
  // Disconnects every receiver and refuses new ones for good.
  static void Shutdown(bool clean);

  // Accepts a remote receiver; returns this component's ids on the control
  // connection. outFlag is always false. MessagingException "Messaging
  // library shutting down", "The receiver is already connected to this
  // sender", "Client refused connection: " + the host's text, "Caught unknown
  // exception in client connection callback".
  static ComponentIDTuple connectReceiver(ComponentIDTuple id, const IntrusivePtr<transport::ControlConnection>& control,
                                          const IntrusivePtr<transport::MessageConnection>& message,
                                          const std::vector<std::string>& channels, bool disconnectWhenSlow,
                                          bool unusedFlag, bool& outFlag, bool useLimit, unsigned long limit);

  static void registerConnection(ComponentIDTuple id, const IntrusivePtr<MessageReceiver_Proxy>& proxy);
  // The caller holds the reaper's receiver lock and receiverMutex.
  static void addReceiverProxyLocked(ComponentIDTuple id, const IntrusivePtr<MessageReceiver_Proxy>& proxy);
  // True when the proxy of id had connectionNumber and was removed.
  static bool removeReceiverProxy(ComponentIDTuple id, unsigned long connectionNumber);
  static bool removeReceiverProxyLocked(ComponentIDTuple id, unsigned long connectionNumber);
  // The proxy of id with its mutex locked (the caller unlocks it), or null.
  static IntrusivePtr<MessageReceiver_Proxy> getLockedReceiverProxy(ComponentIDTuple id);
  // Disconnects receiver id; connectionNumber 0 matches any. Clean: the
  // receiver first gets every message accepted for it (waiting at most the
  // request time-out); not clean (too slow, unreachable, failed): its
  // connection is abandoned at once and its backlog dropped. True when this
  // call performed the disconnection, false when another was under way.
  // MessagingException "The receiver was not already connected to this
  // sender", "The receiver has already re-connected to this sender".
  static bool disconnectReceiverProxy(ComponentIDTuple id, unsigned long connectionNumber, bool clean,
                                      const char* reason, bool notifyRemote);

  // Allows a process (a test) to initialise the sending side again.
  static void resetForTesting();
};

}  // namespace com::veloq::corba

#endif
