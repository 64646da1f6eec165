#include "types/ParseString.h"

#include <cstring>
#include <string>

#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu::visitors {

namespace {

[[noreturn]] void throwParse(std::string message, const char* rest) {
  message += " at the beginning of this string: \"";
  message += rest;
  message += '"';
  Base<void>::throwException(message, "ParseException");
}

}  // namespace

void ParseString::EventString::expect(char c) {
  if (**cursor != c || c == '\0') {
    throwParse(std::string("Unable to parse further. Expecting character '") + c + "'", *cursor);
  }
  *cursor = EventString::skip(*cursor + 1);
}

void ParseString::EventString::expect(const char* s) {
  size_t length = strlen(s);
  // strncmp stops at the text's NUL, so it never reads past the line.
  if (strncmp(*cursor, s, length) != 0) {
    throwParse(std::string("Unable to parse further. Expecting string \"") + s + "\"", *cursor);
  }
  *cursor = EventString::skip(*cursor + length);
}

ParseString::Stepper::Stepper(ParseString& visitor, const char* delimiters)
    : cursor(visitor.eventString.cursor), delimiters(delimiters) {
  visitor.eventString.expect(delimiters[0]);
  if (**cursor == delimiters[2]) {
    *cursor = EventString::skip(*cursor + 1);
    done = true;
  }
}

void ParseString::Stepper::step() {
  char c = **cursor;
  if (c == delimiters[2] && c != '\0') {
    done = true;
  } else if (c != delimiters[1] || c == '\0') {
    throwParse(std::string("Unable to parse object. Expecting separator delimiter '") + delimiters[1] +
                   "' or termination delimiter '" + delimiters[2] + "'",
               *cursor);
  }
  *cursor = EventString::skip(*cursor + 1);
  ++count;
}

ParseString::ParseString(ZavuvivivuType::StringParseArgs& args)
    : constructorArgs(args.constructorArgs), eventString(args.cursor), args(&args), nesting_(args) {}

ZavuvivivuValue ParseString::getSandboxed() {
  ZavuvivivuType::StringParseArgs sandbox = *args;
  sandbox.aliasesAllowed = false;
  ZavuvivivuValue value;
  value.o = nullptr;
  try {
    valueType->parse(value, sandbox);
  } catch (...) {
    if (constructorArgs.owner == nullptr && !valueType->isPrimitive && value.o != nullptr) {
      value.o->deepDelete();
    }
    throw;
  }
  eventString.skipSpaces();
  return value;
}

void discardParsed(ZavuvivivuType* type, ZavuvivivuValue v, const CorrObjBaseConstructorArgs& args) {
  if (!type->isPrimitive && v.o != nullptr && args.owner == nullptr && args.pile == nullptr) v.o->deepDelete();
}

}  // namespace com::veloq::zavuvivivu::visitors
