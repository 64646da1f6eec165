// MessageReceiverInterface: what a sender of messages delivers to: a
// receiver that is shown a message (the sender keeps it) or handed one (the
// receiver takes it), along with whether the sender asked for an
// acknowledgement at once.
//
// Thread safety: as the implementation states.
#ifndef VQCLIENT_MESSAGE_MESSAGERECEIVERINTERFACE_H
#define VQCLIENT_MESSAGE_MESSAGERECEIVERINTERFACE_H

#include <string>

#include "message/ComponentIDTuple.h"

namespace com::veloq::message {

class Message;

class MessageReceiverInterface {
 public:
  virtual ~MessageReceiverInterface() = default;
  // The receiver reads message during the call; the caller keeps it.
  virtual void showMessage(const Message& message, bool ackRequested) = 0;
  // The receiver takes message.
  virtual void transferMessage(Message* message, bool ackRequested) = 0;
  virtual ComponentIDTuple getComponentIDs() const = 0;
  // The peer's address text; "(unknown)" unless the receiver knows it.
  virtual std::string getRemoteAddress() const { return "(unknown)"; }
};

}  // namespace com::veloq::message

#endif
