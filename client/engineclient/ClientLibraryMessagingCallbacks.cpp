/*
 * Routes the messaging layer's connection events in a client process. Attempts to connect inwards
 * are refused by throwing, while a lost peer is traced to the object that used it: a lost sender
 * goes to SharedReceiver, a lost receiver to the management connection found through senderOf. The
 * class keeps no table of its own, so both lookups rest on the peer pointer that the messaging
 * layer passes in.
 */
#include "engineclient/ClientLibraryMessagingCallbacks.h"

#include "engineclient/SharedReceiver.h"

#include "engineclient/ZavuvivivuManagementImplementation.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "message/MessageSenderRemoteInterface.h"
#include "message/MessagingException.h"

namespace com::veloq::engine {

using zavuvivivu::corba::ZavuvivivuManagementImplementation;

message::MessageReceiverInterface* ClientLibraryMessagingCallbacks::senderConnected(
    IntrusivePtr<message::MessageSenderRemoteInterface>, ConnectedState&) {
  throw message::MessagingException("Client library does not accept connections");
}

message::MessageSenderInterface* ClientLibraryMessagingCallbacks::receiverConnected(
    IntrusivePtr<message::MessageReceiverRemoteInterface>, ConnectedState&) {
  throw message::MessagingException("Client library does not accept connections");
}

void ClientLibraryMessagingCallbacks::senderDisconnected(IntrusivePtr<message::MessageSenderRemoteInterface> sender,
                                                         DisconnectedState& state) {
  // The engine's sender served a shared receiver of this process: its
  // consumers are told.
  transport::logger->logDebug("Engine sender %p disconnected: %s", static_cast<void*>(sender.get()),
                              state.reason.c_str());
  // Both the clean flag and the reason go on here, whereas receiverDisconnected passes on the
  // reason alone.
  zavuvivivu::corba::SharedReceiver::senderDisconnected(sender, state.clean, state.reason);
}

void ClientLibraryMessagingCallbacks::receiverDisconnected(
    IntrusivePtr<message::MessageReceiverRemoteInterface> receiver, DisconnectedState& state) {
  // The counted pointer keeps the connection alive during the call below. When no connection is
  // found for the receiver, the event is dropped.
  IntrusivePtr<ZavuvivivuManagementImplementation> connection =
      ZavuvivivuManagementImplementation::senderOf(receiver.get());
  if (connection) connection->senderDisconnected(state.reason.c_str());
}

message::MessageReceiverInterface* ClientLibraryMessagingCallbacks::connectOutOfBandSender(
    IntrusivePtr<message::MessageSenderRemoteInterface>) {
  // Unlike senderConnected, this refuses with a null result and does not throw.
  return nullptr;
}

// Nothing to undo, since connectOutOfBandSender hands out no receiver.
void ClientLibraryMessagingCallbacks::disconnectOutOfBandSender(IntrusivePtr<message::MessageSenderRemoteInterface>,
                                                                bool) {}

}  // namespace com::veloq::engine
