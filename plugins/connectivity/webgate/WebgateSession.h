// WebgateSession: the connection of one HTTP client as the HTTP transport's
// servers read it, request by request.
//
// A session begins with the bytes read ahead of its worker (HeadReader):
// its first request, whole (or as far as the worker reads it before it
// refuses it), and what followed it. The worker reads a request only from
// those bytes, never waiting on its client: a read past them fails
// (overran), as the end of the stream would. Between requests the worker
// either goes on with a request that is whole among the bytes read ahead
// already, or arrives within a short grace (awaitRequestAhead;
// over TLS only what OpenSSL has decrypted already), or hands the
// connection back to wait without it, with what was read ahead (takeAhead,
// detachSocket).
//
// The answers are written through the session: it holds them (up to
// kMostHeldAnswerBytes; a longer answer is written as it is made) and
// writes them without waiting (writeAnswers), so that an answer its client
// does not take goes back to the reader with the connection (takeUnsent)
// instead of holding the worker.
//
// Thread safety: a session belongs to its connection's worker thread; only
// its socket is shut down from other threads (ClientShares, at the stop).
#ifndef VQ_WEBGATE_WEBGATESESSION_H
#define VQ_WEBGATE_WEBGATESESSION_H

#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerSession.h>
#include <Poco/Net/SocketAddress.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <limits>
#include <optional>
#include <string>

namespace com::tarnwell::connectivity10_11_1::plugins {

class WebgateSession : public Poco::Net::HTTPServerSession {
 public:
  // bytes: read ahead of the session; requestsLeft: the keep-alive allowance
  // that an earlier session of the connection left, none for a new one;
  // bodyBytes: the body bytes a request is read to at most (RequestScanner).
  WebgateSession(const Poco::Net::StreamSocket& socket, Poco::Net::HTTPServerParams::Ptr params,
                 std::string bytes = std::string(), std::optional<int> requestsLeft = std::nullopt,
                 uint64_t bodyBytes = std::numeric_limits<uint64_t>::max());

  // Waits up to wait for a byte to read (readArrived); false when none came,
  // or the connection ended.
  bool awaitBytes(const Poco::Timespan& wait);
  // Counts the request that is ahead against the connection's allowance of
  // requests (the parameters' maxKeepAliveRequests, 0 for no limit, counted
  // as the library's server session counts it); false once the allowance is
  // spent or keep-alive is off. It does not wait for the request as the
  // library's hasMoreRequests does (opening and closing an epoll set on
  // every request): the request is ahead already.
  bool admitRequest();
  // Whether a response may keep the connection open.
  bool keepAliveAllowed() const { return requestsLeft != 0; }
  // What is left of the keep-alive allowance, for the connection's next
  // session.
  int allowanceLeft() const { return requestsLeft; }
  // Waits up to grace for the next request to be ahead, whole (or refused
  // at once) among the bytes read ahead (RequestScanner), reading what
  // arrives meanwhile; false when it is not ahead by then, when its head is
  // refused without a worker (RequestScanner::refusal), or the connection
  // ended.
  bool awaitRequestAhead(const Poco::Timespan& grace);
  // The bytes read ahead and not yet taken, which are then gone from here.
  std::string takeAhead();
  // The client's address and this server's, asked of the socket once for
  // the connection: each would otherwise be a system call on every request.
  const Poco::Net::SocketAddress& peerAddress();
  const Poco::Net::SocketAddress& localAddress();
  // Whether a read of a request went past the bytes read ahead.
  bool overran() const { return pastAhead; }

  // The answer bytes held at most before they are written as they come.
  static constexpr size_t kMostHeldAnswerBytes = 4 * 1048576;
  // Writes what the answers hold as far as the socket takes it at once;
  // true when nothing is left (or the client is gone: its next read says
  // so).
  bool writeAnswers();
  // Writes them, waiting for the socket until deadline at most (before the
  // sending side is shut): true when nothing is left.
  bool writeAnswersBy(std::chrono::steady_clock::time_point deadline);
  // The answer bytes not yet written, which are then gone from here.
  std::string takeUnsent();
  // Holds the bytes of the answers.
  int write(const char* buffer, std::streamsize length) override;

  // Reads one line of the request into line, without its LF and a CR
  // before it: the bytes read, line end included. Stops once more than
  // limit + 1 bytes precede the LF, line then holding them (longer than
  // limit + 1). Throws Poco::Net::MessageException past the bytes read
  // ahead.
  size_t readLine(std::string& line, size_t limit);
  // Up to length bytes of the body, as readLine.
  int readBody(char* buffer, std::streamsize length) { return read(buffer, length); }
  // Up to length bytes that have arrived (awaitBytes): read ahead, or else
  // from the connection; 0 at its end.
  int readArrived(char* buffer, std::streamsize length);

 protected:
  // Body reads, through the library's body streams: as readLine.
  int read(char* buffer, std::streamsize length) override;

 private:
  // Throws, as the request goes past the bytes read ahead, when nothing is
  // left of them.
  void staysAhead();

  std::optional<Poco::Net::SocketAddress> peer;
  std::optional<Poco::Net::SocketAddress> local;
  // The bytes read from the connection and not yet taken (from aheadAt): a line is found
  // with one scan of a block, not taken from the library's buffer a byte at
  // a time, and what follows it is taken from here first. The library's own
  // buffer stays empty: its reads go straight to the socket when it is.
  std::string ahead;
  size_t aheadAt = 0;
  // The answer bytes written to the session and not yet to the socket.
  std::string unsent;
  const uint64_t bodyBytes;
  bool firstRequest = true;
  int requestsLeft;
  bool pastAhead = false;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
