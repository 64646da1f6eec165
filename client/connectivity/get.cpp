// The failure paths of typed access and of the extractors, kept out of line
// so that every successful access stays one tag test.
#include "connectivity/extractors.h"
#include "connectivity/get.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

namespace com::tarnwell::connectivity10_11_1 {

namespace get_details {

void get_from_empty() { throw std::runtime_error("Get from empty"); }

void wrong_kind(const char* asked, const char* actual, const char* traceName) {
  if (traceName != nullptr) std::fprintf(stderr, "GetVisitor<%s>.operator()(%s)\n", traceName, traceName);
  std::string message = "Incorrect type in get (you asked for ";
  message += asked;
  message += " but it's actually ";
  message += actual;
  message += ")";
  throw std::runtime_error(message);
}

}  // namespace get_details

namespace details {

std::string format_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  // A format the C library rejects gives its own text rather than nothing.
  if (length < 0) {
    text = format;
  } else {
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return text;
}

void throw_message(const std::string& message) { throw std::runtime_error(message); }

}  // namespace details

}  // namespace com::tarnwell::connectivity10_11_1
