// ReflectionResult: how the reflection operations of every type add to the
// result sequence they are handed (ZavuvivivuType::getEntries, getKeys,
// getTypes, getFieldNames, getFieldValues, and the entry visitors).
//
//   ReflectionResult::append(out, ZavuvivivuAnyType::boxIfNeeded(v, type, args), args);
//   ReflectionResult::appendText(out, "value", args);
//
// Contracts: `out` is a live sequence of the owner named in args (or of no
// owner); appended values are object references (or null) that the result
// shares, never copies.
//
// Thread safety: runs on the thread of the sequence's owner.
#ifndef VQENGINE_TYPES_REFLECTIONRESULT_H
#define VQENGINE_TYPES_REFLECTIONRESULT_H

#include <string>

#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

struct CorrObjBaseConstructorArgs;
class ZavuvivivuSequence;
class ZavuvivivuString;
class ZavuvivivuType;

class ReflectionResult {
 public:
  // Appends the object value at the end of out, recorded as a change by
  // args.owner (a persistent result logs it).
  static void append(ZavuvivivuSequence* out, ZavuvivivuValue object, const CorrObjBaseConstructorArgs& args);
  // Appends a new string holding text, owned as args say.
  static void appendText(ZavuvivivuSequence* out, const std::string& text, const CorrObjBaseConstructorArgs& args);
  // The ROZ text form of v under type (ZavuvivivuType::toStringGraph: back
  // references for values that may hold cycles; a box as its bare
  // primitive text).
  static std::string textForm(ZavuvivivuType* type, ZavuvivivuValue v);
  // The same text as a new string, owned as args say.
  static ZavuvivivuString* textString(ZavuvivivuType* type, ZavuvivivuValue v, const CorrObjBaseConstructorArgs& args);
};

}  // namespace com::veloq::zavuvivivu

#endif
