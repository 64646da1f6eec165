// The engine's half of the Java transport controller.
#include "java/bridges/GenericTransportController.h"

#include <vector>

#include "connectivity/PluginHostClasses.h"
#include "core/VeloqInvalidConfigurationException.h"
#include "core/ZavuvivivuEnvironment.h"
#include "execution/Context.h"
#include "java/JAPIClassLoader.h"
#include "java/bridges/JZavuvivivuTransport.h"
#include "java/bridges/ZavuvivivuInputBridge.h"
#include "java/bridges/ZavuvivivuOutputBridge.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"
#include "persistence/PersistInterface.h"
#include "persistence/ZavuvivivuPersistenceConfig.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::jtransport {

using java::details::Method;
using java::MethodCategory;
using logging::LoggingService;
using persistence::PersistInterface;

namespace {

constexpr char kThreadName[] = "GenericTransportController";
constexpr char kConstructorSignature[] =
    "(Ljava/lang/ClassLoader;Ljava/lang/String;[Lcom/veloq/zavuvivivu/generictransport/InputBridgeInfo;"
    "[Lcom/veloq/zavuvivivu/generictransport/OutputBridgeInfo;ZLjava/lang/String;Ljava/lang/String;ZZ)V";

// Sets the flag in memory even without persistence; only the stored copy depends on it. The stored
// name must stay the one that the globals' recovery looks for, or a restart would not restore the
// flag. The flag is shared with createJavaController, so both callers run with isInitializedMutex
// held.
void persistApplicationInitialized() {
  JZavuvivivuTransport::applicationInitialized = true;
  if (JZavuvivivuTransport::persistenceEnabled()) {
    Context::persistGlobal("JMSApplicationInitialized", ZavuvivivuValue::fromBool(true), ZavuvivivuType::boolType);
  }
}

// JNI finds a method by its exact name and signature, return type included, so each string passed
// here has to change together with the Java class. Constructors go by the name <init> and return
// V.
jmethodID controllerMethod(const JAPI& japi, const char* name, const char* signature) {
  return japi.getMethodID(BridgeJavaHandles::genericTransportControllerClass, name, signature);
}

// While the store recovers, the notice waits for the end of recovery
// (JZavuvivivuTransport::finishRecovery), which hands it on.
bool recoveryUnderWay() {
  PersistInterface* store = PersistInterface::singleton;
  // Without a store the state counts as NOT_STARTED, so an engine that persists nothing is never
  // taken to be recovering and notices go straight through.
  const int state = store != nullptr ? store->getState() : PersistInterface::NOT_STARTED;
  return state == PersistInterface::RECOVERING || state == PersistInterface::FINISHING_RECOVERY ||
         state == PersistInterface::QUIESCING;
}

// Tells the Java controller that the application is initialised: its receivers start taking messages.
void tellApplicationInitialized(const JAPI& japi, const Global<APIs::Object>& controller) {
  jmethodID notice = controllerMethod(japi, "onApplicationInitialized", "()V");
  Method<void, MethodCategory::Instance>::Bound(japi, controller.get(), notice)();
}

// The info objects of bridges (a copy of one manager's map), logged as recovered.
template <typename Bridge>
Local<APIs::Object> infoArray(const JAPI& japi, const std::vector<IntrusivePtr<Bridge>>& bridges,
                              const Global<APIs::Class>& infoClass, const char* line) {
  // Checked first because JNI's NewObjectArray must not be given a null class. An empty bridge
  // list is fine and gives an array of length 0, not null.
  if (infoClass.isNull()) throw java::JAPIException("Trying to create array from null class");
  jobjectArray array = japi.env()->NewObjectArray(static_cast<jsize>(bridges.size()), infoClass.get(), nullptr);
  // NewObjectArray returns null only with a Java exception pending, which has to be dealt with
  // before further JNI calls.
  if (array == nullptr) JAPI::transformExceptionImpl(japi);
  Local<APIs::Object> held(array, &japi, true);
  jsize index = 0;
  for (const IntrusivePtr<Bridge>& bridge : bridges) {
    // The cast matches the %lu in line, whose format must take a string and then an unsigned long.
    JZavuvivivuTransport::logAt(LoggingService::DEBUG, line, bridge->getName().c_str(),
                                static_cast<unsigned long>(bridge->getMessageSequenceNo()));
    japi.env()->SetObjectArrayElement(array, index++, bridge->getBridgeInfo().get());
    // Looked at after each store, because SetObjectArrayElement reports a wrong element type only
    // as a pending Java exception, and the next JNI call may not be made with one pending.
    if (japi.env()->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
  }
  return held;
}

}  // namespace

// The callback keeps a plain pointer to this controller, so the controller has to outlive any GUID
// request still holding the callback.
GenericTransportController::GenericTransportController() : callback(std::make_shared<Callback>(this)) {}

GenericTransportController::~GenericTransportController() = default;

void GenericTransportController::onStartup() {
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.GenericTransportController: onStartup");
  // Once a Java controller has been made, a repeated start-up asks for no GUID and so makes no
  // second one. The test covers only a finished controller, not one still being made.
  if (ready.load()) return;
  ZavuvivivuGUID::getGUID(callback);
}

void GenericTransportController::Callback::GUIDReady(const std::string& guid) {
  controller_->createJavaController(guid);
}

// Gathers all constructor arguments first, then makes and publishes the Java controller, marks it
// ready, activates the waiting bridges and passes on an early notice. Success returns from inside
// the try block, as does an abandoned start; any other exception caught there falls through to the
// shutdown request at the end.
void GenericTransportController::createJavaController(const std::string& guid) {
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.GenericTransportController: GUIDReady");
  const JAPI japi = JAPI::getEnv(kThreadName, true);
  jmethodID constructor = BridgeJavaHandles::genericTransportControllerClass.isNull()
                              ? nullptr
                              : controllerMethod(japi, "<init>", kConstructorSignature);
  // Copies taken under each manager's lock: Java may already ask for bridges.
  const Local<APIs::Object> inputs =
      infoArray(japi, JZavuvivivuTransport::inputBridgeManager.copyBridges(), BridgeJavaHandles::inputBridgeInfoClass,
                "BridgeManager recovered input bridge: %s: %lu");
  const Local<APIs::Object> outputs =
      infoArray(japi, JZavuvivivuTransport::outputBridgeManager.copyBridges(),
                BridgeJavaHandles::outputBridgeInfoClass, "BridgeManager recovered output bridge: %s: %lu");
  PersistInterface* store = PersistInterface::singleton;
  const bool persistent = JZavuvivivuTransport::persistenceEnabled();
  // A missing store and an empty location end alike: javaString is given a null pointer instead of
  // an empty text.
  const std::string location = store != nullptr ? store->getDbLocation() : std::string();
  const Local<APIs::String> guidText = javaString(japi, guid.c_str());
  const Local<APIs::String> locationText = javaString(japi, location.empty() ? nullptr : location.c_str());
  const Local<APIs::String> configText = javaString(japi, JZavuvivivuTransport::jmsConfigLocation.c_str());
  const bool clear = PersistInterface::config != nullptr && PersistInterface::config->clear.get();
  // The arguments after the class and constructor id follow kConstructorSignature one by one:
  // loader, GUID, two arrays, a boolean, two strings, two booleans. JNI does not check them
  // against the signature, so a change to one needs the same change to the other.
  try {
    // The constructor connects to the brokers, which may take a while (a
    // failover URL waits for its broker): the status logger reads the handle
    // meanwhile, so it is published, not just assigned, once made.
    BridgeJavaHandles::genericTransportControllerObject.set(
        Global<APIs::Object>(Method<Local<APIs::Object>, MethodCategory::Constructor>::Bound(
            japi, BridgeJavaHandles::genericTransportControllerClass.get(), constructor)(
            JZavuvivivuTransport::jcl ? JZavuvivivuTransport::jcl->getLoader().get() : nullptr, guidText.get(),
            inputs.get(), outputs.get(), static_cast<jboolean>(persistent), locationText.get(), configText.get(),
            static_cast<jboolean>(clear), static_cast<jboolean>(false))));
    JZavuvivivuTransport::logAt(LoggingService::DEBUG, "Java Transport Controller ready");
    // Set after the handle is published, so a thread that sees isReady() can also find the object.
    // From here on abandonStart does nothing.
    ready.store(true);
    JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.BridgeManager activateAllPendingBridges");
    // Activation still runs inside the try block, so an exception from it is handled like a failed
    // construction and asks the engine to shut down.
    JZavuvivivuTransport::inputBridgeManager.activateAllPending(japi);
    JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.BridgeManager activateAllPendingBridges");
    JZavuvivivuTransport::outputBridgeManager.activateAllPending(japi);
    // The application may have given its notice before the controller was
    // made (its monitors are injected meanwhile): the receivers start now.
    AutoMutex held(&JZavuvivivuTransport::isInitializedMutex);
    // The mutex closes the gap with onApplicationInitialized. If that ran while the handle was
    // still null, its flag is seen here; if it gets the mutex after this block, it finds the
    // published controller itself. During recovery the notice is held back here too.
    if (JZavuvivivuTransport::applicationInitialized && !recoveryUnderWay()) {
      tellApplicationInitialized(japi, BridgeJavaHandles::genericTransportControllerObject.share());
    }
    return;
  } catch (const VeloqInvalidConfigurationException& e) {
    // Tells a deliberate stop from a bad configuration, since both arrive as this exception. Only
    // the abandoned case returns early and so skips signalShutdown, leaving the exit status alone.
    if (abandoned.load()) {
      // The server shuts down before its broker came: a stop, not a failed start.
      stopped.store(true);
      engineLog(LoggingService::INFO, "The JMS transports were not started: %s", e.message.c_str());
      return;
    }
    engineLog(LoggingService::ERROR, "%s", e.message.c_str());
    JZavuvivivuTransport::logExceptionStackTraceIfDebug(japi, e);
  } catch (const java::JavaException& e) {
    // The Java stack trace is preferred because it shows where in Java the failure arose; what()
    // stands in when the trace is empty.
    const std::string trace = tarnwell::connectivity10_11_1::ConnectivityManager::javaStackTrace(e);
    engineLog(LoggingService::ERROR, "Unable to create the Java Transport Controller: %s",
              trace.empty() ? e.what() : trace.c_str());
  } catch (const std::exception& e) {
    engineLog(LoggingService::ERROR, "Unable to create the Java Transport Controller: %s", e.what());
  } catch (...) {
    engineLog(LoggingService::ERROR, "Unable to create the Java Transport Controller - unexpected error");
  }
  // Reached only after a failure that was not an abandoned start. Setting stopped also releases
  // Java threads held in details::waitUntilEngineStarted, which would otherwise poll on for an
  // engine that may never finish starting.
  stopped.store(true);
  if (JZavuvivivuTransport::zavuvivivu != nullptr) {
    // Without an engine or an environment there is nothing to signal, and the failure shows only
    // in the log and in stopped.
    if (ZavuvivivuEnvironment* environment = JZavuvivivuTransport::zavuvivivu->getEnvironment()) {
      environment->signalShutdown(1);
    }
  }
}

void GenericTransportController::onApplicationInitialized(const char* name) {
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.GenericTransportController.onApplicationInitialized)");
  AutoMutex held(&JZavuvivivuTransport::isInitializedMutex);
  if (!JZavuvivivuTransport::enabled()) {
    // Compares the text, not the pointer. Only the JMS plug-in's own notice earns a warning, as it
    // expects JMS to be there; other plug-ins report as a matter of course and get a DEBUG line.
    if (std::string(name) == "JMS") {
      JZavuvivivuTransport::logAt(
          LoggingService::WARN,
          "JMSPlugin.onApplicationInitialized() was called in a Zavuvivivu with JMS support disabled (ignoring)");
    } else {
      JZavuvivivuTransport::logAt(
          LoggingService::DEBUG,
          "%s onApplicationInitialized() was called in a Zavuvivivu with JMS support disabled (ignoring)", name);
    }
    return;
  }
  // Recorded whether or not the controller exists yet: one made later, or
  // the end of recovery, hands the notice on.
  const Global<APIs::Object> controller = BridgeJavaHandles::genericTransportControllerObject.share();
  if (!controller.isNull() && !recoveryUnderWay()) {
    // Java is told before the flag is set, so if this call throws, the flag is neither set nor
    // persisted.
    tellApplicationInitialized(JAPI::getEnv(kThreadName, true), controller);
  }
  persistApplicationInitialized();
}

void GenericTransportController::processControlEvent(const char* text) {
  const Global<APIs::Object> controller = BridgeJavaHandles::genericTransportControllerObject.share();
  // Unlike the notices and the stop calls, which do nothing without a controller, a control event
  // has a caller waiting for its effect and so fails loudly.
  if (controller.isNull()) throw java::JAPIException("JMS Transport not enabled");
  const JAPI japi = JAPI::getEnv(kThreadName, true);
  const Local<APIs::String> javaText = javaString(japi, text);
  jmethodID process = controllerMethod(japi, "processControlEvent", "(Ljava/lang/String;)V");
  Method<void, MethodCategory::Instance>::Bound(japi, controller.get(), process)(javaText.get());
}

// Expects isInitializedMutex to be held by the caller and does not take it itself. Without a
// controller it returns before touching the flag, leaving a notice recorded earlier for
// createJavaController to find.
void GenericTransportController::onRecoveryComplete(const JAPI& japi) {
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.GenericTransportController: onRecoveryComplete");
  const Global<APIs::Object> controller = BridgeJavaHandles::genericTransportControllerObject.share();
  if (controller.isNull()) return;
  jmethodID complete = controllerMethod(japi, "onRecoveryComplete", "()V");
  Method<void, MethodCategory::Instance>::Bound(japi, controller.get(), complete)();
  persistApplicationInitialized();
}

void GenericTransportController::beginStop(const JAPI& japi, int64_t leftMs) {
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.GenericTransportController: beginStop");
  const Global<APIs::Object> controller = BridgeJavaHandles::genericTransportControllerObject.share();
  if (controller.isNull()) return;
  // The J in the signature is a Java long, hence the jlong cast; -1 is passed on unchanged.
  jmethodID begin = controllerMethod(japi, "beginStop", "(J)V");
  Method<void, MethodCategory::Instance>::Bound(japi, controller.get(), begin)(static_cast<jlong>(leftMs));
}

void GenericTransportController::shutdown(const JAPI& japi, int64_t leftMs) {
  // Comes before the check for a controller, so that batches waiting for the engine to start are
  // released even when no Java controller was ever made.
  stopped.store(true);
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.GenericTransportController: shutdown");
  const Global<APIs::Object> controller = BridgeJavaHandles::genericTransportControllerObject.share();
  if (controller.isNull()) return;
  // The Z makes this return a Java boolean, which JNI represents as unsigned char, hence the
  // template argument. The result is not used.
  jmethodID stop = controllerMethod(japi, "shutdown", "(J)Z");
  Method<unsigned char, MethodCategory::Instance>::Bound(japi, controller.get(), stop)(static_cast<jlong>(leftMs));
}

void GenericTransportController::abandonStart(const JAPI& japi) {
  // The order matters: when ready is set, the exchange is not reached and abandoned stays false.
  // Otherwise exchange lets only the first of several callers through, and sets the flag before
  // Java is told, so the exception handler in createJavaController already sees it when the wait
  // breaks off.
  if (ready.load() || abandoned.exchange(true)) return;
  if (BridgeJavaHandles::genericTransportControllerClass.isNull()) return;
  // A static method, because the constructor is still running and no instance has been published
  // to call.
  jmethodID abandon =
      japi.getStaticMethodID(BridgeJavaHandles::genericTransportControllerClass, "abandonStart", "()V");
  Method<void, MethodCategory::Static>::Bound(japi, BridgeJavaHandles::genericTransportControllerClass.get(),
                                              abandon)();
}

// Clears only the three flags. The published Java object, the callback and the
// application-initialised flag keep their values.
void GenericTransportController::reset() {
  ready.store(false);
  stopped.store(false);
  abandoned.store(false);
}

}  // namespace com::veloq::zavuvivivu::jtransport
