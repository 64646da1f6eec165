// Helpers for the tests of type objects: parse a value from a text and see
// what the parser left, print a value or an index volume as a std::string,
// and check the message and ROZ type name of a thrown engine exception.
//
// Thread safety: as the type objects they call.
#ifndef VQENGINE_TESTSUPPORT_VALUETEXTHELPERS_H
#define VQENGINE_TESTSUPPORT_VALUETEXTHELPERS_H

#include <functional>
#include <string>

#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
class HyperVolume;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::testsupport {

// The outcome of one text parse: the value and the unread rest of the text.
struct TextParse {
  ZavuvivivuValue value;
  std::string rest;
};

// Parses text with type->parse (its exceptions pass through).
TextParse parseText(ZavuvivivuType* type, const char* text);
// The value's text form by type->toString.
std::string printValue(ZavuvivivuType* type, ZavuvivivuValue v);
// The volume's diagnostic text form.
std::string volumeText(const HyperVolume& volume);

// The message and type name of the exception that run throws; ("", "") when
// it throws none. Knows ZavuvivivuException, MethodRuntimeError and
// InterpreterRuntimeException; any other std::exception gives its what()
// and the type "std::exception".
struct Thrown {
  std::string message;
  std::string type;
};
Thrown thrownBy(const std::function<void()>& run);

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
