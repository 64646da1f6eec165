// visitors::ParseString: the visitor through which an object value reads its
// contents from event text (see the event text form in
// events/EventParser.h).
//
// A container reads itself like this:
//
//   visitors::ParseString v(args);            // args: the StringParseArgs
//   v.valueType = elementType;
//   for (visitors::ParseString::Stepper s(v, "[,]"); !s.done; s.step()) {
//     ZavuvivivuValue element;
//     v.parseValue(element);                  // elementType->parse(element, args)
//     ...store element...
//     v.eventString.skipSpaces();
//   }
//
// The visitor shares the caller's cursor, so what it consumes is consumed
// for the caller too. Each visitor is one level of nesting of the parse:
// text nested deeper than StringParseArgs::kMaxNesting fails with a
// ParseException.
//
// Failures are ZavuvivivuException of type "ParseException" with the texts
// of EventString::expect and Stepper::step below.
//
// Thread safety: a visitor belongs to the thread that parses.
#ifndef VQENGINE_TYPES_PARSESTRING_H
#define VQENGINE_TYPES_PARSESTRING_H

#include "execution/CorrObjBaseConstructorArgs.h"
#include "types/VisitorBase.h"
#include "types/ZavuvivivuType.h"
#include "runtime/ZavuvivivuValue.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq::zavuvivivu::visitors {

// The scope of one parse of outside input (event factories and container
// visitors open one; the outermost on the thread counts).
// A failed part that is too deep to free where the failure meets it (the
// stack is nearly used up there) is kept until the outermost scope of the
// thread ends, and freed then, with the stack unwound. The parts are
// disjoint: each is a value that its container dropped.
class DeferredDiscards {
 public:
  DeferredDiscards();
  // The outermost scope frees the parts kept (one still too deep stays).
  ~DeferredDiscards();
  DeferredDiscards(const DeferredDiscards&) = delete;
  DeferredDiscards& operator=(const DeferredDiscards&) = delete;

 private:
  bool outermost_;
};

class ParseString : public Base<void> {
 public:
  // The remaining text: the caller's text pointer.
  class EventString {
   public:
    explicit EventString(const char** cursor) : cursor(cursor) {}

    // Consumes c and the white space after it; otherwise throws "Unable to
    // parse further. Expecting character '<c>' at the beginning of this
    // string: "<rest>"".
    void expect(char c);
    // Consumes s and the white space after it; otherwise throws "Unable to
    // parse further. Expecting string "<s>" at the beginning of this
    // string: "<rest>"".
    void expect(const char* s);
    // Moves the cursor over white space (vq_skipSpacesUTF8).
    void skipSpaces() { *cursor = skip(*cursor); }
    // The first character at or after p that is not white space; printable
    // ASCII is answered without the Unicode tables.
    static const char* skip(const char* p) {
      auto c = static_cast<unsigned char>(*p);
      return c > ' ' && c < 0x7f ? p : vq_skipSpacesUTF8(p);
    }
    // The next character (NUL at the end of the text).
    char peek() const { return **cursor; }

    const char** cursor;
  };

  // Consumes the delimiters of one container. delimiters are three
  // characters: opening, separator, closing ("[,]", "{,}", "(,)").
  class Stepper {
   public:
    // Expects the opening delimiter; when the closing one follows at once it
    // is consumed (with the white space after it) and done is set.
    Stepper(ParseString& visitor, const char* delimiters);

    // Consumes the separator, or the closing delimiter (setting done), and
    // the white space after it, and counts one. Anything else throws "Unable
    // to parse object. Expecting separator delimiter '<sep>' or termination
    // delimiter '<close>' at the beginning of this string: "<rest>"".
    void step();

    const char** cursor;
    const char* delimiters;
    bool done = false;
    unsigned count = 0;
  };

  // A visitor over args' cursor; valueType is null until the container sets
  // it. Enters one nesting level of args for the visitor's lifetime.
  explicit ParseString(ZavuvivivuType::StringParseArgs& args);

  // Reads one value through valueType->parse with the caller's args.
  void parseValue(ZavuvivivuValue& out) { valueType->parse(out, *args); }

  // Reads one value through valueType with a copy of args whose
  // aliasesAllowed is false (dictionary keys), skips the white space after
  // it and returns it. On failure a partly built object value is freed as
  // discardFailedParse frees one (it cannot share objects with what came
  // before it); the failure passes on.
  ZavuvivivuValue getSandboxed();

  ZavuvivivuType* valueType = nullptr;
  CorrObjBaseConstructorArgs constructorArgs;
  EventString eventString;
  ZavuvivivuType::StringParseArgs* args;

 private:
  ZavuvivivuType::StringParseArgs::NestingGuard nesting_;
  DeferredDiscards discards_;
};

// Deletes an object value a failed or refused parse made and dropped,
// unless its owner (or its pile) frees it anyway.
void discardParsed(ZavuvivivuType* type, ZavuvivivuValue v, const CorrObjBaseConstructorArgs& args);

// For a container whose parse of one value (of type, into value, from text
// that began at start) failed and is about to pass the failure on: frees
// what that parse made (discardParsed), leaves value null and answers true.
// Each level of a nested parse so frees its own part while the failure
// unwinds, and no deep graph is left for one walk to free. When the value
// cannot be freed on its own it answers false and leaves value as it is:
// the caller attaches it to its container, so that deleting the whole frees
// it. That is the case when the text from start on holds a back reference
// ("@", with an alias list), since the value may then share objects with
// what was parsed before it, and when freeing it needs a deeper walk than
// the stack allows outside any DeferredDiscards scope.
bool discardFailedParse(ZavuvivivuType* type, ZavuvivivuValue& value, const ZavuvivivuType::StringParseArgs& args,
                        const char* start);
// The same for a connectivity value (which has no back references).
bool discardFailedParse(ZavuvivivuType* type, ZavuvivivuValue& value, const ZavuvivivuType::DataParseArgs& args);

}  // namespace com::veloq::zavuvivivu::visitors

#endif
