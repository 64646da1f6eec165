// ApplicationSpecificMessage: the body of a message that passes between
// objects of one process only (the engine's own event batches) and is never
// written to a connection. The message owns it; copying the message clones
// it.
#ifndef VQCLIENT_MESSAGE_APPLICATIONSPECIFICMESSAGE_H
#define VQCLIENT_MESSAGE_APPLICATIONSPECIFICMESSAGE_H

namespace com::veloq::message {

class ApplicationSpecificMessage {
 public:
  virtual ~ApplicationSpecificMessage() = default;
  // A new heap copy of this body.
  virtual ApplicationSpecificMessage* clone() const = 0;
};

}  // namespace com::veloq::message

#endif
