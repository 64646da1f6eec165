/*
 * Connects the engine to the Java Context class and implements its native getCurrent. init
 * registers that native and stores the class, constructors and fields; a later call from Java
 * passes through guardedNative to getCurrentContext, which builds a new Java object from the
 * engine context of the current plug-in call.
 */
#include "java/plugins/ContextPlugin.h"

#include "execution/Context.h"
#include "java/plugins/JPluginCallState.h"
#include "java/vm/JavaNatives.h"
#include "javalink/JAPI.h"
#include "javalink/JavaMethod.h"

namespace com::veloq::zavuvivivu::jplugin {

using java::details::JAPI;
namespace APIs = java::details::APIs;

java::details::Global<APIs::Class> ContextPlugin::contextClass;
jmethodID ContextPlugin::contextConstructor = nullptr;
jmethodID ContextPlugin::contextDefaultConstructor = nullptr;
jfieldID ContextPlugin::idField = nullptr;
jfieldID ContextPlugin::nameField = nullptr;
jfieldID ContextPlugin::publicField = nullptr;

namespace {

jobject JNICALL getCurrentEntry(JNIEnv* env, jclass receiver) {
  return guardedNative<jobject>(env, [&](const JAPI& api) { return ContextPlugin::getCurrentContext(api, receiver); });
}

// Name and signature must match the native method declared in the Java class, or its registration
// fails.
const NativeEntry kNatives[] = {
    {"getCurrent", "()Lcom/veloq/epl/plugin/Context;", reinterpret_cast<void*>(&getCurrentEntry)},
};

}  // namespace

void ContextPlugin::init(const JAPI& api) {
  java::details::Local<APIs::Class> cls = api.findClass("com.veloq.epl.plugin.Context");
  registerNatives(api, cls.get(), kNatives, sizeof kNatives / sizeof kNatives[0]);
  contextClass = java::details::Global<APIs::Class>(cls);
  contextConstructor = api.getMethodID(contextClass, "<init>", "(JLjava/lang/String;Z)V");
  contextDefaultConstructor = api.getMethodID(contextClass, "<init>", "()V");
  idField = fieldOf(api, contextClass, "id", "J");
  nameField = fieldOf(api, contextClass, "name", "Ljava/lang/String;");
  publicField = fieldOf(api, contextClass, "pub", "Z");
}

jobject ContextPlugin::getCurrentContext(const JAPI& api, jclass) {
  AutoContext* state = currentCallState();
  auto* context = state == nullptr ? nullptr : dynamic_cast<Context*>(state->context.get());
  // Java receives null when no call state exists or when its context is not a Context.
  if (context == nullptr) return nullptr;
  JNIEnv* env = api.env();
  // An empty name is passed to the Java constructor as null.
  java::details::Local<APIs::String> name(
      context->getName().empty() ? nullptr : env->NewStringUTF(context->getName().c_str()), &api, true);
  // NewStringUTF reports failure through a pending Java exception, which must be dealt with before
  // the constructor is called.
  if (env->ExceptionCheck()) JAPI::transformExceptionImpl(api);
  using Construct = java::details::Method<java::details::Local<APIs::Object>, java::MethodCategory::Constructor>;
  java::details::Local<APIs::Object> made = Construct::Bound(api, contextClass.get(), contextConstructor)(
      static_cast<jlong>(context->getContextId()), name.get(), static_cast<jboolean>(context->receivesInput()));
  // The holder deletes its own reference: the Java caller gets a new one.
  return env->NewLocalRef(made.get());
}

}  // namespace com::veloq::zavuvivivu::jplugin
