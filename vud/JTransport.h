// JTransport: a transport written in Java, behind the C transport interface.
// A transport configured with className (and maybe jarName) is built by the
// transport manager through the JTransport_ entry points below: the wrapper
// loads the class into the adapter's virtual machine, constructs one object
// of it and forwards every entry of the transport's function table to it.
//
// Decoders reach the Java transport either as the Java codec object itself
// (both sides Java) or as an EventDecoderProxy whose natives forward to the
// C decoder; the class-wide decoderMap finds a proxy's decoder.
//
// Failures: table entries never throw; they set the last error, log, and
// answer the transport code of the failure's error (0 for success).
//
// Thread safety: the manager drives one transport from one thread; the
// proxies' natives run on the Java transport's threads, and decoderMap is
// guarded for them (JObjectMap).
#ifndef VUD_JTRANSPORT_H
#define VUD_JTRANSPORT_H

#include "JObjectMap.h"
#include "JPluginWrapper.h"
#include "vqiaf/VQ_EventCodec.h"
#include "vqiaf/VQ_EventTransport.h"

class VQ_IAF_API JTransport : public JPluginWrapper {
 public:
  struct DecoderRecord {
    JTransport* transport = nullptr;
    VQ_EventDecoder* decoder = nullptr;
  };

  JTransport(const char* name, const VQ_EventTransportProperties* properties, const char* jarName,
             const char* className, const VUD_TimestampConfig* timestampConfig);
  ~JTransport();

  int32_t updateProperties(const VQ_EventTransportProperties* properties, const VUD_TimestampConfig* config);
  int32_t sendTransportEvent(void* event, VQ_TimestampSet* timestamps);
  void addEventDecoder(const char* name, VQ_EventDecoder* decoder);
  void addJavaEventDecoder(const char* name, VQ_EventDecoder* decoder);
  void removeEventDecoder(const char* name);
  int32_t flushUpstream();
  int32_t flushDownstream();
  int32_t start();
  int32_t stop();
  void getStatus(VQ_EventTransportStatus* status);

  static DecoderRecord findDecoder(JNIEnv* env, jobject object);
  static void decoderSendTransportEvent(JNIEnv* env, VQ_EventDecoder* decoder, jobject event);
  static void decoderSendNormalisedEvent(JNIEnv* env, VQ_EventDecoder* decoder, jobject event);

  static JObjectMap<DecoderRecord> decoderMap;

 private:
  static JNIEnv* initialise();
  static ExceptionPolicy policy();
  static Construction construction();
  int32_t callSimple(jmethodID method, const char* what);
};

extern "C" {
VQ_IAF_API void JTransport_info(uint32_t* version, uint32_t* capabilities);
VQ_IAF_API VQ_EventTransport* JTransport_ctor(const char* name, VQ_EventTransportProperties* properties,
                                              int32_t* errorCode, char** errorText, const char* jarName,
                                              const char* className, VUD_TimestampConfig* timestampConfig);
VQ_IAF_API void JTransport_dtor(VQ_EventTransport* transport);
VQ_IAF_API jobject JTransport_getJObject(VQ_EventTransport* transport);
VQ_IAF_API void JTransport_addJavaEventDecoder(VQ_EventTransport* transport, const char* name,
                                               VQ_EventDecoder* decoder);
VQ_IAF_API void EventDecoderProxy_sendTransportEvent(JNIEnv* env, jobject proxy, jobject event, jobject timestamps);
VQ_IAF_API void EventDecoderProxy_sendNormalisedEvent(JNIEnv* env, jobject proxy, jobject event, jobject timestamps);
}

#endif
