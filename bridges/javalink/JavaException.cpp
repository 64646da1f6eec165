// The wrapper's exceptions (see JavaException.h).
#include "javalink/JavaException.h"

#include <jni.h>

namespace java {

JAPIException::~JAPIException() = default;

JavaException::JavaException(const std::string& message) : JAPIException(message), message(message) {}

JavaException::JavaException(const std::string& message, const std::string& className,
                             const details::Local<details::APIs::Class>& javaClass,
                             const details::Local<details::APIs::Object>& throwable)
    : JAPIException(className + ": " + message), message(message), className(className), javaClass(javaClass),
      throwable(throwable) {}

JavaException::~JavaException() = default;

NullPointerException::NullPointerException(const std::string& text) : JavaException(text) {
  className = "java.lang.NullPointerException";
}

NullPointerException::~NullPointerException() = default;

namespace {

void throwNew(JNIEnv* env, const std::string& dottedClass, const char* message) noexcept {
  std::string slashed = dottedClass;
  for (char& c : slashed) {
    if (c == '.') c = '/';
  }
  jclass cls = env->FindClass(slashed.c_str());
  if (cls == nullptr) return;  // FindClass left its own exception pending
  env->ThrowNew(cls, message);
  env->DeleteLocalRef(cls);
}

}  // namespace

void createException(JNIEnv* env) noexcept {
  try {
    throw;
  } catch (const JavaException& e) {
    if (!e.throwable.isNull()) {
      env->Throw(static_cast<jthrowable>(e.throwable.get()));
    } else {
      throwNew(env, e.className.empty() ? "java.lang.RuntimeException" : e.className, e.message.c_str());
    }
  } catch (const std::exception& e) {
    throwNew(env, "java.lang.RuntimeException", e.what());
  } catch (...) {
    throwNew(env, "java.lang.RuntimeException", "Unknown exception occurred");
  }
}

}  // namespace java
