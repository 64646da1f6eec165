// ClientLibraryMessagingCallbacks: what the engine client library registers
// with the messaging layer. A client process accepts no incoming messaging
// connections; disconnections are passed to the engine connection (or
// shared receiver) that the disconnected peer served.
//
// Thread safety: called on the messaging layer's threads; no state.
#ifndef VQCLIENT_ENGINECLIENT_CLIENTLIBRARYMESSAGINGCALLBACKS_H
#define VQCLIENT_ENGINECLIENT_CLIENTLIBRARYMESSAGINGCALLBACKS_H

#include "message/ConnectionCallbackInterface.h"

namespace com::veloq::engine {

class ClientLibraryMessagingCallbacks : public message::ConnectionCallbackInterface {
 public:
  ~ClientLibraryMessagingCallbacks() override = default;
  // Both refuse with MessagingException "Client library does not accept
  // connections".
  message::MessageReceiverInterface* senderConnected(IntrusivePtr<message::MessageSenderRemoteInterface> sender,
                                                     ConnectedState& state) override;
  message::MessageSenderInterface* receiverConnected(IntrusivePtr<message::MessageReceiverRemoteInterface> receiver,
                                                     ConnectedState& state) override;
  void senderDisconnected(IntrusivePtr<message::MessageSenderRemoteInterface> sender,
                          DisconnectedState& state) override;
  // Tells the engine connection that sent to receiver that it has gone.
  void receiverDisconnected(IntrusivePtr<message::MessageReceiverRemoteInterface> receiver,
                            DisconnectedState& state) override;
  // Null: the library takes no out-of-band senders.
  message::MessageReceiverInterface* connectOutOfBandSender(
      IntrusivePtr<message::MessageSenderRemoteInterface> sender) override;
  void disconnectOutOfBandSender(IntrusivePtr<message::MessageSenderRemoteInterface> sender, bool clean) override;
};

}  // namespace com::veloq::engine

#endif
