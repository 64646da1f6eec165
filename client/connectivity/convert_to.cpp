// The out-of-line parts of convert_to: its failures and the text forms that
// need a buffer, kept here so that each numeric conversion stays inline.
#include "connectivity/convert_to.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace com::tarnwell::connectivity10_11_1::convert_to_details {

void parse_from_empty() { throw std::runtime_error("Trying to parse from empty"); }

void wrong_kind(const char* kindName) {
  throw std::runtime_error(std::string("Trying to parse from incorrect type (actually ") + kindName + ")");
}

bool parse_bool(const char* text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "true") return true;
  if (lower == "false") return false;
  throw std::runtime_error("Invalid boolean: " + lower);
}

std::string format_double(double value) {
  char buffer[50];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

std::string format_long(long value) {
  char buffer[25];
  std::snprintf(buffer, sizeof buffer, "%ld", value);
  return buffer;
}

}  // namespace com::tarnwell::connectivity10_11_1::convert_to_details
