// MessageUserData: an attachment that a component hangs on a Message for its
// own use. The message owns it; copying the message clones it.
#ifndef VQCLIENT_MESSAGE_MESSAGEUSERDATA_H
#define VQCLIENT_MESSAGE_MESSAGEUSERDATA_H

namespace com::veloq::message {

class MessageUserData {
 public:
  virtual ~MessageUserData() = default;
  // A new heap copy of this attachment.
  virtual MessageUserData* clone() const = 0;
};

}  // namespace com::veloq::message

#endif
