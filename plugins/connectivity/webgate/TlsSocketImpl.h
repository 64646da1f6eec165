// TlsSocketImpl: an accepted connection of an HTTPS port, the socket under
// its StreamSocket, which owns the OpenSSL connection (made from the port's
// TlsContext) and sends and receives through it: the workers' sessions, the
// refuser and the lingering close read and write it as any socket. The head
// reader drives its handshake and reads its request on the socket made
// non-blocking (setBlocking), through ssl(); its handshake's private-key
// work runs on the reader's handshake pool.
//
// Blocking, a receive or send that finds no bytes within the socket's
// time-out throws Poco::TimeoutException, as a plain socket does; without
// blocking it returns -1. The end of the client's stream, with or without
// its close_notify, is a receive of 0; a TLS failure throws
// Poco::Net::NetException with OpenSSL's reason. shutdownSend sends the
// close_notify and ends the sending half; shutdown ends the TCP connection
// both ways without touching the TLS state (it may come from another
// thread, to end a worker's wait); close sends a close_notify when it can
// at once, and frees the connection.
//
// Thread safety: the connection belongs to the thread that holds its
// socket; shutdown may be called from any thread.
#ifndef VQ_WEBGATE_TLSSOCKETIMPL_H
#define VQ_WEBGATE_TLSSOCKETIMPL_H

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/StreamSocketImpl.h>

#include "TlsContext.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

class TlsSocketImpl : public Poco::Net::StreamSocketImpl {
 public:
  // Takes fd, a connection accepted from peer; throws std::runtime_error
  // (fd closed) when OpenSSL cannot make its connection.
  TlsSocketImpl(poco_socket_t fd, const TlsContext& context, const Poco::Net::SocketAddress& peer);

  // The OpenSSL connection of socket; null for one without TLS.
  static SSL* of(const Poco::Net::StreamSocket& socket);
  SSL* ssl() const noexcept { return connection; }

  int sendBytes(const void* buffer, int length, int flags = 0) override;
  int sendBytes(const Poco::Net::SocketBufVec& buffers, int flags = 0) override;
  int receiveBytes(void* buffer, int length, int flags = 0) override;
  int receiveBytes(Poco::Net::SocketBufVec& buffers, int flags = 0) override;
  int receiveBytes(Poco::Buffer<char>& buffer, int flags = 0, const Poco::Timespan& timeout = 100000) override;
  // The bytes decrypted and not read yet.
  int available() override;
  // Readable also while decrypted bytes wait.
  bool poll(const Poco::Timespan& timeout, int mode) override;
  void shutdownSend() override;
  void shutdown() override;
  void close() override;
  bool secure() const override { return true; }
  // The address the accept gave: a client that reset at once has none
  // to ask the socket for.
  Poco::Net::SocketAddress peerAddress() override { return peer; }

 protected:
  ~TlsSocketImpl() override;

 private:
  // The outcome of an OpenSSL call that returned result: -1 for bytes
  // not there yet without blocking, 0 for the end of the stream; throws
  // otherwise.
  int failed(int result);
  // Sends the close_notify of a connection whose handshake has ended, if
  // the sending queue takes it at once.
  void notifyClose();

  SSL* connection;
  const Poco::Net::SocketAddress peer;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
