// The Java transports' process-wide state, their start-up and shutdown.
#include "java/bridges/JZavuvivivuTransport.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "connectivity/java/JavaConversion.h"
#include "connectivity/PluginHostClasses.h"
#include "core/ShutdownWatchdogThread.h"
#include "core/ZavuvivivuImplementation.h"
#include "java/JAPIClassLoader.h"
#include "java/bridges/JTransportGlobals.h"
#include "java/bridges/JTransportRowUpgrader.h"
#include "java/bridges/PersistentBridge.h"
#include "java/bridges/ReliableReceiveDatabaseJNI.h"
#include "java/bridges/BridgeRegistry.h"
#include "java/bridges/ZavuvivivuInputBridge.h"
#include "java/bridges/ZavuvivivuOutputBridge.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"
#include "logging/CustomLogger.h"
#include "persistence/PersistInterface.h"
#include "runtime/CategoryLogger.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu::jtransport {

using java::details::Method;
using java::MethodCategory;
using logging::LoggingService;
namespace connectivity = tarnwell::connectivity10_11_1;

logging::CustomLogger* JZavuvivivuTransport::logger = nullptr;
std::string JZavuvivivuTransport::jmsConfigLocation;
ZavuvivivuInterface* JZavuvivivuTransport::zavuvivivu = nullptr;
std::unique_ptr<JAPIClassLoader> JZavuvivivuTransport::jcl;
bool JZavuvivivuTransport::applicationInitialized = false;
Mutex JZavuvivivuTransport::isInitializedMutex("JZavuvivivuTransport::isInitializedMutex");
GenericTransportController JZavuvivivuTransport::genericTransportController;
BridgeManager<ZavuvivivuInputBridge> JZavuvivivuTransport::inputBridgeManager(&genericTransportController,
                                                                             "JMSInputBridgeId");
BridgeManager<ZavuvivivuOutputBridge> JZavuvivivuTransport::outputBridgeManager(&genericTransportController,
                                                                               "JMSOutputBridgeId");
Global<APIs::Class> JZavuvivivuTransport::bridgeManagerJNIClass;
Global<APIs::Object> JZavuvivivuTransport::bridgeManagerJNIObject;
jmethodID JZavuvivivuTransport::genericTransportControllerGetBridgeId = nullptr;
jmethodID JZavuvivivuTransport::genericTransportControllerLogStatus = nullptr;

namespace {

constexpr char kThreadName[] = "JZavuvivivuTransport";
constexpr char kControllerClass[] = "com.veloq.zavuvivivu.generictransport.jni.GenericTransportController";

// A class of the framework's loader, kept.
Global<APIs::Class> frameworkClass(const JAPI& japi, const char* name) {
  return Global<APIs::Class>(JZavuvivivuTransport::jcl->findClass(japi, name));
}

// The Java side substitutes the engine's properties in its configuration files.
void setPropertyOverride(const JAPI& japi, const JZavuvivivuTransport::map_t& properties) {
  connectivity::initJavaConversion(japi);
  const Local<APIs::Object> javaProperties =
      connectivity::ConnectivityManager::serializeToJava(japi, connectivity::data_t(properties.copy()));
  const Global<APIs::Class> strategy = frameworkClass(japi, "com.veloq.spring.strategy.DefaultPropertySubstitutionStrategy");
  jmethodID setOverride = japi.getStaticMethodID(strategy, "setGlobalConfigurationPropertyOverride", "(Ljava/util/Map;)V");
  Method<void, MethodCategory::Static>::Bound(japi, strategy.get(), setOverride)(javaProperties.get());
}

// Logs text and the Java stack trace of e (its message for a wrapper failure) at ERROR.
void logJavaFailure(const char* text, const std::exception& e) {
  const std::string trace = connectivity::ConnectivityManager::javaStackTrace(e);
  JZavuvivivuTransport::logAt(LoggingService::ERROR, text, trace.empty() ? e.what() : trace.c_str());
}

}  // namespace

void JZavuvivivuTransport::logAt(int level, const char* format, ...) {
  if (logger == nullptr || !logger->isEnabled(static_cast<LoggingService::LogLevel>(level))) return;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // Java stack traces make long lines: the whole text, however long.
  std::string line(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(line.data(), line.size() + 1, format, again);
  va_end(again);
  logger->callLoggerV(static_cast<LoggingService::LogLevel>(level), "%s", line.c_str());
}

bool JZavuvivivuTransport::persistenceEnabled() {
  return persistence::PersistInterface::singleton != nullptr && persistence::PersistInterface::singleton->isEnabled();
}

void JZavuvivivuTransport::init(const std::string& location, ZavuvivivuInterface* engine, const map_t& properties) {
  logger = categoryLogger("veloq.jms");
  if (location.empty()) return;
  jmsConfigLocation = location;
  zavuvivivu = engine;

  const JAPI japi = JAPI::getEnv(kThreadName, true);
  jcl = std::make_unique<JAPIClassLoader>(
      japi, std::vector<std::string>{"/lib/vq-zavuvivivu-jms.jar", "/lib/vq-adapters-mapping-el.jar"});
  if (properties.size() > 0) setPropertyOverride(japi, properties);

  BridgeJavaHandles::inputBridgeInfoClass = frameworkClass(japi, "com.veloq.zavuvivivu.generictransport.InputBridgeInfo");
  BridgeJavaHandles::inputBridgeInfoConstructor =
      japi.getMethodID(BridgeJavaHandles::inputBridgeInfoClass, "<init>",
                       "(Ljava/lang/String;Ljava/lang/String;ZJZ"
                       "Lcom/veloq/zavuvivivu/generictransport/EventReceiver;)V");

  bridgeManagerJNIClass = frameworkClass(japi, "com.veloq.zavuvivivu.generictransport.jni.BridgeManagerJNI");
  registerBridgeManagerNatives(japi, bridgeManagerJNIClass.get());
  jmethodID managerConstructor = japi.getMethodID(bridgeManagerJNIClass, "<init>", "()V");
  bridgeManagerJNIObject = Global<APIs::Object>(
      Method<Local<APIs::Object>, MethodCategory::Constructor>::Bound(japi, bridgeManagerJNIClass.get(),
                                                                      managerConstructor)());

  BridgeJavaHandles::zavuvivivuInputBridgeJNIClass =
      frameworkClass(japi, "com.veloq.zavuvivivu.generictransport.jni.ZavuvivivuInputBridgeJNI");
  BridgeJavaHandles::zavuvivivuInputBridgeJNIConstructor =
      japi.getMethodID(BridgeJavaHandles::zavuvivivuInputBridgeJNIClass, "<init>", "(J)V");
  BridgeJavaHandles::zavuvivivuInputBridgeJNIAcknowledge =
      japi.getMethodID(BridgeJavaHandles::zavuvivivuInputBridgeJNIClass, "acknowledgeEventsToSender", "(J)V");
  BridgeJavaHandles::zavuvivivuOutputBridgeJNIClass =
      frameworkClass(japi, "com.veloq.zavuvivivu.generictransport.jni.ZavuvivivuOutputBridgeJNI");
  BridgeJavaHandles::zavuvivivuOutputBridgeJNIConstructor =
      japi.getMethodID(BridgeJavaHandles::zavuvivivuOutputBridgeJNIClass, "<init>", "(J)V");
  // The input bridge's one native and the output bridge's two.
  BridgeRegistry::registerNatives(japi);

  const Global<APIs::Class>& controller = BridgeJavaHandles::genericTransportControllerClass =
      frameworkClass(japi, kControllerClass);
  BridgeJavaHandles::onInputBridgeCreatedMethod = japi.getMethodID(
      controller, "onInputBridgeCreated", "(Lcom/veloq/zavuvivivu/generictransport/InputBridgeInfo;)V");
  BridgeJavaHandles::onOutputBridgeCreatedMethod =
      japi.getMethodID(controller, "onOutputBridgeCreated",
                       "(Lcom/veloq/zavuvivivu/generictransport/OutputBridgeInfo;)Lcom/veloq/zavuvivivu/"
                       "generictransport/EventReceiver;");
  BridgeJavaHandles::onDestroyInputBridgePendingMethod =
      japi.getMethodID(controller, "onDestroyInputBridgePending", "(Ljava/lang/String;)V");
  BridgeJavaHandles::onDestroyOutputBridgePendingMethod =
      japi.getMethodID(controller, "onDestroyOutputBridgePending", "(Ljava/lang/String;)V");
  genericTransportControllerGetBridgeId =
      japi.getMethodID(controller, "getBridgeId", "(Ljava/lang/String;)Ljava/lang/String;");
  genericTransportControllerLogStatus = japi.getMethodID(controller, "logStatus", "()V");

  registerReliableReceiveDatabaseInterface(japi, *jcl);

  BridgeJavaHandles::outputBridgeInfoClass =
      frameworkClass(japi, "com.veloq.zavuvivivu.generictransport.OutputBridgeInfo");
  BridgeJavaHandles::outputBridgeInfoConstructor = japi.getMethodID(
      BridgeJavaHandles::outputBridgeInfoClass, "<init>",
      "(Ljava/lang/String;Ljava/lang/String;ZJZLcom/veloq/zavuvivivu/generictransport/EventAcknowledgmentListener;)V");
  ZavuvivivuOutputBridge::init(japi, *jcl);

  logAt(LoggingService::INFO, "Java Transport framework ready");
}

void JZavuvivivuTransport::onStartup() {
  logAt(LoggingService::DEBUG, "corjms.JZavuvivivuTransport.onStartup");
  inputBridgeManager.onStartup();
  outputBridgeManager.onStartup();
  genericTransportController.onStartup();
}

void JZavuvivivuTransport::onRecoveryStartup() {
  logAt(LoggingService::DEBUG, "corjms.JZavuvivivuTransport.onRecoveryStartup");
  upgradeLegacyBridges();
  inputBridgeManager.recover();
  outputBridgeManager.recover();
  ZavuvivivuGUID::recover();
  onStartup();
}

void JZavuvivivuTransport::finishRecovery() {
  logAt(LoggingService::DEBUG, "corjms.JZavuvivivuTransport: finishRecovery");
  AutoMutex held(&isInitializedMutex);
  if (!applicationInitialized) return;
  const JAPI japi = JAPI::getEnv(kThreadName, true);
  try {
    genericTransportController.onRecoveryComplete(japi);
  } catch (const java::JavaException& e) {
    logJavaFailure("An exception occurred while calling onRecoveryComplete: %s", e);
  } catch (const java::JAPIException& e) {
    logAt(LoggingService::ERROR, "An exception occurred while calling onRecoveryComplete: %s", e.what());
    throw;
  }
}

void JZavuvivivuTransport::logStatus() {
  // Nothing while start-up still makes the controller (it may wait for its
  // brokers) nor once shutdown has dropped it.
  const Global<APIs::Object> controller = BridgeJavaHandles::genericTransportControllerObject.share();
  if (controller.isNull()) return;
  try {
    const JAPI japi = JAPI::getEnv("Status", true);
    Method<void, MethodCategory::Instance>::Bound(japi, controller.get(), genericTransportControllerLogStatus)();
  } catch (const java::JavaException& e) {
    logJavaFailure("Error writing JMS status: %s", e);
  } catch (const std::exception& e) {
    logAt(LoggingService::ERROR, "Error writing JMS status: %s", e.what());
  }
}

int64_t JZavuvivivuTransport::getOutstandingMessages(const std::string& name) {
  if (genericTransportControllerGetBridgeId == nullptr) throw java::JAPIException("Trying to bind uninitialized method");
  const JAPI japi = JAPI::getEnv(kThreadName, true);
  const Local<APIs::String> javaName = javaString(japi, name);
  const Global<APIs::Object> controller = BridgeJavaHandles::genericTransportControllerObject.share();
  const Local<APIs::Object> id = Method<Local<APIs::Object>, MethodCategory::Instance>::Bound(
      japi, controller.get(), genericTransportControllerGetBridgeId)(javaName.get());
  if (id.isNull()) {
    throw java::IllegalArgumentException("Bridge '" + name + "' does not exist", Local<APIs::Object>());
  }
  const Local<APIs::String> idText(static_cast<jstring>(id.get()), &japi, false);
  return static_cast<int64_t>(outputBridgeManager.getOutstandingMessages(idText.getString()));
}

void JZavuvivivuTransport::abandonStart() {
  if (!enabled()) return;
  try {
    genericTransportController.abandonStart(JAPI::getEnv(kThreadName, true));
  } catch (const std::exception& e) {
    logJavaFailure("An exception occurred while abandoning the start of the JMS transports: %s", e);
  }
}

void JZavuvivivuTransport::preShutdown() {
  abandonStart();
  inputBridgeManager.preShutdown();
  // The queues halt before Java is told: the send under way is the last.
  outputBridgeManager.preShutdown();
  if (!enabled()) return;
  try {
    genericTransportController.beginStop(JAPI::getEnv(kThreadName, true), ShutdownWatchdogThread::millisLeft());
  } catch (const std::exception& e) {
    logJavaFailure("An exception occurred while beginning the stop of the JMS transports: %s", e);
  }
}

void JZavuvivivuTransport::shutdown() {
  if (!enabled()) return;
  try {
    const JAPI japi = JAPI::getEnv(kThreadName, true);
    genericTransportController.shutdown(japi, ShutdownWatchdogThread::millisLeft());
    inputBridgeManager.shutdown(japi);
    outputBridgeManager.shutdown(japi);
    ZavuvivivuGUID::shutdown();
    // Under logMutex: no status call is under way on the controller once it is gone.
    AutoMutex held(&ZavuvivivuImplementation::logMutex);
    BridgeJavaHandles::genericTransportControllerObject.set(Global<APIs::Object>());
  } catch (const std::exception& e) {
    logAt(LoggingService::ERROR, "An exception occurred while shutting down the generic transport controller: %s",
          e.what());
    throw;
  }
}

void JZavuvivivuTransport::logExceptionStackTraceIfDebug(const JAPI& japi, const java::JavaException& e) {
  if (logger == nullptr || !logger->isEnabled(LoggingService::DEBUG)) return;
  const Local<APIs::String> trace = e.getStackTrace(japi);
  logAt(LoggingService::DEBUG, "Zavuvivivu Java Transport exception stack trace: %s", trace.getString());
}

void restoreApplicationInitialized(bool initialized) {
  AutoMutex held(&JZavuvivivuTransport::isInitializedMutex);
  JZavuvivivuTransport::applicationInitialized = initialized;
}

void restoreBridgeId(bool input, uint64_t lastId) {
  if (input) {
    JZavuvivivuTransport::inputBridgeManager.setLastId(lastId);
  } else {
    JZavuvivivuTransport::outputBridgeManager.setLastId(lastId);
  }
}

void JZavuvivivuTransport::reset() {
  inputBridgeManager.reset();
  outputBridgeManager.reset();
  genericTransportController.reset();
  resetPersistentBridgeTables();
  ZavuvivivuGUID::reset();
  {
    AutoMutex held(&isInitializedMutex);
    applicationInitialized = false;
  }
  BridgeJavaHandles::genericTransportControllerObject.set(Global<APIs::Object>());
  bridgeManagerJNIObject = Global<APIs::Object>();
  jmsConfigLocation.clear();
  zavuvivivu = nullptr;
}

}  // namespace com::veloq::zavuvivivu::jtransport
