// AllowedPeers: the peers that this process's receiving side may dial on a
// remote component's behalf. Requests and management texts from a peer can
// name a host and a port to connect to (a channel request for another
// component, a reconnecting receive connection); dialling any address they
// name would let a peer probe the network through this process. Such dials
// are checked here first; dials that a local caller makes directly are not.
//
// The list comes from the YAML key "allowedPeers" of the "messaging" section
// (else of the "server" section): one text or a list of texts, each a host
// name (compared without regard to case) or an IPv4 range in CIDR form
// (CIDR.h). Without configuration only the loopback range 127.0.0.0/8 and
// the name "localhost" are allowed.
//
// Thread safety: configure() and reset() run at start-up, before requests
// are served; check() and isAllowed() may then be called from any thread.
#ifndef VQCLIENT_TRANSPORT_ALLOWEDPEERS_H
#define VQCLIENT_TRANSPORT_ALLOWEDPEERS_H

namespace com::tarnwell::connectivity10_11_1 {
class map_t;
}

namespace com::veloq::transport {

class AllowedPeers {
 public:
  using map_t = tarnwell::connectivity10_11_1::map_t;

  // Reads "allowedPeers" from the "messaging" section, else from "server",
  // replacing the list, and removes the key. No key: the list stays. Throws
  // std::runtime_error "<section> configuration allowedPeers must be a
  // string or a list of string not <type>" (or "... not a list of <type>")
  // for other value types, and "Invalid allowedPeers entry <text>: <error>"
  // for a range that does not parse; the list is then unchanged.
  static void configure(map_t& configuration);

  // Whether host (a name or a dotted IPv4 address) may be dialled: it equals
  // a configured name, or its IPv4 address lies in a configured range. A
  // name is resolved with a time limit of 10000 ms; one that does not
  // resolve is refused.
  static bool isAllowed(const char* host);

  // Throws message::MessagingException "Connection to <host>:<port> not
  // allowed (messaging allowedPeers)" unless isAllowed(host).
  static void check(const char* host, int port);

  // Back to the loopback-only default (for tests, which share the list).
  static void reset();
};

}  // namespace com::veloq::transport

#endif
