// decimal64 constants, arithmetic entry points and text forms.
#include "platform/Decimal64.h"

#include <cstring>
#include <string>

#include "platform/IntegerText.h"

// The library comes in eight builds that differ in how arguments, the
// rounding mode and the status flags travel; a mismatch links cleanly and
// then crashes or computes garbage. libbidgcc000 passes everything by value, with the
// rounding mode and a flags pointer as arguments, which is the header's
// default configuration: include nothing before it that defines otherwise.
#include <bid_conf.h>
#include <bid_functions.h>

static_assert(!DECIMAL_CALL_BY_REFERENCE && !DECIMAL_GLOBAL_ROUNDING && !DECIMAL_GLOBAL_EXCEPTION_FLAGS,
              "decimal64 is built against libbidgcc000: by value, local rounding mode and status flags");

// The constants are the library's readings of "1.0" / "0.0", "0.0" / "0.0",
// "1e-398", "9.999999999999999e+384", "1e-16", "2.71828182845904523",
// "3.1415926535897932" and "10.0". They are written as encodings so that they
// are ready before any other library's static initialisation reads them; the
// tests check them against the library's arithmetic.
constinit const decimal64 decimal64::DECIMAL64_INFINITY = decimal64::fromBits(0x7800000000000000);
constinit const decimal64 decimal64::DECIMAL64_NAN = decimal64::fromBits(0x7C00000000000000);
constinit const decimal64 decimal64::DECIMAL64_MIN = decimal64::fromBits(0x0000000000000001);
constinit const decimal64 decimal64::DECIMAL64_MAX = decimal64::fromBits(0x77FB86F26FC0FFFF);
constinit const decimal64 decimal64::DECIMAL64_EPSILON = decimal64::fromBits(0x2FC0000000000001);
constinit const decimal64 decimal64::DECIMAL64_E = decimal64::fromBits(0x2FE9A8434EC8E225);
constinit const decimal64 decimal64::DECIMAL64_PI = decimal64::fromBits(0x2FEB29430A256D21);
constinit const decimal64 decimal64::DECIMAL64_TEN = decimal64::fromBits(0x31A0000000000064);

namespace {

constexpr _IDEC_round kHalfEven = BID_ROUNDING_TO_NEAREST;
constexpr int kExponentBias = 398;
constexpr uint64_t kMaxCoefficient = 9999999999999999;

// The fields of an encoding; see the layout in the header.
struct Decoded {
  bool negative = false;
  bool infinity = false;
  bool nan = false;
  int biasedExponent = 0;
  uint64_t coefficient = 0;
};

Decoded decode(uint64_t bits) {
  Decoded d;
  d.negative = (bits >> 63) != 0;
  if ((bits & 0x7800000000000000) == 0x7800000000000000) {
    d.nan = (bits & 0x7C00000000000000) == 0x7C00000000000000;
    d.infinity = !d.nan;
  } else if ((bits & 0x6000000000000000) == 0x6000000000000000) {
    d.biasedExponent = static_cast<int>((bits >> 51) & 0x3FF);
    d.coefficient = (uint64_t{1} << 53) | (bits & 0x7FFFFFFFFFFFF);
    if (d.coefficient > kMaxCoefficient) d.coefficient = 0;  // non-canonical
  } else {
    d.biasedExponent = static_cast<int>((bits >> 53) & 0x3FF);
    d.coefficient = bits & 0x1FFFFFFFFFFFFF;
  }
  return d;
}

bool isSpecial(const Decoded& d) { return d.infinity || d.nan; }

// Writes the coefficient without its trailing zeros (one digit kept) and sets
// k from its full digit count; returns the length written.
int writeDigits(uint64_t coefficient, int biasedExponent, char* buf, int64_t& k) {
  int n = i2s_buffered_n(static_cast<int64_t>(coefficient), buf);
  k = int64_t{biasedExponent} - kExponentBias + n;
  int length = n;
  while (length > 1 && buf[length - 1] == '0') --length;
  buf[length] = '\0';
  return length;
}

// Bounded output for the fixed and scientific forms: every character must fit
// together with the terminator.
class BoundedText {
 public:
  BoundedText(char* out, size_t len) : out_(out), len_(len) {}

  bool put(char c) {
    if (pos_ + 1 >= len_) return false;
    out_[pos_++] = c;
    return true;
  }
  bool put(const char* text) {
    for (; *text != '\0'; ++text) {
      if (!put(*text)) return false;
    }
    return true;
  }
  size_t position() const { return pos_; }
  const char* finish() {
    out_[pos_] = '\0';
    return out_;
  }

 private:
  char* out_;
  size_t len_;
  size_t pos_ = 0;
};

// The text of infinity and NaN in the bounded forms: null when it does not fit.
const char* specialText(const decimal64& value, const Decoded& d, char* out, size_t len) {
  if (d.nan) {
    if (len < 4) return nullptr;
  } else if (len < 9 || (len == 9 && d.negative)) {
    return nullptr;
  }
  value.toString(out);
  return out;
}

// The library takes the exponent of a text that has none from its count of
// fraction digits without checking the range: past 398 places
// ("0.000...0001") it spills into the sign and combination bits and gives a
// wrong sign, magnitude or a NaN. A text with an exponent has its range
// checked, so the few texts that can pass 398 places (a '.', no exponent and
// at least 400 characters) are read with "e0" appended. The '.' keeps the
// other long texts, such as "Infinity" after many blanks, as they are read.
constexpr size_t kShortestTextPastTheRange = 400;

bool fractionMayPassTheExponentRange(const char* text) {
  return strnlen(text, kShortestTextPastTheRange) == kShortestTextPastTheRange && strchr(text, '.') != nullptr &&
         strpbrk(text, "eE") == nullptr;
}

decimal64 roundHalfEvenToInteger(decimal64 x) {
  _IDEC_flags flags = 0;
  return decimal64::fromBits(bid64_round_integral_nearest_even(x.bits(), &flags));
}

decimal64 scaleByPowerOfTen(decimal64 x, int n) {
  _IDEC_flags flags = 0;
  return decimal64::fromBits(bid64_scalbn(x.bits(), n, kHalfEven, &flags));
}

// x rounded half-even to places decimals. The integer part is split off first
// so that the fraction keeps all 16 digits through the scaling; scaling by a
// power of ten is exact here, so scalbn stands for multiplying and dividing
// by 10^places without building a power that would overflow for large counts.
decimal64 roundToPlaces(decimal64 x, const Decoded& d, int places) {
  if (places == 0) return roundHalfEvenToInteger(x);
  if (d.biasedExponent - kExponentBias >= -places) return x;  // nothing to round
  _IDEC_flags flags = 0;
  // Truncated, not floored: below zero the floor would leave 1 - |fraction|,
  // which needs more than 16 digits once the value has digits past the 16th
  // place, so it would round to 1 and lose them (-1.6e-19 would read as 0).
  decimal64 whole = decimal64::fromBits(bid64_round_integral_zero(x.bits(), &flags));
  decimal64 fraction = scaleByPowerOfTen(roundHalfEvenToInteger(scaleByPowerOfTen(x - whole, places)), -places);
  return whole + fraction;
}

}  // namespace

decimal64 decimal64::parse(const char* text) {
  _IDEC_flags flags = 0;
  if (fractionMayPassTheExponentRange(text)) {
    std::string withExponent(text);
    withExponent += "e0";
    return fromBits(bid64_from_string(withExponent.data(), kHalfEven, &flags));
  }
  return fromBits(bid64_from_string(const_cast<char*>(text), kHalfEven, &flags));
}

decimal64 operator+(decimal64 a, decimal64 b) {
  _IDEC_flags flags = 0;
  return decimal64::fromBits(bid64_add(a.bits(), b.bits(), kHalfEven, &flags));
}

decimal64 operator-(decimal64 a, decimal64 b) {
  _IDEC_flags flags = 0;
  return decimal64::fromBits(bid64_sub(a.bits(), b.bits(), kHalfEven, &flags));
}

decimal64 operator*(decimal64 a, decimal64 b) {
  _IDEC_flags flags = 0;
  return decimal64::fromBits(bid64_mul(a.bits(), b.bits(), kHalfEven, &flags));
}

decimal64 operator/(decimal64 a, decimal64 b) {
  _IDEC_flags flags = 0;
  return decimal64::fromBits(bid64_div(a.bits(), b.bits(), kHalfEven, &flags));
}

bool operator==(decimal64 a, decimal64 b) {
  _IDEC_flags flags = 0;
  return bid64_quiet_equal(a.bits(), b.bits(), &flags) != 0;
}

std::partial_ordering operator<=>(decimal64 a, decimal64 b) {
  _IDEC_flags flags = 0;
  if (bid64_quiet_unordered(a.bits(), b.bits(), &flags)) return std::partial_ordering::unordered;
  if (bid64_quiet_less(a.bits(), b.bits(), &flags)) return std::partial_ordering::less;
  if (bid64_quiet_equal(a.bits(), b.bits(), &flags)) return std::partial_ordering::equivalent;
  return std::partial_ordering::greater;
}

int64_t decimal64::exponent() const {
  Decoded d = decode(bits_);
  if (d.nan) return DECIMAL64_MIN_EXP10;
  if (d.infinity || d.coefficient == 0) return 0;
  char digits[kMaxDigitsSize + 4];
  return int64_t{d.biasedExponent} - kExponentBias + i2s_buffered_n(static_cast<int64_t>(d.coefficient), digits);
}

decimal64 decimal64::mantissa() const {
  if (isSpecial(decode(bits_))) return *this;
  return scaleByPowerOfTen(*this, static_cast<int>(-exponent()));
}

void decimal64::to_digits(char* buf, int64_t& k, bool& negative) const {
  Decoded d = decode(bits_);
  negative = d.negative;
  if (isSpecial(d)) {
    strcpy(buf, "0");
    k = 0;
    return;
  }
  writeDigits(d.coefficient, d.biasedExponent, buf, k);
}

void decimal64::toString(char* out) const {
  Decoded d = decode(bits_);
  if (d.nan) {
    strcpy(out, "NaN");
    return;
  }
  char* p = out;
  if (d.negative) *p++ = '-';
  if (d.infinity) {
    strcpy(p, "Infinity");
    return;
  }
  if (d.coefficient == 0) {
    strcpy(p, "0");
    return;
  }
  char digits[kMaxDigitsSize + 4];
  int64_t k;
  int64_t length = writeDigits(d.coefficient, d.biasedExponent, digits, k);
  if (k >= -3 && k <= length + 5) {
    if (k >= length) {
      memcpy(p, digits, length);
      memset(p + length, '0', k - length);
      p += k;
    } else if (k >= 1) {
      memcpy(p, digits, k);
      p[k] = '.';
      memcpy(p + k + 1, digits + k, length - k);
      p += length + 1;
    } else {
      *p++ = '0';
      *p++ = '.';
      for (int64_t i = 0; i < -k; ++i) *p++ = '0';
      memcpy(p, digits, length);
      p += length;
    }
  } else {
    *p++ = digits[0];
    if (length > 1) {
      *p++ = '.';
      memcpy(p, digits + 1, length - 1);
      p += length - 1;
    }
    *p++ = 'e';
    p += i2s_buffered_n(k - 1, p);
  }
  *p = '\0';
}

const char* decimal64::toStringFixed(char* out, size_t len, int places) const {
  if (len < 2) return nullptr;
  if (places < 0) places = 0;
  Decoded d = decode(bits_);
  if (isSpecial(d)) return specialText(*this, d, out, len);

  decimal64 rounded = roundToPlaces(*this, d, places);
  Decoded r = decode(rounded.bits_);
  BoundedText text(out, len);
  if (r.coefficient == 0) {
    if (!text.put('0')) return nullptr;
    if (places > 0 && !text.put('.')) return nullptr;
    for (int i = 0; i < places; ++i) {
      if (!text.put('0')) return nullptr;
    }
    return text.finish();
  }

  char digits[kMaxDigitsSize + 4];
  int64_t k;
  int64_t length = writeDigits(r.coefficient, r.biasedExponent, digits, k);
  auto digitAt = [&](int64_t i) { return i >= 0 && i < length ? digits[i] : '0'; };
  if (r.negative && !text.put('-')) return nullptr;
  if (k >= 1) {
    for (int64_t i = 0; i < k; ++i) {
      if (!text.put(digitAt(i))) return nullptr;
    }
  } else if (!text.put('0')) {
    return nullptr;
  }
  if (places > 0) {
    if (!text.put('.')) return nullptr;
    // Fraction position i holds digit k + i of D (zeros before D when k < 0).
    for (int64_t i = 0; i < places; ++i) {
      if (!text.put(digitAt(k + i))) return nullptr;
    }
  }
  return text.finish();
}

void decimal64::to_sf(char* buf, int64_t& k, bool& negative, int sf) const {
  Decoded d = decode(bits_);
  negative = d.negative;
  if (isSpecial(d)) {
    strcpy(buf, "0");
    k = 0;
    return;
  }
  if (sf < 1) sf = 1;
  uint64_t m = d.coefficient;
  int exponent = d.biasedExponent;
  int count = i2s_buffered_n(static_cast<int64_t>(m), buf);
  if (sf < count) {
    uint64_t f = 1;
    for (int i = sf; i < count; ++i) f *= 10;
    uint64_t quotient = m / f;
    uint64_t remainder = m % f;
    if (remainder > f / 2 || (remainder == f / 2 && (quotient & 1) != 0)) ++quotient;
    m = quotient;
    exponent += count - sf;
  }
  writeDigits(m, exponent, buf, k);
}

const char* decimal64::toStringScientific(char* out, size_t len, int sf) const {
  if (len < 2) return nullptr;
  if (sf < 1) sf = 1;
  Decoded d = decode(bits_);
  if (isSpecial(d)) return specialText(*this, d, out, len);

  BoundedText text(out, len);
  if (d.coefficient == 0) {
    size_t afterLeadingZero = sf > 1 ? 2 : 1;
    if (afterLeadingZero + static_cast<size_t>(sf) + 3 >= len) return nullptr;
    text.put('0');
    if (sf > 1) text.put('.');
    for (int i = 1; i < sf; ++i) text.put('0');
    text.put("e0");
    return text.finish();
  }

  char digits[kMaxDigitsSize + 4];
  int64_t k;
  bool negative;
  to_sf(digits, k, negative, sf);
  int64_t length = static_cast<int64_t>(strlen(digits));
  if (negative && !text.put('-')) return nullptr;
  if (!text.put(digits[0])) return nullptr;
  if (sf > 1) {
    if (!text.put('.')) return nullptr;
    for (int64_t i = 1; i < sf; ++i) {
      if (!text.put(i < length ? digits[i] : '0')) return nullptr;
    }
  }
  // Room for 'e', an exponent of up to four characters and the terminator.
  if (text.position() + 6 >= len) return nullptr;
  char exponentText[24];
  exponentText[0] = 'e';
  exponentText[1 + i2s_buffered_n(k - 1, exponentText + 1)] = '\0';
  text.put(exponentText);
  return text.finish();
}
