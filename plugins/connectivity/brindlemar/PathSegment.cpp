/*
 * Encodes a text byte by byte as one path segment: allowedInSegment decides which bytes pass, and
 * encodePathSegment escapes the others after handling the two dot segments on their own.
 */
#include "PathSegment.h"

#include <cstring>

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {
bool allowedInSegment(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating null, so the zero byte is ruled out first.
  return c != '\0' && std::strchr("-._~!$&'()*+,;=:@%", c) != nullptr;
}
}  // namespace

std::string encodePathSegment(const std::string& text) {
  if (text == "." || text == "..") {
    std::string dots;
    for (size_t i = 0; i < text.size(); ++i) dots += "%2E";
    return dots;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (unsigned char c : text) {
    if (allowedInSegment(c)) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      // The high half comes first: a slash, 0x2F, becomes "%2F".
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
