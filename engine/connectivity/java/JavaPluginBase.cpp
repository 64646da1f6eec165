#include "connectivity/java/JavaPluginBase.h"

#include "connectivity/java/ChainManagerHostImplJava.h"
#include "connectivity/java/ChainManagerJava.h"
#include "connectivity/java/CodecJava.h"
#include "connectivity/java/JavaPayload.h"
#include "connectivity/java/JavaPluginLookups.h"
#include "connectivity/java/StatusReporterImplJava.h"
#include "connectivity/java/TransportJava.h"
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

Global<JavaAPIs::Object> connectivityLoader() {
  return ConnectivityManager::jcl ? ConnectivityManager::jcl->getLoader() : Global<JavaAPIs::Object>();
}

JavaPluginBase::JavaPluginBase(const com::veloq::logging::CustomLogger& logger, Local<JavaAPIs::Object>&& object)
    : javaObject(object), logger(logger) {
  if (javaObject.isNull()) throw java::JAPIException("Trying to bind method to null instance");
  const JAPI& japi = *object.api();
  JNIEnv* env = japi.env();
  const Local<JavaAPIs::Class> cls(env->GetObjectClass(javaObject.get()), &japi, true);
  const jmethodID getClassLoader =
      env->GetMethodID(JAPI::classClass.get(), "getClassLoader", "()Ljava/lang/ClassLoader;");
  failOnPendingJava(japi);
  classLoader = Global<JavaAPIs::Object>(
      Local<JavaAPIs::Object>(env->CallObjectMethod(cls.get(), getClassLoader), &japi, true));
  failOnPendingJava(japi);
}

void JavaPluginBase::init(const JAPI& japi, const Global<JavaAPIs::Class>& loaderClass) {
  const Global<JavaAPIs::Object> loader = connectivityLoader();
  BaseJavaShim::init(japi, loader);
  const Global<JavaAPIs::Class> plugin = findConnectivityClass(japi, loader, "com.tarnwell.connectivity.ChainLinkPlugin");
  j_start = methodOf(japi, plugin, "start", "()V");
  j_hostReady = methodOf(japi, plugin, "hostReady", "()V");
  j_shutdownWithFlag = methodOf(japi, plugin, "shutdownInternal", "(Z)V");
  jConversionShim = Global<JavaAPIs::Object>(BaseJavaShim::newConversionShim(japi));
  TransportJava::init(japi, loaderClass);
  ChainManagerJava::init(japi, loaderClass);
  CodecJava::init(japi, loaderClass);
  ChainManagerHostImplJava::init(japi, loader);
  StatusReporterImplJava::init(japi, loader);
}

Local<JavaAPIs::Object> JavaPluginBase::convertDataToJava(const JAPI& japi, const Message* first, const Message* last,
                                                          com::veloq::logging::CustomLogger& logger) {
  java_conversion_details::OutputByteBufferStream out;
  java_conversion_details::writeBatch(first, last, out, logger);
  JNIEnv* env = japi.env();
  const Local<JavaAPIs::Object> bytes(env->NewByteArray(static_cast<jsize>(out.getLength())), &japi, true);
  failOnPendingJava(japi);
  env->SetByteArrayRegion(static_cast<jbyteArray>(bytes.get()), 0, static_cast<jsize>(out.getLength()),
                          reinterpret_cast<const jbyte*>(out.getBuffer()));
  return Method<Local<JavaAPIs::Object>, MethodCategory::Instance>::Bound(japi, jConversionShim.get(),
                                                                          BaseJavaShim::convertBytesMethod)(bytes.get());
}

}  // namespace com::tarnwell::connectivity10_11_1
