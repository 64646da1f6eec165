// TimeoutException: a messaging request that got no answer in time. It is a
// MessagingException, so callers that treat every messaging failure alike
// need no second catch; callers that tell a slow peer from a broken one
// catch it first.
//
// Thread safety: immutable once built.
#ifndef VQCLIENT_MESSAGE_TIMEOUTEXCEPTION_H
#define VQCLIENT_MESSAGE_TIMEOUTEXCEPTION_H

#include <string>

#include "message/MessagingException.h"

namespace com::veloq::message {

class TimeoutException : public MessagingException {
 public:
  explicit TimeoutException(const std::string& text) : MessagingException(text) {}
};

}  // namespace com::veloq::message

#endif
