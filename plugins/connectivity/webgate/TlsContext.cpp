/*
 * Builds an OpenSSL server context from a PEM key and certificate file, then makes a connection
 * per accepted descriptor. The constructor sets the protocol options, loads the key, the
 * certificate and its chain, and checks that they match; a failing step there ends in a thrown
 * error. A message callback set on the context marks a connection once it has sent its
 * CertificateVerify, and keyWorkDone reads that mark. Failure texts come from OpenSSL's error
 * queue, which belongs to the calling thread.
 */
#include "TlsContext.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "platform/Platform.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

// The ciphers of TLS 1.2 offered; TLS 1.3 keeps OpenSSL's own suites.
constexpr char kCiphers[] = "HIGH+TLSv1.2:!COMPLEMENTOFDEFAULT:!PSK:!aNULL:!eNULL";

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};

// The whole of the file at path (UTF-8), as a memory BIO; null when it
// cannot be read.
std::unique_ptr<BIO, BioFree> readFile(const std::string& path, std::string& contents) {
  std::unique_ptr<std::ifstream> in(::Platform::openIFStreamUTF8(path.c_str(), true));
  if (!in || !*in) return nullptr;
  contents.assign(std::istreambuf_iterator<char>(*in), std::istreambuf_iterator<char>());
  if (in->bad()) return nullptr;
  // The BIO reads straight from contents without copying it, so the caller's string must outlive
  // the BIO and stay unchanged. An empty file gives an empty BIO, not null, and fails later in the
  // PEM read.
  return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(contents.data(), static_cast<int>(contents.size())));
}

// Where a connection records that it sent its CertificateVerify.
int signedIndex() {
  // Reserved once for the process, on first use, so the callback and keyWorkDone share one slot.
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

void watchSigning(int written, int, int contentType, const void* message, size_t length, SSL* connection, void*) {
  // OpenSSL passes written as 1 for messages sent, and the first byte of a handshake message is
  // its type.
  if (written == 1 && contentType == SSL3_RT_HANDSHAKE && length > 0 &&
      static_cast<const unsigned char*>(message)[0] == SSL3_MT_CERTIFICATE_VERIFY) {
    // The value only has to be non-null; the slot owns nothing and no free function is registered.
    SSL_set_ex_data(connection, signedIndex(), connection);
  }
}

}  // namespace

bool TlsContext::keyWorkDone(const SSL* connection) {
  // A TLS 1.2 server sends no CertificateVerify, and neither does a resumed TLS 1.3 handshake, so
  // both give false here.
  return SSL_version(connection) == TLS1_3_VERSION && SSL_get_ex_data(connection, signedIndex()) != nullptr;
}

std::string openSslReason(const char* fallback) {
  const unsigned long code = ERR_peek_last_error();
  // The code is taken before the queue is emptied; an entry left behind could be mistaken for the
  // cause of a later call.
  ERR_clear_error();
  if (code == 0) return fallback;
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : fallback;
}

TlsContext::TlsContext(const std::string& keyFile, const std::string& certificateFile)
    : context(SSL_CTX_new(TLS_server_method())) {
  const std::string lead = "cannot use the key file " + keyFile + " and certificate file " + certificateFile + ": ";
  // Never returns, and the steps below rely on that. A constructor that throws gets no destructor
  // call, so the context is freed here.
  auto refuse = [&](const std::string& cause) {
    const std::string text = lead + cause;
    SSL_CTX_free(context);
    throw std::runtime_error(text);
  };
  ERR_clear_error();
  if (context == nullptr) refuse("cannot make a TLS context: " + openSslReason("out of memory"));
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  // SSL_OP_IGNORE_UNEXPECTED_EOF makes a client that closes without a close_notify look like an
  // ordinary end of stream.
  SSL_CTX_set_options(context, SSL_OP_ALL | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_IGNORE_UNEXPECTED_EOF);
  // Lets a write that could not finish be repeated from another address, provided the bytes are
  // the same.
  SSL_CTX_set_mode(context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  // No DH parameters are loaded, so OpenSSL picks them itself for the DHE ciphers.
  SSL_CTX_set_dh_auto(context, 1);
  SSL_CTX_set_msg_callback(context, watchSigning);
  if (SSL_CTX_set_cipher_list(context, kCiphers) != 1) refuse("no cipher to offer: " + openSslReason("none"));

  std::string keyText;
  auto keyBio = readFile(keyFile, keyText);
  std::unique_ptr<EVP_PKEY, KeyFree> key(keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr)
                                                : nullptr);
  if (!key) refuse("Failed to load private key: " + openSslReason("unreadable"));
  std::string certificateText;
  auto certificateBio = readFile(certificateFile, certificateText);
  std::unique_ptr<X509, X509Free> certificate(
      certificateBio ? PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!certificate) refuse("Failed to load certificate: " + openSslReason("unreadable"));
  // The context takes its own reference, and certificate still releases this one. This has to come
  // before the chain, which OpenSSL attaches to the context's current certificate.
  if (SSL_CTX_use_certificate(context, certificate.get()) != 1) {
    refuse("Failed to use certificate: " + openSslReason("refused"));
  }
  // What follows the certificate is its chain, sent with it.
  while (X509* link = PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr)) {
    // On success the context owns link; on failure it is still ours to free.
    if (SSL_CTX_add0_chain_cert(context, link) != 1) {
      X509_free(link);
      refuse("Failed to use the certificate's chain: " + openSslReason("refused"));
    }
  }
  ERR_clear_error();  // the end of the file ends the chain
  // A key made apart from the certificate would fail every handshake.
  const char mismatch[] = "the key does not belong to the certificate: ";
  if (X509_check_private_key(certificate.get(), key.get()) != 1) refuse(mismatch + openSslReason("mismatch"));
  if (SSL_CTX_use_PrivateKey(context, key.get()) != 1) {
    refuse("Failed to use private key: " + openSslReason("refused"));
  }
  if (SSL_CTX_check_private_key(context) != 1) refuse(mismatch + openSslReason("mismatch"));
}

// Each SSL holds a reference to its context, so connections still open outlive this object.
TlsContext::~TlsContext() { SSL_CTX_free(context); }

SSL* TlsContext::newConnection(int fd) const {
  SSL* connection = SSL_new(context);
  if (connection == nullptr || SSL_set_fd(connection, fd) != 1) {
    // SSL_free accepts null, which covers both failures. It does not close fd, which stays with
    // the caller.
    SSL_free(connection);
    throw std::runtime_error("cannot make a TLS connection: " + openSslReason("out of memory"));
  }
  SSL_set_accept_state(connection);
  return connection;
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
