/*
 * Runs the three regular-expression string methods through one shared entry point,
 * methodImplementation, which reads the receiver's text, checks the pattern and hands both to the
 * run of the traits class. Each run calls RegexFunctions inside regexCall, so a failure there
 * leaves as a ROZ exception before any result object is made. The texts are passed as plain
 * pointers obtained from the argument strings, so those strings have to stay alive until run
 * returns.
 */
#include "types/CMStringRegex.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "execution/MThread.h"
#include "runtime/MethodRuntimeError.h"
#include "types/RegexFunctions.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq::zavuvivivu {

namespace {

// A null string reads as empty text, so a null receiver is matched as "" and a null replacement
// deletes what it replaces.
const char* textOf(ZavuvivivuValue v) { return v.o == nullptr ? "" : static_cast<ZavuvivivuString*>(v.o)->getText(); }

// The text of a pattern argument: not empty and readable as UTF-8.
const char* get_regex_parameter(const ZavuvivivuValue& v) {
  // A null pattern becomes "" here and so fails the length check like an empty one.
  const char* pattern = textOf(v);
  if (vq_UTF8Length(pattern) == 0) throw MethodRuntimeError("Invalid regex pattern", "IllegalArgumentException");
  return pattern;
}

// What call gives, its std::runtime_error turned into the ROZ exception.
template <typename Call>
auto regexCall(Call call) {
  // Only std::runtime_error is translated; other exception types, such as std::bad_alloc, pass
  // through unchanged.
  try {
    return call();
  } catch (const std::runtime_error& e) {
    throw MethodRuntimeError(e.what(), "OtherInternalException");
  }
}

ZavuvivivuMethod::CallResult objectResult(ZavuvivivuObjectBase* o) { return {nullptr, ZavuvivivuValue::fromObject(o)}; }

}  // namespace

ZavuvivivuType* CMStringMatchesTraits::resultType() { return ZavuvivivuType::boolType; }

ZavuvivivuMethod::CallResult CMStringMatchesTraits::run(MThread*, ZavuvivivuValue*, const char* text,
                                                        const char* pattern) {
  bool whole = regexCall([&] { return RegexFunctions::matches(text, pattern); });
  return {nullptr, ZavuvivivuValue::fromBool(whole)};
}

ZavuvivivuType* CMStringSearchTraits::resultType() { return ZavuvivivuType::seqStringType; }

ZavuvivivuMethod::CallResult CMStringSearchTraits::run(MThread* instance, ZavuvivivuValue*, const char* text,
                                                       const char* pattern) {
  // Collecting the matches first gives the sequence its exact size; no match yields an empty
  // sequence, not null.
  std::vector<std::string> found = regexCall([&] { return RegexFunctions::search(text, pattern); });
  CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(instance);
  ZavuvivivuSequence* out = ZavuvivivuSequence::factory(ZavuvivivuType::seqStringType, args, found.size(), false);
  for (size_t i = 0; i < found.size(); ++i) {
    (*out)[i] = ZavuvivivuValue::fromObject(ZavuvivivuString::create(found[i], args));
  }
  return objectResult(out);
}

ZavuvivivuType* CMStringReplaceTraits::resultType() { return ZavuvivivuType::stringType; }

ZavuvivivuMethod::CallResult CMStringReplaceTraits::run(MThread* instance, ZavuvivivuValue* args, const char* text,
                                                        const char* pattern) {
  const char* replacement = textOf(args[2]);
  std::string replaced = regexCall([&] { return RegexFunctions::replace(text, pattern, replacement); });
  // The comparison is by content, so replacing "b" with "b" in "abc" also returns the receiver,
  // and a null receiver whose text stays "" comes back as null.
  if (replaced == text) return {nullptr, args[0]};
  return objectResult(ZavuvivivuString::create(replaced, MThread::getCorrObjConsArgs(instance)));
}

// The parameter type array is a temporary that is destroyed once the base constructor returns, so
// its pointer is valid only during that call.
template <typename Traits>
CMStringRegex<Traits>::CMStringRegex()
    : CMStringMethod(Traits::name, Traits::pTypes, Traits::resultType(),
                     std::vector<ZavuvivivuType*>(Traits::pTypes, ZavuvivivuType::stringType).data(), false, true,
                     noEscape12) {}

template <typename Traits>
ZavuvivivuMethod::CallResult CMStringRegex<Traits>::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  const char* text = textOf(args[0]);
  return Traits::run(instance, args, text, get_regex_parameter(args[1]));
}

// The template's members are defined only in this file, so a further traits class needs its own
// instantiation here to link.
template class CMStringRegex<CMStringMatchesTraits>;
template class CMStringRegex<CMStringSearchTraits>;
template class CMStringRegex<CMStringReplaceTraits>;

}  // namespace com::veloq::zavuvivivu
