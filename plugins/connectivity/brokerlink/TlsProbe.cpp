/*
 * Repeats a broker's TLS handshake on a connection of its own to learn why it fails.
 * handshakeFailure prepares a context with the trust and the client certificate, connects, sets
 * the expected peer name and runs the handshake; openSslReason turns a failure into text. An empty
 * answer means that no TLS fault was found, which includes a failed TCP connection.
 */
#include "TlsProbe.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "BrokerEndpoint.h"

namespace com::tarnwell::connectivity10_11_1::plugins::mqtt {

namespace {

int passwordCallback(char* buffer, int size, int, void* password) {
  const std::string& text = *static_cast<const std::string*>(password);
  // OpenSSL takes the returned length, so no terminator is written; the copy is clipped to the
  // size bytes that buffer holds.
  const int length = static_cast<int>(text.size()) < size ? static_cast<int>(text.size()) : size;
  std::memcpy(buffer, text.data(), static_cast<size_t>(length));
  return length;
}

std::string openSslReason(SSL* ssl) {
  const long verified = SSL_get_verify_result(ssl);
  // Asked before the error queue because it names the exact certificate fault, where the queue has
  // only a general entry.
  if (verified != X509_V_OK) return std::string("certificate verify failed: ") + X509_verify_cert_error_string(verified);
  const unsigned long code = ERR_get_error();
  if (code == 0) return "handshake failed";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

bool TlsProbe::usesTls(const std::string& url) {
  for (const char* scheme : {"ssl://", "mqtts://", "wss://"}) {
    if (url.rfind(scheme, 0) == 0) return true;
  }
  return false;
}

std::string TlsProbe::handshakeFailure(const Settings& settings) {
  if (!usesTls(settings.url)) return "";
  const BrokerEndpoint endpoint = BrokerEndpoint::of(settings.url);
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (!context) return "";
  // ERR_get_error gives the thread's oldest entry, so one left by earlier OpenSSL work would be
  // reported as this handshake's reason.
  ERR_clear_error();
  if (settings.certificateAuthorityFile.empty()) {
    SSL_CTX_set_default_verify_paths(context.get());
  } else if (SSL_CTX_load_verify_locations(context.get(), settings.certificateAuthorityFile.c_str(), nullptr) != 1) {
    return "cannot load the certificate authority file";
  }
  if (!settings.certificateFile.empty()) {
    SSL_CTX_set_default_passwd_cb(context.get(), passwordCallback);
    // The context keeps only this pointer. settings outlives the context, and the callback only
    // reads the string.
    SSL_CTX_set_default_passwd_cb_userdata(context.get(), const_cast<std::string*>(&settings.privateKeyPassword));
    // Without a key file of its own, the key is read from the certificate file, as a PEM file can
    // hold both.
    const std::string& key = settings.privateKeyFile.empty() ? settings.certificateFile : settings.privateKeyFile;
    if (SSL_CTX_use_certificate_chain_file(context.get(), settings.certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context.get(), key.c_str(), SSL_FILETYPE_PEM) != 1) {
      return "cannot load the client certificate or its key";
    }
  }
  SSL_CTX_set_verify(context.get(), settings.verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);

  const int fd = endpoint.connect(settings.timeoutSeconds);
  if (fd < 0) return "";
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
  std::string failure;
  if (ssl) {
    SSL_set_fd(ssl.get(), fd);
    in6_addr address;
    // in6_addr has room for either address family; only whether the text parses matters here.
    const bool numeric = inet_pton(AF_INET, endpoint.host.c_str(), &address) == 1 ||
                         inet_pton(AF_INET6, endpoint.host.c_str(), &address) == 1;
    if (settings.verify) {
      // The certificate must name the host (or address) the URL names.
      X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
      if (numeric) {
        X509_VERIFY_PARAM_set1_ip_asc(param, endpoint.host.c_str());
      } else {
        X509_VERIFY_PARAM_set1_host(param, endpoint.host.c_str(), 0);
      }
    }
    // Server name indication carries host names only, so a numeric address is not sent.
    if (!numeric) SSL_set_tlsext_host_name(ssl.get(), endpoint.host.c_str());
    // The reason is read before SSL_shutdown, which can itself add to the error queue.
    if (SSL_connect(ssl.get()) != 1) failure = openSslReason(ssl.get());
    SSL_shutdown(ssl.get());
  }
  // SSL_set_fd leaves the descriptor with the caller, so SSL_free would not close it.
  close(fd);
  return failure;
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins::mqtt
