/*
 * Adds values to a reflection result and turns values into text. Both text helpers create their
 * string from args, but appendText passes it on to append while textString returns it to the
 * caller.
 */
#include "types/ReflectionResult.h"

#include "engineclient/StringBuffer.h"
#include "execution/CorrObjBaseConstructorArgs.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

void ReflectionResult::append(ZavuvivivuSequence* out, ZavuvivivuValue object, const CorrObjBaseConstructorArgs& args) {
  // Only the owner is taken from args here; the value goes in as given, so it must already be an
  // object reference.
  out->append(object, args.owner);
}

void ReflectionResult::appendText(ZavuvivivuSequence* out, const std::string& text,
                                  const CorrObjBaseConstructorArgs& args) {
  append(out, ZavuvivivuValue::fromObject(ZavuvivivuString::create(text, args)), args);
}

std::string ReflectionResult::textForm(ZavuvivivuType* type, ZavuvivivuValue v) {
  StringBuffer text;
  type->toStringGraph(v, text, false);
  text.terminate();
  // The length comes from the buffer's size, so a zero byte inside the text would not cut it
  // short.
  return std::string(text.data, text.size);
}

ZavuvivivuString* ReflectionResult::textString(ZavuvivivuType* type, ZavuvivivuValue v,
                                               const CorrObjBaseConstructorArgs& args) {
  return ZavuvivivuString::create(textForm(type, v), args);
}

}  // namespace com::veloq::zavuvivivu
