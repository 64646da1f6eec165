// JavaNatives: how the natives that the engine gives Java classes enter
// the engine, and the lookups that bind them. registerNatives binds a table of entries to a class in one
// RegisterNatives call; guardedNative runs an entry's body over the JAPI of
// the env Java handed it and raises whatever the body throws in the calling
// Java thread (java::details::createException; a RuntimeException "Unknown
// exception occurred" when not even the JAPI can be made), returning the
// zero value: an exception must never unwind through the virtual machine's
// frames.
//
//   jobject JNICALL getCurrentEntry(JNIEnv* env, jclass cls) {
//     return guardedNative<jobject>(env, [&](const JAPI& api) { return ...; });
//   }
//
// Thread safety: registerNatives runs while Java support starts; a native
// runs on the Java thread that called it.
#ifndef VQENGINE_JAVA_JAVANATIVES_H
#define VQENGINE_JAVA_JAVANATIVES_H

#include <jni.h>

#include <cstddef>
#include <type_traits>

#include "javalink/JAPI.h"
#include "javalink/JavaException.h"

namespace com::veloq::zavuvivivu {

struct NativeEntry {
  const char* name;
  const char* signature;
  void* function;
};

// Registers count entries on cls. Throws java::JAPIException "Registering
// natives failed" when JNI refuses them.
void registerNatives(const java::details::JAPI& api, jclass cls, const NativeEntry* entries, std::size_t count);

// The id of a field of cls; a failed lookup throws its Java exception's
// mirror.
jfieldID fieldOf(const java::details::JAPI& api, const java::details::Global<java::details::APIs::Class>& cls,
                 const char* name, const char* signature);

template <typename R, typename Body>
R guardedNative(JNIEnv* env, Body&& body) noexcept {
  try {
    java::details::JAPI api(env);
    try {
      return body(static_cast<const java::details::JAPI&>(api));
    } catch (...) {
      java::details::createException(api);
    }
  } catch (...) {
    env->ThrowNew(java::details::JAPI::runtimeExceptionClass.get(), "Unknown exception occurred");
  }
  if constexpr (!std::is_void_v<R>) return R{};
}

}  // namespace com::veloq::zavuvivivu

#endif
