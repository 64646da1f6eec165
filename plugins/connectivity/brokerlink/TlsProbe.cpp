#include "TlsProbe.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace com::tarnwell::connectivity10_11_1::plugins::mqtt {

namespace {

struct Endpoint {
  std::string host;
  std::string port;
};

// host and port of scheme://host[:port][/path]; IPv6 hosts in brackets.
Endpoint endpointOf(const std::string& url) {
  std::string rest = url.substr(url.find("://") + 3);
  rest = rest.substr(0, rest.find('/'));
  const std::string defaultPort = url.rfind("wss://", 0) == 0 ? "443" : "8883";
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    std::string host = rest.substr(1, close - 1);
    std::string port = close + 1 < rest.size() && rest[close + 1] == ':' ? rest.substr(close + 2) : defaultPort;
    return {host, port};
  }
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos) return {rest, defaultPort};
  return {rest.substr(0, colon), rest.substr(colon + 1)};
}

// A connected socket, or -1.
int connectTo(const Endpoint& endpoint, int timeoutSeconds) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  timeval timeout{timeoutSeconds, 0};
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  return fd;
}

int passwordCallback(char* buffer, int size, int, void* password) {
  const std::string& text = *static_cast<const std::string*>(password);
  const int length = static_cast<int>(text.size()) < size ? static_cast<int>(text.size()) : size;
  std::memcpy(buffer, text.data(), static_cast<size_t>(length));
  return length;
}

std::string openSslReason(SSL* ssl) {
  const long verified = SSL_get_verify_result(ssl);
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
  const Endpoint endpoint = endpointOf(settings.url);
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (!context) return "";
  ERR_clear_error();
  if (settings.certificateAuthorityFile.empty()) {
    SSL_CTX_set_default_verify_paths(context.get());
  } else if (SSL_CTX_load_verify_locations(context.get(), settings.certificateAuthorityFile.c_str(), nullptr) != 1) {
    return "cannot load the certificate authority file";
  }
  if (!settings.certificateFile.empty()) {
    SSL_CTX_set_default_passwd_cb(context.get(), passwordCallback);
    SSL_CTX_set_default_passwd_cb_userdata(context.get(), const_cast<std::string*>(&settings.privateKeyPassword));
    const std::string& key = settings.privateKeyFile.empty() ? settings.certificateFile : settings.privateKeyFile;
    if (SSL_CTX_use_certificate_chain_file(context.get(), settings.certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context.get(), key.c_str(), SSL_FILETYPE_PEM) != 1) {
      return "cannot load the client certificate or its key";
    }
  }
  SSL_CTX_set_verify(context.get(), settings.verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);

  const int fd = connectTo(endpoint, settings.timeoutSeconds);
  if (fd < 0) return "";
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
  std::string failure;
  if (ssl) {
    SSL_set_fd(ssl.get(), fd);
    in6_addr address;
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
    if (!numeric) SSL_set_tlsext_host_name(ssl.get(), endpoint.host.c_str());
    if (SSL_connect(ssl.get()) != 1) failure = openSslReason(ssl.get());
    SSL_shutdown(ssl.get());
  }
  close(fd);
  return failure;
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins::mqtt
