// The exceptions of the socket classes: every socket failure is a
// SocketException whose message says what went wrong, and, when a system
// call failed, its errno; time-outs and cancelled accepts have subclasses
// of their own, as do connections gone before they were accepted.
//
// Thread safety: exceptions are immutable values.
#ifndef VQCLIENT_NET_SOCKETEXCEPTION_H
#define VQCLIENT_NET_SOCKETEXCEPTION_H

#include <string>

#include "platform/Exception.h"

namespace com::veloq {

class SocketException : public Exception {
 public:
  explicit SocketException(const std::string& message, int error = 0);
  // The errno of the failed system call; 0 when none.
  int error() const noexcept { return m_error; }

 private:
  int m_error;
};

// "Timeout": a wait passed its time limit.
class SocketTimeoutException : public SocketException {
 public:
  SocketTimeoutException();
};

// "Cancelled": the listening socket was cancelled while accepting.
class SocketCancelledException : public SocketException {
 public:
  SocketCancelledException();
};

// A connection that its client ended before it was accepted: the client's
// own affair, not a fault of the listening socket.
class SocketGoneException : public SocketException {
 public:
  SocketGoneException(const std::string& message, int error);
};

}  // namespace com::veloq

#endif
