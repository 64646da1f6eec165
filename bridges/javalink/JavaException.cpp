// The wrapper's exceptions (see JavaException.h).
#include "javalink/JavaException.h"

#include <jni.h>

#include "javalink/JAPI.h"

namespace java {

JAPIException::~JAPIException() = default;

JavaException::JavaException(const std::string& message) : JAPIException(message), message(message) {}

JavaException::JavaException(const std::string& message, const std::string& className,
                             const details::Local<details::APIs::Class>& javaClass,
                             const details::Local<details::APIs::Object>& throwable)
    : JAPIException(className + ": " + message), message(message), className(className), javaClass(javaClass),
      throwable(throwable) {}

JavaException::~JavaException() = default;

details::Local<details::APIs::String> JavaException::getStackTrace(const details::JAPI& japi) const {
  if (throwable.isNull()) throw JAPIException("Trying to bind method to null instance");
  JNIEnv* env = japi.env();
  const auto check = [&] {
    if (env->ExceptionCheck()) details::JAPI::transformExceptionImpl(japi);
  };
  const details::Local<details::APIs::Class> stringWriterClass(env->FindClass("java/io/StringWriter"), &japi, true);
  check();
  const details::Local<details::APIs::Class> printWriterClass(env->FindClass("java/io/PrintWriter"), &japi, true);
  check();
  const details::Local<details::APIs::Object> stringWriter(
      env->NewObject(stringWriterClass.get(), env->GetMethodID(stringWriterClass.get(), "<init>", "()V")), &japi, true);
  check();
  const details::Local<details::APIs::Object> printWriter(
      env->NewObject(printWriterClass.get(), env->GetMethodID(printWriterClass.get(), "<init>", "(Ljava/io/Writer;)V"),
                     stringWriter.get()),
      &japi, true);
  check();
  jclass throwableClass = env->GetObjectClass(throwable.get());
  const details::Local<details::APIs::Class> throwableClassRef(throwableClass, &japi, true);
  env->CallVoidMethod(throwable.get(),
                      env->GetMethodID(throwableClass, "printStackTrace", "(Ljava/io/PrintWriter;)V"),
                      printWriter.get());
  check();
  env->CallVoidMethod(printWriter.get(), env->GetMethodID(printWriterClass.get(), "flush", "()V"));
  check();
  details::Local<details::APIs::String> text(
      static_cast<jstring>(env->CallObjectMethod(
          stringWriter.get(), env->GetMethodID(stringWriterClass.get(), "toString", "()Ljava/lang/String;"))),
      &japi, true);
  check();
  return text;
}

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
