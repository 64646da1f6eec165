// The lookups the Java plug-in classes make while the Java side is bound
// (JavaPluginBase::init and the init operations it calls): method IDs whose
// absence raises the wrapper's exception, Java strings, and the class
// loader of the connectivity classes.
//
// Thread safety: each call belongs to its JAPI's thread.
#ifndef VQENGINE_CONNECTIVITY_JAVAPLUGINLOOKUPS_H
#define VQENGINE_CONNECTIVITY_JAVAPLUGINLOOKUPS_H

#include <string>

#include "connectivity/java/JavaShims.h"

namespace com::tarnwell::connectivity10_11_1 {

// Raises a pending Java exception as the wrapper's exception.
inline void failOnPendingJava(const JAPI& japi) {
  if (japi.env()->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
}

inline jmethodID methodOf(const JAPI& japi, const Global<JavaAPIs::Class>& cls, const char* name,
                          const char* signature) {
  const jmethodID id = japi.env()->GetMethodID(cls.get(), name, signature);
  failOnPendingJava(japi);
  return id;
}

inline jmethodID staticMethodOf(const JAPI& japi, const Global<JavaAPIs::Class>& cls, const char* name,
                                const char* signature) {
  const jmethodID id = japi.env()->GetStaticMethodID(cls.get(), name, signature);
  failOnPendingJava(japi);
  return id;
}

inline Local<JavaAPIs::String> javaString(const JAPI& japi, const std::string& text) {
  Local<JavaAPIs::String> string(japi.env()->NewStringUTF(text.c_str()), &japi, true);
  failOnPendingJava(japi);
  return string;
}

// The Java loader of ConnectivityManager::jcl, or null (classes then come
// from the class path).
Global<JavaAPIs::Object> connectivityLoader();

}  // namespace com::tarnwell::connectivity10_11_1

#endif
