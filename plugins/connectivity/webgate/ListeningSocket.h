// ListeningSocket: a listening socket of an HTTP transport's port. Its
// accepts give plain connections, or with a TlsContext connections that
// speak TLS through it (TlsSocketImpl), their handshake not begun. Its
// wait for a connection takes no descriptor (pollSocket), so that an accept
// that finds none free is what fails, and is paced by the manager's
// AcceptFailures. Accepted descriptors are not inherited by programs the
// process starts.
//
// Thread safety: as the server library's sockets: accepted on the server's
// acceptor thread; the context and the failures (not owned) outlive every
// copy of the socket.
#ifndef VQ_WEBGATE_LISTENINGSOCKET_H
#define VQ_WEBGATE_LISTENINGSOCKET_H

#include <Poco/Net/ServerSocket.h>

namespace com::tarnwell::connectivity10_11_1::plugins {

class AcceptFailures;
class TlsContext;

class ListeningSocket : public Poco::Net::ServerSocket {
 public:
  // Not bound yet; tls null for plain HTTP.
  ListeningSocket(const TlsContext* tls, AcceptFailures& failures);
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
