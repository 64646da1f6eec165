// ConnectionCallbackInterface: how the messaging layer asks the component
// that hosts it (the engine, the client library, an adapter) to accept and
// release connections of remote senders and receivers. A callback refuses a
// connection by throwing MessagingException.
//
// Thread safety: the messaging layer calls these on its own threads, with no
// messaging lock held and inside a quiescer operation of the side that calls.
#ifndef VQCLIENT_MESSAGE_CONNECTIONCALLBACKINTERFACE_H
#define VQCLIENT_MESSAGE_CONNECTIONCALLBACKINTERFACE_H

#include <cstdint>
#include <string>
#include <vector>

#include "message/ComponentIDTuple.h"
#include "platform/IntrusivePtr.h"

namespace com::veloq::message {

class MessageReceiverInterface;
class MessageReceiverRemoteInterface;
class MessageSenderInterface;
class MessageSenderRemoteInterface;

class ConnectionCallbackInterface {
 public:
  // What the messaging layer knows of a connecting component.
  struct ConnectedState {
    ComponentIDTuple componentIDs;
    // The receiver's initial channels, or the channels of a sender's request.
    std::vector<std::string> channels;
    // Receiver path: the receiver asks to be disconnected rather than blocked
    // when slow. Sender path: the host's answer, returned to the sender.
    bool disconnectWhenSlow = false;
    bool localFlag = false;
    // The remote side opened the connection.
    bool incoming = false;
    // Every event of the sender is on the default channel.
    bool defaultChannelOnly = false;
    // The connection belongs to an in-process plug-in.
    bool plugin = false;
    // The host logs no connection line.
    bool quiet = false;
    // Bit 0 asks for the event text, bit 8 for the event value.
    uint64_t deliveryFlags = 1;
  };

  struct DisconnectedState {
    ComponentIDTuple componentIDs;
    bool clean = false;
    // The host logs no disconnection line.
    bool quiet = false;
    std::string reason;
  };

  virtual ~ConnectionCallbackInterface() = default;

  // The local receiver of the sender's messages.
  virtual MessageReceiverInterface* senderConnected(IntrusivePtr<MessageSenderRemoteInterface> sender,
                                                    ConnectedState& state) = 0;
  // The local sender that serves the receiver.
  virtual MessageSenderInterface* receiverConnected(IntrusivePtr<MessageReceiverRemoteInterface> receiver,
                                                    ConnectedState& state) = 0;
  virtual void senderDisconnected(IntrusivePtr<MessageSenderRemoteInterface> sender, DisconnectedState& state) = 0;
  virtual void receiverDisconnected(IntrusivePtr<MessageReceiverRemoteInterface> receiver,
                                    DisconnectedState& state) = 0;
  // The receiver of an out-of-band sender's events, or null.
  virtual MessageReceiverInterface* connectOutOfBandSender(IntrusivePtr<MessageSenderRemoteInterface> sender) = 0;
  virtual void disconnectOutOfBandSender(IntrusivePtr<MessageSenderRemoteInterface> sender, bool clean) = 0;
};

}  // namespace com::veloq::message

#endif
