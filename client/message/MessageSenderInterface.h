// MessageSenderInterface: what a receiver of messages calls back on: the
// sender that serves it, to acknowledge sequence numbers, report errors per
// sequence number, and change the channels it subscribes to.
//
// Thread safety: as the implementation states.
#ifndef VQCLIENT_MESSAGE_MESSAGESENDERINTERFACE_H
#define VQCLIENT_MESSAGE_MESSAGESENDERINTERFACE_H

#include <cstdint>
#include <string>
#include <vector>

#include "message/ComponentIDTuple.h"

namespace com::veloq::message {

class MessageSenderInterface {
 public:
  // The severity of an error reported against a sequence number; it travels
  // as a 32-bit integer. An injecting client turns level 2 into a warning and
  // anything higher into an error.
  enum ErrorLevel : int32_t {
    ERRORLEVEL_INFO = 1,
    ERRORLEVEL_WARNING = 2,
    ERRORLEVEL_ERROR = 3,
  };

  virtual ~MessageSenderInterface() = default;
  // Everything up to sequence has arrived (nak false), or: send again from
  // lowest up to sequence (nak true).
  virtual void sendAck(unsigned long sequence, bool nak, unsigned long lowest) = 0;
  virtual void sendError(unsigned long sequence, ErrorLevel level, const char* text) = 0;
  virtual void addChannels(const std::vector<std::string>& channels) = 0;
  virtual void removeChannels(const std::vector<std::string>& channels) = 0;
  virtual void removeAllChannels() = 0;
  virtual ComponentIDTuple getComponentIDs() const = 0;
  // The peer's address text; "(unknown)" unless the sender knows it.
  virtual std::string getRemoteAddress() const { return "(unknown)"; }
};

}  // namespace com::veloq::message

#endif
