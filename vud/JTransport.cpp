#include "JTransport.h"

#include <cstdlib>
#include <cstring>

#include "JLocalRef.h"
#include "vqiaf/VUD_Log.h"

#include "JCodec.h"

namespace {

constexpr uint32_t kVersion = 0x00040000;

// The Java members every transport uses, looked up by the first construction.
struct Members {
  jclass abstractEventTransportClass;
  jmethodID abstractEventTransportCleanupMethod;
  jmethodID abstractEventTransportUpdatePropertiesMethod;
  jmethodID abstractEventTransportAddEventDecoderMethod;
  jmethodID abstractEventTransportRemoveEventDecoderMethod;
  jmethodID abstractEventTransportFlushUpstreamMethod;
  jmethodID abstractEventTransportFlushDownstreamMethod;
  jmethodID abstractEventTransportStartMethod;
  jmethodID abstractEventTransportStopMethod;
  jmethodID abstractEventTransportGetAPIVersionMethod;
  jmethodID abstractEventTransportGetCapabilitiesMethod;
  JPluginWrapper::StatusMembers status;  // counted as received, sent
  jclass eventDecoderProxyClass;
  jmethodID eventDecoderProxyConstructor;
};
Members members;
JPluginWrapper::ClassSetUp setUp;

JPluginException::Error otherTransportError(JNIEnv*, jthrowable) { return JPluginException::GeneralError; }

JTransport* transportOf(VQ_EventTransport* handle) { return static_cast<JTransport*>(handle->transport); }

void initAbstractEventTransport(JNIEnv* env) {
  Members& m = members;
  jclass cls = m.abstractEventTransportClass = JAPIOld::getClass(env, "com.veloq.vud.plugin.AbstractEventTransport");
  m.abstractEventTransportCleanupMethod = JAPIOld::getMethod(env, cls, "cleanup", "()V");
  m.abstractEventTransportUpdatePropertiesMethod =
      JAPIOld::getMethod(env, cls, "updateProperties",
                         "([Lcom/veloq/vud/plugin/EventTransportProperty;Lcom/veloq/vud/plugin/TimestampConfig;)V");
  m.abstractEventTransportAddEventDecoderMethod =
      JAPIOld::getMethod(env, cls, "addEventDecoder", "(Ljava/lang/String;Lcom/veloq/vud/plugin/EventDecoder;)V");
  m.abstractEventTransportRemoveEventDecoderMethod =
      JAPIOld::getMethod(env, cls, "removeEventDecoder", "(Ljava/lang/String;)V");
  m.abstractEventTransportFlushUpstreamMethod = JAPIOld::getMethod(env, cls, "flushUpstream", "()V");
  m.abstractEventTransportFlushDownstreamMethod = JAPIOld::getMethod(env, cls, "flushDownstream", "()V");
  m.abstractEventTransportStartMethod = JAPIOld::getMethod(env, cls, "start", "()V");
  m.abstractEventTransportStopMethod = JAPIOld::getMethod(env, cls, "stop", "()V");
  m.abstractEventTransportGetAPIVersionMethod = JAPIOld::getMethod(env, cls, "getAPIVersion", "()I");
  m.abstractEventTransportGetCapabilitiesMethod = JAPIOld::getMethod(env, cls, "getCapabilities", "()I");
}

void initEventDecoderProxy(JNIEnv* env) {
  Members& m = members;
  m.eventDecoderProxyClass = JAPIOld::getClass(env, "com.veloq.vud.plugin.internal.EventDecoderProxy");
  m.eventDecoderProxyConstructor = JAPIOld::getMethod(env, m.eventDecoderProxyClass, "<init>", "()V");
  JPluginWrapper::registerNatives(
      env, m.eventDecoderProxyClass, "com.veloq.vud.plugin.internal.EventDecoderProxy",
      {{"sendTransportEvent", "(Ljava/lang/Object;Lcom/veloq/util/TimestampSet;)V",
        reinterpret_cast<void*>(&EventDecoderProxy_sendTransportEvent)},
       {"sendNormalisedEvent", "(Lcom/veloq/vud/plugin/NormalisedEvent;Lcom/veloq/util/TimestampSet;)V",
        reinterpret_cast<void*>(&EventDecoderProxy_sendNormalisedEvent)}});
}

// The status classes a transport's getStatus answers with (after
// initAbstractEventTransport: the getter is looked up on that class).
void initTransportStatus(JNIEnv* env) {
  members.status = JPluginWrapper::findStatusMembers(env, members.abstractEventTransportClass,
                                                     "com.veloq.vud.plugin.TransportStatus", "totalReceived",
                                                     "totalSent", "com.veloq.vud.plugin.ExtendedTransportStatus");
}

void setUpTransportClasses(JNIEnv* env) {
  initAbstractEventTransport(env);
  initTransportStatus(env);
  initEventDecoderProxy(env);
}

// Throws a C decoder's failure into the Java caller.
void throwDecoderFailure(JNIEnv* env, const JPluginException& failure) {
  if (failure.getError() == JPluginException::Codec5Mapper2) {
    JPlugin::throwMapperException(env, failure.what(), failure.getError());
  } else {
    JPlugin::throwCodecException(env, failure.what(), failure.getError());
  }
}

void sendToDecoder(JNIEnv* env, VQ_EventDecoder* decoder, void* event) {
  int32_t result = decoder->functions->sendTransportEvent(decoder, event, VQ_TimestampSet_ctor());
  if (result != 0) {
    throw JPluginException(JPlugin::getCppCodecError(result), decoder->functions->getLastError(decoder));
  }
}

// What both proxy natives do, for a transport event or a normalised one.
void forwardToDecoder(JNIEnv* env, jobject proxy, jobject event, bool normalised) {
  const char* what = normalised ? "sendNormalisedEvent" : "sendTransportEvent";
  VUD_LogDebug("JTransport: decoder %s()", what);
  JTransport::DecoderRecord record = JTransport::findDecoder(env, proxy);
  if (record.decoder == nullptr) {
    VUD_LogWarn("JTransport: Unable to find decoder");
    JPlugin::throwCodecException(env, "Unable to find decoder", JPluginException::GeneralError);
    return;
  }
  try {
    if (normalised) {
      JTransport::decoderSendNormalisedEvent(env, record.decoder, event);
    } else {
      JTransport::decoderSendTransportEvent(env, record.decoder, event);
    }
  } catch (const JPluginException& failure) {
    if (normalised) {
      VUD_LogDebug("JTransport: decoder sendNormalisedEvent() %s", failure.what());
    } else {
      VUD_LogDebug("JTransport: decoder sendTransportEvent() %s, %d", failure.what(), failure.getError());
    }
    throwDecoderFailure(env, failure);
  } catch (const std::exception& failure) {
    JPlugin::throwCodecException(env, failure.what(), JPluginException::GeneralError);
  }
}

}  // namespace

JObjectMap<JTransport::DecoderRecord> JTransport::decoderMap;

JPluginWrapper::ExceptionPolicy JTransport::policy() {
  return ExceptionPolicy{JPlugin::transportExceptionClass,
                                       JPlugin::transportExceptionGetErrorCodeMethod,
                                       &JPlugin::getTransportError,
                                       &otherTransportError,
                                       false,
                                       &VUD_LogWarn};
}

// Only after initialise: the members are looked up there.
JPluginWrapper::Construction JTransport::construction() {
  return Construction{
      members.abstractEventTransportClass,
      "com.veloq.vud.plugin.AbstractEventTransport",
      "(Ljava/lang/String;[Lcom/veloq/vud/plugin/EventTransportProperty;Lcom/veloq/vud/plugin/TimestampConfig;)V",
      members.abstractEventTransportGetAPIVersionMethod,
      "Transport",
      policy(),
      JPluginProperties::Kind::Transport};
}

JNIEnv* JTransport::initialise() { return setUpOnce(setUp, &setUpTransportClasses); }

JTransport::JTransport(const char* name, const VQ_EventTransportProperties* properties, const char* jarName,
                       const char* className, const VUD_TimestampConfig* timestampConfig)
    : JPluginWrapper(initialise(), construction, name, properties, timestampConfig, jarName, className) {}

JTransport::~JTransport() {
  // Decoders still connected go with the transport.
  destroy(members.abstractEventTransportCleanupMethod, policy(), "JTransport: destructor: %s", decoderMap);
}

int32_t JTransport::callSimple(jmethodID method, const char* what) {
  return JPluginWrapper::callSimple(method, "JTransport", what, policy(), &JPlugin::getAPITransportError);
}

int32_t JTransport::flushUpstream() { return callSimple(members.abstractEventTransportFlushUpstreamMethod, "flushUpstream"); }
int32_t JTransport::flushDownstream() {
  return callSimple(members.abstractEventTransportFlushDownstreamMethod, "flushDownstream");
}
int32_t JTransport::start() { return callSimple(members.abstractEventTransportStartMethod, "start"); }
int32_t JTransport::stop() { return callSimple(members.abstractEventTransportStopMethod, "stop"); }

int32_t JTransport::updateProperties(const VQ_EventTransportProperties* properties, const VUD_TimestampConfig* config) {
  return JPluginWrapper::updateProperties(members.abstractEventTransportUpdatePropertiesMethod, properties, config,
                                          "JTransport", policy(), &JPlugin::getAPITransportError,
                                          JPluginProperties::Kind::Transport);
}

int32_t JTransport::sendTransportEvent(void* event, VQ_TimestampSet* timestamps) {
  VUD_LogDebug("JTransport: sendTransportEvent()");
  try {
    JNIEnv* env = attachForEvent();
    useClassLoader(env);
    JLocalRef<> javaTimestamps(env, JTimestampSet::convertToJava(env, timestamps));
    env->CallVoidMethod(getJObject(), JPlugin::eventTransportSendTransportEventMethod, static_cast<jobject>(event),
                        javaTimestamps.get());
    javaTimestamps.reset();
    VQ_TimestampSet_dtor(timestamps);
    timestamps = nullptr;
    transformJavaException(env, policy());
    return 0;
  } catch (const std::exception& failure) {
    VQ_TimestampSet_dtor(timestamps);
    return fail(failure, "JTransport: sendTransportEvent() %s", &JPlugin::getAPITransportError, false);
  }
}


void JTransport::addEventDecoder(const char* name, VQ_EventDecoder* decoder) {
  VUD_LogDebug("JTransport: addEventDecoder(%s)", name);
  connectProxy(decoderMap, members.eventDecoderProxyClass, members.eventDecoderProxyConstructor,
               members.abstractEventTransportAddEventDecoderMethod, policy(), name, DecoderRecord{this, decoder},
               "JTransport: addEventDecoder() %s", "JTransport: Java virtual machine out of memory in addDecoder()",
               "JTransport: addEventDecoder() %s");
}

void JTransport::addJavaEventDecoder(const char* name, VQ_EventDecoder* decoder) {
  VUD_LogDebug("JTransport: addEventDecoder(%s)", name);
  connectJava(
      decoderMap, members.abstractEventTransportAddEventDecoderMethod, policy(), name,
      +[](const DecoderRecord& record) { return JCodec_getJObject(record.decoder); }, DecoderRecord{this, decoder},
      "JTransport: addJavaEventDecoder() %s");
}

void JTransport::removeEventDecoder(const char* name) {
  VUD_LogDebug("JTransport: removeEventDecoder(%s)", name);
  disconnect(decoderMap, members.abstractEventTransportRemoveEventDecoderMethod, policy(), name,
             "JTransport: removeEventDecoder() Trying to remove unknown decoder %s",
             "JTransport: removeEventDecoder() %s");
}

void JTransport::getStatus(VQ_EventTransportStatus* status) {
  VUD_LogDebug("JTransport: getStatus()");
  try {
    JNIEnv* env = attach();
    if (!readStatus(env, members.status, policy(), &status->status, &status->totalReceived, &status->totalSent,
                    status->statusDictionary)) {
      static const char kNull[] = "JTransport: getStatus() returned null";
      setLastError(kNull);
      setLastStatus(kNull);
      status->status = getLastStatus();
      status->totalReceived = status->totalSent = 0;
      VUD_LogWarn("%s", kNull);
      return;
    }
    JAPIOld::detachCurrentThread();
  } catch (const std::exception& failure) {
    setLastError(failure.what());
    status->status = "";
    status->totalReceived = status->totalSent = 0;
    VUD_LogWarn("JTransport: getStatus() %s", failure.what());
  }
}

JTransport::DecoderRecord JTransport::findDecoder(JNIEnv* env, jobject object) { return decoderMap.find(env, object); }

void JTransport::decoderSendTransportEvent(JNIEnv* env, VQ_EventDecoder* decoder, jobject event) {
  sendToDecoder(env, decoder, event);
}

void JTransport::decoderSendNormalisedEvent(JNIEnv* env, VQ_EventDecoder* decoder, jobject event) {
  sendToDecoder(env, decoder, JNormalisedEvent::convertFromJava(env, event));
}

extern "C" {

void JTransport_info(uint32_t* version, uint32_t* capabilities) {
  VUD_LogDebug("JTransport: info");
  *version = kVersion;
  *capabilities = 0;
}

VQ_EventTransport* JTransport_ctor(const char* name, VQ_EventTransportProperties* properties, int32_t* errorCode,
                                   char** errorText, const char* jarName, const char* className,
                                   VUD_TimestampConfig* timestampConfig) {
  VUD_LogDebug("JTransport: constructor");
  static const VQ_EventTransportFunctions JTransport_Functions = {
      [](VQ_EventTransport* t, VQ_EventTransportProperties* p, VUD_TimestampConfig* c) {
        return transportOf(t)->updateProperties(p, c);
      },
      [](VQ_EventTransport* t, void* e, VQ_TimestampSet* s) { return transportOf(t)->sendTransportEvent(e, s); },
      [](VQ_EventTransport* t, const char* n, VQ_EventDecoder* d) -> VQ_EventTransportError {
        transportOf(t)->addEventDecoder(n, d);
        return 0;
      },
      [](VQ_EventTransport* t, const char* n) -> VQ_EventTransportError {
        transportOf(t)->removeEventDecoder(n);
        return 0;
      },
      [](VQ_EventTransport* t) { return transportOf(t)->flushUpstream(); },
      [](VQ_EventTransport* t) { return transportOf(t)->flushDownstream(); },
      [](VQ_EventTransport* t) { return transportOf(t)->start(); },
      [](VQ_EventTransport* t) { return transportOf(t)->stop(); },
      [](VQ_EventTransport* t) {
        VUD_LogDebug("JTransport: getLastError()");
        return transportOf(t)->getLastError();
      },
      [](VQ_EventTransport* t, VQ_EventTransportStatus* s) { transportOf(t)->getStatus(s); },
  };
  try {
    auto* handle = static_cast<VQ_EventTransport*>(std::malloc(sizeof(VQ_EventTransport)));
    if (handle == nullptr) throw JPluginException(JPluginException::GeneralError, "out of memory");
    try {
      handle->transport = new JTransport(name, properties, jarName, className, timestampConfig);
    } catch (...) {
      std::free(handle);
      throw;
    }
    handle->functions = &JTransport_Functions;
    return handle;
  } catch (const std::exception& failure) {
    VUD_LogError("JTransport: constructor: %s", failure.what());
    *errorCode = JPluginWrapper::failureCode(failure, &JPlugin::getAPITransportError);
    *errorText = strdup(failure.what());
    return nullptr;
  }
}

void JTransport_dtor(VQ_EventTransport* transport) {
  VUD_LogDebug("JTransport: destructor");
  if (transport == nullptr) return;
  delete transportOf(transport);
  std::free(transport);
}

jobject JTransport_getJObject(VQ_EventTransport* transport) { return transportOf(transport)->getJObject(); }

void JTransport_addJavaEventDecoder(VQ_EventTransport* transport, const char* name, VQ_EventDecoder* decoder) {
  transportOf(transport)->addJavaEventDecoder(name, decoder);
}

// The proxies' natives run inside the Java transport's call: every failure
// goes back to it as a Java exception.
void EventDecoderProxy_sendTransportEvent(JNIEnv* env, jobject proxy, jobject event, jobject /*timestamps*/) {
  forwardToDecoder(env, proxy, event, false);
}

void EventDecoderProxy_sendNormalisedEvent(JNIEnv* env, jobject proxy, jobject event, jobject /*timestamps*/) {
  forwardToDecoder(env, proxy, event, true);
}

}  // extern "C"
