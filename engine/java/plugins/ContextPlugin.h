// jplugin::ContextPlugin: the engine's bindings to the Java class
// "com.veloq.epl.plugin.Context" (an engine context as plug-in code sees
// it: id, name, public flag) and its one native, Context.getCurrent, which
// answers the context of the plug-in call running on the calling thread.
// The plug-in method calls build and read Java Context values through these
// bindings.
//
// Thread safety: init runs once, while Java support starts, before any
// plug-in code; the bindings are read without locks afterwards.
#ifndef VQENGINE_JAVA_CONTEXTPLUGIN_H
#define VQENGINE_JAVA_CONTEXTPLUGIN_H

#include <jni.h>

#include "javalink/JavaReferences.h"

namespace java::details {
class JAPI;
}

namespace com::veloq::zavuvivivu::jplugin {

class ContextPlugin {
 public:
  ContextPlugin() = delete;

  // Registers getCurrent and resolves the members below, in their order.
  // A missing member throws its Java exception's mirror; a refused
  // registration java::JAPIException "Registering natives failed".
  static void init(const java::details::JAPI& api);

  // The Java Context of the calling thread's call when that runs for an
  // engine context; null otherwise (no call, a handler's receiver queue).
  static jobject getCurrentContext(const java::details::JAPI& api, jclass receiver);

  static java::details::Global<java::details::APIs::Class> contextClass;
  static jmethodID contextConstructor;         // (J id, String name, Z public)
  static jmethodID contextDefaultConstructor;  // ()
  static jfieldID idField;                     // "id" J
  static jfieldID nameField;                   // "name" String
  static jfieldID publicField;                 // "pub" Z
};

}  // namespace com::veloq::zavuvivivu::jplugin

#endif
