// decimal64: the system's 64-bit decimal floating-point value (IEEE 754
// decimal64, binary-integer decimal encoding), with its named constants and
// the three text forms used wherever a decimal is shown: the canonical text,
// fixed-point text and scientific text. Arithmetic, comparison and parsing are
// the decimal library's, always with round-half-even; its status flags are
// collected and ignored.
//
// Encoding (one 64-bit word): bit 63 is the sign. When bits 62-61 are not both
// 1, bits 62-53 are the biased exponent E and bits 52-0 the coefficient m.
// When they are both 1 and bits 62-59 are not all 1, bits 60-51 are E and m is
// 2^53 plus bits 50-0; an m of 10^16 or more counts as 0. Bits 62-59 all 1
// mark infinity or NaN. The value is (-1)^sign * m * 10^(E - 398).
//
// Digit string and point position, used by every text form: D is the decimal
// text of m without its trailing zeros (at least one digit kept) and k the
// position of the point, so that the value is 0.D * 10^k (123.45 gives D
// "12345", k 3; 0.001 gives D "1", k -2).
//
// Thread safety: a decimal64 is a plain value; every operation may be called
// from any thread. The constants never change.
#ifndef VQCLIENT_PLATFORM_DECIMAL64_H
#define VQCLIENT_PLATFORM_DECIMAL64_H

#include <compare>
#include <cstddef>
#include <cstdint>

class decimal64 {
 public:
  static const decimal64 DECIMAL64_INFINITY;  // positive infinity
  static const decimal64 DECIMAL64_NAN;       // a quiet NaN
  static const decimal64 DECIMAL64_MIN;       // 1e-398, the smallest positive value
  static const decimal64 DECIMAL64_MAX;       // 9.999999999999999e384
  static const decimal64 DECIMAL64_EPSILON;   // 1e-16
  static const decimal64 DECIMAL64_E;         // e rounded to 16 digits
  static const decimal64 DECIMAL64_PI;        // pi rounded to 16 digits
  static const decimal64 DECIMAL64_TEN;       // 10
  static constexpr int64_t DECIMAL64_MAX_EXP10 = 384;
  static constexpr int64_t DECIMAL64_MIN_EXP10 = -398;

  // The longest canonical text has 23 characters ("-1.234567890123456e-383");
  // toString needs this many bytes.
  static constexpr size_t kMaxTextSize = 24;
  // to_digits and to_sf write at most 16 digits and a terminator.
  static constexpr size_t kMaxDigitsSize = 17;

  // Positive zero.
  constexpr decimal64() = default;
  static constexpr decimal64 fromBits(uint64_t bits) { return decimal64(bits); }
  // The encoding, bit for bit.
  constexpr uint64_t bits() const { return bits_; }

  // The value of a decimal text such as "-12.5e3", "Inf" or "NaN", rounded
  // half-even to 16 digits. Text the library cannot read gives a NaN.
  // text must not be null.
  static decimal64 parse(const char* text);

  // The double rounded half-even to 16 digits (a NaN gives a NaN).
  static decimal64 fromDouble(double value);
  // The integer, rounded half-even to 16 digits beyond them.
  static decimal64 fromInt64(int64_t value);
  // The value with its sign flipped (NaNs too).
  decimal64 negate() const;
  bool isNaN() const;
  bool isInf() const;

  // A hash of the numeric value, not of the encoding: every encoding of one
  // value (1, 1.0, 1.00; every zero of either sign) hashes alike. It is the
  // vqtl MurmurHash64A mix of a canonical key: the coefficient without its
  // trailing zeros packed with the sign and the adjusted exponent (bit 10 of
  // the exponent lands on the sign bit, so 12.5 and -12.5 share a key). A
  // large-coefficient encoding above 16 digits hashes like zero. Never
  // allocates, never fails; NaNs hash by their bits.
  uint64_t hash() const;

  friend decimal64 operator+(decimal64 a, decimal64 b);
  friend decimal64 operator-(decimal64 a, decimal64 b);
  friend decimal64 operator*(decimal64 a, decimal64 b);
  friend decimal64 operator/(decimal64 a, decimal64 b);
  // By value: -0 equals +0, a NaN is unordered with everything.
  friend bool operator==(decimal64 a, decimal64 b);
  friend std::partial_ordering operator<=>(decimal64 a, decimal64 b);

  // 0 for zero and infinities, -398 for NaN, otherwise k.
  int64_t exponent() const;
  // The value scaled by 10^-exponent(): a magnitude in [0.1, 1) for a finite
  // non-zero value (123.45 gives 0.12345). Zero, infinities and NaN unchanged.
  decimal64 mantissa() const;

  // The canonical text into out (kMaxTextSize bytes): "0" or "-0",
  // "Infinity", "-Infinity", "NaN"; otherwise plain notation when
  // -3 <= k <= length(D) + 5 ("1200000", "12.5", "0.0001") and scientific
  // notation otherwise ("1e-5", "1.2e7", "1.5e300": no '+', no leading zeros).
  void toString(char* out) const;
  // Writes D (terminated, kMaxDigitsSize bytes), the point position k and the
  // sign. Zero gives "0"; infinities and NaN give "0" with k 0.
  void to_digits(char* buf, int64_t& k, bool& negative) const;
  // The value rounded half-even to places decimals (a negative count counts
  // as 0), written with exactly that many decimals and no exponent: 2.5 with
  // 0 places is "2", 0.05 with 3 is "0.050". A result of zero is "0" without
  // sign. Infinity and NaN give their canonical text. Returns out, or null
  // when the text and its terminator do not fit in len bytes (out is then
  // undefined): callers retry with a larger buffer.
  const char* toStringFixed(char* out, size_t len, int places) const;
  // As to_digits, after rounding the coefficient half-even to sf significant
  // digits (a count below 1 counts as 1); a carry may move k (9995 to 3
  // digits gives "1", k 5).
  void to_sf(char* buf, int64_t& k, bool& negative, int sf) const;
  // The value rounded half-even to sf significant digits (below 1 counts as
  // 1) as d.ddd, 'e' and the exponent: 12345 with 3 is "1.23e4", 0 with 3 is
  // "0.00e0". Returns out, or null when it does not fit in len bytes; the
  // exponent always gets room for four characters.
  const char* toStringScientific(char* out, size_t len, int sf) const;

 private:
  constexpr explicit decimal64(uint64_t bits) : bits_(bits) {}

  uint64_t bits_ = 0x31C0000000000000;  // +0, exponent 0
};

namespace vqtl {
template <typename T>
struct TypeUtil;

// Decimal keys of the vqtl tables: the value hash and the library's quiet
// equality, so 1.5 and 1.50 are one key and a NaN equals no key.
template <>
struct TypeUtil<decimal64> {
  static uint64_t hash(decimal64 key) { return key.hash(); }
  static bool equal(decimal64 a, decimal64 b) { return a == b; }
  static bool less(decimal64 a, decimal64 b) { return a < b; }
};
}  // namespace vqtl

#endif
