#include "ListeningSocket.h"

#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocketImpl.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <sys/socket.h>

#include <cerrno>

#include "AcceptFailures.h"
#include "SocketPoll.h"
#include "TlsSocketImpl.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

// A plain connection that answers for its client with the address its
// accept gave: a client that reset at once has none to ask the socket for.
class AcceptedSocketImpl : public Poco::Net::StreamSocketImpl {
 public:
  AcceptedSocketImpl(poco_socket_t fd, const Poco::Net::SocketAddress& peer) : StreamSocketImpl(fd), peer(peer) {}
  Poco::Net::SocketAddress peerAddress() override { return peer; }

 protected:
  ~AcceptedSocketImpl() override = default;

 private:
  const Poco::Net::SocketAddress peer;
};

class ListeningSocketImpl : public Poco::Net::ServerSocketImpl {
 public:
  ListeningSocketImpl(const TlsContext* tls, AcceptFailures& failures) : tls(tls), failures(failures) {}

  // The acceptor waits here for each connection: without a descriptor to
  // spare, it still waits, and the accept finds the want.
  bool poll(const Poco::Timespan& timeout, int mode) override { return pollSocket(sockfd(), timeout, mode); }

  Poco::Net::SocketImpl* acceptConnection(Poco::Net::SocketAddress& client) override {
    if (sockfd() == POCO_INVALID_SOCKET) throw Poco::Net::InvalidSocketException();
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int fd;
    do {
      length = sizeof address;
      fd = ::accept4(sockfd(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      const int cause = errno;
      if (AcceptFailures::wantsDescriptors(cause)) failures.pause(cause);
      error(cause);
    }
    client = Poco::Net::SocketAddress(reinterpret_cast<const sockaddr*>(&address), length);
    if (tls == nullptr) return new AcceptedSocketImpl(fd, client);
    return new TlsSocketImpl(fd, *tls, client);
  }

 protected:
  ~ListeningSocketImpl() override = default;

 private:
  const TlsContext* const tls;
  AcceptFailures& failures;
};

}  // namespace

ListeningSocket::ListeningSocket(const TlsContext* tls, AcceptFailures& failures)
    : ServerSocket(new ListeningSocketImpl(tls, failures), true) {}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
