// FastRandomNG: draws and their mapping onto ranges.
#include "platform/FastRandomNG.h"

#include <bit>

#include "platform/Platform.h"

namespace vqsl {

namespace {

constexpr uint64_t kLow54Bits = (uint64_t{1} << 54) - 1;
constexpr uint64_t kMaxCoefficient = 9999999999999999;
// Coefficient a with exponent -16, small and large coefficient forms.
constexpr uint64_t kSmallFormExponentMinus16 = 0x2FC0000000000000;
constexpr uint64_t kLargeFormExponentMinus16 = 0x6BF0000000000000;

}  // namespace

FastRandomNG::FastRandomNG() : state_(Platform::sysTime()) {}

double FastRandomNG::nextFloat64() {
  // The low 52 bits of a draw as the fraction of a double in [1, 2): always a
  // normal finite value, so no draw is ever rejected.
  uint64_t bits = (draw() | Platform::float64mantissaMask) & 0x3FFFFFFFFFFFFFFF;
  return std::bit_cast<double>(bits) - 1.0;
}

decimal64 FastRandomNG::nextDecimal64() {
  // Rejecting values of 10^16 and above keeps every 16-place decimal equally likely.
  uint64_t x;
  uint64_t a;
  do {
    x = draw();
    a = x & kLow54Bits;
  } while (a > kMaxCoefficient);
  if (a < (uint64_t{1} << 53)) return decimal64::fromBits(kSmallFormExponentMinus16 + a);
  return decimal64::fromBits(kLargeFormExponentMinus16 | (x & 0x7FFFFFFFFFFFF));
}

uint64_t FastRandomNG::mapToRange(uint64_t x, uint64_t lo, uint64_t hi, bool loNegative) {
  uint64_t range = hi - lo;
  // Small ranges take the high half into account too; the low bits of an LCG
  // with a power-of-two modulus have short periods.
  if (static_cast<int64_t>(range) < 0xFFFFFFFF) x ^= x >> 32;
  return lo + x % range + (loNegative ? 1 : 0);
}

uint32_t FastRandomNG::nextInt32u(uint32_t a, uint32_t b) {
  uint64_t x = draw();
  if (a == b) return a;
  return static_cast<uint32_t>(mapToRange(x, a < b ? a : b, a < b ? b : a, false));
}

int32_t FastRandomNG::nextInt32(int32_t a, int32_t b) {
  return static_cast<int32_t>(nextInt64(a, b));
}

int64_t FastRandomNG::nextInt64(int64_t a, int64_t b) {
  uint64_t x = draw();
  if (a == b) return a;
  int64_t lo = a < b ? a : b;
  int64_t hi = a < b ? b : a;
  return static_cast<int64_t>(mapToRange(x, static_cast<uint64_t>(lo), static_cast<uint64_t>(hi), lo < 0));
}

}  // namespace vqsl
