#include "types/ZavuvivivuMethod.h"

#include "types/ZavuvivivuGenericMethodCall.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuMethod::ZavuvivivuMethod(ZavuvivivuTypeDependent* owner, const char* name, unsigned paramCount,
                                   ZavuvivivuType* returnType, ZavuvivivuType* const* paramTypes, bool isStatic,
                                   bool hasSideEffects, const unsigned* escapeWords, const unsigned* returnWords,
                                   const unsigned* mutateWords, bool noGeneric)
    : ZavuvivivuRoutine(owner, name, paramCount, returnType, paramTypes, isStatic, hasSideEffects, escapeWords,
                        returnWords, mutateWords) {
  // Methods made during static initialisation, before `sequence<any>`
  // exists, get no generic form.
  ZavuvivivuType* sequenceOfAny = ZavuvivivuType::seqAnyType;
  if (noGeneric || sequenceOfAny == nullptr) return;
  ZavuvivivuType* genericParams[2] = {sequenceOfAny, sequenceOfAny};
  if (!isStatic) genericParams[0] = paramTypes[0];
  generic = new ZavuvivivuGenericMethodCall(this, genericParams);
}

ZavuvivivuMethod::~ZavuvivivuMethod() { delete generic; }

void ZavuvivivuMethod::prepareDynamicCall(ZavuvivivuValue*&, const ZavuvivivuValue*, ZavuvivivuMethod*& method,
                                          ZavuvivivuAction*& action) {
  method = this;
  action = nullptr;
}

ZavuvivivuMethod::InlineForm ZavuvivivuMethod::inlineForm() { return InlineForm::none; }


}  // namespace com::veloq::zavuvivivu
