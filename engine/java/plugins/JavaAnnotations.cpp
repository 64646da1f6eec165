// Reading a Java element's declared annotations (see JavaAnnotations.h).
#include "java/plugins/JavaAnnotations.h"

#include "javalink/JAPI.h"
#include "javalink/JavaMethod.h"

namespace com::veloq::zavuvivivu::jplugin {

using java::details::JAPI;
using java::details::Local;
using java::details::APIs::Class;
using java::details::APIs::Object;
using ObjectCall = java::details::Method<Local<Object>, java::MethodCategory::Instance>::Bound;

// The visitor gets a reference held for one pass of the loop only, so one that keeps the
// annotation needs a reference of its own.
void forEachDeclaredAnnotation(const JAPI& api, jobject annotated, jmethodID getDeclaredAnnotations, jclass wanted,
                               const std::function<void(const Local<Object>&)>& visit) {
  const Local<Object> annotations = ObjectCall(api, annotated, getDeclaredAnnotations)();
  const auto array = static_cast<jobjectArray>(annotations.get());
  JNIEnv* env = api.env();
  const jsize count = array == nullptr ? 0 : env->GetArrayLength(array);
  // A null array counts as empty, and either one ends here before the class and method lookups.
  if (count == 0) return;
  // An annotation object is a proxy whose own class is not `wanted`; annotationType() names the
  // annotation interface to compare with.
  const Local<Class> annotationInterface = api.findClass("java.lang.annotation.Annotation");
  const jmethodID annotationType = env->GetMethodID(annotationInterface.get(), "annotationType", "()Ljava/lang/Class;");
  // JNI permits few calls while an exception is pending, so it is turned into a C++ throw before
  // the next call.
  if (env->ExceptionCheck()) JAPI::transformExceptionImpl(api);
  for (jsize i = 0; i < count; ++i) {
    const Local<Object> annotation(env->GetObjectArrayElement(array, i), &api, true);
    if (env->ExceptionCheck()) JAPI::transformExceptionImpl(api);
    const Local<Object> type = ObjectCall(api, annotation.get(), annotationType)();
    if (env->IsSameObject(type.get(), wanted)) visit(annotation);
  }
}

bool declaresAnnotation(const JAPI& api, jobject annotated, jmethodID getDeclaredAnnotations, jclass wanted) {
  bool found = false;
  // The walk has no early exit: later annotations are still read after a match.
  forEachDeclaredAnnotation(api, annotated, getDeclaredAnnotations, wanted,
                            [&](const Local<Object>&) { found = true; });
  return found;
}

}  // namespace com::veloq::zavuvivivu::jplugin
