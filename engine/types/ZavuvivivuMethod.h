// ZavuvivivuMethod: a method the engine implements for an ROZ type (integer
// abs, sequence append, plug-in methods, ...), one small class per method
// ("CM", the type's name, the method's name) deriving from this one.
//
// A method is a routine: owner, name, parameter and return types, static and
// side-effect flags, property sets and an action type, so it can be used as
// an action value. What it does is methodImplementation, called with the
// arguments in parameter order (the receiver first for an instance method).
// Unless the constructor is told otherwise, a method also has a generic call
// form (ZavuvivivuGenericMethodCall), which takes the arguments as one
// sequence of `any`, and owns it. The form of a static method, and of an
// instance method whose receiver is an object, is made on first request:
// its action type takes the receiver as `any`, one type that every such
// form shares and that lives as long as the process, so that a type's
// dozen built-in methods do not each carry a form and an action type of
// their own that hardly anything asks for. A primitive receiver keeps its
// own type in the form, which is made with the method.
//
//   class CMIntegerAbs : public ZavuvivivuMethod {
//    public:
//     explicit CMIntegerAbs(ZavuvivivuType* owner)
//         : ZavuvivivuMethod(owner, "abs", 1, owner, params, false, false,
//                            noEscapes, noEscapes, noEscapes, false) {}
//     CallResult methodImplementation(MThread*, ZavuvivivuValue* args) override {
//       return {nullptr, ZavuvivivuValue::fromInt(std::llabs(args[0].i))};
//     }
//   };
//
// Errors: a method raises MethodRuntimeError or ZavuvivivuException with
// its ROZ exception type.
//
// Thread safety: methods are shared by every monitor instance and context;
// methodImplementation keeps no state in the method object. The generic
// form is made once, by whichever thread asks first.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUMETHOD_H
#define VQENGINE_TYPES_ZAVUVIVIVUMETHOD_H

#include <atomic>
#include <utility>
#include <vector>

#include "execution/Continuation.h"
#include "types/ZavuvivivuRoutine.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuMethod : public ZavuvivivuRoutine {
 public:
  using ValueContinuation = Continuation<ZavuvivivuValue, void>;
  // (pending continuation, owned by the caller, or null; the result value
  // when none is pending)
  using CallResult = std::pair<ValueContinuation*, ZavuvivivuValue>;

  // paramTypes holds paramCount types (receiver first unless isStatic).
  // noGeneric: make no generic call form (the generic form itself).
  ZavuvivivuMethod(ZavuvivivuTypeDependent* owner, const char* name, unsigned paramCount,
                   ZavuvivivuType* returnType, ZavuvivivuType* const* paramTypes, bool isStatic,
                   bool hasSideEffects, const unsigned* escapeWords, const unsigned* returnWords,
                   const unsigned* mutateWords, bool noGeneric);
  // A method of an action type made and kept alive elsewhere, registering
  // nothing and with no generic form of its own: what a generic form made
  // while code runs is.
  ZavuvivivuMethod(ZavuvivivuTypeDependent* owner, const char* name, ZavuvivivuDynamicCallableType* type,
                   bool isStatic, bool hasSideEffects);
  // Deletes the generic call form.
  ~ZavuvivivuMethod() override;

  // The generic form when isStatic differs from bound and the method has
  // one, else null.
  ZavuvivivuDynamicCallable* getGeneric(MThread* instance, bool bound) override;

  // method := this, action := null; the arguments stay as they are.
  void prepareDynamicCall(ZavuvivivuValue*& args, const ZavuvivivuValue* bound, ZavuvivivuMethod*& method,
                          ZavuvivivuAction*& action) override;

  // The method's work, run for instance.
  virtual CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) = 0;
  // The operations that native code emits in place of a call, each over the
  // method's arguments in parameter order (the receiver first): the maths
  // routine of that name, a compare of two floats' bits, an integer's
  // conversion to float, a dictionary's or sequence's size.
  enum class InlineForm : uint8_t {
    none, exp, fabs, ln, log10, sqrt, sin, cos, asin, acos, tan, atan, atan2,
    floatBitEquals, intToFloat, dictionarySize, sequenceSize
  };
  // The method's inline native form (native/LLVMBuilder's generateLLVMIR);
  // the default, none, calls methodImplementation instead.
  virtual InlineForm inlineForm();
  // Whether native code may emit the work inline.
  bool canGenerateLLVMIR() { return inlineForm() != InlineForm::none; }

  // Runs plug-in code or may call back into the engine.
  bool pluginCall = false;

 private:
  // Whether the method has a generic form (made or still to be made).
  bool hasGeneric_ = false;
  std::atomic<ZavuvivivuGenericMethodCall*> generic_{nullptr};
};

}  // namespace com::veloq::zavuvivivu

#endif
