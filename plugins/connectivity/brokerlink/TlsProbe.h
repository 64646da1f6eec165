// TlsProbe: tells why a TLS connection to a broker fails, when the MQTT
// client library reports a failed handshake no differently from a broker
// that is not there. It connects to the broker's host and port itself and
// runs OpenSSL's handshake with the same trust (authority file or the
// default store, certificate verification, the host name or address the
// certificate must name) and the same client certificate.
//
//   TlsProbe::Settings s{url, caFile, verify, certificateFile, privateKeyFile, keyPassword};
//   std::string why = TlsProbe::handshakeFailure(s);   // "" unless TLS itself fails
//
// handshakeFailure gives "" when the TCP connection cannot be made (the
// broker is away: a transient failure) or when the handshake succeeds;
// otherwise OpenSSL's reason, such as "certificate verify failed". Each
// step waits at most timeoutSeconds.
//
// Thread safety: no shared state; any thread may probe.
#ifndef VQ_BROKERLINK_TLSPROBE_H
#define VQ_BROKERLINK_TLSPROBE_H

#include <string>

namespace com::tarnwell::connectivity10_11_1::plugins::mqtt {

class TlsProbe {
 public:
  struct Settings {
    std::string url;  // ssl://, mqtts:// or wss:// host:port
    std::string certificateAuthorityFile;
    bool verify = true;
    std::string certificateFile;
    std::string privateKeyFile;
    std::string privateKeyPassword;
    int timeoutSeconds = 5;
  };

  // Whether url's scheme carries the connection over TLS.
  static bool usesTls(const std::string& url);
  static std::string handshakeFailure(const Settings& settings);
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins::mqtt

#endif
