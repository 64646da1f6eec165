#include "types/ParseString.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runtime/ZavuvivivuException.h"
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

void discardParsed(ZavuvivivuType* type, ZavuvivivuValue v, const CorrObjBaseConstructorArgs& args) {
  if (!type->isPrimitive && v.o != nullptr && args.owner == nullptr && args.pile == nullptr) v.o->deepDelete();
}

namespace {

// The failed parts the outermost DeferredDiscards of this thread frees.
thread_local bool deferring = false;
thread_local std::vector<ZavuvivivuObjectBase*> deferred;

// The last search for a back reference in this scope: the text of the
// alias list searchedAliases was searched from searchedFrom to its end and
// its first '@' there is firstAt (null: none). The failing levels of one
// parse ask from ever earlier starts in the same text, so each asks only
// about the text between its start and the last one: the levels of a deep
// failure cost one pass over the text together.
thread_local const void* searchedAliases = nullptr;
thread_local const char* searchedFrom = nullptr;
thread_local const char* firstAt = nullptr;

bool holdsBackReference(const ZavuvivivuType::StringParseArgs& args, const char* start) {
  if (args.aliases == nullptr) return false;
  // An alias list belongs to one text for the whole scope.
  if (deferring && searchedAliases == args.aliases && start <= searchedFrom) {
    const void* at = std::memchr(start, '@', static_cast<size_t>(searchedFrom - start));
    if (at != nullptr) firstAt = static_cast<const char*>(at);
  } else {
    firstAt = std::strchr(start, '@');
    searchedAliases = deferring ? args.aliases : nullptr;
  }
  searchedFrom = start;
  return firstAt != nullptr;
}

bool discardWhole(ZavuvivivuType* type, ZavuvivivuValue& value, const CorrObjBaseConstructorArgs& args) {
  try {
    discardParsed(type, value, args);
  } catch (const ZavuvivivuException&) {
    // Too deep to walk from here: deepDelete left the graph whole.
    if (!deferring) return false;
    deferred.push_back(value.o);
  }
  value = ZavuvivivuValue();
  return true;
}

}  // namespace

ZavuvivivuValue ParseString::getSandboxed() {
  ZavuvivivuType::StringParseArgs sandbox = *args;
  sandbox.aliasesAllowed = false;
  ZavuvivivuValue value;
  try {
    valueType->parse(value, sandbox);
  } catch (...) {
    // Without aliases the value shares nothing with what came before it.
    discardWhole(valueType, value, constructorArgs);
    throw;
  }
  eventString.skipSpaces();
  return value;
}

DeferredDiscards::DeferredDiscards() : outermost_(!deferring) {
  if (!outermost_) return;
  deferring = true;
  searchedAliases = nullptr;
}

DeferredDiscards::~DeferredDiscards() {
  if (!outermost_) return;
  deferring = false;
  searchedAliases = nullptr;
  std::vector<ZavuvivivuObjectBase*> parts = std::move(deferred);
  deferred.clear();
  for (ZavuvivivuObjectBase* part : parts) {
    try {
      part->deepDelete();
    } catch (const ZavuvivivuException&) {
      // Deeper than even the whole stack allows: left unfreed.
    }
  }
}

bool discardFailedParse(ZavuvivivuType* type, ZavuvivivuValue& value, const ZavuvivivuType::StringParseArgs& args,
                        const char* start) {
  if (holdsBackReference(args, start)) return false;
  return discardWhole(type, value, args.constructorArgs);
}

bool discardFailedParse(ZavuvivivuType* type, ZavuvivivuValue& value, const ZavuvivivuType::DataParseArgs& args) {
  return discardWhole(type, value, args.args);
}

}  // namespace com::veloq::zavuvivivu::visitors
