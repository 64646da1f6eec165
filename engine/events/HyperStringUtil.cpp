/*
 * Turns texts into HyperString units and back, and orders, compares and averages them. Both
 * conversions run through convert and convertBack, where the XOR mask alone decides between the
 * ascending and the complemented form. withLength makes the storage for new strings, inline or in
 * a counted block, and its callers must fill the units. The tree sorts bounds with lessThan, finds
 * gaps with equal and takes split values from mean.
 */
#include "events/HyperStringUtil.h"

#include <algorithm>
#include <cstring>

#include "platform/ObjectPool.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

namespace {

// A string of length units with flagBits, its units inline or in a new
// block with count 1; the units are left to the caller.
HyperString withLength(uint64_t length, uint32_t flagBits) {
  // Checked while still 64 bits wide, since the cast and shift below would drop high bits.
  if (length > HyperString::kMaxLength) {
    throw ZavuvivivuException("String too long to index in an event template", "IllegalArgumentException");
  }
  HyperString s;
  // Must be set before isInline(), which reads the length from the flags.
  s.flags = (static_cast<uint32_t>(length) << HyperString::kLengthShift) | flagBits;
  if (s.isInline()) {
    s.inlineUnits[0] = 0;
    s.inlineUnits[1] = 0;
  } else {
    s.block = static_cast<uint32_t*>(ObjectPool::allocVariableSize(4 + 4 * length));
    s.block[0] = 1;
  }
  return s;
}

// Unit k + 1 of s for a midpoint: the unit, or for a missing one the value
// that keeps s's side of the order (all ones for a descending string).
uint64_t unitOrFill(const HyperString& s, uint32_t k) {
  if (k < s.length()) return s.units()[k];
  return s.isDescending() ? 0xFFFFFFFFu : 0u;
}

}  // namespace

HyperString HyperStringUtil::convert(const char* text, uint32_t complement, uint32_t flagBits) {
  size_t n = strlen(text);
  // Rounds up: "abcde" has 5 bytes, so (5 + 3) / 4 = 2 units, 0x61626364 and 0x65000000.
  uint64_t length = std::max<uint64_t>(1, (uint64_t{n} + 3) / 4);
  HyperString s = withLength(length, flagBits);
  uint32_t* units = s.units();
  for (uint64_t k = 0; k < length; ++k) {
    unsigned char bytes[4] = {0, 0, 0, 0};
    size_t at = 4 * k;
    // The inner min keeps the subtraction from wrapping; an empty text copies nothing and leaves
    // unit 0.
    memcpy(bytes, text + at, std::min<size_t>(4, n - std::min(n, at)));
    uint32_t unit = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    units[k] = unit ^ complement;
  }
  return s;
}

HyperString HyperStringUtil::convertToIntArray(const char* text) { return convert(text, 0, 0); }

HyperString HyperStringUtil::convertToInvertedIntArray(const char* text) {
  return convert(text, 0xFFFFFFFFu, HyperString::kDescending);
}

std::string HyperStringUtil::convertBack(const HyperString& s, uint32_t complement) {
  std::string text;
  const uint32_t* units = s.units();
  for (uint32_t k = 0; k < s.length(); ++k) {
    // The mask is undone before the zero test, so complemented padding reads as zero again and
    // ends the text.
    uint32_t unit = units[k] ^ complement;
    for (int shift = 24; shift >= 0; shift -= 8) {
      char c = static_cast<char>((unit >> shift) & 0xFF);
      if (c == 0) return text;
      text.push_back(c);
    }
  }
  return text;
}

std::string HyperStringUtil::convertFromIntArray(const HyperString& s) { return convertBack(s, 0); }

std::string HyperStringUtil::convertFromInvertedIntArray(const HyperString& s) {
  return convertBack(s, 0xFFFFFFFFu);
}

bool HyperStringUtil::lessThan(const HyperString& a, const HyperString& b) {
  // Strict: two equal infinities give false either way round.
  if (!b.hasUnits()) return b.isPlusInfinity() && (a.hasUnits() || !a.isPlusInfinity());
  if (!a.hasUnits()) return !a.isPlusInfinity();
  uint32_t la = a.length();
  uint32_t lb = b.length();
  const uint32_t* ua = a.units();
  const uint32_t* ub = b.units();
  for (uint32_t k = 0, n = std::min(la, lb); k < n; ++k) {
    if (ua[k] != ub[k]) return ua[k] < ub[k];
  }
  // Only a's direction is read, so both operands should have the same one.
  return a.isDescending() ? la > lb : la < lb;
}

bool HyperStringUtil::equal(const HyperString& a, const HyperString& b) {
  if (!a.hasUnits() || !b.hasUnits()) {
    return !a.hasUnits() && !b.hasUnits() && a.isPlusInfinity() == b.isPlusInfinity();
  }
  // Host byte order does not matter, as memcmp is used only for equality.
  return a.length() == b.length() && memcmp(a.units(), b.units(), 4 * size_t{a.length()}) == 0;
}

HyperString HyperStringUtil::mean(const HyperString& a, const HyperString& b) {
  uint32_t descending = a.flags & HyperString::kDescending;
  if (!a.hasUnits() && !b.hasUnits()) return HyperString::none(descending != 0, false);
  if (!a.hasUnits() || !b.hasUnits()) {
    // Halfway between the one string and 0.
    const HyperString& x = a.hasUnits() ? a : b;
    // For an ascending "a", 0x61000000 and fill 0 halve to units 0x30800000 and 0.
    uint64_t half = (((uint64_t{x.units()[0]}) << 32) | unitOrFill(x, 1)) >> 1;
    HyperString s = withLength(2, descending);
    s.inlineUnits[0] = static_cast<uint32_t>(half >> 32);
    s.inlineUnits[1] = static_cast<uint32_t>(half);
    return s;
  }
  // Stops k at the shorter string's last unit, so units()[k] exists in both even when one is a
  // prefix of the other; unitOrFill then supplies what is missing after it.
  uint32_t last = std::min(a.length(), b.length()) - 1;
  uint32_t k = 0;
  while (k < last && a.units()[k] == b.units()[k]) ++k;
  uint64_t wa = (uint64_t{a.units()[k]} << 32) | unitOrFill(a, k + 1);
  uint64_t wb = (uint64_t{b.units()[k]} << 32) | unitOrFill(b, k + 1);
  // The mean without overflow.
  uint64_t m = (wa >> 1) + (wb >> 1) + (wa & wb & 1);
  // Room for the k shared units plus the two of the midpoint; beyond two units this allocates a
  // block the caller must release.
  HyperString s = withLength(uint64_t{k} + 2, descending);
  uint32_t* units = s.units();
  std::copy(a.units(), a.units() + k, units);
  units[k] = static_cast<uint32_t>(m >> 32);
  units[k + 1] = static_cast<uint32_t>(m);
  return s;
}

}  // namespace com::veloq::zavuvivivu
