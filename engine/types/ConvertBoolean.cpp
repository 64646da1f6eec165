/*
 * Turns a visited connectivity value into a bool. Text must match exactly, case included, so
 * "True" or "true " fails.
 */
#include "types/ConvertBoolean.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "runtime/EngineLogger.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

namespace {

using logging::LoggingService;

[[noreturn]] void refuse(const std::string& message) { throw ZavuvivivuException(message, "ParseException"); }

}  // namespace

void ConvertBoolean::refuseKind() { refuse("Invalid datatype, could not cast to boolean "); }

bool ConvertBoolean::operator()() const { refuse("Could not cast empty to boolean"); }

bool ConvertBoolean::operator()(const char* s) const {
  if (std::strcmp(s, "true") == 0) {
    engineLog(LoggingService::DEBUG, "Cast string value: true to boolean value : true ");
    return true;
  }
  if (std::strcmp(s, "false") == 0) {
    engineLog(LoggingService::DEBUG, "Cast string value: false to boolean value : false ");
    return false;
  }
  // Unlike refuse, this throws std::runtime_error, which a handler for ZavuvivivuException does
  // not catch; convertDatum catches it as std::exception and turns it into a ParseException.
  throw std::runtime_error(std::string("Invalid value for bool: ") + s);
}

}  // namespace com::veloq::zavuvivivu
