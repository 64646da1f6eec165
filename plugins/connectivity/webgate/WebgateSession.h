// WebgateSession: the connection of one HTTP client as the HTTP transport's
// servers read it, with the time-out over whole requests.
//
// A session begins with the bytes read ahead of its worker (HeadReader):
// its first request's head, whole, and what followed it. Each part of a
// request must arrive within the time its worker starts for it
// (startRequest): the head within the head time-out, the body within the
// connection time-out (connectionTimeoutSecs); the time limits the part,
// not each read, so a client that trickles its bytes cannot hold a worker
// past it. Between requests the worker either goes on with a request whose
// head is ahead already, or arrives within a short grace (requestAhead,
// awaitRequestAhead), or hands the connection back to wait without it, with
// what was read ahead (takeAhead, detachSocket).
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
#include <ios>
#include <optional>
#include <string>

namespace com::tarnwell::connectivity10_11_1::plugins {

class WebgateSession : public Poco::Net::HTTPServerSession {
 public:
  // bytes: read ahead of the session; requestsLeft: the keep-alive allowance
  // that an earlier session of the connection left, none for a new one.
  WebgateSession(const Poco::Net::StreamSocket& socket, Poco::Net::HTTPServerParams::Ptr params,
                 std::string bytes = std::string(), std::optional<int> requestsLeft = std::nullopt);

  // Waits up to wait for the first byte of the next request; false when none
  // came, or the connection ended.
  bool awaitRequest(const Poco::Timespan& wait);
  // Counts the request whose first byte awaitRequest saw against the
  // connection's allowance of requests (the parameters'
  // maxKeepAliveRequests, 0 for no limit, counted as the library's server
  // session counts it); false once the allowance is spent or keep-alive is
  // off. It does not wait again for what awaitRequest has waited for: the
  // library's hasMoreRequests opens and closes an epoll set to do so, on
  // every request.
  bool admitRequest();
  // Whether a response may keep the connection open.
  bool keepAliveAllowed() const { return requestsLeft != 0; }
  // What is left of the keep-alive allowance, for the connection's next
  // session.
  int allowanceLeft() const { return requestsLeft; }
  // Whether the next request can be read without waiting on the client: a
  // head whole (or refused at once) among the bytes read ahead, or over TLS
  // any bytes read or decrypted ahead.
  bool requestAhead();
  // Waits up to grace for the next request to be ahead (requestAhead),
  // reading what arrives meanwhile; false when it is not ahead by then or the
  // connection ended.
  bool awaitRequestAhead(const Poco::Timespan& grace);
  // The bytes read ahead and not yet taken, which are then gone from here.
  std::string takeAhead();
  // The request that just began must be read whole within limit.
  void startRequest(const Poco::Timespan& limit);
  // The client's address and this server's, asked of the socket once for
  // the connection: each would otherwise be a system call on every request.
  const Poco::Net::SocketAddress& peerAddress();
  const Poco::Net::SocketAddress& localAddress();
  // Whether a read of the current request found its time over.
  bool timedOut() const { return expired; }

  // Reads one line of the request into line, without its LF and a CR
  // before it: the bytes read, line end included, or 0 when the connection
  // ends first. Stops once more than limit + 1 bytes precede the LF, line
  // then holding them (longer than limit + 1). Throws
  // Poco::TimeoutException when the request's time is over.
  size_t readLine(std::string& line, size_t limit);
  // Up to length bytes of the body, bounded as readLine; 0 at the end of the
  // connection.
  int readBody(char* buffer, std::streamsize length) { return read(buffer, length); }

 protected:
  // Body reads, through the library's body streams: bounded as readLine.
  int read(char* buffer, std::streamsize length) override;

 private:
  // Returns once a byte can be read without waiting; throws
  // Poco::TimeoutException when the request's time ends first.
  void awaitBytes();
  // Reads the next block into ahead when nothing is left there, bounded as
  // readLine; false at the end of the connection.
  bool fillAhead();

  std::optional<Poco::Net::SocketAddress> peer;
  std::optional<Poco::Net::SocketAddress> local;
  // The bytes read from the connection and not yet taken (from aheadAt): a line is found
  // with one scan of a block, not taken from the library's buffer a byte at
  // a time, and what follows it is taken from here first. The library's own
  // buffer stays empty: its reads go straight to the socket when it is.
  std::string ahead;
  size_t aheadAt = 0;
  // The wait for a request saw the socket readable and nothing has been read
  // since: the first read need not ask the socket again.
  bool polledReadable = false;
  bool firstRequest = true;
  int requestsLeft;
  std::chrono::steady_clock::time_point deadline;
  bool expired = false;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
