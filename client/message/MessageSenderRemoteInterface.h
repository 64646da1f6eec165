// MessageSenderRemoteInterface: a sender in another process as a local
// receiver sees it: a counted MessageSenderInterface that also names its
// peer and can be disconnected.
//
// Thread safety: as the implementation states.
#ifndef VQCLIENT_MESSAGE_MESSAGESENDERREMOTEINTERFACE_H
#define VQCLIENT_MESSAGE_MESSAGESENDERREMOTEINTERFACE_H

#include <string>

#include "message/MessageSenderInterface.h"
#include "platform/IntrusivePtr.h"
#include "platform/RefCountedObject.h"

namespace com::veloq::message {

class MessageReceiverInterface;

class MessageSenderRemoteInterface : public MessageSenderInterface, public RefCountedObject {
 public:
  // A disconnection asked for by the peer or by this process's checks.
  virtual void disconnectFromRemote(bool clean, const char* reason, bool notifyRemote) = 0;
  virtual std::string getRemoteProcessName() const = 0;
  virtual std::string getRemoteHost() const = 0;
  virtual int getRemotePort() const = 0;
  // Disconnects from the remote sender at this process's wish.
  virtual void disconnect() = 0;
  // True once the sender's disconnection has begun (its connection lost,
  // or either side asked for it): nothing more will reach it. Any thread.
  virtual bool isDisconnecting() { return false; }
  // Installs the local receiver of the sender's messages.
  virtual void setReceiverCallback(MessageReceiverInterface* receiver) = 0;
  // The local receiver when it is counted, else null.
  virtual IntrusivePtr<RefCountedObject> getReceiverCallbackImpl() const = 0;
};

}  // namespace com::veloq::message

#endif
