#include "types/ZavuvivivuMethod.h"

#include <mutex>

#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuGenericMethodCall.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

namespace {

// The signature of the generic forms made on request: the receiver, if
// any, as `any`, then the arguments as a sequence of `any`, returning `any`.
ZavuvivivuDynamicCallableType::Sig sharedGenericSig(bool isStatic) {
  ZavuvivivuDynamicCallableType::Sig sig;
  sig.returnType = ZavuvivivuType::anyType;
  if (!isStatic) sig.paramTypes.push_back(ZavuvivivuType::anyType);
  sig.paramTypes.push_back(ZavuvivivuType::seqAnyType);
  return sig;
}

// Makes the one action type of those forms while types are being made, so
// that it exists before any form is asked for and outlives them all: made
// among the built-in types it is never deleted, and made later (a program
// that skipped the built-in phase) `any`, which never goes, keeps it. The
// forms themselves, made while code runs, register nothing.
void keepSharedGenericType(bool isStatic) {
  ZavuvivivuDynamicCallableType* type = ZavuvivivuDynamicCallableType::getType(sharedGenericSig(isStatic), nullptr);
  if (!type->isBuiltin()) type->registerDependency(ZavuvivivuType::anyType);
}

std::mutex& genericMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

}  // namespace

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
  hasGeneric_ = true;
  if (isStatic || !paramTypes[0]->isPrimitive) {
    // The shared type (and its closed form, the static one) exist before
    // any form is asked for.
    keepSharedGenericType(false);
    keepSharedGenericType(true);
    return;
  }
  ZavuvivivuType* genericParams[2] = {paramTypes[0], sequenceOfAny};
  generic_.store(new ZavuvivivuGenericMethodCall(this, genericParams), std::memory_order_release);
}

ZavuvivivuMethod::ZavuvivivuMethod(ZavuvivivuTypeDependent* owner, const char* name,
                                   ZavuvivivuDynamicCallableType* type, bool isStatic, bool hasSideEffects)
    : ZavuvivivuRoutine(owner, name, type, isStatic, hasSideEffects) {}

ZavuvivivuMethod::~ZavuvivivuMethod() { delete generic_.load(std::memory_order_acquire); }

ZavuvivivuDynamicCallable* ZavuvivivuMethod::getGeneric(MThread*, bool bound) {
  if (isStatic == bound || !hasGeneric_) return nullptr;
  ZavuvivivuGenericMethodCall* made = generic_.load(std::memory_order_acquire);
  if (made != nullptr) return made;
  std::lock_guard<std::mutex> held(genericMutex());
  made = generic_.load(std::memory_order_relaxed);
  if (made == nullptr) {
    made = new ZavuvivivuGenericMethodCall(this, ZavuvivivuDynamicCallableType::findType(sharedGenericSig(isStatic)));
    generic_.store(made, std::memory_order_release);
  }
  return made;
}

void ZavuvivivuMethod::prepareDynamicCall(ZavuvivivuValue*&, const ZavuvivivuValue*, ZavuvivivuMethod*& method,
                                          ZavuvivivuAction*& action) {
  method = this;
  action = nullptr;
}

ZavuvivivuMethod::InlineForm ZavuvivivuMethod::inlineForm() { return InlineForm::none; }


}  // namespace com::veloq::zavuvivivu
