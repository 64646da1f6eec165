// MessageReceiverImpl: the receiving side of the messaging layer, one per
// process. It accepts remote senders (a control and a message connection
// each), makes a MessageSender_Proxy for each, asks the hosting component
// (its ConnectionCallbackInterface) for the local receiver of the sender's
// messages, registers the proxy with the acknowledgement thread and the
// connection reaper, and later disconnects and forgets it.
//
// Lock order, always in this order: the reaper's sender lock, the
// acknowledgement thread's sender lock, senderMutex, a proxy's m_mutex.
// Host callbacks run with none of these held and inside an operation of
// quiescer, so that Shutdown waits for them; so do requests to the peer.
//
// Thread safety: every operation may be called from any thread.
#ifndef VQCLIENT_TRANSPORT_MESSAGERECEIVERIMPL_H
#define VQCLIENT_TRANSPORT_MESSAGERECEIVERIMPL_H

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
class MessageSender_Proxy;
}  // namespace com::veloq::transport

namespace com::veloq::corba {

class MessageAcknowledgementThread;
class MessagingConnectionReaper;

class MessageReceiverImpl {
 public:
  using ComponentIDTuple = message::ComponentIDTuple;
  using MessageSender_Proxy = transport::MessageSender_Proxy;

  // Stores the callbacks and the reaper (may be null); creates and starts the
  // acknowledgement thread.
  static void Init(message::ConnectionCallbackInterface* callbacks, IntrusivePtr<MessagingConnectionReaper> reaper);
  // Stops the acknowledgement thread, disconnects every sender and refuses
  // new ones for good.
  static void Shutdown(bool clean);
  // Non-null between Init and Shutdown.
  static void* GetImplementation();

  // Accepts a remote sender; returns this component's ids on the control
  // connection. replyFlag is the host's disconnect-when-slow answer.
  // MessagingException "Messaging library shutting down", "The sender is
  // already connected to this receiver", "Client refused connection: " +
  // the host's text, "Caught unknown exception in client connection
  // callback".
  static ComponentIDTuple connectSender(ComponentIDTuple ids, const IntrusivePtr<transport::ControlConnection>& control,
                                        const IntrusivePtr<transport::MessageConnection>& message,
                                        const std::vector<std::string>& channels, bool& replyFlag, bool& secondFlag,
                                        bool requestFlag, bool& thirdFlag, uint64_t& startSeq, bool localFlag);

  // Gives the proxy the next connection id and files it.
  static void registerConnection(ComponentIDTuple ids, const IntrusivePtr<MessageSender_Proxy>& proxy);
  // The caller holds the three registration locks.
  static void addSenderProxyLocked(ComponentIDTuple ids, const IntrusivePtr<MessageSender_Proxy>& proxy);
  // True when the proxy of ids had connectionId and was removed.
  static bool removeSenderProxy(ComponentIDTuple ids, uint64_t connectionId);
  static bool removeSenderProxyLocked(ComponentIDTuple ids, uint64_t connectionId);
  static void requestImmediateAck(ComponentIDTuple ids, uint64_t connectionId);
  // Disconnects one sender; connectionId 0 matches any registration. True
  // when this call performed the disconnection, false when another one was
  // under way or the sender was removed meanwhile. MessagingException "The
  // sender was not already connected to this receiver", "The sender has
  // already re-connected to this receiver".
  static bool disconnectSenderProxy(ComponentIDTuple ids, uint64_t connectionId, bool clean, const char* reason,
                                    bool notifyRemote);

  // The registered proxy of ids, or null. For diagnostics and tests.
  static IntrusivePtr<MessageSender_Proxy> getSenderProxy(ComponentIDTuple ids);
  // Allows a process (a test) to initialise the receiving side again.
  static void resetForTesting();
};

}  // namespace com::veloq::corba

#endif
