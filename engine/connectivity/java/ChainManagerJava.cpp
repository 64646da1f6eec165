#include "connectivity/java/ChainManagerJava.h"

#include "connectivity/java/JavaPluginLookups.h"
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

Local<JavaAPIs::Object> newManager(const JAPI& japi, const std::string& managerName, const std::string& transportName,
                                   const Local<JavaAPIs::Object>& managerConfig,
                                   const Local<JavaAPIs::Object>& chainDefinitions) {
  const Local<JavaAPIs::String> transport = javaString(japi, transportName);
  const Local<JavaAPIs::String> manager = javaString(japi, managerName);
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
  cl_newManager = staticMethodOf(japi, cl_class, "newManager",
                                 "(Ljava/lang/String;Ljava/lang/String;Ljava/util/Map;Ljava/util/Map;)"
                                 "Lcom/tarnwell/connectivity/chainmanagers/AbstractChainManager;");
  const Global<JavaAPIs::Class> managerClass = findConnectivityClass(
      japi, connectivityLoader(), "com.tarnwell.connectivity.chainmanagers.AbstractChainManager");
  j_manager_start = methodOf(japi, managerClass, "start", "()V");
  j_manager_shutdown = methodOf(japi, managerClass, "shutdown", "()V");
}

}  // namespace com::tarnwell::connectivity10_11_1
