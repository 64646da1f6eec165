// TlsHandle: the OpenSSL connection under a server's secure socket, for the
// head reader, which drives its handshake and reads on the socket made
// non-blocking: the library's own calls wait, polling the socket, whenever
// OpenSSL wants more bytes. The library keeps the same connection, so a
// worker that takes the socket afterwards goes on where the reader stopped.
//
// Thread safety: the connection belongs to the thread that holds its socket.
#ifndef VQ_WEBGATE_TLSHANDLE_H
#define VQ_WEBGATE_TLSHANDLE_H

#include <Poco/Net/StreamSocket.h>
#include <openssl/ssl.h>

namespace com::tarnwell::connectivity10_11_1::plugins {

// The OpenSSL connection of socket; null for a socket without TLS, or one
// whose connection is gone.
SSL* tlsHandle(const Poco::Net::StreamSocket& socket);

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
