#include "platform/WholeNumber.h"

#include <cerrno>
#include <cmath>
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

}  // namespace

std::optional<long long> wholeInteger(std::string_view text, long long least, long long most, int base) {
  const std::string number = trimmed(text);
  if (!opensANumber(number) || number.find('.') != std::string::npos) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(number.c_str(), &end, base);
  if (errno == ERANGE || end != number.c_str() + number.size()) return std::nullopt;
  if (value < least || value > most) return std::nullopt;
  return value;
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

}  // namespace com::veloq
