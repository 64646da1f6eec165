// MessageTransfer: the process-wide entry points of client messaging. A
// process that takes part in messaging starts the layer once
// (InitMessageTransfer), may accept connections on its single listening
// port (StartMessagingServer), connects its local senders and receivers to
// remote components, and shuts the layer down at the end
// (ShutdownMessageTransfer). A process that ends with messaging started gets
// the missing-shutdown line of ShutdownCheck.
//
// Thread safety: start-up and shutdown serialise on message::initMutex; the
// other functions may be called from any thread.
#ifndef VQCLIENT_TRANSPORT_MESSAGETRANSFER_H
#define VQCLIENT_TRANSPORT_MESSAGETRANSFER_H

#include <string>
#include <vector>

#include "message/ComponentIDTuple.h"
#include "platform/IntrusivePtr.h"

namespace com::veloq::transport {
class ControlConnection;
}

namespace com::veloq::message {

class ConnectionCallbackInterface;
class MessageReceiverInterface;
class MessageReceiverRemoteInterface;
class MessageSenderInterface;
class MessageSenderRemoteInterface;

// Starts messaging once (later calls do nothing; the first name stays).
// The ids are not used: a component's physical id is GetComponentPhysicalID().
// callbacks hears of connecting and disconnecting senders and receivers.
void InitMessageTransfer(unsigned long physicalId, unsigned long logicalId, ConnectionCallbackInterface* callbacks,
                         const char* processName);
// Accepts control and message connections on port. Throws
// MessagingException with the socket error's text; the server port then
// stays as it was.
void StartMessagingServer(unsigned short port);
// Stops messaging; clean says whether remote peers are disconnected cleanly.
// The peers have MessagingConnectionReaper::kStopAnswerGrace, all together,
// to answer what the stop asks of them; what they have not answered by then
// fails, and every link closes.
void ShutdownMessageTransfer(bool clean);

// This process's component physical id; the same on every call.
unsigned long GetComponentPhysicalID();
// The name given to InitMessageTransfer; null before it and after shutdown.
const char* GetProcessName();
// The port of the last successful StartMessagingServer, or -1; never reset.
int GetServerPort();

// Connects a local sender to the receiver of the component at host:port
// over a new control connection and a new message connection. Failures
// propagate (MessagingException).
IntrusivePtr<MessageReceiverRemoteInterface> ConnectSenderToReceiver(const char* host, unsigned short port,
                                                                     MessageSenderInterface* sender,
                                                                     ComponentIDTuple& ids,
                                                                     const std::vector<std::string>& channels,
                                                                     bool& out, const char* processName);
// Connects a local receiver to the sender of the component at host:port.
IntrusivePtr<MessageSenderRemoteInterface> ConnectReceiverToSender(const char* host, unsigned short port,
                                                                   MessageReceiverInterface* receiver,
                                                                   ComponentIDTuple& ids,
                                                                   const std::vector<std::string>& channels,
                                                                   bool flag, const char* processName);
// The same over an existing control connection only; the trailing
// arguments of the sender form are not used.
IntrusivePtr<MessageReceiverRemoteInterface> ConnectSenderToReceiver_TCP(
    const IntrusivePtr<transport::ControlConnection>& control, MessageSenderInterface* sender, ComponentIDTuple& ids,
    const std::vector<std::string>& channels, bool& out, bool&, bool, bool&, unsigned long&);
IntrusivePtr<MessageSenderRemoteInterface> ConnectReceiverToSender_TCP(
    const IntrusivePtr<transport::ControlConnection>& control, MessageReceiverInterface* receiver,
    ComponentIDTuple& ids, const std::vector<std::string>& channels, bool flag);
// The remote side's disconnect(); the first argument is not used.
void DisconnectSenderFromReceiver(MessageSenderInterface*, MessageReceiverRemoteInterface* receiver);
void DisconnectReceiverFromSender(MessageReceiverInterface*, MessageSenderRemoteInterface* sender);

}  // namespace com::veloq::message

#endif
