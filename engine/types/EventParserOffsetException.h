// EventParserOffsetException: a field of an event failed to read from text.
//
// getOffset() is the byte offset of the failure from the start of the
// outermost event's text (nested events add their own start), getMember()
// the name of the innermost field that failed ("<unknown>" when the failure
// is no field's, such as a missing bracket). The reader of an any value
// catches it to place the failure within its own text.
//
// Thread safety: immutable once constructed.
#ifndef VQENGINE_TYPES_EVENTPARSEROFFSETEXCEPTION_H
#define VQENGINE_TYPES_EVENTPARSEROFFSETEXCEPTION_H

#include <string>

#include "types/EventParserException.h"

namespace com::veloq::zavuvivivu {

class EventParserOffsetException : public EventParserException {
 public:
  // An empty member is recorded as "<unknown>".
  EventParserOffsetException(const std::string& message, const std::string& type, int offset,
                             const std::string& member);
  ~EventParserOffsetException() override;

  int getOffset() const noexcept { return offset_; }
  const std::string& getMember() const noexcept { return member_; }

 private:
  int offset_;
  std::string member_;
};

}  // namespace com::veloq::zavuvivivu

#endif
