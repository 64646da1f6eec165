// HTTPException: the failure of reading, writing or serving one HTTP message.
// Every parse error and every socket error met on the way is thrown as one.
//
// Most failures end the connection without an answer (status 0). A request
// that was read far enough to be refused for a reason the client can act on
// (a body or headers over their limits, a malformed length or header name)
// carries the status to answer with; the server writes that answer and then
// closes the connection, since the rest of the stream cannot be trusted.
// A head refused because its framing is unsound (RequestFraming.h) is an
// HTTPFramingException, which the server also logs with the client's
// address.
//
// Two failures of a client's request say more than the socket layer can:
// HTTPNoAnswerException, when the peer took the connection (and maybe the
// request) but its answer did not come in time, and HTTPForeignAnswerException,
// when what came back does not begin with an HTTP status line, so the peer
// speaks another protocol.
#ifndef VQCLIENT_HTTP_HTTPEXCEPTION_H
#define VQCLIENT_HTTP_HTTPEXCEPTION_H

#include <stdexcept>
#include <string>

namespace com::veloq {

struct FramingFault;

class HTTPException : public std::runtime_error {
 public:
  explicit HTTPException(const std::string& message, unsigned status = 0, int socketError = 0)
      : std::runtime_error(message), m_status(status), m_socketError(socketError) {}
  // The status to answer with before closing; 0 for none.
  unsigned status() const { return m_status; }
  // The errno of the failed write behind it; 0 for none.
  int socketError() const { return m_socketError; }

 private:
  unsigned m_status;
  int m_socketError;
};

class HTTPFramingException : public HTTPException {
 public:
  // fault is one of RequestFraming's, which live as long as the process.
  HTTPFramingException(const FramingFault& fault, const char* what, unsigned status)
      : HTTPException(what, status), m_fault(&fault) {}
  const FramingFault& fault() const { return *m_fault; }

 private:
  const FramingFault* m_fault;
};

class HTTPNoAnswerException : public HTTPException {
 public:
  explicit HTTPNoAnswerException(const std::string& message) : HTTPException(message) {}
};

class HTTPForeignAnswerException : public HTTPException {
 public:
  explicit HTTPForeignAnswerException(const std::string& message) : HTTPException(message) {}
};

}  // namespace com::veloq

#endif
