// ConnectivityManager's Java side: the virtual machine's part in the
// connectivity host's initialisation and the conversion of engine values
// into Java objects.
#include <memory>
#include <string>
#include <vector>

#include "connectivity/java/JavaConversion.h"
#include "connectivity/java/JavaPayload.h"
#include "connectivity/java/JavaPluginBase.h"
#include "connectivity/java/JavaShims.h"
#include "connectivity/PluginHostClasses.h"
#include "java/JAPIClassLoader.h"
#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"
#include "message/OutputByteBufferStream.h"

namespace com::tarnwell::connectivity10_11_1 {

using java::JAPIException;
using java::MethodCategory;
using java::details::Method;

std::unique_ptr<JAPIClassLoader> ConnectivityManager::jcl;

namespace {

std::string renderJavaStackTrace(const std::exception& e) {
  const auto* java = dynamic_cast<const java::JavaException*>(&e);
  if (java == nullptr || java->throwable.isNull()) return "";
  const JAPI japi = JAPI::getEnv(nullptr, false);
  return java->getStackTrace(japi).getString();
}

// The Java connectivity loader and its static init, bound once by
// initialiseJVMComponents and read by initJVM.
Global<JavaAPIs::Class> loaderClass;
jmethodID loaderInitMethod = nullptr;

const char* const kLoaderClassName = "com.tarnwell.connectivity.impl.veloq.ConnectivityLoader";

// The connectivity archives of the installation, which jcl loads from.
const std::vector<std::string> kConnectivityJars{"/lib/connectivity-plugins-api.jar",
                                                 "/lib/vq-connectivity-plugins-impl.jar"};

}  // namespace

std::string (*const ConnectivityManager::javaStackTrace)(const std::exception& e) = &renderJavaStackTrace;

void ConnectivityManager::initJVM() {
  if (!javaPluginsConfigured) return;
  const JAPI japi = JAPI::getEnv("ConnectivityManager.initialisation", false);
  jcl = std::make_unique<JAPIClassLoader>(japi, kConnectivityJars);
  initialiseJVMComponents(japi, this);
  if (loaderInitMethod == nullptr) throw JAPIException("Trying to bind uninitialized method");
  if (loaderClass.isNull()) throw JAPIException("Trying to bind method to null instance");
  const Local<JavaAPIs::Object> javaConfiguration = convertConfiguration(japi, configuration);
  Method<void, MethodCategory::Static>::Bound(japi, loaderClass.get(), loaderInitMethod)(javaConfiguration.get(),
                                                                                         jcl->getLoader().get());
}

void ConnectivityManager::initialiseJVMComponents(const JAPI& japi, ConnectivityManager* manager) {
  if (!jcl) throw JAPIException("Trying to bind method to null instance");
  const Global<JavaAPIs::Class> found(jcl->findClass(japi, kLoaderClassName));
  if (manager != nullptr) {
    loaderClass = found;
    loaderInitMethod =
        japi.env()->GetStaticMethodID(found.get(), "init", "(Ljava/util/Map;Ljava/lang/ClassLoader;)V");
    if (japi.env()->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
  }
  JavaPluginBase::init(japi, found);
}

Local<JavaAPIs::Object> ConnectivityManager::convertConfiguration(const JAPI& japi, const map_t& map) {
  return serializeToJava(japi, data_t(map.copy()));
}

Local<JavaAPIs::Object> ConnectivityManager::serializeToJava(const JAPI& japi, const data_t& value) {
  java_conversion_details::OutputByteBufferStream out;
  java_conversion_details::serialiseToStream(value, out);
  JNIEnv* env = japi.env();
  const Local<JavaAPIs::Object> bytes(env->NewByteArray(static_cast<jsize>(out.getLength())), &japi, true);
  if (env->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
  env->SetByteArrayRegion(static_cast<jbyteArray>(bytes.get()), 0, static_cast<jsize>(out.getLength()),
                          reinterpret_cast<const jbyte*>(out.getBuffer()));
  const Local<JavaAPIs::Object> converter = BaseJavaShim::newConversionShim(japi);
  return Method<Local<JavaAPIs::Object>, MethodCategory::Instance>::Bound(japi, converter.get(),
                                                                          BaseJavaShim::convertBytesMethod)(bytes.get());
}

void initJavaConversion(const JAPI& japi) {
  if (ConnectivityManager::jcl) return;
  ConnectivityManager::jcl = std::make_unique<JAPIClassLoader>(japi, kConnectivityJars);
  ConnectivityManager::initialiseJVMComponents(japi, nullptr);
}

}  // namespace com::tarnwell::connectivity10_11_1
