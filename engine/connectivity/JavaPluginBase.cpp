/*
 * Binds a Java chain plug-in to native code: each instance keeps global references to its object
 * and class loader, while the method ids and the conversion shim are static and shared by the
 * instances. init must run before convertDataToJava, as it fills the shim used there. A batch
 * reaches Java as one serialised byte array, which the shim turns into a Java object.
 */
#include "connectivity/JavaPluginBase.h"

#include "connectivity/ChainManagerHostImplJava.h"
#include "connectivity/ChainManagerJava.h"
#include "connectivity/JavaPayload.h"
#include "connectivity/StatusReporterImplJava.h"
#include "connectivity/TransportJava.h"
#include "java/JAPIClassLoader.h"
#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"
#include "message/OutputByteBufferStream.h"

namespace com::tarnwell::connectivity10_11_1 {

using java::MethodCategory;
using java::details::Method;

jmethodID JavaPluginBase::j_start = nullptr;
jmethodID JavaPluginBase::j_hostReady = nullptr;
jmethodID JavaPluginBase::j_shutdownWithFlag = nullptr;
Global<JavaAPIs::Object> JavaPluginBase::jConversionShim;

namespace {

jmethodID methodOf(const JAPI& japi, const Global<JavaAPIs::Class>& cls, const char* name, const char* signature) {
  // A failed lookup returns null and leaves a Java exception pending, during which most JNI calls
  // are forbidden, so it is handled before anything else.
  jmethodID id = japi.env()->GetMethodID(cls.get(), name, signature);
  if (japi.env()->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
  return id;
}

}  // namespace

JavaPluginBase::JavaPluginBase(const com::veloq::logging::CustomLogger& logger, Local<JavaAPIs::Object>&& object)
    : javaObject(object), logger(logger) {
  // Checked before GetObjectClass, which JNI does not allow on a null reference.
  if (javaObject.isNull()) throw java::JAPIException("Trying to bind method to null instance");
  const JAPI& japi = *object.api();
  JNIEnv* env = japi.env();
  const Local<JavaAPIs::Class> cls(env->GetObjectClass(javaObject.get()), &japi, true);
  const jmethodID getClassLoader =
      env->GetMethodID(JAPI::classClass.get(), "getClassLoader", "()Ljava/lang/ClassLoader;");
  if (env->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
  // getClassLoader is a method of java.lang.Class, so it is called on cls, not on the plug-in
  // object.
  classLoader = Global<JavaAPIs::Object>(
      Local<JavaAPIs::Object>(env->CallObjectMethod(cls.get(), getClassLoader), &japi, true));
  if (env->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
}

void JavaPluginBase::init(const JAPI& japi, const Global<JavaAPIs::Class>& loaderClass) {
  const Global<JavaAPIs::Object> loader =
      ConnectivityManager::jcl ? ConnectivityManager::jcl->getLoader() : Global<JavaAPIs::Object>();
  BaseJavaShim::init(japi, loader);
  const Global<JavaAPIs::Class> plugin = findConnectivityClass(japi, loader, "com.tarnwell.connectivity.ChainLinkPlugin");
  j_start = methodOf(japi, plugin, "start", "()V");
  j_hostReady = methodOf(japi, plugin, "hostReady", "()V");
  // The Java method's name differs from the field's; "(Z)V" means one boolean argument and no
  // result.
  j_shutdownWithFlag = methodOf(japi, plugin, "shutdownInternal", "(Z)V");
  // Made global because a local reference ends with the native call that made it.
  jConversionShim = Global<JavaAPIs::Object>(BaseJavaShim::newConversionShim(japi));
  TransportJava::NativeImpl::init(
      japi, findConnectivityClass(japi, loader, "com.tarnwell.connectivity.impl.veloq.PluginHostImpl"));
  ChainManagerJava::init(japi, loaderClass);
  ChainManagerHostImplJava::init(japi, loader);
  StatusReporterImplJava::init(japi, loader);
}

Local<JavaAPIs::Object> JavaPluginBase::convertDataToJava(const JAPI& japi, const Message* first, const Message* last,
                                                          com::veloq::logging::CustomLogger& logger) {
  java_conversion_details::OutputByteBufferStream out;
  java_conversion_details::writeBatch(first, last, out, logger);
  JNIEnv* env = japi.env();
  // A failed allocation leaves an exception pending and no array, so the check must come before
  // the copy below.
  const Local<JavaAPIs::Object> bytes(env->NewByteArray(static_cast<jsize>(out.getLength())), &japi, true);
  if (env->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
  env->SetByteArrayRegion(static_cast<jbyteArray>(bytes.get()), 0, static_cast<jsize>(out.getLength()),
                          reinterpret_cast<const jbyte*>(out.getBuffer()));
  // Java has its own copy by now, so out may end with this method.
  return Method<Local<JavaAPIs::Object>, MethodCategory::Instance>::Bound(japi, jConversionShim.get(),
                                                                          BaseJavaShim::convertBytesMethod)(bytes.get());
}

}  // namespace com::tarnwell::connectivity10_11_1
