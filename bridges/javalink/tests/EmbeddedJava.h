// Test support: a Java virtual machine created once per test program from
// the JDK that the build found (VQ_TEST_LIBJVM), as the engine's Java
// support does it: libjvm opened at run time, its create function handed to
// JAPI::initVM, with VQ_TEST_JAVA_CLASSPATH (when the test program defines
// it) as its class path. Sanitizer builds start one too: cmake/tsan.supp
// leaves the machine's own races out, and the AddressSanitizer tests'
// options (cmake/VqHelpers.cmake) keep LeakSanitizer's scan at exit off
// dynamic thread-local storage, whose record for libjvm.so on the
// machine's threads faults it, and the machine's never-freed blocks out of
// the report (cmake/lsan.supp).
#ifndef VQ_JAVALINK_TESTS_EMBEDDEDJAVA_H
#define VQ_JAVALINK_TESTS_EMBEDDEDJAVA_H

#include <dlfcn.h>
#include <jni.h>

#include <string>

#include "javalink/JAPI.h"

namespace java::testing {

// The UTF-8 text of a Java string; "<null>" for null.
inline std::string textOf(JNIEnv* env, jstring s) {
  if (s == nullptr) return "<null>";
  const char* chars = env->GetStringUTFChars(s, nullptr);
  std::string out(chars);
  env->ReleaseStringUTFChars(s, chars);
  return out;
}

// The Java exception the last call left, as "class: message", cleared; "" for none.
inline std::string takeException(JNIEnv* env) {
  jthrowable failure = env->ExceptionOccurred();
  if (failure == nullptr) return "";
  env->ExceptionClear();
  jclass classClass = env->FindClass("java/lang/Class");
  auto name = static_cast<jstring>(
      env->CallObjectMethod(env->GetObjectClass(failure), env->GetMethodID(classClass, "getName", "()Ljava/lang/String;")));
  jclass throwable = env->FindClass("java/lang/Throwable");
  auto message = static_cast<jstring>(
      env->CallObjectMethod(failure, env->GetMethodID(throwable, "getMessage", "()Ljava/lang/String;")));
  std::string text = textOf(env, name) + ": " + textOf(env, message);
  env->DeleteLocalRef(failure);
  return text;
}

// Why no virtual machine can run here; empty when one can.
inline std::string whyNoJava() {
  const char* path = VQ_TEST_LIBJVM;
  if (::dlopen(path, RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD) != nullptr) return "";
  if (::dlopen(path, RTLD_NOW | RTLD_GLOBAL) == nullptr) return std::string("no JDK here: cannot open ").append(path);
  return "";
}

// Skips the running test, saying why, where no virtual machine can run.
#define VQ_SKIP_WITHOUT_JAVA()                                   \
  do {                                                           \
    const std::string why = ::java::testing::whyNoJava();        \
    if (!why.empty()) GTEST_SKIP() << "skipped: " << why;        \
  } while (false)

// Creates the virtual machine on first use; false when none can run here.
inline bool embeddedJava() {
  static const bool started = [] {
    if (!whyNoJava().empty()) return false;
    void* library = ::dlopen(VQ_TEST_LIBJVM, RTLD_NOW | RTLD_GLOBAL);
    auto create = reinterpret_cast<jint (*)(JavaVM**, void**, void*)>(::dlsym(library, "JNI_CreateJavaVM"));
    if (create == nullptr) return false;
#ifdef VQ_TEST_JAVA_CLASSPATH
    static std::string classPath = std::string("-Djava.class.path=").append(VQ_TEST_JAVA_CLASSPATH);
    JavaVMOption options[] = {{const_cast<char*>("-Xrs"), nullptr}, {classPath.data(), nullptr}};
#else
    JavaVMOption options[] = {{const_cast<char*>("-Xrs"), nullptr}};
#endif
    JavaVMInitArgs args{JNI_VERSION_1_8, static_cast<jint>(sizeof options / sizeof options[0]), options, JNI_FALSE};
    details::JAPI::initVM(create, args);
    return true;
  }();
  return started;
}

}  // namespace java::testing

#endif
