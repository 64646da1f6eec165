/*
 * Turns a visited connectivity value into the bits of a decimal64. The uint64_t returned is a
 * pattern, not a count: decimal64::fromBits gives the number back.
 */
#include "types/ConvertDecimal.h"

#include "platform/Decimal64.h"
#include "runtime/EngineLogger.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

void ConvertDecimal::refuseKind() {
  throw ZavuvivivuException("Invalid datatype, could not cast to decimal value ", "ParseException");
}

uint64_t ConvertDecimal::operator()() const {
  throw ZavuvivivuException("Cannot cast empty to decimal value ", "ParseException");
}

uint64_t ConvertDecimal::operator()(bool) const { refuseKind(); }

uint64_t ConvertDecimal::operator()(double x) const {
  engineLog(LoggingService::DEBUG, "Cast double value: %f to decimal value", x);
  return decimal64::fromDouble(x).bits();
}

uint64_t ConvertDecimal::operator()(int64_t i) const {
  engineLog(LoggingService::DEBUG, "Cast integer value: %ld to decimal value", static_cast<long>(i));
  // Integers of more than 16 digits can lose their last ones: 12345678901234567 becomes
  // 12345678901234570. The cast to long above serves the log format alone.
  return decimal64::fromInt64(i).bits();
}

uint64_t ConvertDecimal::operator()(const char* s) const {
  engineLog(LoggingService::DEBUG, "Cast string value: %s to decimal value", s);
  return decimal64::parse(s).bits();
}

}  // namespace com::veloq::zavuvivivu
