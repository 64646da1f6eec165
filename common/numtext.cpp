// Double <-> decimal text. The digits come from the standard library's
// correctly rounded conversions, which keep all state on the caller's stack;
// this file owns the layout around them and the strtod conventions.
#include "vqcommon/vq_numtext.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) { return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

bool isDigitOf(char c, bool hex) { return hex ? isHexDigit(c) : isDigit(c); }

int digitValue(char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// End of the longest prefix of p shaped like digits[.digits][marker[sign]digits].
// Bounding the standard parser's input this way keeps it from reading past
// the terminator without measuring the whole (possibly long) text.
const char* numberSpanEnd(const char* p, bool hex) {
  while (isDigitOf(*p, hex)) ++p;
  if (*p == '.') {
    ++p;
    while (isDigitOf(*p, hex)) ++p;
  }
  if ((*p | 0x20) == (hex ? 'p' : 'e')) {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    while (isDigit(*p)) ++p;
  }
  return p;
}

// End of a word that may spell "inf", "infinity" or "nan(chars)".
const char* wordSpanEnd(const char* p) {
  while (isDigit(*p) || ((*p | 0x20) >= 'a' && (*p | 0x20) <= 'z') || *p == '_' || *p == '(' || *p == ')') ++p;
  return p;
}

// Where the nonzero digits of a well-formed number text lie. Positions count
// digits from the point (0 is the last digit before it, -1 the first after);
// the exponent is kept apart because in hexadecimal text it counts bits.
struct Shape {
  bool nonZero = false;
  const char* leadAt = nullptr;  // first nonzero digit
  int64_t lead = 0;              // its position
  int64_t last = 0;              // position of the last nonzero digit
  int lastDigit = 0;             // its value
  int64_t exponent = 0;
};

Shape shapeOf(const char* p, const char* stop, bool hex) {
  Shape s;
  const char* q = p;
  while (q < stop && isDigitOf(*q, hex)) ++q;
  int64_t pos = (q - p) - 1;
  for (; p < stop && (*p == '.' || isDigitOf(*p, hex)); ++p) {
    if (*p == '.') continue;
    int d = digitValue(*p);
    if (d != 0) {
      if (!s.nonZero) {
        s.nonZero = true;
        s.leadAt = p;
        s.lead = pos;
      }
      s.last = pos;
      s.lastDigit = d;
    }
    --pos;
  }
  if (p < stop) {  // exponent marker
    ++p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    for (; p < stop; ++p) {
      if (s.exponent < 100000000) s.exponent = s.exponent * 10 + (*p - '0');
    }
    if (negative) s.exponent = -s.exponent;
  }
  return s;
}

// Whether a subnormal result equals the text's value exactly; the C library
// reports ERANGE only for the inexact ones.
bool subnormalIsExact(double value, const Shape& s, bool hex) {
  if (hex) {
    int64_t lowestBit = 4 * s.last + __builtin_ctz(static_cast<unsigned>(s.lastDigit)) + s.exponent;
    return lowestBit >= -1074;
  }
  // A subnormal's exact decimal expansion has at most 767 significant digits.
  constexpr int kExactDigits = 800;
  int64_t count = s.lead - s.last + 1;
  if (count > kExactDigits) return false;
  char exact[kExactDigits + 16];
  char* end = std::to_chars(exact, exact + sizeof exact, std::fabs(value), std::chars_format::scientific,
                            kExactDigits - 1).ptr;
  const char* e = static_cast<const char*>(memchr(exact, 'e', static_cast<size_t>(end - exact)));
  int exponent = 0;
  std::from_chars(e + 1 + (e[1] == '+'), end, exponent);
  if (exponent != s.lead + s.exponent) return false;
  const char* t = s.leadAt;
  for (const char* d = exact; d < e; ++d) {
    if (*d == '.') continue;
    if (count > 0) {
      if (*t == '.') ++t;
      if (*d != *t++) return false;
      --count;
    } else if (*d != '0') {
      return false;
    }
  }
  return true;
}

// Reads an unsigned number at p with the standard parser, applying the
// C library's range conventions. Returns the end of the number, or null
// when p does not start one.
const char* readUnsigned(const char* p, bool hex, double& value) {
  const char* stop = (hex || isDigit(*p) || *p == '.') ? numberSpanEnd(p, hex) : wordSpanEnd(p);
  std::from_chars_result r =
      std::from_chars(p, stop, value, hex ? std::chars_format::hex : std::chars_format::general);
  if (r.ec == std::errc::invalid_argument) return nullptr;
  if (r.ec == std::errc::result_out_of_range) {
    Shape s = shapeOf(p, r.ptr, hex);
    bool overflow = (hex ? 4 * s.lead : s.lead) + s.exponent >= 0;
    value = overflow ? HUGE_VAL : 0.0;
    errno = ERANGE;
  } else if (value != 0 && value < DBL_MIN && !subnormalIsExact(value, shapeOf(p, r.ptr, hex), hex)) {
    errno = ERANGE;
  }
  return r.ptr;
}

// Copies text and a terminator to o when they fit before limit (the last
// byte of the caller's buffer); returns out, or null when they do not fit.
char* finish(char* out, char* o, char* limit, const char* text, size_t length) {
  if (length > static_cast<size_t>(limit - o)) return nullptr;
  memcpy(o, text, length);
  o[length] = '\0';
  return out;
}

// Writes x (finite, not negative) rounded half to even to a multiple of
// 10^shift, shift at least 1, as an integer without leading zeros; a value
// that rounds to nothing is "0", not a zero for every place dropped.
// Rounding the exact integer digits (plus whether a fraction followed) once
// avoids the double rounding that 149.5 -> 150 -> 200 would be.
char* writeRoundedToPowerOfTen(char* out, char* o, char* limit, double x, int shift) {
  double whole = std::floor(x);
  char digits[320];  // the integer part of any double, exactly
  int length = static_cast<int>(std::to_chars(digits, digits + sizeof digits, whole, std::chars_format::fixed, 0).ptr - digits);
  int keep = length - shift;
  bool up = false;
  if (keep >= 0) {
    char first = digits[keep];
    bool pastHalf = whole != x;
    for (int i = keep + 1; i < length && !pastHalf; ++i) pastHalf = digits[i] != '0';
    bool lastOdd = keep > 0 && ((digits[keep - 1] - '0') & 1) != 0;
    up = first > '5' || (first == '5' && (pastHalf || lastOdd));
  } else {
    keep = 0;
  }
  bool carry = up;
  for (int i = keep - 1; i >= 0 && carry; --i) {
    carry = digits[i] == '9';
    digits[i] = carry ? '0' : static_cast<char>(digits[i] + 1);
  }
  if (keep == 0 && !up) return finish(out, o, limit, "0", 1);
  size_t needed = (carry ? 1u : 0u) + static_cast<size_t>(keep) + static_cast<size_t>(shift);
  if (needed > static_cast<size_t>(limit - o)) return nullptr;
  if (carry) *o++ = '1';
  memcpy(o, digits, static_cast<size_t>(keep));
  o += keep;
  memset(o, '0', static_cast<size_t>(shift));
  o[shift] = '\0';
  return out;
}

constexpr int kMaxDigits = 100;
constexpr char kInfinity[] = "Infinity";

}  // namespace

extern "C" {

double vq_strtod(const char* text, char** end) {
  if (text == nullptr) {
    if (end != nullptr) *end = nullptr;
    return 0;
  }
  const char* p = text;
  while (isBlank(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  double value = 0;
  const char* stop;
  if (p[0] == '0' && (p[1] | 0x20) == 'x') {
    stop = readUnsigned(p + 2, true, value);
    if (stop == nullptr) {  // "0x" without hexadecimal digits: just the zero
      value = 0;
      stop = p + 1;
    }
  } else {
    stop = readUnsigned(p, false, value);
  }
  if (stop == nullptr) {
    if (end != nullptr) *end = const_cast<char*>(text);
    return 0;
  }
  if (end != nullptr) *end = const_cast<char*>(stop);
  return negative ? -value : value;
}

char* vq_g_fmt(char* out, double x) {
  char* o = out;
  if (std::isnan(x)) return finish(out, o, out + VQ_G_FMT_SIZE - 1, "NaN", 3);
  if (std::signbit(x)) {
    *o++ = '-';
    x = -x;
  }
  if (std::isinf(x)) return finish(out, o, out + VQ_G_FMT_SIZE - 1, kInfinity, sizeof kInfinity - 1);

  // The shortest scientific form "d[.ddd]e[+-]xx" is already the system's
  // exponential layout; the plain layouts take its digits.
  char sci[32];
  char* sciEnd = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific).ptr;
  const char* e = static_cast<const char*>(memchr(sci, 'e', static_cast<size_t>(sciEnd - sci)));
  int exponent = 0;
  std::from_chars(e + 1 + (e[1] == '+'), sciEnd, exponent);
  int p = exponent + 1;  // the value is 0.d1...dn x 10^p
  char digits[20];
  digits[0] = sci[0];
  int n = 1;
  if (e - sci > 1) {
    memcpy(digits + 1, sci + 2, static_cast<size_t>(e - sci - 2));
    n = static_cast<int>(e - sci - 1);
  }

  if (p < -3 || p > n + 5) {
    memcpy(o, sci, static_cast<size_t>(sciEnd - sci));
    o += sciEnd - sci;
  } else if (p <= 0) {
    *o++ = '.';
    memset(o, '0', static_cast<size_t>(-p));
    o += -p;
    memcpy(o, digits, static_cast<size_t>(n));
    o += n;
  } else if (p < n) {
    memcpy(o, digits, static_cast<size_t>(p));
    o += p;
    *o++ = '.';
    memcpy(o, digits + p, static_cast<size_t>(n - p));
    o += n - p;
  } else {
    memcpy(o, digits, static_cast<size_t>(n));
    o += n;
    memset(o, '0', static_cast<size_t>(p - n));
    o += p - n;
  }
  *o = '\0';
  return out;
}

char* vq_g_fmt_fixed(char* out, size_t size, int places, double x) {
  if (size < 2) return nullptr;
  char* o = out;
  char* limit = out + size - 1;
  if (std::isnan(x)) return finish(out, o, limit, "NaN", 3);
  if (std::signbit(x)) {
    *o++ = '-';
    x = -x;
  }
  if (std::isinf(x)) return finish(out, o, limit, kInfinity, sizeof kInfinity - 1);
  if (places < 0) {
    // Past 10^309 every double rounds to zero; the floor keeps -places from overflowing.
    return writeRoundedToPowerOfTen(out, o, limit, x, places < -400 ? 400 : -places);
  }
  std::to_chars_result r =
      std::to_chars(o, limit, x, std::chars_format::fixed, places < kMaxDigits ? places : kMaxDigits);
  if (r.ec != std::errc{}) return nullptr;
  *r.ptr = '\0';
  return out;
}

char* vq_g_fmt_scientific(char* out, size_t size, int digits, double x) {
  if (size < 2) return nullptr;
  char* o = out;
  char* limit = out + size - 1;
  if (std::isnan(x)) return finish(out, o, limit, "NaN", 3);
  int m = digits < kMaxDigits ? digits : kMaxDigits;
  if (x == 0) {
    // "0." and m - 1 zeros before the exponent, whatever m and the sign.
    size_t zeros = m > 1 ? static_cast<size_t>(m - 1) : 0;
    if (zeros + 6 > size - 1) return nullptr;
    memcpy(o, "0.", 2);
    memset(o + 2, '0', zeros);
    return finish(out, o + 2 + zeros, limit, "e+00", 4);
  }
  if (std::signbit(x)) {
    *o++ = '-';
    x = -x;
  }
  if (std::isinf(x)) return finish(out, o, limit, kInfinity, sizeof kInfinity - 1);
  std::to_chars_result r =
      std::to_chars(o, limit, x, std::chars_format::scientific, m > 1 ? m - 1 : 0);
  if (r.ec != std::errc{}) return nullptr;
  *r.ptr = '\0';
  return out;
}

int64_t vq_bankerRound(double x) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  // Doubles this large are integers already, so only x itself can reach 2^63.
  if (std::isnan(x) || x < -kTwoTo63) return INT64_MIN;
  if (x >= kTwoTo63) return INT64_MAX;
  return static_cast<int64_t>(std::nearbyint(x));
}

}  // extern "C"
