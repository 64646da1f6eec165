// The glue between the connection server and the reconnecting receive
// connections of the messaging layer: the one
// PersistentReceivingConnectionManager of the process (made by setIAFCC at
// initialisation, destroyed by shutdownVUDConnectionManager), to which the
// connection server reports disconnected senders. Its text functions are in
// vqiaf/vq_EngineConnections.h.
//
// Thread safety: made and destroyed on the control thread;
// receiveConnectionsSenderDisconnected runs on messaging threads while the
// manager exists.
#ifndef VQIAF_VUDCONNECTIONMANAGER_H
#define VQIAF_VUDCONNECTIONMANAGER_H

#include "message/ConnectionCallbackInterface.h"
#include "message/MessageSenderRemoteInterface.h"

class VUDMessageConnectionCallback;

// Reconnects every 5 s, with a line per attempt at most every 60 s.
void setIAFCC(VUDMessageConnectionCallback* callback);
void shutdownVUDConnectionManager();
void receiveConnectionsSenderDisconnected(
    const com::veloq::IntrusivePtr<com::veloq::message::MessageSenderRemoteInterface>& sender,
    com::veloq::message::ConnectionCallbackInterface::DisconnectedState& state);

#endif
