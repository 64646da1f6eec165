// The Java plug-in frames of a runtime error (see PluginStackWalks.h). Built
// only with the JNI wrapper.

#include "javalink/JAPI.h"
#include "javalink/JavaMethod.h"

#include "execution/InterpreterRuntimeException.h"
#include "plugins/PluginStackWalks.h"
#include "types/ZavuvivivuEPLException.h"

namespace com::veloq::zavuvivivu {

namespace {

using java::MethodCategory;
using java::details::APIs::Object;
using java::details::APIs::String;
using java::details::Global;
using java::details::JAPI;
using java::details::Local;
using java::details::Method;

using TextMethod = Method<Local<String>, MethodCategory::Instance>::Bound;
using IntMethod = Method<int, MethodCategory::Instance>::Bound;

// Prepends the elements of `trace` from the last to the first; the first
// that cannot be read ends the walk by throwing.
void prependFrames(const Global<Object>& trace, ZavuvivivuEPLException& exception) {
  JAPI api = JAPI::getEnv("EPLException", true);
  JNIEnv* env = api.env();
  if (env == nullptr) return;  // no virtual machine: nothing to read
  const Global<java::details::APIs::Class>& elementClass = JAPI::stackTraceElementClass;
  jmethodID getClassName = api.getMethodID(elementClass, "getClassName", "()Ljava/lang/String;");
  jmethodID getFileName = api.getMethodID(elementClass, "getFileName", "()Ljava/lang/String;");
  jmethodID getMethodName = api.getMethodID(elementClass, "getMethodName", "()Ljava/lang/String;");
  jmethodID getLineNumber = api.getMethodID(elementClass, "getLineNumber", "()I");
  auto elements = static_cast<jobjectArray>(trace.get());
  for (jsize i = env->GetArrayLength(elements) - 1; i >= 0; --i) {
    Local<Object> element(env->GetObjectArrayElement(elements, i), &api, true);
    if (env->ExceptionCheck()) JAPI::transformExceptionImpl(api);
    Local<String> className = TextMethod(api, element.get(), getClassName)();
    Local<String> methodName = TextMethod(api, element.get(), getMethodName)();
    Local<String> fileName = TextMethod(api, element.get(), getFileName)();
    int line = IntMethod(api, element.get(), getLineNumber)();
    exception.prependStack(className.getString(), methodName.getString(), fileName.getString(),
                           static_cast<unsigned long>(line));
  }
}

}  // namespace

bool walkJavaStack(const InterpreterRuntimeException& error, ZavuvivivuEPLException& exception) {
  const auto* carried = dynamic_cast<const InterpreterRuntimeExceptionException<Global<Object>>*>(&error);
  if (carried == nullptr) return false;
  const Global<Object>& trace = carried->getPayload();
  if (trace.isNull()) return true;
  try {
    prependFrames(trace, exception);
  } catch (const std::exception&) {
    // What cannot be read is left out: the frames read so far stay.
  }
  return true;
}

}  // namespace com::veloq::zavuvivivu

