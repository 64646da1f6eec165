// CMStringRegex: the ROZ string methods that take a regular expression,
// one template over RegexFunctions with a traits class per method:
//   s.matches(pattern)                 boolean: the whole text matches
//   s.search(pattern)                  sequence<string>: every match
//   s.replace(pattern, replacement)    string: the first match replaced,
//                                      every match for a "(!g)" pattern
// The patterns and replacements are ICU's (RegexFunctions.h). replace gives
// the receiver itself when nothing changed; new strings belong to the
// calling monitor instance.
//
// Errors (MethodRuntimeError): an empty pattern, or one holding a byte that
// cannot start a UTF-8 character, "Invalid regex pattern"
// (IllegalArgumentException); every failure of RegexFunctions (a pattern
// ICU rejects, the time or stack limit of a match, a text that cannot be
// converted) its message as OtherInternalException.
//
// Thread safety: method objects are immutable and shared by every context.
#ifndef VQENGINE_TYPES_CMSTRINGREGEX_H
#define VQENGINE_TYPES_CMSTRINGREGEX_H

#include "types/CMStringMethods.h"

namespace com::veloq::zavuvivivu {

// Each traits class names its method, its parameters (pTypes: the receiver
// and that many string arguments after it, all strings), its result type
// and its work on the receiver's text and the checked pattern.
struct CMStringMatchesTraits {
  static constexpr const char* name = "matches";
  static constexpr unsigned pTypes = 2;
  static ZavuvivivuType* resultType();
  static ZavuvivivuMethod::CallResult run(MThread* instance, ZavuvivivuValue* args, const char* text,
                                          const char* pattern);
};

struct CMStringSearchTraits {
  static constexpr const char* name = "search";
  static constexpr unsigned pTypes = 2;
  static ZavuvivivuType* resultType();
  static ZavuvivivuMethod::CallResult run(MThread* instance, ZavuvivivuValue* args, const char* text,
                                          const char* pattern);
};

struct CMStringReplaceTraits {
  static constexpr const char* name = "replace";
  static constexpr unsigned pTypes = 3;
  static ZavuvivivuType* resultType();
  static ZavuvivivuMethod::CallResult run(MThread* instance, ZavuvivivuValue* args, const char* text,
                                          const char* pattern);
};

template <typename Traits>
class CMStringRegex : public CMStringMethod {
 public:
  CMStringRegex();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

extern template class CMStringRegex<CMStringMatchesTraits>;
extern template class CMStringRegex<CMStringSearchTraits>;
extern template class CMStringRegex<CMStringReplaceTraits>;

}  // namespace com::veloq::zavuvivivu

#endif
