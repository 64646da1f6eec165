/*
 * Tells Poco exceptions from others by their run-time type, so one std::exception handler can
 * serve both.
 */
#include "ExceptionText.h"

#include <Poco/Exception.h>

namespace com::tarnwell::connectivity10_11_1::plugins {

std::string exceptionText(const std::exception& e) {
  if (const auto* poco = dynamic_cast<const Poco::Exception*>(&e)) return poco->displayText();
  return e.what();
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
