// BrokerEndpoint: the host and port that a broker URL names, and a TCP
// connection of the manager's own to them, for the probes that tell why
// the MQTT client library's connection failed where the library's own
// report does not (TlsProbe; a broker that takes the connection and never
// answers).
//
//   BrokerEndpoint endpoint = BrokerEndpoint::of("ssl://broker:8883");
//   int fd = endpoint.connect(5);   // -1 when no connection within 5 s
//
// A URL without a port has its scheme's usual one: 1883 for tcp:// and
// mqtt://, 8883 for ssl:// and mqtts://, 80 for ws://, 443 for wss://.
// IPv6 hosts are written in brackets.
//
// Thread safety: no shared state; any thread may connect.
#ifndef VQ_BROKERLINK_BROKERENDPOINT_H
#define VQ_BROKERLINK_BROKERENDPOINT_H

#include <string>

namespace com::tarnwell::connectivity10_11_1::plugins::mqtt {

struct BrokerEndpoint {
  std::string host;
  std::string port;

  // The endpoint of scheme://host[:port][/path].
  static BrokerEndpoint of(const std::string& url);
  // A connected socket of the caller's to close, each step (the connection,
  // and later each send and receive) waiting at most timeoutSeconds; -1
  // when the host is not found or no connection is made.
  int connect(int timeoutSeconds) const;
  // Whether a TCP connection is made within timeoutSeconds (and closed at once).
  bool takesConnections(int timeoutSeconds) const;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins::mqtt

#endif
