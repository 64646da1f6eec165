/*
 * Turns range text into a network-order address and mask, so that a match needs only one AND and
 * one comparison.
 */
#include "net/CIDR.h"

#include <arpa/inet.h>

#include <string>

#include "net/SocketException.h"
#include "net/TCPSocket.h"

namespace com::veloq::transport {

namespace {

// The bit count after the '/': decimal digits only, 0 to 32.
unsigned bitCount(const std::string& text) {
  unsigned bits = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw SocketException("Invalid bit count: " + text);
    bits = bits * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so bits never passes 329 and a long digit string cannot wrap round
    // into range.
    if (bits > 32) throw SocketException("Invalid bit count: " + text);
  }
  if (text.empty()) throw SocketException("Invalid bit count: " + text);
  return bits;
}

}  // namespace

CIDR::CIDR(const char* text) {
  std::string whole(text);
  size_t slash = whole.find('/');
  std::string addressPart = whole.substr(0, slash);
  unsigned int parsed = 0;
  if (!TCPSocket::stringToAddress(addressPart.c_str(), parsed))
    throw SocketException("Invalid IP address: " + addressPart);
  unsigned bits = slash == std::string::npos ? 32 : bitCount(whole.substr(slash + 1));
  // Zero bits is a separate case because shifting a 32-bit value by 32 is undefined; 24 gives
  // 0xFFFFFF00, that is 255.255.255.0.
  mask_ = htonl(bits == 0 ? 0u : ~0u << (32 - bits));
  address_ = parsed & mask_;
}

CIDR::CIDR(bool matchEverything) : address_(matchEverything ? 0u : ~0u), mask_(matchEverything ? 0u : ~0u) {}

}  // namespace com::veloq::transport
