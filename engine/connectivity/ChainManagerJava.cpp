#include "connectivity/ChainManagerJava.h"

#include "java/JAPIClassLoader.h"
#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"

namespace com::tarnwell::connectivity10_11_1 {

using com::veloq::logging::LoggingService;
using java::MethodCategory;
using java::details::Method;

Global<JavaAPIs::Class> ChainManagerJava::cl_class;
jmethodID ChainManagerJava::cl_newManager = nullptr;
jmethodID ChainManagerJava::j_manager_start = nullptr;
jmethodID ChainManagerJava::j_manager_shutdown = nullptr;

namespace {

void failOnPending(const JAPI& japi) {
  if (japi.env()->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
}

Local<JavaAPIs::Object> newManager(const JAPI& japi, const std::string& managerName, const std::string& transportName,
                                   const Local<JavaAPIs::Object>& managerConfig,
                                   const Local<JavaAPIs::Object>& chainDefinitions) {
  JNIEnv* env = japi.env();
  const Local<JavaAPIs::String> transport(env->NewStringUTF(transportName.c_str()), &japi, true);
  failOnPending(japi);
  const Local<JavaAPIs::String> manager(env->NewStringUTF(managerName.c_str()), &japi, true);
  failOnPending(japi);
  return Method<Local<JavaAPIs::Object>, MethodCategory::Static>::Bound(japi, ChainManagerJava::cl_class.get(),
                                                                        ChainManagerJava::cl_newManager)(
      transport.get(), manager.get(), managerConfig.get(), chainDefinitions.get());
}

}  // namespace

ChainManagerJava::ChainManagerJava(const JAPI& japi, const std::string& managerName, const std::string& transportName,
                                   const Local<JavaAPIs::Object>& managerConfig,
                                   const Local<JavaAPIs::Object>& chainDefinitions)
    : JavaPluginBase(internal::managerLogger(managerName, transportName),
                     newManager(japi, managerName, transportName, managerConfig, chainDefinitions)),
      internal::ChainManager(managerName, transportName) {}

ChainManagerJava::~ChainManagerJava() {
  if (!javaObject.isNull()) shutdown();
}

void ChainManagerJava::start() {
  const JAPI japi(classLoader, "connectivity.start");
  Method<void, MethodCategory::Instance>::Bound(japi, javaObject.get(), j_manager_start)();
}

void ChainManagerJava::shutdown() {
  if (shutdownCalled) return;
  shutdownCalled = true;
  try {
    const JAPI japi(classLoader, "Connectivity.shutdown");
    Method<void, MethodCategory::Instance>::Bound(japi, javaObject.get(), j_manager_shutdown)();
  } catch (...) {
    ConnectivityManager::handleException(logger, LoggingService::WARN, true,
                                         "Ignoring exception from shutting down manager: %s");
  }
}

void ChainManagerJava::init(const JAPI& japi, const Global<JavaAPIs::Class>& loaderClass) {
  cl_class = loaderClass;
  cl_newManager = japi.env()->GetStaticMethodID(
      cl_class.get(), "newManager",
      "(Ljava/lang/String;Ljava/lang/String;Ljava/util/Map;Ljava/util/Map;)"
      "Lcom/tarnwell/connectivity/chainmanagers/AbstractChainManager;");
  failOnPending(japi);
  const Global<JavaAPIs::Object> loader =
      ConnectivityManager::jcl ? ConnectivityManager::jcl->getLoader() : Global<JavaAPIs::Object>();
  const Global<JavaAPIs::Class> managerClass =
      findConnectivityClass(japi, loader, "com.tarnwell.connectivity.chainmanagers.AbstractChainManager");
  j_manager_start = japi.env()->GetMethodID(managerClass.get(), "start", "()V");
  failOnPending(japi);
  j_manager_shutdown = japi.env()->GetMethodID(managerClass.get(), "shutdown", "()V");
  failOnPending(japi);
}

}  // namespace com::tarnwell::connectivity10_11_1
