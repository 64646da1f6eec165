/*
 * Converts texts between charsets through ICU's one-call ucnv_convert into blocks that CharBlock
 * frees; the two ISO-8859-1 wrappers choose a capacity that fits their output and its terminator.
 */
#include "Charsets.h"

#include <unicode/ucnv.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

void FreeDeleter::operator()(char* block) const noexcept { std::free(block); }

CharBlock convertBetweenCharsets(const std::string& text, const std::string& from, const std::string& to,
                                 size_t capacity) {
  // ICU takes the capacity as an int32_t: a larger one would not survive the cast below.
  if (capacity > static_cast<size_t>(INT32_MAX)) {
    throw std::runtime_error("Could not convert argument from " + from + " to " + to);
  }
  CharBlock block(static_cast<char*>(vq_malloc(capacity == 0 ? 1 : capacity)));
  UErrorCode status = U_ZERO_ERROR;
  ucnv_convert(to.c_str(), from.c_str(), block.get(), static_cast<int32_t>(capacity), text.c_str(), -1, &status);
  // A result that exactly fills the block leaves no room for the terminator
  // (a warning for ICU): it would be read past its end.
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) {
    throw std::runtime_error("Could not convert argument from " + from + " to " + to);
  }
  return block;
}

CharBlock convertToISO88591(const std::string& text) {
  return convertBetweenCharsets(text, "UTF-8", "iso8859-1", text.size() + 2);
}

CharBlock convertFromISO88591(const std::string& text) {
  // Ample for the worst case: the single byte 0xE9 becomes two bytes and a NUL, in a block of 12.
  return convertBetweenCharsets(text, "iso8859-1", "UTF-8", 4 * text.size() + 8);
}

bool unchangedFromISO88591(const std::string& text) {
  // strlen stops at the first NUL: "a", NUL, "b" has size 3 but length 1, so it does not count as
  // unchanged.
  return std::strlen(text.c_str()) == text.size() && vq_isAscii(text.c_str());
}

std::string normaliseCharset(const std::string& name) {
  std::string lowered(name);
  for (char& c : lowered) {
    // Shifts ASCII letters alone: "UTF8" becomes "utf8" here and "utf-8" below.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered == "utf8" ? "utf-8" : lowered;
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
