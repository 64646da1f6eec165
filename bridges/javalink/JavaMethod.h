// Binding method and field IDs to their targets, and calling through JNI.
//
// Method<R, Category>::Bound checks its ID (a null one: java::JAPIException
// "Trying to bind uninitialized method") and then its target (a null one:
// "Trying to bind method to null instance"); calling it makes one JNI call of
// the category's family for the result type R (void, unsigned char for
// boolean, int, long, double, or a Local of a tag; every object result uses
// the Object form) and turns a pending Java exception into the wrapper's
// exception; a Local result made on the way is deleted before that exception
// leaves. Field<T, Category>::Bound does the same for field reads ("Trying to
// bind uninitialized field", "Trying to bind field to null instance").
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
#include "javalink/JniPrimitive.h"

namespace java {

// The JNI call family and kind of target of a bound method.
enum class MethodCategory : int { Instance = 0, NonVirtual = 1, Static = 2, Constructor = 3 };
// The kind of target of a bound field.
enum class FieldCategory : int { Instance = 0, Static = 1 };

namespace details {

template <typename R>
struct IsLocal : std::false_type {};
template <typename T>
struct IsLocal<Local<T>> : std::true_type {};

// The target of a non-virtual call: the object and the class whose method runs.
struct NonVirtualTarget {
  jobject object;
  jclass cls;
};

// The target of a category: the object, the pair for non-virtual calls, or
// the class for static calls and constructors.
template <MethodCategory Category>
using TargetOf = std::conditional_t<Category == MethodCategory::Instance, jobject,
                                    std::conditional_t<Category == MethodCategory::NonVirtual, NonVirtualTarget, jclass>>;

inline bool isNullTarget(jobject target) noexcept { return target == nullptr; }
inline bool isNullTarget(const NonVirtualTarget& target) noexcept { return target.object == nullptr; }

// One JNI call with variable arguments (see the file comment).
template <typename R, typename Target, MethodCategory Category>
struct call {
  R operator()(const JAPI& api, const Target& target, jmethodID id, ...) const {
    va_list args;
    va_start(args, id);
    JNIEnv* env = api.env();
    if constexpr (std::is_void_v<R>) {
      invokeVoid(env, target, id, args);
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
  static void invokeVoid(JNIEnv* env, const Target& target, jmethodID id, va_list args) {
    if constexpr (Category == MethodCategory::Static) {
      env->CallStaticVoidMethodV(target, id, args);
    } else if constexpr (Category == MethodCategory::NonVirtual) {
      env->CallNonvirtualVoidMethodV(target.object, target.cls, id, args);
    } else {
      static_assert(Category == MethodCategory::Instance, "a constructor makes an object");
      env->CallVoidMethodV(target, id, args);
    }
  }

  // Calls the family member for one JNI result type through the three
  // member pointers of its Call, CallNonvirtual and CallStatic forms.
  template <typename J, typename Plain, typename NonVirtual, typename Static>
  static J family(JNIEnv* env, const Target& target, jmethodID id, va_list args, Plain plain, NonVirtual nonVirtual,
                  Static statics) {
    if constexpr (Category == MethodCategory::Static) {
      return (env->*statics)(target, id, args);
    } else if constexpr (Category == MethodCategory::NonVirtual) {
      return (env->*nonVirtual)(target.object, target.cls, id, args);
    } else {
      return (env->*plain)(target, id, args);
    }
  }

  static R invoke(const JAPI& api, JNIEnv* env, const Target& target, jmethodID id, va_list args) {
    if constexpr (IsLocal<R>::value) {
      jobject object;
      if constexpr (Category == MethodCategory::Constructor) {
        object = env->NewObjectV(target, id, args);
      } else {
        object = family<jobject>(env, target, id, args, &JNIEnv::CallObjectMethodV, &JNIEnv::CallNonvirtualObjectMethodV,
                                 &JNIEnv::CallStaticObjectMethodV);
      }
      return R(static_cast<typename R::jtype>(object), &api, true);
    } else if constexpr (std::is_same_v<R, int>) {
      return primitive<jint>(env, target, id, args);
    } else if constexpr (std::is_same_v<R, long>) {
      return primitive<jlong>(env, target, id, args);
    } else if constexpr (std::is_same_v<R, double>) {
      return primitive<jdouble>(env, target, id, args);
    } else {
      static_assert(std::is_same_v<R, unsigned char>, "unsupported result type");
      return primitive<jboolean>(env, target, id, args);
    }
  }

  template <typename J>
  static J primitive(JNIEnv* env, const Target& target, jmethodID id, va_list args) {
    using P = JniPrimitive<J>;
    return family<J>(env, target, id, args, P::callMethodV, P::callNonvirtualMethodV, P::callStaticMethodV);
  }
};

template <typename R, MethodCategory Category>
struct Method {
  class Bound {
   public:
    using Target = TargetOf<Category>;
    Bound(const JAPI& api, const Target& target, jmethodID id) : id(id), api(&api), target(target) {
      if (id == nullptr) throw JAPIException("Trying to bind uninitialized method");
      if (isNullTarget(target)) throw JAPIException("Trying to bind method to null instance");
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

// A field read of the category for the value type T (unsigned char for
// boolean, int, long, double, or a Local of a tag).
template <typename T, FieldCategory Category>
struct Field {
  class Bound {
   public:
    using Target = std::conditional_t<Category == FieldCategory::Static, jclass, jobject>;
    Bound(const JAPI& api, Target target, jfieldID id) : id(id), api(&api), target(target) {
      if (id == nullptr) throw JAPIException("Trying to bind uninitialized field");
      if (target == nullptr) throw JAPIException("Trying to bind field to null instance");
    }
    T get() const {
      T value = read(api->env());
      if (api->env()->ExceptionCheck()) JAPI::transformExceptionImpl(*api);
      return value;
    }

    jfieldID id;
    const JAPI* api;
    Target target;

   private:
    template <typename J>
    J primitive(JNIEnv* env) const {
      if constexpr (Category == FieldCategory::Static) {
        return JniPrimitive<J>::getStaticField(env, target, id);
      } else {
        return JniPrimitive<J>::getField(env, target, id);
      }
    }
    T read(JNIEnv* env) const {
      if constexpr (IsLocal<T>::value) {
        jobject object;
        if constexpr (Category == FieldCategory::Static) {
          object = env->GetStaticObjectField(target, id);
        } else {
          object = env->GetObjectField(target, id);
        }
        return T(static_cast<typename T::jtype>(object), api, true);
      } else if constexpr (std::is_same_v<T, int>) {
        return primitive<jint>(env);
      } else if constexpr (std::is_same_v<T, long>) {
        return primitive<jlong>(env);
      } else if constexpr (std::is_same_v<T, double>) {
        return primitive<jdouble>(env);
      } else {
        static_assert(std::is_same_v<T, unsigned char>, "unsupported field type");
        return primitive<jboolean>(env);
      }
    }
  };
};

}  // namespace details
}  // namespace java

#endif
