// TlsContext: the OpenSSL server context of an HTTPS transport's ports,
// made from the manager's key and certificate files (PEM: the key, of any
// type OpenSSL reads, and the certificate followed by its chain, if any).
// Its connections speak TLS 1.2 at least, with strong ciphers only, verify
// no client certificate, keep no session cache, and refuse a client's
// renegotiation: each would cost the server a private-key operation the
// client asked for at will.
//
// A key or certificate that cannot be read, or a key that does not belong
// to the certificate, is refused at construction with std::runtime_error
// "cannot use the key file <key> and certificate file <certificate>: ",
// then the cause and OpenSSL's own words.
//
// Thread safety: made once; newConnection may be called from any thread.
#ifndef VQ_WEBGATE_TLSCONTEXT_H
#define VQ_WEBGATE_TLSCONTEXT_H

#include <string>

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;

namespace com::tarnwell::connectivity10_11_1::plugins {

class TlsContext {
 public:
  TlsContext(const std::string& keyFile, const std::string& certificateFile);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  // A server connection on fd that has not begun its handshake; the caller
  // owns it (SSL_free). Throws std::runtime_error when OpenSSL cannot make
  // one.
  SSL* newConnection(int fd) const;

  // Whether connection (one of a TlsContext) speaks TLS 1.3 and has sent
  // its CertificateVerify: the private-key work of its handshake is made,
  // and what remains of it (the client's Finished) is cheap.
  static bool keyWorkDone(const SSL* connection);

 private:
  SSL_CTX* context;
};

// The reason OpenSSL gives for its last failure on this thread (its error
// queue's most recent entry), or fallback when it gives none; the queue is
// cleared.
std::string openSslReason(const char* fallback);

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
