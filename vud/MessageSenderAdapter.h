// MessageSenderAdapter: a sender interface whose operations do nothing, for
// the adapter's senders to override what they need. Error texts stay the
// messaging layer's (they belong to the request that carried them).
//
// Thread safety: stateless.
#ifndef VQIAF_MESSAGESENDERADAPTER_H
#define VQIAF_MESSAGESENDERADAPTER_H

#include <string>
#include <vector>

#include "message/MessageSenderInterface.h"

namespace com::veloq::message {

class MessageSenderAdapter : public MessageSenderInterface {
 public:
  void sendAck(unsigned long, bool, unsigned long) override {}
  void sendError(unsigned long, ErrorLevel, const char*) override {}
  void addChannels(const std::vector<std::string>&) override {}
  void removeChannels(const std::vector<std::string>&) override {}
  void removeAllChannels() override {}
  ComponentIDTuple getComponentIDs() const override { return ComponentIDTuple(0, 0); }
};

}  // namespace com::veloq::message

#endif
