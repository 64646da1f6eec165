#include "net/HostPort.h"

#include <arpa/inet.h>

#include <algorithm>

#include "platform/WholeNumber.h"

namespace com::veloq {

namespace {

std::optional<uint16_t> portOf(std::string_view digits) {
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const std::optional<long long> number = wholeInteger(digits, 1, 65535);
  if (!number) return std::nullopt;
  return static_cast<uint16_t>(*number);
}

bool isPlainIPv6(std::string_view host) {
  in6_addr address{};
  return inet_pton(AF_INET6, std::string(host).c_str(), &address) == 1;
}

}  // namespace

bool isIPv6Address(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return isPlainIPv6(host);
}

std::string withPort(const std::string& host, long port) {
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return shown + ":" + std::to_string(port);
}

std::optional<HostPort> readHostPort(std::string_view text, std::string& why) {
  HostPort read;
  std::string_view rest;  // what follows the host: empty or ":<port>"
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) {
      why = "its IPv6 address has no closing ]";
      return std::nullopt;
    }
    read.host = std::string(text.substr(1, close - 1));
    if (!isPlainIPv6(read.host)) {
      why = "what stands between [ and ] is no IPv6 address";
      return std::nullopt;
    }
    read.ipv6 = true;
    rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') {
      why = "only :<port> may follow its ]";
      return std::nullopt;
    }
  } else if (std::count(text.begin(), text.end(), ':') > 1) {
    // Colons of an address of its own: a port follows only brackets.
    if (!isPlainIPv6(text)) {
      why = "it has more than one colon and is no IPv6 address (give [address]:port for one with a port)";
      return std::nullopt;
    }
    read.host = std::string(text);
    read.ipv6 = true;
  } else {
    const size_t colon = text.find(':');
    read.host = std::string(text.substr(0, colon));
    if (colon != std::string_view::npos) rest = text.substr(colon);
  }
  if (!rest.empty()) {
    read.port = portOf(rest.substr(1));
    if (!read.port) {
      why = kPortOutOfRange;
      return std::nullopt;
    }
  }
  return read;
}

}  // namespace com::veloq
