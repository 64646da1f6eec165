// EventParserException: the failure of reading an event line (or a clock
// line) from text.
//
// what() is the message; getType(), the ROZ exception type-name field, holds
// the detail: the event type name or clock tag the line named, empty when
// the line named none. It belongs to the type layer because the reader of
// an any value raises it too, for the value it holds.
//
// Thread safety: immutable once constructed.
#ifndef VQENGINE_TYPES_EVENTPARSEREXCEPTION_H
#define VQENGINE_TYPES_EVENTPARSEREXCEPTION_H

#include <string>

#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

class EventParserException : public ZavuvivivuException {
 public:
  EventParserException(const std::string& message, const std::string& detail);
  ~EventParserException() override;
};

}  // namespace com::veloq::zavuvivivu

#endif
