// testsupport::NoConnectionCallbacks: messaging callbacks that accept
// nothing, for tests that only need the engine to hand some callbacks on.
//
// Thread safety: stateless; any thread.
#ifndef VQENGINE_TESTSUPPORT_NOCONNECTIONCALLBACKS_H
#define VQENGINE_TESTSUPPORT_NOCONNECTIONCALLBACKS_H

#include "message/ConnectionCallbackInterface.h"

namespace com::veloq::zavuvivivu::testsupport {

class NoConnectionCallbacks : public message::ConnectionCallbackInterface {
 public:
  message::MessageReceiverInterface* senderConnected(IntrusivePtr<message::MessageSenderRemoteInterface>,
                                                     ConnectedState&) override {
    return nullptr;
  }
  message::MessageSenderInterface* receiverConnected(IntrusivePtr<message::MessageReceiverRemoteInterface>,
                                                     ConnectedState&) override {
    return nullptr;
  }
  void senderDisconnected(IntrusivePtr<message::MessageSenderRemoteInterface>, DisconnectedState&) override {}
  void receiverDisconnected(IntrusivePtr<message::MessageReceiverRemoteInterface>, DisconnectedState&) override {}
  message::MessageReceiverInterface* connectOutOfBandSender(IntrusivePtr<message::MessageSenderRemoteInterface>) override {
    return nullptr;
  }
  void disconnectOutOfBandSender(IntrusivePtr<message::MessageSenderRemoteInterface>, bool) override {}
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
