// java::details::JniPrimitive<J>: the JNI calls on one primitive type J
// (jboolean, jint, jlong, jdouble), named once so that every caller of the
// wrapper picks the call of its type by J instead of spelling out JNIEnv's
// per-type members.
//
//   jarray a = JniPrimitive<jlong>::newArray(env, 4);
//   JniPrimitive<jlong>::setRegion(env, static_cast<jlongArray>(a), 0, 1, &value);
//   jlong n = (env->*JniPrimitive<jlong>::callMethodV)(object, id, args);
//
// Each member forwards to the JNIEnv call of the same role; no member checks
// for a pending Java exception: the caller does, as after any JNI call.
//
// Thread safety: as JNIEnv's calls (the env belongs to the calling thread).
#ifndef VQ_JAVALINK_JNIPRIMITIVE_H
#define VQ_JAVALINK_JNIPRIMITIVE_H

#include <jni.h>

#include <cstdarg>

namespace java {
namespace details {

// The calls of one primitive type, by JNIEnv's member for each role.
template <typename J, typename A, A (JNIEnv::*New)(jsize), J* (JNIEnv::*GetElements)(A, jboolean*),
          void (JNIEnv::*ReleaseElements)(A, J*, jint), void (JNIEnv::*GetRegion)(A, jsize, jsize, J*),
          void (JNIEnv::*SetRegion)(A, jsize, jsize, const J*), J (JNIEnv::*GetField)(jobject, jfieldID),
          void (JNIEnv::*SetField)(jobject, jfieldID, J), J (JNIEnv::*GetStaticField)(jclass, jfieldID),
          J (JNIEnv::*CallV)(jobject, jmethodID, va_list), J (JNIEnv::*CallNonvirtualV)(jobject, jclass, jmethodID, va_list),
          J (JNIEnv::*CallStaticV)(jclass, jmethodID, va_list)>
struct JniPrimitiveCalls {
  using Type = J;
  using Array = A;

  static Array newArray(JNIEnv* env, jsize length) { return (env->*New)(length); }
  static J* getElements(JNIEnv* env, Array array) { return (env->*GetElements)(array, nullptr); }
  static void releaseElements(JNIEnv* env, Array array, J* elements, jint mode) {
    (env->*ReleaseElements)(array, elements, mode);
  }
  static void getRegion(JNIEnv* env, Array array, jsize start, jsize length, J* out) {
    (env->*GetRegion)(array, start, length, out);
  }
  static void setRegion(JNIEnv* env, Array array, jsize start, jsize length, const J* values) {
    (env->*SetRegion)(array, start, length, values);
  }
  static J getField(JNIEnv* env, jobject object, jfieldID id) { return (env->*GetField)(object, id); }
  static void setField(JNIEnv* env, jobject object, jfieldID id, J value) { (env->*SetField)(object, id, value); }
  static J getStaticField(JNIEnv* env, jclass cls, jfieldID id) { return (env->*GetStaticField)(cls, id); }

  // An instance method of object answering J, called with the arguments.
  static J callMethod(JNIEnv* env, jobject object, jmethodID id, ...) {
    va_list args;
    va_start(args, id);
    const J result = (env->*CallV)(object, id, args);
    va_end(args);
    return result;
  }

  // The three method call families, as JNIEnv member pointers.
  static constexpr auto callMethodV = CallV;
  static constexpr auto callNonvirtualMethodV = CallNonvirtualV;
  static constexpr auto callStaticMethodV = CallStaticV;
};

template <typename J>
struct JniPrimitive;

template <>
struct JniPrimitive<jboolean>
    : JniPrimitiveCalls<jboolean, jbooleanArray, &JNIEnv::NewBooleanArray, &JNIEnv::GetBooleanArrayElements,
                        &JNIEnv::ReleaseBooleanArrayElements, &JNIEnv::GetBooleanArrayRegion,
                        &JNIEnv::SetBooleanArrayRegion, &JNIEnv::GetBooleanField, &JNIEnv::SetBooleanField,
                        &JNIEnv::GetStaticBooleanField, &JNIEnv::CallBooleanMethodV,
                        &JNIEnv::CallNonvirtualBooleanMethodV, &JNIEnv::CallStaticBooleanMethodV> {
  static constexpr const char* descriptor = "Z";
};

template <>
struct JniPrimitive<jint>
    : JniPrimitiveCalls<jint, jintArray, &JNIEnv::NewIntArray, &JNIEnv::GetIntArrayElements,
                        &JNIEnv::ReleaseIntArrayElements, &JNIEnv::GetIntArrayRegion, &JNIEnv::SetIntArrayRegion,
                        &JNIEnv::GetIntField, &JNIEnv::SetIntField, &JNIEnv::GetStaticIntField,
                        &JNIEnv::CallIntMethodV, &JNIEnv::CallNonvirtualIntMethodV, &JNIEnv::CallStaticIntMethodV> {
  static constexpr const char* descriptor = "I";
};

template <>
struct JniPrimitive<jlong>
    : JniPrimitiveCalls<jlong, jlongArray, &JNIEnv::NewLongArray, &JNIEnv::GetLongArrayElements,
                        &JNIEnv::ReleaseLongArrayElements, &JNIEnv::GetLongArrayRegion, &JNIEnv::SetLongArrayRegion,
                        &JNIEnv::GetLongField, &JNIEnv::SetLongField, &JNIEnv::GetStaticLongField,
                        &JNIEnv::CallLongMethodV, &JNIEnv::CallNonvirtualLongMethodV, &JNIEnv::CallStaticLongMethodV> {
  static constexpr const char* descriptor = "J";
};

template <>
struct JniPrimitive<jdouble>
    : JniPrimitiveCalls<jdouble, jdoubleArray, &JNIEnv::NewDoubleArray, &JNIEnv::GetDoubleArrayElements,
                        &JNIEnv::ReleaseDoubleArrayElements, &JNIEnv::GetDoubleArrayRegion,
                        &JNIEnv::SetDoubleArrayRegion, &JNIEnv::GetDoubleField, &JNIEnv::SetDoubleField,
                        &JNIEnv::GetStaticDoubleField, &JNIEnv::CallDoubleMethodV,
                        &JNIEnv::CallNonvirtualDoubleMethodV, &JNIEnv::CallStaticDoubleMethodV> {
  static constexpr const char* descriptor = "D";
};

}  // namespace details
}  // namespace java

#endif
