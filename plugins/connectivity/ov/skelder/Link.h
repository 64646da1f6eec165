// Link: one byte stream to a realm, plain TCP or TLS over it, as the wire
// framing reads and writes it. A link owns its socket and closes it when it
// goes.
//
//   std::unique_ptr<Link> link = plainLink(wire::connectTo(host, port));
//   link->write(bytes, n);
//   size_t got = link->read(buffer, sizeof buffer, 10000);   // 0: stream ended
//
// Errors: read throws sRequestTimedOutException when a time-out was given
// and passed, and sSessionNotConnectedException when the socket failed;
// write throws sSessionNotConnectedException.
//
// Thread safety: one reader and one writer at a time; shutdown may be
// called from any thread to wake a blocked reader.
#ifndef VQ_SKELDER_LINK_H
#define VQ_SKELDER_LINK_H

#include <cstddef>
#include <memory>

namespace com::vontix::skelder::wire {

class Link {
 public:
  explicit Link(int fd) : fd_(fd) {}
  virtual ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Up to n bytes, at least one; 0 at the end of the stream. timeoutMs < 0
  // waits without end.
  virtual size_t read(char* into, size_t n, int timeoutMs) = 0;
  virtual void write(const char* data, size_t n) = 0;
  // Ends both directions of the socket.
  void shutdown() noexcept;

 protected:
  // Waits until the socket has bytes; false when timeoutMs passed.
  bool waitReadable(int timeoutMs) const;
  const int fd_;
};

// A plain TCP link over fd, which it owns.
std::unique_ptr<Link> plainLink(int fd);

}  // namespace com::vontix::skelder::wire

#endif
