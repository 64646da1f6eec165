// jplugin annotations: the annotations that a Java class or method itself
// declares (inherited ones not included), read through reflection while a
// plug-in class loads and while a Java event handler subscribes, to find
// "com.veloq.epl.plugin.annotation.NoBlock" and the plug-in callbacks.
//
//   if (declaresAnnotation(api, cls, classGetDeclaredAnnotations, noBlock)) blocking = false;
//
// Thread safety: no state; any thread attached to the virtual machine.
#ifndef VQENGINE_JAVA_JAVAANNOTATIONS_H
#define VQENGINE_JAVA_JAVAANNOTATIONS_H

#include <jni.h>

#include <functional>

#include "javalink/JavaReferences.h"

namespace java::details {
class JAPI;
}

namespace com::veloq::zavuvivivu::jplugin {

inline constexpr char kNoBlockAnnotation[] = "com.veloq.epl.plugin.annotation.NoBlock";

// Calls visit with each annotation declared on `annotated` (a Class or a
// Method, whose getDeclaredAnnotations is given) whose type is `wanted`,
// in declaration order. A Java failure throws its exception's mirror.
void forEachDeclaredAnnotation(
    const java::details::JAPI& api, jobject annotated, jmethodID getDeclaredAnnotations, jclass wanted,
    const std::function<void(const java::details::Local<java::details::APIs::Object>&)>& visit);

// Whether `annotated` declares an annotation of type `wanted`.
bool declaresAnnotation(const java::details::JAPI& api, jobject annotated, jmethodID getDeclaredAnnotations,
                        jclass wanted);

}  // namespace com::veloq::zavuvivivu::jplugin

#endif
