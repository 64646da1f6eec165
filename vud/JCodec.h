// JCodec: a codec written in Java, behind the C codec, encoder and decoder
// interfaces. A codec configured with className (and maybe jarName) is built
// by the codec manager through the JCodec_ entry points below; the wrapper
// constructs one object of the class and forwards every entry of the three
// function tables to it.
//
// Decoded events reach the adapter's semantic mapper through the one
// SemanticMapperProxy object every Java codec is given (its native converts
// and calls JCodec::mapper). Transports reach the Java codec either as the
// Java transport object itself (both sides Java) or as an
// EventTransportProxy whose native forwards to the C transport; the
// class-wide transportMap finds a proxy's transport.
//
// Failures: table entries never throw; they set the last error, log, and
// answer the codec code of the failure's error (0 for success).
//
// Thread safety: as JTransport; JCodec::mapper is written before the proxy
// is handed to Java, so the native never finds it unset.
#ifndef VUD_JCODEC_H
#define VUD_JCODEC_H

#include <atomic>

#include "JObjectMap.h"
#include "JPluginWrapper.h"
#include "vqiaf/VQ_EventCodec.h"
#include "vqiaf/VQ_SemanticMapperInternal.h"

class VQ_IAF_API JCodec : public JPluginWrapper {
 public:
  struct TransportRecord {
    JCodec* codec = nullptr;
    VQ_EventTransport* transport = nullptr;
  };

  JCodec(const char* name, const VQ_EventCodecProperties* properties, const char* jarName, const char* className,
         const VUD_TimestampConfig* timestampConfig);
  ~JCodec();

  int32_t updateProperties(const VQ_EventCodecProperties* properties, const VUD_TimestampConfig* config);
  void getStatus(VQ_EventCodecStatus* status);
  int32_t sendNormalisedEvent(VQ_NormalisedEvent* event, VQ_TimestampSet* timestamps);
  int32_t flushUpstream();
  void addEventTransport(const char* name, VQ_EventTransport* transport);
  void addJavaEventTransport(const char* name, VQ_EventTransport* transport);
  void removeEventTransport(const char* name);
  int32_t sendTransportEvent(void* event, VQ_TimestampSet* timestamps);
  void setSemanticMapper(VQ_SemanticMapper* mapper);
  int32_t flushDownstream();

  static TransportRecord findTransport(JNIEnv* env, jobject object);
  static void transportSendTransportEvent(JNIEnv* env, VQ_EventTransport* transport, jobject event,
                                          jobject timestamps);
  static void mapperSendNormalisedEvent(JNIEnv* env, jobject event, jobject timestamps);

  static JObjectMap<TransportRecord> transportMap;
  static std::atomic<VQ_SemanticMapper*> mapper;
  static jobject semanticMapperProxyObject;

 private:
  static JNIEnv* initialise();
  static ExceptionPolicy policy();
  static Construction construction();
  int32_t callSimple(jmethodID method, const char* what);
};

extern "C" {
VQ_IAF_API void JCodec_info(uint32_t* version, uint32_t* capabilities);
VQ_IAF_API VQ_EventCodec* JCodec_ctor(const char* name, VQ_EventCodecProperties* properties, int32_t* errorCode,
                                      char** errorText, const char* jarName, const char* className,
                                      VUD_TimestampConfig* timestampConfig);
VQ_IAF_API void JCodec_dtor(VQ_EventCodec* codec);
// Any of the codec's three handles (each starts with the JCodec).
VQ_IAF_API jobject JCodec_getJObject(void* handle);
VQ_IAF_API void JCodec_addJavaEventTransport(VQ_EventEncoder* encoder, const char* name,
                                             VQ_EventTransport* transport);
VQ_IAF_API void EventTransportProxy_sendTransportEvent(JNIEnv* env, jobject proxy, jobject event, jobject timestamps);
VQ_IAF_API void SemanticMapperProxy_sendNormalisedEvent(JNIEnv* env, jobject proxy, jobject event, jobject timestamps);
}

#endif
