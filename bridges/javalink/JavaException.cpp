// The wrapper's exceptions (see JavaException.h).
#include "javalink/JavaException.h"

#include <jni.h>

#include "javalink/JAPI.h"
#include "javalink/JavaMethod.h"

namespace java {

using details::APIs::Class;
using details::APIs::Object;
using details::APIs::String;
using details::Global;
using details::JAPI;
using details::Local;

JAPIException::~JAPIException() = default;

JavaException::JavaException(const std::string& message) : JAPIException(message), message(message) {}

JavaException::JavaException(const std::string& message, const std::string& className, const Global<Class>& javaClass)
    : JAPIException(className + ": " + message), message(message), className(className), javaClass(javaClass) {}

JavaException::JavaException(const std::string& message, const std::string& className, const Local<Class>& javaClass,
                             const Local<Object>& throwable)
    : JAPIException(className + ": " + message), message(message), className(className), javaClass(javaClass),
      throwable(throwable) {}

JavaException::JavaException(const std::string& text, const std::string& message, const std::string& className,
                             const Global<Class>& javaClass, const Local<Object>& throwable)
    : JAPIException(text), message(message), className(className), javaClass(javaClass), throwable(throwable) {}

JavaException::~JavaException() = default;

Local<String> JavaException::getStackTrace(const JAPI& api) const {
  JNIEnv* env = api.env();
  if (throwable.isNull()) {
    Local<String> none(env->NewStringUTF("<null Throwable>"), &api, true);
    if (env->ExceptionCheck()) JAPI::transformExceptionImpl(api);
    return none;
  }
  using Construct = details::Method<Local<Object>, MethodCategory::Constructor>::Bound;
  const Local<Object> stringWriter = Construct(api, JAPI::stringWriterClass.get(), JAPI::stringWriter_constructor)();
  const Local<Object> printWriter =
      Construct(api, JAPI::printWriterClass.get(), JAPI::printWriter_constructor)(stringWriter.get());
  details::Method<void, MethodCategory::Instance>::Bound(api, throwable.get(), JAPI::throwable_printStackTraceWriter)(
      printWriter.get());
  using Text = details::Method<Local<String>, MethodCategory::Instance>::Bound;
  const Local<String> trace = Text(api, stringWriter.get(), JAPI::object_toString)();
  return Text(api, trace.get(), JAPI::string_replace)(JAPI::NEW_LINE_SEPARATOR.get(), JAPI::CARRIAGE_RETURN.get());
}

#define VQ_JAVALINK_MIRROR(Name, javaName, cached)                                            \
  Name::Name(const std::string& message, const Local<Object>& throwable)                      \
      : JavaException(javaName ": " + message, message, javaName, JAPI::cached, throwable) {} \
  Name::~Name() = default;
VQ_JAVALINK_MIRROR(IndexOutOfBoundsException, "java.lang.IndexOutOfBoundsException", indexOutOfBoundsExceptionClass)
VQ_JAVALINK_MIRROR(NullPointerException, "java.lang.NullPointerException", nullPointerExceptionClass)
VQ_JAVALINK_MIRROR(InterruptedException, "java.lang.InterruptedException", interruptedExceptionClass)
VQ_JAVALINK_MIRROR(NoClassDefFoundError, "java.lang.NoClassDefFoundError", noClassDefFoundErrorClass)
VQ_JAVALINK_MIRROR(IllegalArgumentException, "java.lang.IllegalArgumentException", illegalArgumentExceptionClass)
VQ_JAVALINK_MIRROR(IOException, "java.io.IOException", ioExceptionClass)
#undef VQ_JAVALINK_MIRROR

NullPointerException::NullPointerException(const std::string& message) : NullPointerException(message, Local<Object>()) {}

namespace details {

namespace {

void throwNew(const JAPI& api, jclass cls, const char* message) noexcept {
  if (cls != nullptr) api.env()->ThrowNew(cls, message);
}

void throwRuntime(const JAPI& api, const char* message) noexcept {
  throwNew(api, JAPI::runtimeExceptionClass.get(), message);
}

// A Java object thrown as a native exception: itself when it is a Throwable.
void throwObject(const JAPI& api, jobject object) noexcept {
  JNIEnv* env = api.env();
  if (object != nullptr && env->IsInstanceOf(object, JAPI::throwableClass.get())) {
    env->Throw(static_cast<jthrowable>(object));
  } else {
    throwRuntime(api, "Unknown exception occurred");
  }
}

}  // namespace

void createException(const JAPI& api) noexcept {
  try {
    throw;
  } catch (const Local<Object>& object) {
    throwObject(api, object.get());
  } catch (const Global<Object>& object) {
    throwObject(api, object.get());
  } catch (const JavaException& e) {
    if (!e.throwable.isNull()) {
      api.env()->Throw(static_cast<jthrowable>(e.throwable.get()));
    } else if (!e.javaClass.isNull()) {
      throwNew(api, e.javaClass.get(), e.message.c_str());
    } else if (!e.className.empty()) {
      try {
        throwNew(api, api.findClass(e.className.c_str()).get(), e.message.c_str());
      } catch (...) {
        throwRuntime(api, e.what());
      }
    } else {
      throwRuntime(api, e.what());
    }
  } catch (const std::exception& e) {
    throwRuntime(api, e.what());
  } catch (...) {
    throwRuntime(api, "Unknown exception occurred");
  }
}

}  // namespace details
}  // namespace java
