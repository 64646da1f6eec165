#include "JCodec.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "JLocalRef.h"
#include "JTransport.h"
#include "vqiaf/VUD_Log.h"

namespace {

constexpr uint32_t kVersion = 0x00040000;

// The Java members every codec uses, looked up by the first construction.
struct Members {
  jclass abstractEventCodecClass;
  jmethodID abstractEventCodecCleanupMethod;
  jmethodID abstractEventCodecUpdatePropertiesMethod;
  jmethodID abstractEventCodecSendTransportEventMethod;
  jmethodID abstractEventCodecSendNormalisedEventMethod;
  jmethodID abstractEventCodecAddEventTransportMethod;
  jmethodID abstractEventCodecRemoveEventTransportMethod;
  jmethodID abstractEventCodecSetSemanticMapperMethod;
  jmethodID abstractEventCodecFlushUpstreamMethod;
  jmethodID abstractEventCodecFlushDownstreamMethod;
  jmethodID abstractEventCodecGetAPIVersionMethod;
  jmethodID abstractEventCodecGetCapabilitiesMethod;
  JPluginWrapper::StatusMembers status;  // counted as decoded, encoded
  jclass eventTransportProxyClass;
  jmethodID eventTransportProxyConstructor;
};
Members members;
JPluginWrapper::ClassSetUp setUp;
// The text of the last failed construction; the codec manager does not free it.
std::string lastConstructionError;

// Handles the codec hands out; each starts with the JCodec.
struct CodecHandles {
  VQ_EventCodec codec;
  VQ_EventEncoder encoder;
  VQ_EventDecoder decoder;
};

template <typename Handle>
JCodec* codecOf(Handle* handle) {
  return *reinterpret_cast<JCodec**>(handle);
}

JPluginException::Error otherCodecError(JNIEnv* env, jthrowable thrown) {
  if (env->IsInstanceOf(thrown, JPlugin::semanticMapperExceptionClass)) return JPluginException::Codec5Mapper2;
  if (env->IsInstanceOf(thrown, JPlugin::transportExceptionClass)) return JPluginException::Transport2Codec4;
  return JPluginException::GeneralError;
}

void initAbstractEventCodec(JNIEnv* env) {
  Members& m = members;
  jclass cls = m.abstractEventCodecClass = JAPIOld::getClass(env, "com.veloq.vud.plugin.AbstractEventCodec");
  m.abstractEventCodecCleanupMethod = JAPIOld::getMethod(env, cls, "cleanup", "()V");
  m.abstractEventCodecUpdatePropertiesMethod =
      JAPIOld::getMethod(env, cls, "updateProperties",
                         "([Lcom/veloq/vud/plugin/EventCodecProperty;Lcom/veloq/vud/plugin/TimestampConfig;)V");
  m.abstractEventCodecSendTransportEventMethod =
      JAPIOld::getMethod(env, cls, "sendTransportEvent", "(Ljava/lang/Object;Lcom/veloq/util/TimestampSet;)V");
  m.abstractEventCodecSendNormalisedEventMethod = JAPIOld::getMethod(
      env, cls, "sendNormalisedEvent", "(Lcom/veloq/vud/plugin/NormalisedEvent;Lcom/veloq/util/TimestampSet;)V");
  m.abstractEventCodecAddEventTransportMethod =
      JAPIOld::getMethod(env, cls, "addEventTransport", "(Ljava/lang/String;Lcom/veloq/vud/plugin/EventTransport;)V");
  m.abstractEventCodecRemoveEventTransportMethod =
      JAPIOld::getMethod(env, cls, "removeEventTransport", "(Ljava/lang/String;)V");
  m.abstractEventCodecSetSemanticMapperMethod =
      JAPIOld::getMethod(env, cls, "setSemanticMapper", "(Lcom/veloq/vud/plugin/SemanticMapper;)V");
  m.abstractEventCodecFlushUpstreamMethod = JAPIOld::getMethod(env, cls, "flushUpstream", "()V");
  m.abstractEventCodecFlushDownstreamMethod = JAPIOld::getMethod(env, cls, "flushDownstream", "()V");
  m.abstractEventCodecGetAPIVersionMethod = JAPIOld::getMethod(env, cls, "getAPIVersion", "()I");
  m.abstractEventCodecGetCapabilitiesMethod = JAPIOld::getMethod(env, cls, "getCapabilities", "()I");
}

void initEventTransportProxy(JNIEnv* env) {
  Members& m = members;
  m.eventTransportProxyClass = JAPIOld::getClass(env, "com.veloq.vud.plugin.internal.EventTransportProxy");
  m.eventTransportProxyConstructor = JAPIOld::getMethod(env, m.eventTransportProxyClass, "<init>", "()V");
  JPluginWrapper::registerNatives(env, m.eventTransportProxyClass, "com.veloq.vud.plugin.internal.EventTransportProxy",
                                  {{"sendTransportEvent", "(Ljava/lang/Object;Lcom/veloq/util/TimestampSet;)V",
                                    reinterpret_cast<void*>(&EventTransportProxy_sendTransportEvent)}});
}

void initSemanticMapperProxy(JNIEnv* env) {
  jclass cls = JAPIOld::getClass(env, "com.veloq.vud.plugin.internal.SemanticMapperProxy");
  try {
    jmethodID constructor = JAPIOld::getMethod(env, cls, "<init>", "()V");
    JPluginWrapper::registerNatives(env, cls, "com.veloq.vud.plugin.internal.SemanticMapperProxy",
                                    {{"sendNormalisedEvent",
                                      "(Lcom/veloq/vud/plugin/NormalisedEvent;Lcom/veloq/util/TimestampSet;)V",
                                      reinterpret_cast<void*>(&SemanticMapperProxy_sendNormalisedEvent)}});
    JLocalRef<> proxy(env, env->NewObject(cls, constructor));
    if (jthrowable pending = env->ExceptionOccurred()) JPlugin::reallyTransformException(env, pending);
    JCodec::semanticMapperProxyObject = env->NewGlobalRef(proxy.get());
  } catch (...) {
    env->DeleteGlobalRef(cls);
    throw;
  }
  env->DeleteGlobalRef(cls);
}

// Runs call inside a proxy native, which returns to its Java caller: a
// failure is logged at DEBUG under what and raised there through raise,
// with its error (GeneralError for one that is not the plug-in's own).
template <typename Call>
void intoJava(JNIEnv* env, const char* what, void (*raise)(JNIEnv*, const char*, JPluginException::Error),
              Call call) {
  try {
    call();
  } catch (const JPluginException& failure) {
    VUD_LogDebug("JCodec: %s() %s", what, failure.what());
    raise(env, failure.what(), failure.getError());
  } catch (const std::exception& failure) {
    VUD_LogDebug("JCodec: %s() %s", what, failure.what());
    raise(env, failure.what(), JPluginException::GeneralError);
  }
}

// The status classes a codec's getStatus answers with (after
// initAbstractEventCodec: the getter is looked up on that class).
void initCodecStatus(JNIEnv* env) {
  members.status = JPluginWrapper::findStatusMembers(env, members.abstractEventCodecClass,
                                                     "com.veloq.vud.plugin.CodecStatus", "totalDecoded",
                                                     "totalEncoded", "com.veloq.vud.plugin.ExtendedCodecStatus");
}

void setUpCodecClasses(JNIEnv* env) {
  initAbstractEventCodec(env);
  initCodecStatus(env);
  initEventTransportProxy(env);
  if (JCodec::semanticMapperProxyObject == nullptr) initSemanticMapperProxy(env);
}

}  // namespace

JObjectMap<JCodec::TransportRecord> JCodec::transportMap;
std::atomic<VQ_SemanticMapper*> JCodec::mapper{nullptr};
jobject JCodec::semanticMapperProxyObject = nullptr;

JPluginWrapper::ExceptionPolicy JCodec::policy() {
  return ExceptionPolicy{JPlugin::codecExceptionClass, JPlugin::codecExceptionGetErrorCodeMethod,
                         &JPlugin::getCodecError,      &otherCodecError,
                         true,                         &VUD_LogError};
}

// Only after initialise: the members are looked up there.
JPluginWrapper::Construction JCodec::construction() {
  return Construction{members.abstractEventCodecClass,
                      "com.veloq.vud.plugin.AbstractEventCodec",
                      "(Ljava/lang/String;[Lcom/veloq/vud/plugin/EventCodecProperty;Lcom/veloq/vud/plugin/"
                      "TimestampConfig;)V",
                      members.abstractEventCodecGetAPIVersionMethod,
                      "Codec",
                      policy(),
                      JPluginProperties::Kind::Codec};
}

JNIEnv* JCodec::initialise() { return setUpOnce(setUp, &setUpCodecClasses); }

JCodec::JCodec(const char* name, const VQ_EventCodecProperties* properties, const char* jarName,
               const char* className, const VUD_TimestampConfig* timestampConfig)
    : JPluginWrapper(initialise(), construction, name, properties, timestampConfig, jarName, className) {}

JCodec::~JCodec() {
  // Transports still connected go with the codec.
  destroy(members.abstractEventCodecCleanupMethod, policy(), "JCodec: destructor: %s", transportMap);
}

int32_t JCodec::callSimple(jmethodID method, const char* what) {
  return JPluginWrapper::callSimple(method, "JCodec", what, policy(), &JPlugin::getAPICodecError);
}

int32_t JCodec::flushUpstream() { return callSimple(members.abstractEventCodecFlushUpstreamMethod, "flushUpstream"); }
int32_t JCodec::flushDownstream() {
  return callSimple(members.abstractEventCodecFlushDownstreamMethod, "flushDownstream");
}

int32_t JCodec::updateProperties(const VQ_EventCodecProperties* properties, const VUD_TimestampConfig* config) {
  return JPluginWrapper::updateProperties(members.abstractEventCodecUpdatePropertiesMethod, properties, config,
                                          "JCodec", policy(), &JPlugin::getAPICodecError,
                                          JPluginProperties::Kind::Codec);
}

int32_t JCodec::sendNormalisedEvent(VQ_NormalisedEvent* event, VQ_TimestampSet* timestamps) {
  VUD_LogDebug("JCodec: sendNormalisedEvent()");
  int32_t result = 0;
  try {
    JNIEnv* env = attachForEvent();
    JLocalRef<> javaEvent(env, JNormalisedEvent::convertToJava(env, event));
    JLocalRef<> javaTimestamps(env, JTimestampSet::convertToJava(env, timestamps));
    useClassLoader(env);
    env->CallVoidMethod(getJObject(), members.abstractEventCodecSendNormalisedEventMethod, javaEvent.get(),
                        javaTimestamps.get());
    transformJavaException(env, policy());
  } catch (const std::exception& failure) {
    result = fail(failure, "JCodec: sendNormalisedEvent() %s", &JPlugin::getAPICodecError);
  }
  VQ_NormalisedEvent_dtor(event);
  VQ_TimestampSet_dtor(timestamps);
  return result;
}

int32_t JCodec::sendTransportEvent(void* event, VQ_TimestampSet* timestamps) {
  VUD_LogDebug("JCodec: sendTransportEvent()");
  int32_t result = 0;
  try {
    JNIEnv* env = attachForEvent();
    useClassLoader(env);
    JLocalRef<> javaTimestamps(env, JTimestampSet::convertToJava(env, timestamps));
    env->CallVoidMethod(getJObject(), members.abstractEventCodecSendTransportEventMethod, static_cast<jobject>(event),
                        javaTimestamps.get());
    transformJavaException(env, policy());
  } catch (const std::exception& failure) {
    result = fail(failure, "JCodec: sendTransportEvent() %s", &JPlugin::getAPICodecError, false);
  }
  VQ_TimestampSet_dtor(timestamps);
  return result;
}

void JCodec::setSemanticMapper(VQ_SemanticMapper* newMapper) {
  VUD_LogDebug("JCodec: setSemanticMapper()");
  mapper.store(newMapper, std::memory_order_release);
  try {
    JNIEnv* env = attach();
    try {
      useClassLoader(env);
      env->CallVoidMethod(getJObject(), members.abstractEventCodecSetSemanticMapperMethod, semanticMapperProxyObject);
      transformJavaException(env, policy());
    } catch (const std::exception& failure) {
      setLastError(failure.what());
      VUD_LogWarn("JCodec: setSemanticMapper() %s", failure.what());
    }
    JAPIOld::detachCurrentThread();
  } catch (const std::exception& failure) {
    setLastError(failure.what());
    VUD_LogWarn("JCodec: setSemanticMapper() %s", failure.what());
  }
}


void JCodec::addEventTransport(const char* name, VQ_EventTransport* transport) {
  VUD_LogDebug("JCodec: addEventTransport(%s)", name);
  connectProxy(transportMap, members.eventTransportProxyClass, members.eventTransportProxyConstructor,
               members.abstractEventCodecAddEventTransportMethod, policy(), name, TransportRecord{this, transport},
               "JCodec: addEventTransport() %s", "JCodec: Java virtual machine out of memory in addTransport()",
               "JCodec: addTransport() %s");
}

void JCodec::addJavaEventTransport(const char* name, VQ_EventTransport* transport) {
  VUD_LogDebug("JCodec: addJavaEventTransport(%s)", name);
  connectJava(
      transportMap, members.abstractEventCodecAddEventTransportMethod, policy(), name,
      +[](const TransportRecord& record) { return JTransport_getJObject(record.transport); },
      TransportRecord{this, transport}, "JCodec: addJavaTransport() %s");
}

void JCodec::removeEventTransport(const char* name) {
  VUD_LogDebug("JCodec: removeEventTransport(%s)", name);
  disconnect(transportMap, members.abstractEventCodecRemoveEventTransportMethod, policy(), name,
             "JCodec: removeEventTransport() Trying to remove unknown transport %s", "JCodec: removeEventTransport() %s");
}

void JCodec::getStatus(VQ_EventCodecStatus* status) {
  VUD_LogDebug("JCodec: getStatus()");
  try {
    JNIEnv* env = attach();
    if (!readStatus(env, members.status, policy(), &status->status, &status->totalDecoded, &status->totalEncoded,
                    status->statusDictionary)) {
      setLastStatus("");
      status->status = getLastStatus();
      status->totalDecoded = status->totalEncoded = 0;
      return;
    }
    JAPIOld::detachCurrentThread();
  } catch (const std::exception& failure) {
    setLastError(failure.what());
    VUD_LogWarn("JCodec: getStatus() %s", failure.what());
  }
}

JCodec::TransportRecord JCodec::findTransport(JNIEnv* env, jobject object) { return transportMap.find(env, object); }

void JCodec::transportSendTransportEvent(JNIEnv* env, VQ_EventTransport* transport, jobject event,
                                         jobject timestamps) {
  VQ_TimestampSet* set = JTimestampSet::convertFromJava(env, timestamps);
  int32_t result = transport->functions->sendTransportEvent(transport, event, set);
  if (result != 0) {
    throw JPluginException(JPlugin::getCppTransportError(result), transport->functions->getLastError(transport));
  }
}

void JCodec::mapperSendNormalisedEvent(JNIEnv* env, jobject event, jobject timestamps) {
  VQ_SemanticMapper* target = mapper.load(std::memory_order_acquire);
  VQ_TimestampSet* set = JTimestampSet::convertFromJava(env, timestamps);
  VQ_NormalisedEvent* cEvent;
  try {
    cEvent = JNormalisedEvent::convertFromJava(env, event);
  } catch (...) {
    VQ_TimestampSet_dtor(set);
    throw;
  }
  if (target == nullptr) {
    VQ_NormalisedEvent_dtor(cEvent);
    VQ_TimestampSet_dtor(set);
    throw JPluginException(JPluginException::GeneralError, "no semantic mapper");
  }
  int32_t result = target->functions->sendNormalisedEvent(target, cEvent, set);
  if (result != 0) {
    throw JPluginException(JPlugin::getCppMapperError(result), target->functions->getLastError(target));
  }
}

extern "C" {

void JCodec_info(uint32_t* version, uint32_t* capabilities) {
  *version = kVersion;
  *capabilities = VQ_EVENTCODEC_HAS_ENCODER | VQ_EVENTCODEC_HAS_DECODER;
}

VQ_EventCodec* JCodec_ctor(const char* name, VQ_EventCodecProperties* properties, int32_t* errorCode,
                           char** errorText, const char* jarName, const char* className,
                           VUD_TimestampConfig* timestampConfig) {
  static const VQ_EventCodecFunctions kCodec = {
      [](VQ_EventCodec* c, VQ_EventCodecProperties* p, VUD_TimestampConfig* t) {
        return codecOf(c)->updateProperties(p, t);
      },
      [](VQ_EventCodec* c) { return codecOf(c)->getLastError(); },
      [](VQ_EventCodec* c, VQ_EventCodecStatus* s) { codecOf(c)->getStatus(s); },
  };
  static const VQ_EventEncoderFunctions kEncoder = {
      [](VQ_EventEncoder* e, VQ_NormalisedEvent* n, VQ_TimestampSet* t) { return codecOf(e)->sendNormalisedEvent(n, t); },
      [](VQ_EventEncoder* e) { return codecOf(e)->flushUpstream(); },
      [](VQ_EventEncoder* e) { return codecOf(e)->getLastError(); },
      [](VQ_EventEncoder* e, const char* n, VQ_EventTransport* t) -> VQ_EventCodecError {
        codecOf(e)->addEventTransport(n, t);
        return 0;
      },
      [](VQ_EventEncoder* e, const char* n) -> VQ_EventCodecError {
        codecOf(e)->removeEventTransport(n);
        return 0;
      },
  };
  static const VQ_EventDecoderFunctions kDecoder = {
      [](VQ_EventDecoder* d, void* e, VQ_TimestampSet* t) { return codecOf(d)->sendTransportEvent(e, t); },
      [](VQ_EventDecoder* d, VQ_SemanticMapper* m) { codecOf(d)->setSemanticMapper(m); },
      [](VQ_EventDecoder* d) { return codecOf(d)->flushDownstream(); },
      [](VQ_EventDecoder* d) { return codecOf(d)->getLastError(); },
  };
  JCodec* codec;
  try {
    codec = new JCodec(name, properties, jarName, className, timestampConfig);
  } catch (const std::exception& failure) {
    VUD_LogError("JCodec: constructor: %s", failure.what());
    *errorCode = JPluginWrapper::failureCode(failure, &JPlugin::getAPICodecError);
    lastConstructionError = failure.what();
    *errorText = lastConstructionError.data();
    return nullptr;
  }
  // One allocation holds the three handles; the codec handle is its start.
  auto* handles = static_cast<CodecHandles*>(std::malloc(sizeof(CodecHandles)));
  handles->encoder = VQ_EventEncoder{codec, &kEncoder};
  handles->decoder = VQ_EventDecoder{codec, &kDecoder};
  handles->codec = VQ_EventCodec{codec, &kCodec, &handles->encoder, &handles->decoder};
  return &handles->codec;
}

void JCodec_dtor(VQ_EventCodec* codec) {
  VUD_LogDebug("JCodec: destructor");
  if (codec == nullptr) return;
  delete codecOf(codec);
  std::free(codec);
}

jobject JCodec_getJObject(void* handle) { return codecOf(static_cast<VQ_EventCodec*>(handle))->getJObject(); }

void JCodec_addJavaEventTransport(VQ_EventEncoder* encoder, const char* name, VQ_EventTransport* transport) {
  codecOf(encoder)->addJavaEventTransport(name, transport);
}

void EventTransportProxy_sendTransportEvent(JNIEnv* env, jobject proxy, jobject event, jobject timestamps) {
  VUD_LogDebug("JCodec: transport sendTransportEvent()");
  JCodec::TransportRecord record = JCodec::findTransport(env, proxy);
  if (record.transport == nullptr) {
    VUD_LogError("JCodec: Unable to find decoder");
    JPlugin::throwTransportException(env, "Unable to find transport", JPluginException::GeneralError);
    return;
  }
  intoJava(env, "transport sendTransportEvent", &JPlugin::throwTransportException,
           [&] { JCodec::transportSendTransportEvent(env, record.transport, event, timestamps); });
}

void SemanticMapperProxy_sendNormalisedEvent(JNIEnv* env, jobject /*proxy*/, jobject event, jobject timestamps) {
  VUD_LogDebug("JCodec: mapper sendNormalisedEvent()");
  intoJava(env, "mapper sendNormalisedEvent", &JPlugin::throwMapperException,
           [&] { JCodec::mapperSendNormalisedEvent(env, event, timestamps); });
}

}  // extern "C"
