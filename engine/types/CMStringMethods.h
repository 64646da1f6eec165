// The built-in methods of ROZ's string other than the regular expressions
// (CMStringRegex.h) and intern (CMStringIntern.h), one class each,
// registered by ZavuvivivuStringType::initialiseMethods.
//
// Lengths and positions that ROZ code sees count UTF-8 characters; searches
// compare bytes. Integer arguments that are positions are read as their
// low 32 bits, signed. Strings a method makes belong to the calling monitor
// instance (null: unowned).
//
// Decisions inside the methods:
// - toInteger reads blanks, a sign, then "0x"/"0b" or decimal digits, and
//   wraps without a check ("12abc" 12, " -0x1F" -31, "012" 12, "1e3" 1);
//   toFloat reads the longest number; toBoolean is true only for "true".
// - substring(start, end): negative positions count from the end; a
//   negative start with end 0 runs to the end ("hello".substring(-3, 0) is
//   "llo").
// - replaceAll, rtrim and ltrim return the receiver itself when nothing
//   changes; clone and toString give the receiver to the caller (counted).
// - tokenize drops empty pieces; split keeps them; join of nothing is the
//   static empty string.
// - A byte that cannot start a UTF-8 character counts as one character when
//   tokenizing; such a text has length 0 (and positions stop at that byte).
//
// Errors (MethodRuntimeError): "Unable to parse decimal" (ParseException);
// the four substring range errors (IndexOutOfBoundsException);
// "string.replaceAll cannot replace empty string" and "string.split
// attempted with empty separator" (IllegalArgumentException); "... result
// would be too large for this platform" of replaceAll and join
// (MemoryAllocationException).
//
// Thread safety: method objects are immutable and shared by every context.
#ifndef VQENGINE_TYPES_CMSTRINGMETHODS_H
#define VQENGINE_TYPES_CMSTRINGMETHODS_H

#include "types/ZavuvivivuMethod.h"

namespace com::veloq::zavuvivivu {

// Registration shared by the string methods: owner the string type, the
// first and third property sets all set, the second (parameters that never
// reach the result) as given.
class CMStringMethod : public ZavuvivivuMethod {
 public:
  // Second property sets: the pattern arguments (parameters 1 and 2) never
  // reach the result / nothing is known.
  static const unsigned noEscape12[6];
  static const unsigned escapeSelfNoArgs[6];

 protected:
  // params: the receiver (string) first unless isStatic, then others.
  CMStringMethod(const char* name, unsigned paramCount, ZavuvivivuType* result, ZavuvivivuType* const* params,
                 bool isStatic, bool hasSideEffects, const unsigned* notReturned);
};

#define VQ_CM_STRING_METHOD(Class)                                                      \
  class Class : public CMStringMethod {                                                 \
   public:                                                                              \
    Class();                                                                            \
    CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override; \
  };

VQ_CM_STRING_METHOD(CMStringClone)
VQ_CM_STRING_METHOD(CMStringToInteger)
VQ_CM_STRING_METHOD(CMStringToFloat)
VQ_CM_STRING_METHOD(CMStringToDecimal)
VQ_CM_STRING_METHOD(CMStringToBoolean)
VQ_CM_STRING_METHOD(CMStringToString)
VQ_CM_STRING_METHOD(CMStringHash)
VQ_CM_STRING_METHOD(CMStringToUpper)
VQ_CM_STRING_METHOD(CMStringToLower)
VQ_CM_STRING_METHOD(CMStringLength)
VQ_CM_STRING_METHOD(CMStringSubstring)
VQ_CM_STRING_METHOD(CMStringFind)
VQ_CM_STRING_METHOD(CMStringFindFrom)
VQ_CM_STRING_METHOD(CMStringReplaceAll)
VQ_CM_STRING_METHOD(CMStringTokenize)
VQ_CM_STRING_METHOD(CMStringSplit)
VQ_CM_STRING_METHOD(CMStringRTrim)
VQ_CM_STRING_METHOD(CMStringLTrim)
VQ_CM_STRING_METHOD(CMStringJoin)
VQ_CM_STRING_METHOD(CMStringConstructor)

#undef VQ_CM_STRING_METHOD

}  // namespace com::veloq::zavuvivivu

#endif
