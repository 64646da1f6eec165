// MessageReceiverRemoteInterface: a receiver in another process as a local
// sender sees it: a counted MessageReceiverInterface that also names its peer
// and can be disconnected.
//
// Thread safety: as the implementation states.
#ifndef VQCLIENT_MESSAGE_MESSAGERECEIVERREMOTEINTERFACE_H
#define VQCLIENT_MESSAGE_MESSAGERECEIVERREMOTEINTERFACE_H

#include <cstdint>
#include <string>

#include "message/MessageReceiverInterface.h"
#include "platform/IntrusivePtr.h"
#include "platform/RefCountedObject.h"

namespace com::veloq::message {

class MessageReceiverRemoteInterface : public MessageReceiverInterface, public RefCountedObject {
 public:
  virtual std::string getRemoteProcessName() const = 0;
  virtual std::string getRemoteHost() const = 0;
  virtual int getRemotePort() const = 0;
  // Whether the receiver has fallen behind what it was sent; false unless
  // the receiver tracks it.
  virtual bool isSlow() { return false; }
  // Whether the receiver asks to be disconnected when it is slow.
  virtual bool willDisconnectIfSlow() { return false; }
  // Limits on outstanding messages, for receivers that keep them; ignored
  // by those that do not.
  virtual void setMaximumOutstanding(bool /*enabled*/, double /*seconds*/, bool /*disconnectSlow*/,
                                     uint64_t /*count*/) {}
  // Disconnects from the remote receiver at this process's wish.
  virtual void disconnect() = 0;
  // A disconnection asked for by the peer or by this process's checks.
  virtual void disconnectFromRemote(bool clean, const char* reason, bool notifyRemote) = 0;
  // Whether the receiver is a message bus that carries events back into
  // this process itself, so that a sender's in-process queues need not get
  // them too. A client connection is not one.
  virtual bool isMessageBus() const { return false; }
  // The local sender that serves this receiver, counted, or null.
  virtual IntrusivePtr<RefCountedObject> getSenderCallbackImpl() const { return nullptr; }
};

}  // namespace com::veloq::message

#endif
