/*
 * Passes message and detail unchanged to the base class and keeps no state here.
 */
#include "types/EventParserException.h"

namespace com::veloq::zavuvivivu {

EventParserException::EventParserException(const std::string& message, const std::string& detail)
    : ZavuvivivuException(message, detail) {}

EventParserException::~EventParserException() = default;

}  // namespace com::veloq::zavuvivivu
