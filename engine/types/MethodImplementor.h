// MethodImplementor: ROZ methods of a native value class T bound to static
// functions, one small method class (MethodImpl<F>) per function.
//
// A scaffolded type (TypeScaffold.h) is a MethodImplementor through its
// TypeImplementation base; it registers its methods from activate():
//
//   static ZavuvivivuValue quit(MThread* instance, ZavuvivivuValue* args);   // args[0]: receiver
//   void MyType::activate() {
//     ZavuvivivuType* params[] = {this};
//     implementMethod<&quit>("quit", params, 1, nullptr, true,
//                            ZavuvivivuRoutine::noEscapes, ZavuvivivuRoutine::noEscapes,
//                            ZavuvivivuRoutine::noEscapes);
//     ...
//   }
//
// clone_method is the one generic method function: a graph copy of the
// receiver for the calling monitor instance.
//
// A method function is either a MethodFunction (the receiver in args[0]) or
// a static function of T taking the receiver already cast,
//   static ZavuvivivuValue add(T* self, MThread* instance, ZavuvivivuValue* args);   // args: after the receiver
// which the method calls straight, allocating nothing.
//
// Contracts: the implementor must be a base of a ZavuvivivuType (the owner
// of the methods it makes). Method functions raise MethodRuntimeError or
// ZavuvivivuException with their ROZ exception types.
//
// Thread safety: methods are made under the name store's change locks;
// running them is as thread-safe as their functions.
#ifndef VQENGINE_TYPES_METHODIMPLEMENTOR_H
#define VQENGINE_TYPES_METHODIMPLEMENTOR_H

#include <type_traits>

#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

// The function of a built-in method: args holds the arguments in parameter
// order, the receiver first.
using MethodFunction = ZavuvivivuValue (*)(MThread* instance, ZavuvivivuValue* args);

template <class T>
class MethodImplementor {
 public:
  template <auto F>
  class MethodImpl : public ZavuvivivuMethod {
   public:
    MethodImpl(ZavuvivivuType* owner, const char* name, unsigned paramCount, ZavuvivivuType* const* paramTypes,
               ZavuvivivuType* resultType, bool hasSideEffects, const unsigned* paramsNotEscaping,
               const unsigned* paramsNotReturned, const unsigned* paramsNotMutated)
        : ZavuvivivuMethod(owner, name, paramCount, resultType, paramTypes, false, hasSideEffects, paramsNotEscaping,
                           paramsNotReturned, paramsNotMutated, false) {}
    CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override {
      if constexpr (std::is_invocable_v<decltype(F), MThread*, ZavuvivivuValue*>) {
        return {nullptr, F(instance, args)};
      } else {
        return {nullptr, F(static_cast<T*>(args[0].o), instance, args + 1)};
      }
    }
  };

  // The same for a static method: args holds the parameters only.
  template <MethodFunction F>
  class StaticMethodImpl : public ZavuvivivuMethod {
   public:
    StaticMethodImpl(ZavuvivivuType* owner, const char* name, unsigned paramCount, ZavuvivivuType* const* paramTypes,
                     ZavuvivivuType* resultType, bool hasSideEffects, const unsigned* paramsNotEscaping,
                     const unsigned* paramsNotReturned, const unsigned* paramsNotMutated)
        : ZavuvivivuMethod(owner, name, paramCount, resultType, paramTypes, true, hasSideEffects, paramsNotEscaping,
                           paramsNotReturned, paramsNotMutated, false) {}
    CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override {
      return {nullptr, F(instance, args)};
    }
  };

  virtual ~MethodImplementor() = default;

  // Makes the method `name` bound to F (an instance method: paramTypes[0]
  // is the receiver's type) and adds it to the owning type.
  template <auto F>
  ZavuvivivuMethod* implementMethod(const char* name, ZavuvivivuType* const* paramTypes, unsigned paramCount,
                                    ZavuvivivuType* resultType, bool hasSideEffects,
                                    const unsigned* paramsNotEscaping, const unsigned* paramsNotReturned,
                                    const unsigned* paramsNotMutated) {
    ZavuvivivuType* owner = methodOwner();
    auto* method = new MethodImpl<F>(owner, name, paramCount, paramTypes, resultType, hasSideEffects,
                                     paramsNotEscaping, paramsNotReturned, paramsNotMutated);
    owner->addMethod(method);
    return method;
  }

  // Makes the static method `name` bound to F. paramTypes is laid out as
  // for an instance method (paramTypes[0], the owner's type, is skipped),
  // so the method has paramCount - 1 parameters; bit 0 of the masks is
  // its first parameter.
  template <MethodFunction F>
  ZavuvivivuMethod* implementStaticMethod(const char* name, ZavuvivivuType* const* paramTypes, unsigned paramCount,
                                          ZavuvivivuType* resultType, bool hasSideEffects,
                                          const unsigned* paramsNotEscaping, const unsigned* paramsNotReturned,
                                          const unsigned* paramsNotMutated) {
    ZavuvivivuType* owner = methodOwner();
    auto* method = new StaticMethodImpl<F>(owner, name, paramCount - 1, paramTypes + 1, resultType, hasSideEffects,
                                           paramsNotEscaping, paramsNotReturned, paramsNotMutated);
    owner->addMethod(method);
    return method;
  }

  // "clone": null stays null; otherwise a graph copy of the receiver owned
  // by the calling instance.
  static ZavuvivivuValue clone_method(MThread* instance, ZavuvivivuValue* args);

 private:
  ZavuvivivuType* methodOwner() { return dynamic_cast<ZavuvivivuType*>(this); }
};

// Implemented out of line for every T: it needs MThread.
ZavuvivivuValue cloneGraphForCaller(MThread* instance, ZavuvivivuValue receiver);

template <class T>
ZavuvivivuValue MethodImplementor<T>::clone_method(MThread* instance, ZavuvivivuValue* args) {
  return cloneGraphForCaller(instance, args[0]);
}

}  // namespace com::veloq::zavuvivivu

#endif
