// CIDR: an IPv4 address range written "a.b.c.d/bits" (or a bare address, a
// range of one), against which the connection dispatcher tests the address
// of each client that connects.
//
// Both fields are in network byte order and the address never has bits
// outside the mask. Two special ranges: the match-everything range (address
// 0, mask 0) and the match-nothing range (address and mask all ones, which
// matches only 255.255.255.255), put in place of an entry that did not parse
// so that a malformed entry still closes the port to the clients it did not
// name.
//
// Thread safety: an immutable value once made; copies are independent.
#ifndef VQCLIENT_NET_CIDR_H
#define VQCLIENT_NET_CIDR_H

#include <cstdint>

namespace com::veloq::transport {

class CIDR {
 public:
  // Parses text: an IPv4 address in any form inet_aton takes, optionally
  // followed by '/' and a bit count of 0 to 32 written in decimal digits
  // only. Throws SocketException (net/SocketException.h) "Invalid IP
  // address: <address part>" or "Invalid bit count: <text after '/'>"; an
  // empty bit count is refused like any other malformed one.
  explicit CIDR(const char* text);
  // true: the match-everything range; false: the match-nothing range.
  explicit CIDR(bool matchEverything);

  // Whether address (IPv4, network byte order) lies in the range.
  bool match(uint32_t address) const { return (address & mask_) == address_; }

  uint32_t address() const { return address_; }
  uint32_t mask() const { return mask_; }

 private:
  uint32_t address_;
  uint32_t mask_;
};

}  // namespace com::veloq::transport

#endif
