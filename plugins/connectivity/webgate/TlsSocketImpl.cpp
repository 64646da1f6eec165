/*
 * Puts TLS under Poco's stream socket interface by passing sends and receives to an OpenSSL
 * connection. Results that are not positive go through failed, which turns them into Poco's
 * conventions: -1, 0 or an exception. Readiness has two sources, bytes OpenSSL has already
 * decrypted and the descriptor itself, and poll looks at both. Closing tries a close_notify first,
 * then frees the connection, then closes the descriptor.
 */
#include "TlsSocketImpl.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "SocketPoll.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

SSL* connectionOn(poco_socket_t fd, const TlsContext& context) {
  try {
    return context.newConnection(fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
}

}  // namespace

TlsSocketImpl::TlsSocketImpl(poco_socket_t fd, const TlsContext& context, const Poco::Net::SocketAddress& peer)
    : StreamSocketImpl(fd), connection(connectionOn(fd, context)), peer(peer) {}

// After close the pointer is null, which SSL_free accepts. A socket destroyed without close sends
// no close_notify.
TlsSocketImpl::~TlsSocketImpl() { SSL_free(connection); }

SSL* TlsSocketImpl::of(const Poco::Net::StreamSocket& socket) {
  auto* tls = dynamic_cast<TlsSocketImpl*>(socket.impl());
  return tls != nullptr ? tls->connection : nullptr;
}

// Must directly follow the OpenSSL call it judges, since it reads the error queue and errno that
// call left.
int TlsSocketImpl::failed(int result) {
  const int kind = SSL_get_error(connection, result);
  const int cause = errno;
  switch (kind) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      // On a blocking socket OpenSSL asks for a retry only when the socket's own time-out has run
      // out.
      if (getBlocking()) throw Poco::TimeoutException();
      return -1;
    case SSL_ERROR_ZERO_RETURN:
      return 0;
    case SSL_ERROR_SYSCALL:
      // Ended without its close_notify: the end all the same, unless the
      // system names a failure.
      if (ERR_peek_error() == 0 && cause == 0) return 0;
      // error throws the exception that fits cause; an entry in the queue leads to the throw below
      // instead.
      if (ERR_peek_error() == 0) error(cause);
      break;
    default:
      break;
  }
  throw Poco::Net::NetException("TLS: " + openSslReason("connection failed"));
}

int TlsSocketImpl::sendBytes(const void* buffer, int length, int) {
  if (connection == nullptr) throw Poco::Net::InvalidSocketException();
  if (length <= 0) return 0;
  // Both are reset because failed reads them: a stale queue entry would distort SSL_get_error, and
  // a stale errno would turn a plain end into a failure.
  ERR_clear_error();
  errno = 0;
  // Partial writes are not enabled on the context, so success means the whole buffer was taken.
  const int sent = SSL_write(connection, buffer, length);
  return sent > 0 ? sent : failed(sent);
}

int TlsSocketImpl::sendBytes(const Poco::Net::SocketBufVec& buffers, int flags) {
  int sent = 0;
  for (const Poco::Net::SocketBuf& buffer : buffers) {
    const int n = sendBytes(buffer.iov_base, static_cast<int>(buffer.iov_len), flags);
    // Bytes already sent are reported before the failure: if 100 go out and the next buffer gives
    // -1, the result is 100.
    if (n <= 0) return sent > 0 ? sent : n;
    sent += n;
  }
  return sent;
}

int TlsSocketImpl::receiveBytes(void* buffer, int length, int) {
  if (connection == nullptr) throw Poco::Net::InvalidSocketException();
  if (length <= 0) return 0;
  ERR_clear_error();
  errno = 0;
  const int received = SSL_read(connection, buffer, length);
  return received > 0 ? received : failed(received);
}

int TlsSocketImpl::receiveBytes(Poco::Net::SocketBufVec& buffers, int flags) {
  // One buffer at a time: what comes in one record fills them in order.
  if (buffers.empty()) return 0;
  // Only the first buffer is filled; decrypted bytes beyond it stay in OpenSSL for the next call.
  return receiveBytes(buffers.front().iov_base, static_cast<int>(buffers.front().iov_len), flags);
}

int TlsSocketImpl::receiveBytes(Poco::Buffer<char>& buffer, int flags, const Poco::Timespan& timeout) {
  if (available() <= 0 && !poll(timeout, SELECT_READ)) return 0;
  buffer.resize(16384);
  const int n = receiveBytes(buffer.begin(), static_cast<int>(buffer.size()), flags);
  // Shrinks to what came: 300 bytes leave a size of 300, while 0 or -1 leaves the buffer empty.
  buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return n;
}

int TlsSocketImpl::available() { return connection != nullptr ? SSL_pending(connection) : 0; }

bool TlsSocketImpl::poll(const Poco::Timespan& timeout, int mode) {
  // Bytes already decrypted have left the kernel, so polling the descriptor alone could wait while
  // data is at hand.
  if ((mode & SELECT_READ) != 0 && available() > 0) return true;
  return pollSocket(sockfd(), timeout, mode);
}

void TlsSocketImpl::notifyClose() {
  // OpenSSL rejects a shutdown during the handshake, and the sent flag keeps close from repeating
  // the notice after shutdownSend.
  if (sockfd() == POCO_INVALID_SOCKET || SSL_is_init_finished(connection) != 1 ||
      (SSL_get_shutdown(connection) & SSL_SENT_SHUTDOWN) != 0) {
    return;
  }
  // Sent only if the sending queue takes it at once: a client that reads
  // nothing holds no thread here.
  const bool blocking = getBlocking();
  if (blocking) setBlocking(false);
  ERR_clear_error();
  // Called once, so it does not wait for the client's own close_notify; the result is ignored.
  SSL_shutdown(connection);
  ERR_clear_error();
  if (blocking) setBlocking(true);
}

void TlsSocketImpl::shutdownSend() {
  if (connection == nullptr) throw Poco::Net::InvalidSocketException();
  // Comes first, because nothing can be sent once the sending half is shut.
  notifyClose();
  StreamSocketImpl::shutdownSend();
}

void TlsSocketImpl::shutdown() { StreamSocketImpl::shutdown(); }

void TlsSocketImpl::close() {
  // The notice needs the descriptor still open. The null pointer set below makes later sends and
  // receives throw InvalidSocketException.
  if (connection != nullptr) notifyClose();
  SSL_free(connection);
  connection = nullptr;
  StreamSocketImpl::close();
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
