// decimal64: the value hash and the conversions from binary numbers.
#include "platform/Decimal64.h"

// libbidgcc000: by value, local rounding mode and status flags (see
// Decimal64.cpp).
#include <bid_conf.h>
#include <bid_functions.h>

#include "vqtl/Hash.h"

namespace {

constexpr _IDEC_round kHalfEven = BID_ROUNDING_TO_NEAREST;
constexpr uint64_t kSign = 0x8000000000000000ULL;
constexpr uint64_t kLargeForm = 0x6000000000000000ULL;
constexpr uint64_t kSpecial = 0x7800000000000000ULL;
constexpr uint64_t kSmallCoefficientLimit = 0x20000000000000ULL;  // 2^53

// The canonical key of an encoding: one key per numeric value.
uint64_t canonicalKey(uint64_t x) {
  uint64_t c;
  uint64_t e;
  if ((x & kLargeForm) != kLargeForm) {
    e = (x >> 53) & 0x3FF;
    c = x & 0x1FFFFFFFFFFFFFULL;
  } else if ((x & kSpecial) == kSpecial) {
    e = 0;
    if ((x & 0x7C00000000000000ULL) == kSpecial) {
      c = x & 0xF800000000000000ULL;
    } else {
      c = (x & 0x0003FFFFFFFF8000ULL) <= 999999999999999ULL ? x & 0xFE03FFFFFFFFFFFFULL : x & 0xFE00000000000000ULL;
    }
  } else {
    c = (x & 0x7FFFFFFFFFFFFULL) | kSmallCoefficientLimit;
    if (c > 9999999999999999ULL) c = 0;  // non-canonical
    e = (x >> 51) & 0x3FF;
  }
  uint32_t exponent;
  if (bid64_isInf(x) != 0) {
    c = bid64_inf();
    exponent = 0;
  } else if (c == 0) {
    return 0;  // every zero, whatever its sign and exponent
  } else {
    exponent = static_cast<uint32_t>(e) - 398u;
    while (c % 10 == 0) {
      c /= 10;
      ++exponent;
    }
  }
  uint64_t s = x & kSign;
  uint64_t e64 = exponent;  // the 32-bit pattern, zero-extended
  if (c < kSmallCoefficientLimit) return s | c | (e64 << 53);
  return kLargeForm | s | (e64 << 51) | (c & 0x7FFFFFFFFFFFFULL);
}

}  // namespace

uint64_t decimal64::hash() const { return vqtl::murmurHash64A8(canonicalKey(bits_)); }

decimal64 decimal64::fromDouble(double value) {
  _IDEC_flags flags = 0;
  return fromBits(binary64_to_bid64(value, kHalfEven, &flags));
}

decimal64 decimal64::fromInt64(int64_t value) {
  _IDEC_flags flags = 0;
  return fromBits(bid64_from_int64(value, kHalfEven, &flags));
}

decimal64 decimal64::negate() const { return fromBits(bid64_negate(bits_)); }

bool decimal64::isNaN() const { return bid64_isNaN(bits_) != 0; }

bool decimal64::isInf() const { return bid64_isInf(bits_) != 0; }
