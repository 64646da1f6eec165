// visitors::ToString: the visitor through which an object value writes its
// contents in event text form.
//
// A container writes itself like this:
//
//   visitors::ToString v(out, full, backRefCounter);
//   v.valueType = elementType;
//   visitors::ToString::Stepper s(v, "[,]", count);   // "[" (and "]" when empty)
//   for (each element e) { v.writeValue(e); s.step(); } // "," or the closing "]"
//
// full and backRefCounter are handed unchanged to every element's
// toString; a non-null counter means object values already written appear
// as "@n".
//
// Thread safety: a visitor belongs to the thread that writes.
#ifndef VQENGINE_TYPES_TOSTRING_H
#define VQENGINE_TYPES_TOSTRING_H

#include "engineclient/StringBuffer.h"
#include "types/VisitorBase.h"
#include "types/ZavuvivivuType.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu::visitors {

class ToString : public Base<void> {
 public:
  // Writes the delimiters of one container of count elements; delimiters
  // are three characters: opening, separator, closing.
  class Stepper {
   public:
    // Appends the opening delimiter, and the closing one at once when count
    // is 0.
    Stepper(ToString& visitor, const char* delimiters, unsigned count);
    // After an element: the separator, or the closing delimiter after the
    // last one.
    void step();

    StringBuffer& out;
    const char* delimiters;
    unsigned index = 0;
    unsigned count;
  };

  ToString(StringBuffer& out, bool full, unsigned* backRefCounter)
      : out(out), full(full), backRefCounter(backRefCounter) {}

  // Writes one value through valueType->toString.
  void writeValue(ZavuvivivuValue v) { valueType->toString(v, out, full, backRefCounter); }

  ZavuvivivuType* valueType = nullptr;
  StringBuffer& out;
  bool full;
  unsigned* backRefCounter;
};

}  // namespace com::veloq::zavuvivivu::visitors

#endif
