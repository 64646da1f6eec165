/*
 * Renders raw digest bytes as hex text, filling a pre-sized string two characters per byte; 0x0f
 * becomes "0f".
 */
#include "runtime/Digest.h"

namespace com::veloq::zavuvivivu {

std::string digestHex(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(count * 2, '0');
  for (size_t i = 0; i < count; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  return text;
}

}  // namespace com::veloq::zavuvivivu
