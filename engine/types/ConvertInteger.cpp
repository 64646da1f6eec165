/*
 * Turns a visited connectivity value into an int64_t. Doubles go through saturate, decimals
 * through truncateDecimal and strings through the platform reader. Both numeric routes expect NaN
 * to be refused beforehand, which the call operators do, and both clamp a value that is out of
 * range instead of failing.
 */
#include "types/ConvertInteger.h"

#include <cmath>
#include <string>

#include "platform/Decimal64.h"
#include "platform/Platform.h"
#include "runtime/EngineLogger.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

namespace {

using logging::LoggingService;

[[noreturn]] void refuse(const std::string& message) { throw ZavuvivivuException(message, "ParseException"); }

constexpr uint64_t kSignBit = 0x8000000000000000ULL;
// Selects the five bits below the sign: all five set mean NaN, the upper four alone mean infinity.
// The sign bit is outside the mask, so both tests hold for either sign.
constexpr uint64_t kSpecialMask = 0x7C00000000000000ULL;
constexpr uint64_t kNaNBits = 0x7C00000000000000ULL;
constexpr uint64_t kInfinityBits = 0x7800000000000000ULL;

int64_t saturated(bool negative) { return negative ? Platform::minInt64 : Platform::maxInt64; }

// The decimal truncated toward zero; beyond the 64-bit range (infinities
// included) it saturates as a double does.
int64_t truncateDecimal(uint64_t bits) {
  bool negative = (bits & kSignBit) != 0;
  if ((bits & kSpecialMask) == kInfinityBits) return saturated(negative);
  // The value is 0.D * 10^k.
  char digits[decimal64::kMaxDigitsSize];
  int64_t k = 0;
  decimal64::fromBits(bits).to_digits(digits, k, negative);
  // With k at 0 or below the value is under 1, as 0.05 is 0.5 * 10^-1, and truncates to 0.
  if (k <= 0) return 0;
  // 10^19 exceeds every 64-bit integer; 19 digits still fit in uint64_t.
  if (k > 19) return saturated(negative);
  uint64_t magnitude = 0;
  const char* d = digits;
  for (int64_t i = 0; i < k; ++i) {
    // Takes k digits and drops the rest, which is the truncation: 12.7 has digits "127" and k = 2,
    // giving 1, then 12. When the digits run out first, zeros fill the places: "12" with k = 4
    // gives 1200.
    magnitude = magnitude * 10 + (*d != '\0' ? static_cast<uint64_t>(*d++ - '0') : 0);
  }
  if (negative) {
    // 2^63 itself must leave here: as an int64_t it is already the minimum, and negating that
    // overflows.
    if (magnitude >= kSignBit) return Platform::minInt64;
    return -static_cast<int64_t>(magnitude);
  }
  if (magnitude > static_cast<uint64_t>(Platform::maxInt64)) return Platform::maxInt64;
  return static_cast<int64_t>(magnitude);
}

}  // namespace

int64_t ConvertInteger::saturate(double x) {
  // Both bounds are exact doubles: 2^63 and -2^63.
  if (x >= 9223372036854775808.0) return Platform::maxInt64;
  // The minimum, -2^63, is a valid result and may reach the cast, while +2^63 is one past the
  // maximum, hence >= above and < here. Casting a double outside the range is undefined, so both
  // tests must come first.
  if (x < -9223372036854775808.0) return Platform::minInt64;
  return static_cast<int64_t>(x);
}

void ConvertInteger::refuseKind() { refuse("Invalid datatype, could not cast it to an integer "); }

int64_t ConvertInteger::operator()() const { refuse("Could not cast empty to integer"); }

int64_t ConvertInteger::operator()(bool) const { refuseKind(); }

int64_t ConvertInteger::operator()(double x) const {
  if (std::isnan(x)) refuse("Could not cast NaN to an integer");
  int64_t result = saturate(x);
  engineLog(LoggingService::DEBUG, "Cast double value: %f to integer value : %ld", x, static_cast<long>(result));
  return result;
}

int64_t ConvertInteger::operator()(trw_underlying_decimal_t d) const {
  // Must precede truncateDecimal, which singles out infinity but would read a NaN as ordinary
  // digits.
  if ((d.d & kSpecialMask) == kNaNBits) refuse("Could not cast NaN to an integer ");
  int64_t result = truncateDecimal(d.d);
  engineLog(LoggingService::DEBUG, "Cast decimal value to integer value : %ld", static_cast<long>(result));
  return result;
}

int64_t ConvertInteger::operator()(const char* s) const {
  const char* end = s;
  // As for floats, an end still equal to s means that no number was read, which a result of 0
  // could not show.
  int64_t result = Platform::char8ToInt64(s, &end, true);
  if (end == s) refuse(std::string("String : ") + s + ", could not be cast to an integer ");
  engineLog(LoggingService::DEBUG, "Cast string value: %s to integer value : %ld", s, static_cast<long>(result));
  return result;
}

}  // namespace com::veloq::zavuvivivu
