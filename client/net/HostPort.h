// HostPort: a host and its port as a bind address or a connection option
// writes them, read whole: "host", "host:port", "[IPv6 address]:port",
// "[IPv6 address]", or an IPv6 address alone ("::1", whose colons are its
// own). A port is digits from end to end (no sign, no blanks) naming 1 to
// 65535; anything else is no port, and the reading says why, so that the
// caller refuses the text as it was written instead of serving on a port it
// was not given ("127.0.0.1:28119x", "127.0.0.1:", "127.0.0.1:0").
//
// Thread safety: pure functions.
#ifndef VQCLIENT_NET_HOSTPORT_H
#define VQCLIENT_NET_HOSTPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace com::veloq {

struct HostPort {
  std::string host;               // without brackets; empty in ":port"
  std::optional<uint16_t> port;   // none: the text names no port
  bool ipv6 = false;              // the host is an IPv6 address
};

// The reason readHostPort gives for a port that is not digits naming 1 to
// 65535, so that a caller with a text of its own for that case knows it.
inline constexpr const char* kPortOutOfRange = "its port must be a whole number from 1 to 65535";

// The host and port of text, or none with why set to the reason, which
// follows the text in a refusal (kPortOutOfRange, say).
std::optional<HostPort> readHostPort(std::string_view text, std::string& why);

// Whether host is an IPv6 address, bracketed or not.
bool isIPv6Address(std::string_view host);

// host as an address is written before ":port": an IPv6 one in brackets.
std::string withPort(const std::string& host, long port);

}  // namespace com::veloq

#endif
