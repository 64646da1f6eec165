// DisconnectionInProgressException: a request refused because its connection
// is already being disconnected. It is expected during any disconnection, so
// it carries the level DEBUG (7) and catchers log it quietly.
//
// Thread safety: a value.
#ifndef VQCLIENT_MESSAGE_DISCONNECTIONINPROGRESSEXCEPTION_H
#define VQCLIENT_MESSAGE_DISCONNECTIONINPROGRESSEXCEPTION_H

#include <string>

#include "message/MessagingException.h"

namespace com::veloq::message {

class DisconnectionInProgressException : public MessagingException {
 public:
  explicit DisconnectionInProgressException(const std::string& text) : MessagingException(text, 7) {}
};

}  // namespace com::veloq::message

#endif
