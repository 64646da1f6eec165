/*
 * Adds the place of a read failure to the parser exception, handing the event type name to the
 * base as its detail.
 */
#include "types/EventParserOffsetException.h"

namespace com::veloq::zavuvivivu {

// The offset is stored as given, with no range check.
EventParserOffsetException::EventParserOffsetException(const std::string& message, const std::string& type,
                                                       int offset, const std::string& member)
    : EventParserException(message, type), offset_(offset), member_(member.empty() ? "<unknown>" : member) {}

EventParserOffsetException::~EventParserOffsetException() = default;

}  // namespace com::veloq::zavuvivivu
