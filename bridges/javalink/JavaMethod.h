// Binding a method ID to its target and calling it through JNI.
//
// Method<R, Category>::Bound checks its ID (a null one: java::JAPIException
// "Trying to bind uninitialized method") and then its target (a null one:
// "Trying to bind method to null instance"); calling it makes one JNI call of
// the category's family for the result type R (void, unsigned char for
// boolean, int, long, double, or a Local of a tag) and turns a pending Java
// exception into the wrapper's exception; a Local result made on the way is
// deleted first.
//
//   Method<Local<APIs::String>, MethodCategory::Instance>::Bound name(api, element, id);
//   Local<APIs::String> text = name();
//
// Thread safety: a Bound belongs to its JAPI's thread.
#ifndef VQ_JAVALINK_JAVAMETHOD_H
#define VQ_JAVALINK_JAVAMETHOD_H

#include <jni.h>

#include <cstdarg>
#include <type_traits>

#include "javalink/JAPI.h"
#include "javalink/JavaException.h"

namespace java {

enum class MethodCategory : int { Instance = 0, NonVirtual = 1, Static = 2, Constructor = 3 };

namespace details {

template <typename R>
struct IsLocal : std::false_type {};
template <typename T>
struct IsLocal<Local<T>> : std::true_type {};

// The target of a category: the object, or the class for static calls and
// constructors.
template <MethodCategory Category>
using TargetOf = std::conditional_t<Category == MethodCategory::Instance, jobject, jclass>;

// One JNI call with variable arguments (see the file comment).
template <typename R, typename Target, MethodCategory Category>
struct call {
  static_assert(Category != MethodCategory::NonVirtual, "non-virtual calls are not bound yet");

  R operator()(const JAPI& api, Target target, jmethodID id, ...) const {
    va_list args;
    va_start(args, id);
    JNIEnv* env = api.env();
    if constexpr (std::is_void_v<R>) {
      if constexpr (Category == MethodCategory::Static) {
        env->CallStaticVoidMethodV(target, id, args);
      } else {
        env->CallVoidMethodV(target, id, args);
      }
      va_end(args);
      if (env->ExceptionCheck()) JAPI::transformExceptionImpl(api);
    } else {
      R result = invoke(api, env, target, id, args);
      va_end(args);
      if (env->ExceptionCheck()) JAPI::transformExceptionImpl(api);
      return result;
    }
  }

 private:
  static R invoke(const JAPI& api, JNIEnv* env, Target target, jmethodID id, va_list args) {
    constexpr bool isStatic = Category == MethodCategory::Static;
    if constexpr (IsLocal<R>::value) {
      jobject object;
      if constexpr (Category == MethodCategory::Constructor) {
        object = env->NewObjectV(target, id, args);
      } else if constexpr (isStatic) {
        object = env->CallStaticObjectMethodV(target, id, args);
      } else {
        object = env->CallObjectMethodV(target, id, args);
      }
      return R(static_cast<typename R::jtype>(object), &api, true);
    } else if constexpr (std::is_same_v<R, int>) {
      if constexpr (isStatic) return env->CallStaticIntMethodV(target, id, args);
      else return env->CallIntMethodV(target, id, args);
    } else if constexpr (std::is_same_v<R, long>) {
      if constexpr (isStatic) return env->CallStaticLongMethodV(target, id, args);
      else return env->CallLongMethodV(target, id, args);
    } else if constexpr (std::is_same_v<R, double>) {
      if constexpr (isStatic) return env->CallStaticDoubleMethodV(target, id, args);
      else return env->CallDoubleMethodV(target, id, args);
    } else {
      static_assert(std::is_same_v<R, unsigned char>, "unsupported result type");
      if constexpr (isStatic) return env->CallStaticBooleanMethodV(target, id, args);
      else return env->CallBooleanMethodV(target, id, args);
    }
  }
};

template <typename R, MethodCategory Category>
struct Method {
  class Bound {
   public:
    using Target = TargetOf<Category>;
    Bound(const JAPI& api, Target target, jmethodID id) : id(id), api(&api), target(target) {
      if (id == nullptr) throw JAPIException("Trying to bind uninitialized method");
      if (target == nullptr) throw JAPIException("Trying to bind method to null instance");
    }
    template <typename... Args>
    R operator()(Args... args) const {
      return call<R, Target, Category>()(*api, target, id, args...);
    }

    jmethodID id;
    const JAPI* api;
    Target target;
  };
};

}  // namespace details
}  // namespace java

#endif
