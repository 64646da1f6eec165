/*
 * Runs TLS over a connected socket, as client or as server. Both factories build a context, load
 * certificates into it, wrap it with the socket in a TlsLink and finish the handshake before they
 * return, so a caller never holds a link that is not yet negotiated. Ownership moves along the
 * way: until the TlsLink exists, a failure has to free the context and close the socket by hand;
 * afterwards its destructor does both.
 */
#include "TlsLink.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "sExceptions.h"

namespace com::vontix::skelder::wire {
namespace {

using client::sSecurityException;

// How long a handshake may take.
constexpr int kHandshakeSeconds = 10;

std::string lastError() {
  // OpenSSL queues errors per thread. The oldest entry is reported and the rest dropped, so they
  // cannot be taken for the cause of a later failure.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown TLS failure";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Sets the limit for both directions; 0 seconds removes it.
void setReceiveTimeout(int fd, int seconds) {
  timeval limit{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

int givePassword(char* buffer, int size, int, void* password) {
  const std::string& text = *static_cast<const std::string*>(password);
  // A password that does not fit yields length 0 rather than a shortened one. The text is not
  // terminated, as OpenSSL goes by the returned length.
  if (text.size() > static_cast<size_t>(size)) return 0;
  std::memcpy(buffer, text.data(), text.size());
  return static_cast<int>(text.size());
}

class TlsLink : public Link {
 public:
  TlsLink(int fd, SSL_CTX* context) : Link(fd), context_(context), ssl_(SSL_new(context)) {
    if (ssl_ == nullptr || SSL_set_fd(ssl_, fd) != 1) {
      std::string why = lastError();
      // The destructor does not run when the constructor throws, so both are freed here, while the
      // Link base, already built, closes the socket. SSL_free accepts null.
      SSL_free(ssl_);
      SSL_CTX_free(context_);
      throw sSecurityException("Cannot set up TLS: " + why);
    }
  }
  ~TlsLink() override {
    SSL_free(ssl_);
    SSL_CTX_free(context_);
  }

  SSL* ssl() { return ssl_; }
  // Runs the handshake under a time limit.
  void handshake(bool client, const std::string& what) {
    setReceiveTimeout(fd_, kHandshakeSeconds);
    int done = client ? SSL_connect(ssl_) : SSL_accept(ssl_);
    if (done != 1) {
      // A verification failure says more than the general handshake error, so it is preferred when
      // there is one.
      long verified = SSL_get_verify_result(ssl_);
      std::string why = verified != X509_V_OK ? X509_verify_cert_error_string(verified) : lastError();
      throw sSecurityException("TLS connection to " + what + " failed: " + why);
    }
    // Without this reset the handshake's limit would go on cutting off later reads and writes.
    setReceiveTimeout(fd_, 0);
  }

  // One SSL object takes one call at a time: a reader waits for bytes
  // without the lock, so that a writer on another thread is not held up.
  size_t read(char* into, size_t n, int timeoutMs) override {
    for (;;) {
      bool buffered;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Decrypted bytes may already sit in the SSL object, where poll cannot see them. If one
        // record holds a whole frame, reading its 4-byte header leaves the body here, and waiting
        // on the socket could then block for good.
        buffered = SSL_pending(ssl_) > 0;
      }
      if (!buffered && !waitReadable(timeoutMs)) {
        throw client::sRequestTimedOutException("No answer from the realm in time");
      }
      std::lock_guard<std::mutex> lock(mutex_);
      // SSL_read takes an int, so larger requests are cut to 1 << 30; the caller gets a short
      // read.
      int got = SSL_read(ssl_, into, static_cast<int>(n > 1 << 30 ? 1 << 30 : n));
      if (got > 0) return static_cast<size_t>(got);
      int error = SSL_get_error(ssl_, got);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) continue;
      ERR_clear_error();
      return 0;
    }
  }
  void write(const char* data, size_t n) override {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t done = 0;
    while (done < n) {
      size_t chunk = n - done > (1 << 30) ? (1 << 30) : n - done;
      int sent = SSL_write(ssl_, data + done, static_cast<int>(chunk));
      if (sent <= 0) {
        ERR_clear_error();
        throw client::sSessionNotConnectedException("Connection to the realm lost");
      }
      done += static_cast<size_t>(sent);
    }
  }

 private:
  std::mutex mutex_;
  SSL_CTX* const context_;
  SSL* const ssl_;
};

SSL_CTX* newContext(const SSL_METHOD* method, int fd) {
  SSL_CTX* context = SSL_CTX_new(method);
  if (context == nullptr) {
    ::close(fd);
    throw sSecurityException("Cannot set up TLS: " + lastError());
  }
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  return context;
}

// Fails with why after freeing context and closing fd.
[[noreturn]] void giveUp(SSL_CTX* context, int fd, const std::string& why) {
  SSL_CTX_free(context);
  ::close(fd);
  throw sSecurityException(why);
}

}  // namespace

std::unique_ptr<Link> tlsClientLink(int fd, const std::string& host, const TlsClientSettings& settings) {
  SSL_CTX* context = newContext(TLS_client_method(), fd);
  // Without SSL_VERIFY_PEER a client would complete the handshake even when the certificate chain
  // fails verification.
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  int trusted = settings.caPath.empty() ? SSL_CTX_set_default_verify_paths(context)
                                        : SSL_CTX_load_verify_locations(context, settings.caPath.c_str(), nullptr);
  if (trusted != 1) giveUp(context, fd, "Cannot read the certificate authority " + settings.caPath);
  if (!settings.certificatePath.empty()) {
    // The callback has to be in place before the key file is read, since that is when an encrypted
    // key asks for its password.
    SSL_CTX_set_default_passwd_cb(context, givePassword);
    SSL_CTX_set_default_passwd_cb_userdata(context, const_cast<std::string*>(&settings.certificatePassword));
    bool loaded = SSL_CTX_use_certificate_chain_file(context, settings.certificatePath.c_str()) == 1 &&
                  SSL_CTX_use_PrivateKey_file(context, settings.certificatePath.c_str(), SSL_FILETYPE_PEM) == 1 &&
                  SSL_CTX_check_private_key(context) == 1;
    // The password is needed only while the key is read.
    SSL_CTX_set_default_passwd_cb_userdata(context, nullptr);
    ERR_clear_error();
    if (!loaded) giveUp(context, fd, "Cannot load the client certificate " + settings.certificatePath);
  }
  // From here the link owns both context and socket; calling giveUp after this would release them
  // twice.
  auto link = std::make_unique<TlsLink>(fd, context);
  X509_VERIFY_PARAM* param = SSL_get0_param(link->ssl());
  unsigned char address[16];
  // An address literal is matched against the certificate's IP entries and gets no server name
  // extension, which carries host names only. Both the check and the extension have to be set
  // before the handshake.
  bool literal = ::inet_pton(AF_INET, host.c_str(), address) == 1 || ::inet_pton(AF_INET6, host.c_str(), address) == 1;
  int named = literal ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                      : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  if (named != 1) throw sSecurityException("Cannot verify the realm host name " + host);
  if (!literal) SSL_set_tlsext_host_name(link->ssl(), host.c_str());
  link->handshake(true, "realm " + host);
  return link;
}

std::unique_ptr<Link> tlsServerLink(int fd, const std::string& certificateFile, const std::string& keyFile) {
  SSL_CTX* context = newContext(TLS_server_method(), fd);
  // The certificate goes in first, so that loading the key also checks that the two belong
  // together.
  if (SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    giveUp(context, fd, "Cannot load the realm certificate " + certificateFile);
  }
  auto link = std::make_unique<TlsLink>(fd, context);
  link->handshake(false, "client");
  return link;
}

}  // namespace com::vontix::skelder::wire
