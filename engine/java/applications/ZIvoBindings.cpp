// The engine's bindings to the Java side of applications (ZIvo's members in
// java/applications/ZIvo.h): each class held as a global reference, each member as its
// JNI identifier, every lookup checked for a pending Java exception, and the
// framework's natives registered.
#include <jni.h>

#include <string>
#include <vector>

#include "java/vm/JavaNatives.h"
#include "java/applications/ZIvo.h"
#include "java/applications/ZIvoJNI.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "platform/Platform.h"
#include "runtime/EngineLogger.h"

namespace com::veloq::zavuvivivu {

using java::details::JAPI;
using logging::LoggingService;
namespace APIs = java::details::APIs;

std::atomic<bool> ZIvo::available_{false};

ZIvo::ClassRef ZIvo::compoundExceptionClass, ZIvo::exceptionUtilClass, ZIvo::veloqInvalidConfigurationExceptionClass;
jmethodID ZIvo::compoundException_getRootCause = nullptr, ZIvo::exceptionUtil_stackTraceFromException = nullptr;

ZIvo::ClassRef ZIvo::zivoClass;
java::details::Global<APIs::Object> ZIvo::theZIvo;
jmethodID ZIvo::createAppMethod = nullptr, ZIvo::destroyAppMethod = nullptr, ZIvo::getNamedApplicationMethod = nullptr,
          ZIvo::zivoSetProcessingThreadMethod = nullptr;

ZIvo::ClassRef ZIvo::applicationClass;
jmethodID ZIvo::loadAppMethod = nullptr, ZIvo::initAppMethod = nullptr, ZIvo::matchMethod = nullptr,
          ZIvo::removedMethod = nullptr, ZIvo::saveReferenceMethod = nullptr, ZIvo::getReferenceMethod = nullptr,
          ZIvo::clearAllReferencesMethod = nullptr, ZIvo::getEventClassMethod = nullptr,
          ZIvo::applicationGetNameMethod = nullptr, ZIvo::application_getAppInfo = nullptr,
          ZIvo::appinfo_getPluginNames = nullptr, ZIvo::appinfo_getPluginClassName = nullptr,
          ZIvo::appinfo_getPluginDescription = nullptr, ZIvo::classLoader_loadClass = nullptr;

ZIvo::ClassRef ZIvo::eventClass, ZIvo::eventSupport, ZIvo::locationClass, ZIvo::contextClass;
jfieldID ZIvo::eventArrivalTime = nullptr, ZIvo::eventIsExternal = nullptr, ZIvo::x1Field = nullptr,
         ZIvo::y1Field = nullptr, ZIvo::x2Field = nullptr, ZIvo::y2Field = nullptr, ZIvo::contextIDField = nullptr,
         ZIvo::contextNameField = nullptr, ZIvo::contextReceivesInputField = nullptr;
jmethodID ZIvo::eventSupportCheckNullFields = nullptr, ZIvo::eventSupportZavuvivivuEventConstructionStarted = nullptr,
          ZIvo::eventSupportZavuvivivuEventConstructionFinished = nullptr, ZIvo::locationConstructor = nullptr,
          ZIvo::contextConstructor = nullptr;

ZIvo::ClassRef ZIvo::eventExpressionClass, ZIvo::preparedEventExpression, ZIvo::preparedEventExpressionTemplate,
    ZIvo::preparedExpressionParameter, ZIvo::preparedExpressionLong, ZIvo::preparedExpressionDouble,
    ZIvo::preparedExpressionBoolean, ZIvo::preparedExpressionString, ZIvo::preparedExpressionLocation;
jfieldID ZIvo::eventExpressionField = nullptr, ZIvo::preparedEventExpressionTemplateTemplate = nullptr,
         ZIvo::preparedExpressionParameterPosition = nullptr, ZIvo::preparedExpressionLongValue = nullptr,
         ZIvo::preparedExpressionDoubleValue = nullptr, ZIvo::preparedExpressionBooleanValue = nullptr,
         ZIvo::preparedExpressionStringValue = nullptr, ZIvo::preparedExpressionLocationValue = nullptr;

ZIvo::ClassRef ZIvo::removeListenerClass;

ZIvo::ClassRef ZIvo::agendaAddListenerClass, ZIvo::agendaRemoveListenerClass, ZIvo::agendaRemoveAllListenersClass,
    ZIvo::agendaEmitEventClass, ZIvo::agendaRouteEventClass, ZIvo::agendaDestroyApplicationClass,
    ZIvo::agendaCreatePreparedExpressionTemplate, ZIvo::agendaAddPreparedListener;
jfieldID ZIvo::addListenerExpressionField = nullptr, ZIvo::addListenerListenerField = nullptr,
         ZIvo::removeListenerExpressionField = nullptr, ZIvo::removeListenerListenerField = nullptr,
         ZIvo::removeAllListenersExpressionField = nullptr, ZIvo::emitEventField = nullptr,
         ZIvo::emitChannelField = nullptr, ZIvo::routeEventField = nullptr,
         ZIvo::createPreparedExpressionTemplateTemplate = nullptr, ZIvo::addPreparedListenerTemplate = nullptr,
         ZIvo::addPreparedListenerParams = nullptr;

namespace {

ZIvo::ClassRef classNamed(const JAPI& japi, const char* name) { return ZIvo::ClassRef(japi.findClass(name)); }

[[noreturn]] void endProcess(const char* message) {
  engineLog(LoggingService::ERROR, "%s", message);
  Platform::doExit(1, 0);
}

const NativeEntry kNatives[] = {
    {"getCurrentTime", "()D", reinterpret_cast<void*>(&ZIvoJNI::getCurrentTimeEntry)},
    {"vq_toDateString", "(D)Ljava/lang/String;", reinterpret_cast<void*>(&ZIvoJNI::toDateStringEntry)},
    {"enqueue", "(Ljava/lang/String;)V", reinterpret_cast<void*>(&ZIvoJNI::enqueueEntry)},
    {"enqueueTo", "(Lcom/veloq/zivo/Event;Lcom/veloq/zivo/Context;Lcom/veloq/zivo/Context;Ljava/lang/String;)V",
     reinterpret_cast<void*>(&ZIvoJNI::enqueueToEntry)},
    {"enqueueToSequence",
     "(Lcom/veloq/zivo/Event;Lcom/veloq/zivo/Context;[Lcom/veloq/zivo/Context;Ljava/lang/String;)V",
     reinterpret_cast<void*>(&ZIvoJNI::enqueueToSequenceEntry)},
    {"getJNICurrentContext", "()Lcom/veloq/zivo/Context;", reinterpret_cast<void*>(&ZIvoJNI::getJNICurrentContextEntry)},
};

void registerNatives(const JAPI& japi, const ZIvo::ClassRef& cls) {
  com::veloq::zavuvivivu::registerNatives(japi, cls.get(), kNatives, sizeof kNatives / sizeof kNatives[0]);
}

}  // namespace

void ZIvo::setProcessingThread() noexcept {
  try {
    JAPI japi = JAPI::getEnv(nullptr, true);
    if (japi.env() == nullptr) return;
    japi.env()->CallStaticVoidMethod(static_cast<jclass>(zivoClass.get()), zivoSetProcessingThreadMethod);
    if (japi.env()->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
  } catch (const std::exception& e) {
    engineLog(LoggingService::ERROR, "Unable to mark the context's worker thread for Java applications: %s",
              e.what());
  }
}

std::vector<std::string> ZIvo::nativeNames() {
  std::vector<std::string> names;
  for (const NativeEntry& entry : kNatives) names.emplace_back(entry.name);
  return names;
}

void ZIvo::initialiseZIvo(const JAPI& japi) {
  zivoClass = classNamed(japi, "com.veloq.zivo.internal.ZIvo");
  registerNatives(japi, zivoClass);
  const jmethodID constructor = japi.getMethodID(zivoClass, "<init>", "()V");
  if (constructor == nullptr) endProcess("Unable to find ZIvo constructor");
  JNIEnv* env = japi.env();
  java::details::Local<APIs::Object> framework(env->NewObject(static_cast<jclass>(zivoClass.get()), constructor),
                                               &japi, true);
  if (env->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
  if (framework.isNull()) endProcess("Unable to create ZIvo framework");
  theZIvo = java::details::Global<APIs::Object>(framework);
  createAppMethod = japi.getMethodID(zivoClass, "createApp", "()Lcom/veloq/zivo/internal/ZIvoApplication;");
  destroyAppMethod = japi.getMethodID(zivoClass, "destroyApp", "(Lcom/veloq/zivo/internal/ZIvoApplication;)V");
  getNamedApplicationMethod = japi.getMethodID(zivoClass, "getNamedApplication",
                                               "(Ljava/lang/String;)Lcom/veloq/zivo/internal/ZIvoApplication;");
  zivoSetProcessingThreadMethod = japi.getStaticMethodID(zivoClass, "setProcessingThread", "()V");
}

void ZIvo::initialiseZIvoApplication(const JAPI& japi) {
  applicationClass = classNamed(japi, "com.veloq.zivo.internal.ZIvoApplication");
  const ClassRef& app = applicationClass;
  loadAppMethod = japi.getMethodID(app, "loadApp", "([B)[Ljava/lang/String;");
  initAppMethod = japi.getMethodID(app, "initApp", "()[Lcom/veloq/zivo/internal/agenda/AgendaItem;");
  matchMethod = japi.getMethodID(app, "match",
                                 "(Lcom/veloq/zivo/EventExpression;Lcom/veloq/zivo/MatchListener;[Ljava/lang/String;"
                                 "[Lcom/veloq/zivo/Event;)[Lcom/veloq/zivo/internal/agenda/AgendaItem;");
  removedMethod = japi.getMethodID(
      app, "removed",
      "(Lcom/veloq/zivo/EventExpression;Lcom/veloq/zivo/RemoveListener;)[Lcom/veloq/zivo/internal/agenda/AgendaItem;");
  saveReferenceMethod = japi.getMethodID(app, "saveReference", "(Ljava/io/Serializable;)I");
  getReferenceMethod = japi.getMethodID(app, "getReference", "(I)Ljava/io/Serializable;");
  clearAllReferencesMethod = japi.getMethodID(app, "clearAllReferences", "()V");
  getEventClassMethod = japi.getMethodID(app, "getEventClass", "(Ljava/lang/String;)Ljava/lang/Class;");
  applicationGetNameMethod = japi.getMethodID(app, "getName", "()Ljava/lang/String;");
  application_getAppInfo =
      japi.getMethodID(app, "getApplicationInfo", "()Lcom/veloq/zivo/internal/ApplicationInfo;");
  // Looked up for their methods only, not held.
  const ClassRef info = classNamed(japi, "com.veloq.zivo.internal.ApplicationInfo");
  appinfo_getPluginNames = japi.getMethodID(info, "getPluginNames", "()[Ljava/lang/String;");
  appinfo_getPluginClassName = japi.getMethodID(info, "getPluginClassName", "(Ljava/lang/String;)Ljava/lang/String;");
  appinfo_getPluginDescription =
      japi.getMethodID(info, "getPluginDescription", "(Ljava/lang/String;)Ljava/lang/String;");
  const ClassRef loader = classNamed(japi, "java.lang.ClassLoader");
  classLoader_loadClass = japi.getMethodID(loader, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
}

void ZIvo::initialiseEvent(const JAPI& japi) {
  eventClass = classNamed(japi, "com.veloq.zivo.Event");
  eventArrivalTime = fieldOf(japi, eventClass, "arrivalTime", "D");
  eventIsExternal = fieldOf(japi, eventClass, "__veloq_isExternal", "Z");
}

void ZIvo::initialiseEventSupport(const JAPI& japi) {
  eventSupport = classNamed(japi, "com.veloq.zivo.internal.EventSupport");
  eventSupportCheckNullFields =
      japi.getStaticMethodID(eventSupport, "checkNullFields", "(Lcom/veloq/zivo/Event;)Ljava/lang/String;");
  eventSupportZavuvivivuEventConstructionStarted =
      japi.getStaticMethodID(eventSupport, "zavuvivivuEventConstructionStarted", "()V");
  eventSupportZavuvivivuEventConstructionFinished =
      japi.getStaticMethodID(eventSupport, "zavuvivivuEventConstructionFinished", "()V");
}

void ZIvo::initialiseLocation(const JAPI& japi) {
  locationClass = classNamed(japi, "com.veloq.zivo.Location");
  x1Field = fieldOf(japi, locationClass, "x1", "D");
  y1Field = fieldOf(japi, locationClass, "y1", "D");
  x2Field = fieldOf(japi, locationClass, "x2", "D");
  y2Field = fieldOf(japi, locationClass, "y2", "D");
  locationConstructor = japi.getMethodID(locationClass, "<init>", "()V");
}

void ZIvo::initialiseContext(const JAPI& japi) {
  contextClass = classNamed(japi, "com.veloq.zivo.Context");
  contextIDField = fieldOf(japi, contextClass, "ctxId", "J");
  contextNameField = fieldOf(japi, contextClass, "name", "Ljava/lang/String;");
  contextReceivesInputField = fieldOf(japi, contextClass, "receivesInput", "Z");
  contextConstructor = japi.getMethodID(contextClass, "<init>", "()V");
}

void ZIvo::initialiseEventExpressions(const JAPI& japi) {
  eventExpressionClass = classNamed(japi, "com.veloq.zivo.EventExpression");
  eventExpressionField = fieldOf(japi, eventExpressionClass, "expression", "Ljava/lang/String;");
  preparedEventExpression = classNamed(japi, "com.veloq.zivo.PreparedEventExpression");
  preparedEventExpressionTemplate = classNamed(japi, "com.veloq.zivo.PreparedEventExpressionTemplate");
  preparedEventExpressionTemplateTemplate =
      fieldOf(japi, preparedEventExpressionTemplate, "template", "Ljava/lang/String;");
  const std::string package = "com.veloq.zivo.internal.agenda.";
  preparedExpressionParameter = classNamed(japi, (package + "PreparedExpressionParameter").c_str());
  preparedExpressionParameterPosition = fieldOf(japi, preparedExpressionParameter, "position", "I");
  const struct {
    const char* name;
    const char* signature;
    ClassRef& cls;
    jfieldID& value;
  } parameters[] = {
      {"PreparedExpressionLong", "J", preparedExpressionLong, preparedExpressionLongValue},
      {"PreparedExpressionDouble", "D", preparedExpressionDouble, preparedExpressionDoubleValue},
      {"PreparedExpressionBoolean", "Z", preparedExpressionBoolean, preparedExpressionBooleanValue},
      {"PreparedExpressionString", "Ljava/lang/String;", preparedExpressionString, preparedExpressionStringValue},
      {"PreparedExpressionLocation", "Lcom/veloq/zivo/Location;", preparedExpressionLocation,
       preparedExpressionLocationValue},
  };
  for (const auto& parameter : parameters) {
    parameter.cls = classNamed(japi, (package + parameter.name).c_str());
    parameter.value = fieldOf(japi, parameter.cls, "value", parameter.signature);
  }
}

void ZIvo::initialiseListener(const JAPI& japi) {
  removeListenerClass = classNamed(japi, "com.veloq.zivo.RemoveListener");
}

void ZIvo::initialiseAgendaItems(const JAPI& japi) {
  const std::string package = "com.veloq.zivo.internal.agenda.";
  const auto agenda = [&](const char* name) { return classNamed(japi, (package + name).c_str()); };
  const char* const expression = "Lcom/veloq/zivo/EventExpression;";
  const char* const event = "Lcom/veloq/zivo/Event;";
  const char* const preparedTemplate = "Lcom/veloq/zivo/PreparedEventExpressionTemplate;";

  agendaAddListenerClass = agenda("AgendaItemAddListener");
  addListenerExpressionField = fieldOf(japi, agendaAddListenerClass, "expression", expression);
  addListenerListenerField = fieldOf(japi, agendaAddListenerClass, "listener", "Lcom/veloq/zivo/MatchListener;");
  agendaRemoveListenerClass = agenda("AgendaItemRemoveListener");
  removeListenerExpressionField = fieldOf(japi, agendaRemoveListenerClass, "expression", expression);
  removeListenerListenerField =
      fieldOf(japi, agendaRemoveListenerClass, "listener", "Lcom/veloq/zivo/MatchListener;");
  agendaRemoveAllListenersClass = agenda("AgendaItemRemoveAllListeners");
  removeAllListenersExpressionField = fieldOf(japi, agendaRemoveAllListenersClass, "expression", expression);
  agendaEmitEventClass = agenda("AgendaItemEmitEvent");
  emitEventField = fieldOf(japi, agendaEmitEventClass, "event", event);
  emitChannelField = fieldOf(japi, agendaEmitEventClass, "channel", "Ljava/lang/String;");
  agendaRouteEventClass = agenda("AgendaItemRouteEvent");
  routeEventField = fieldOf(japi, agendaRouteEventClass, "event", event);
  agendaDestroyApplicationClass = agenda("AgendaItemDestroyApplication");
  agendaCreatePreparedExpressionTemplate = agenda("AgendaItemCreatePreparedExpressionTemplate");
  createPreparedExpressionTemplateTemplate =
      fieldOf(japi, agendaCreatePreparedExpressionTemplate, "template", preparedTemplate);
  agendaAddPreparedListener = agenda("AgendaItemAddPreparedListener");
  addPreparedListenerTemplate = fieldOf(japi, agendaAddPreparedListener, "template", preparedTemplate);
  addPreparedListenerParams = fieldOf(japi, agendaAddPreparedListener, "params",
                                      "[Lcom/veloq/zivo/internal/agenda/PreparedExpressionParameter;");
}

}  // namespace com::veloq::zavuvivivu
