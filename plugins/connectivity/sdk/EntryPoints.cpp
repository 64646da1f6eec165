#include "EntryPoints.h"

#include <stdexcept>

namespace com::tarnwell::connectivity10_11_1::entry_details {

void nullHandle(const char* where) noexcept {
  try {
    Logger("connectivity").log<TRW_LOG_ERROR>("Exception from %s: a null plug-in handle", where);
  } catch (...) {
    // Logging failed (memory): the code still tells the host.
  }
}

std::string text(const char* text) {
  if (text == nullptr) throw std::runtime_error("A name or text given to the plug-in is null");
  return text;
}

void logCreateFailure(const char* first, const char* second, const char* where) noexcept {
  try {
    std::string category = std::string("connectivity.") + (first != nullptr ? first : "(null)") + "." +
                           (second != nullptr ? second : "(null)");
    handleException(Logger(category), TRW_LOG_ERROR, where);
  } catch (...) {
    // The logger could not be made (memory): the null handle tells the host.
  }
}

}  // namespace com::tarnwell::connectivity10_11_1::entry_details
