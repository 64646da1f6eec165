/*
 * Turns a visited connectivity value into a double: integers by a cast, decimals by way of their
 * text, strings through ZavuvivivuFloatType. A refused value throws before the DEBUG line, so a
 * logged cast is one that succeeded.
 */
#include "types/ConvertFloat.h"

#include <string>

#include "platform/Decimal64.h"
#include "platform/Platform.h"
#include "runtime/EngineLogger.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuFloatType.h"

namespace com::veloq::zavuvivivu {

namespace {

using logging::LoggingService;

[[noreturn]] void refuse(const std::string& message) { throw ZavuvivivuException(message, "ParseException"); }

}  // namespace

void ConvertFloat::refuseKind() { refuse("Invalid datatype, could not cast to float "); }

double ConvertFloat::operator()() const { refuse("Could not cast empty to float"); }

double ConvertFloat::operator()(bool) const { refuseKind(); }

double ConvertFloat::operator()(int64_t i) const {
  // Above 2^53 not every integer has a double of its own: 9007199254740993 becomes
  // 9007199254740992.
  double result = static_cast<double>(i);
  engineLog(LoggingService::DEBUG, "Cast integer value: %ld to float value : %f ", static_cast<long>(i), result);
  return result;
}

double ConvertFloat::operator()(trw_underlying_decimal_t d) const {
  // The canonical text holds every digit of the decimal ("Infinity" and
  // "NaN" included), and the text reader rounds it correctly to a double.
  char text[decimal64::kMaxTextSize];
  decimal64::fromBits(d.d).toString(text);
  double result = Platform::char8ToFloat64(text, nullptr);
  engineLog(LoggingService::DEBUG, "Cast decimal value to float value");
  return result;
}

double ConvertFloat::operator()(const char* s) const {
  // end starts at s and is compared with it afterwards, because the result alone cannot tell
  // unreadable text from a real 0. Text after the number is accepted, as in "42 units".
  const char* end = s;
  double result = ZavuvivivuFloatType::readNumber(s, &end);
  if (end == s) refuse(std::string("Invalid string: ") + s + " , could not cast to double value ");
  engineLog(LoggingService::DEBUG, "Cast string value: %s to float value : %f ", s, result);
  return result;
}

}  // namespace com::veloq::zavuvivivu
