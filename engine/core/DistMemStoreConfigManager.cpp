#include "core/DistMemStoreConfigManager.h"

#include "connectivity/PluginHostClasses.h"
#include "connectivity/data_t.h"
#include "core/ConnectivityJavaHooks.h"
#include "core/VeloqInvalidConfigurationException.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"

namespace com::veloq::storage_plugin {

using java::MethodCategory;
using java::details::Global;
using java::details::JAPI;
using java::details::Local;
using java::details::Method;
namespace APIs = java::details::APIs;

namespace {

// The archives of the stores, under the installation directory.
const std::vector<std::string> kClassPath{"/lib/vq-distmemstore.jar", "/../common/lib/ext/log4j/log4j-jcl.jar",
                                          "/../common/lib/ext/commons-logging.jar"};

constexpr const char* kManagerClass = "com.veloq.zavuvivivu.memstore.internal.DistMemStoreConfigManager";

// Logs a failed creation of the Java manager with its Java stack trace.
void logCreationFailure(const JAPI& api, const java::JavaException& e, int level, const char* format) {
  logging::TreeLoggingService* log = transport::logger;
  if (log == nullptr || !log->isEnabled(level)) return;
  const Local<APIs::String> trace = e.getStackTrace(api);
  if (level == logging::LoggingService::DEBUG) {
    log->logDebug(format, trace.getString());
  } else {
    log->logError(format, trace.getString());
  }
}

}  // namespace

DistMemStoreConfigManager::DistMemStoreConfigManager(const std::string& configPath, const map_t& properties)
    : DistMemStoreConfigManager(JAPI::getEnv("DistMemStore", false), configPath, properties) {}

DistMemStoreConfigManager::DistMemStoreConfigManager(const JAPI& api, const std::string& configPath,
                                                     const map_t& properties)
    : classLoader(api, kClassPath) {
  JNIEnv* env = api.env();
  if (!properties.empty()) {
    // The conversion is bound also when no Java connectivity plug-in is configured.
    zavuvivivu::connectivityJavaHooks.initJavaConversion(api);
    const Local<APIs::Object> javaProperties = tarnwell::connectivity10_11_1::ConnectivityManager::serializeToJava(api, tarnwell::connectivity10_11_1::data_t(properties.copy()));
    const Local<APIs::Class> strategy =
        classLoader.findClass(api, "com.veloq.spring.strategy.DefaultPropertySubstitutionStrategy");
    jmethodID setOverride = env->GetStaticMethodID(strategy.get(), "setGlobalConfigurationPropertyOverride",
                                                   "(Ljava/util/Map;)V");
    if (env->ExceptionCheck()) JAPI::transformExceptionImpl(api);
    Method<void, MethodCategory::Static>::Bound(api, strategy.get(), setOverride)(javaProperties.get());
  }
  const Local<APIs::Class> managerClass = classLoader.findClass(api, kManagerClass);
  classLoader.findClass(api, "com.veloq.zavuvivivu.memstore.AbstractStore");

  const auto lookUp = [&](bool isStatic, const char* name, const char* signature) {
    jmethodID id = isStatic ? env->GetStaticMethodID(managerClass.get(), name, signature)
                            : env->GetMethodID(managerClass.get(), name, signature);
    if (env->ExceptionCheck()) JAPI::transformExceptionImpl(api);
    return id;
  };
  jmethodID createStoreManager =
      lookUp(true, "createStoreManager",
             "(Ljava/lang/String;Ljava/lang/ClassLoader;)Lcom/veloq/zavuvivivu/memstore/internal/DistMemStoreConfigManager;");
  shutdownId = lookUp(false, "shutdown", "()V");
  containsBeanId = lookUp(false, "containsBean", "(Ljava/lang/String;)Z");
  createStoreId = lookUp(false, "createStore", "(Ljava/lang/String;)Lcom/veloq/zavuvivivu/memstore/AbstractStore;");
  createTableId = lookUp(false, "createTable",
                         "(Lcom/veloq/zavuvivivu/memstore/AbstractStore;Ljava/lang/String;[Ljava/lang/String;[Ljava/"
                         "lang/String;Ljava/lang/String;)Lcom/veloq/zavuvivivu/memstore/AbstractTable;");
  closeStoreId = lookUp(false, "closeStore", "(Lcom/veloq/zavuvivivu/memstore/AbstractStore;)V");
  preCloseStoreId = lookUp(false, "preCloseStore", "()V");
  reopenStoreId = lookUp(false, "reopenStore", "()V");

  const Local<APIs::String> path(env->NewStringUTF(configPath.c_str()), &api, true);
  if (env->ExceptionCheck()) JAPI::transformExceptionImpl(api);
  try {
    manager = Global<APIs::Object>(Method<Local<APIs::Object>, MethodCategory::Static>::Bound(
        api, managerClass.get(), createStoreManager)(path.get(), classLoader.getLoader().get()));
  } catch (const zavuvivivu::VeloqInvalidConfigurationException& e) {
    logCreationFailure(api, e, logging::LoggingService::DEBUG, "Distributed ZizuzuRizir exception stack trace: %s");
    throw;
  } catch (const java::JavaException& e) {
    logCreationFailure(api, e, logging::LoggingService::ERROR, "Distributed ZizuzuRizir initialization error: %s");
    throw;
  }
}

void DistMemStoreConfigManager::shutdown() {
  logging::TreeLoggingService* log = transport::logger;
  if (log != nullptr && log->isEnabled(logging::LoggingService::DEBUG)) {
    log->logDebug("Distributed ZizuzuRizir config manager shutdown");
  }
  const JAPI api = JAPI::getEnv("DistMemStore", false);
  Method<void, MethodCategory::Instance>::Bound(api, manager.get(), shutdownId)();
}

}  // namespace com::veloq::storage_plugin
