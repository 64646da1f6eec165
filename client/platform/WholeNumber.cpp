#include "platform/WholeNumber.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace com::veloq {

namespace {

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// text without the blanks around it, terminated for the C conversions; empty
// when text holds a terminator (which a C caller would have cut it at).
std::string trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  if (text.find('\0') != std::string_view::npos) return {};
  return std::string(text);
}

// A sign or a digit must open the number: strtoll and strtod would skip
// blanks that trimmed already took, and strtod would read "inf" and "nan".
bool opensANumber(const std::string& text) {
  if (text.empty()) return false;
  const char first = text[0] == '+' || text[0] == '-' ? text[1] : text[0];
  return (first >= '0' && first <= '9') || first == '.';
}

// An integer text as its sign and magnitude; beyond: the magnitude passes
// 2^64-1.
struct Spelt {
  bool negative = false;
  unsigned long long magnitude = 0;
  bool beyond = false;
};

std::optional<Spelt> spelt(std::string_view text, int base) {
  const std::string number = trimmed(text);
  if (!opensANumber(number) || number.find('.') != std::string::npos) return std::nullopt;
  Spelt read;
  read.negative = number[0] == '-';
  const char* digits = number.c_str() + (number[0] == '-' || number[0] == '+' ? 1 : 0);
  // strtoull of this C library reads no "0b"; a sign after the prefix is
  // none of the forms.
  if (base == 0 && digits[0] == '0' && (digits[1] | 0x20) == 'b') {
    digits += 2;
    base = 2;
    if (*digits < '0' || *digits > '1') return std::nullopt;
  }
  char* end = nullptr;
  errno = 0;
  read.magnitude = std::strtoull(digits, &end, base);
  if (end == digits || end != number.c_str() + number.size()) return std::nullopt;
  read.beyond = errno == ERANGE;
  return read;
}

// What a long long range makes of read: its value, or where it lies.
WholeFit fitOf(const Spelt& read, long long least, long long most, long long& value) {
  constexpr unsigned long long kTop = LLONG_MAX;
  if (read.negative) {
    if (read.beyond || read.magnitude > kTop + 1) return WholeFit::kBelow;
    value = read.magnitude == kTop + 1 ? LLONG_MIN : -static_cast<long long>(read.magnitude);
  } else {
    if (read.beyond || read.magnitude > kTop) return WholeFit::kAbove;
    value = static_cast<long long>(read.magnitude);
  }
  return value < least ? WholeFit::kBelow : value > most ? WholeFit::kAbove : WholeFit::kWithin;
}

WholeFit fitOf(const Spelt& read, unsigned long long least, unsigned long long most) {
  if (read.negative) return read.magnitude == 0 && least == 0 ? WholeFit::kWithin : WholeFit::kBelow;
  if (read.beyond || read.magnitude > most) return WholeFit::kAbove;
  return read.magnitude < least ? WholeFit::kBelow : WholeFit::kWithin;
}

// Why text spells no integer in base (spelt gave none): the first thing a
// reader would have to be told.
std::string integerTextFault(std::string_view text, int base) {
  const std::string number = trimmed(text);
  if (number.empty()) return "it is empty";
  if (!opensANumber(number) || number == "." || number == "+" || number == "-") return "it is not a number";
  const size_t sign = number[0] == '+' || number[0] == '-' ? 1 : 0;
  const bool prefixed = number.size() > sign + 1 && number[sign] == '0' &&
                        ((number[sign + 1] | 0x20) == 'x' || (number[sign + 1] | 0x20) == 'b');
  if (prefixed && base == 10) {
    return (number[sign + 1] | 0x20) == 'x' ? "it is hexadecimal, which is not taken here"
                                            : "it is binary, which is not taken here";
  }
  char* end = nullptr;
  std::strtod(number.c_str(), &end);
  if (!prefixed && end == number.c_str() + number.size()) return "it is not a whole number";
  return "it has text after its number";
}

template <typename Bound>
std::string rangeFault(WholeFit fit, Bound least, Bound most) {
  if (fit == WholeFit::kBelow) return "it is below its least value of " + std::to_string(least);
  if (fit == WholeFit::kAbove) return "it is past its bound of " + std::to_string(most);
  return {};
}

// A bound as a refusal writes it: "%.15g", so that 1e12 reads as 1e+12.
std::string realText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

}  // namespace

std::optional<long long> wholeInteger(std::string_view text, long long least, long long most, int base) {
  const std::optional<Spelt> read = spelt(text, base);
  long long value = 0;
  if (!read || fitOf(*read, least, most, value) != WholeFit::kWithin) return std::nullopt;
  return value;
}

std::optional<unsigned long long> wholeUnsigned(std::string_view text, unsigned long long least,
                                                unsigned long long most, int base) {
  const std::optional<Spelt> read = spelt(text, base);
  if (!read || fitOf(*read, least, most) != WholeFit::kWithin) return std::nullopt;
  return read->negative ? 0 : read->magnitude;
}

WholeFit wholeIntegerFit(std::string_view text, long long least, long long most, int base) {
  const std::optional<Spelt> read = spelt(text, base);
  long long value = 0;
  return read ? fitOf(*read, least, most, value) : WholeFit::kNoInteger;
}

WholeFit wholeUnsignedFit(std::string_view text, unsigned long long least, unsigned long long most, int base) {
  const std::optional<Spelt> read = spelt(text, base);
  return read ? fitOf(*read, least, most) : WholeFit::kNoInteger;
}

std::optional<double> wholeReal(std::string_view text, double least, double most) {
  const std::string number = trimmed(text);
  if (!opensANumber(number)) return std::nullopt;
  // Hexadecimal floating text is no decimal number.
  const size_t digits = number[0] == '+' || number[0] == '-' ? 1 : 0;
  if (number.size() > digits + 1 && number[digits] == '0' && (number[digits + 1] | 0x20) == 'x') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(number.c_str(), &end);
  if (end != number.c_str() + number.size() || !std::isfinite(value)) return std::nullopt;
  // An underflow to 0 or a denormal is still the number typed, near enough.
  if (errno == ERANGE && std::fabs(value) > 1) return std::nullopt;
  if (value < least || value > most) return std::nullopt;
  return value;
}

std::string wholeIntegerFault(std::string_view text, long long least, long long most, int base) {
  const std::optional<Spelt> read = spelt(text, base);
  if (!read) return integerTextFault(text, base);
  long long value = 0;
  return rangeFault(fitOf(*read, least, most, value), least, most);
}

std::string wholeUnsignedFault(std::string_view text, unsigned long long least, unsigned long long most, int base) {
  const std::optional<Spelt> read = spelt(text, base);
  if (!read) return integerTextFault(text, base);
  return rangeFault(fitOf(*read, least, most), least, most);
}

std::string wholeRealFault(std::string_view text, double least, double most) {
  if (wholeReal(text, least, most)) return {};
  const std::string number = trimmed(text);
  if (number.empty()) return "it is empty";
  if (!opensANumber(number)) return "it is not a number";
  const size_t sign = number[0] == '+' || number[0] == '-' ? 1 : 0;
  if (number.size() > sign + 1 && number[sign] == '0' && (number[sign + 1] | 0x20) == 'x') {
    return "it is hexadecimal, which is not taken here";
  }
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  if (end != number.c_str() + number.size()) return "it has text after its number";
  if (value < least) return "it is below its least value of " + realText(least);
  return "it is past its bound of " + realText(most);
}

}  // namespace com::veloq
