// The converters between the adapter's C values and the Java framework's
// objects, used by the Java transport and codec wrappers: configured
// properties, timestamp sets, timestamp configurations and normalised
// events. Static only; they use the members JPlugin and JAPIOld cached when
// the virtual machine started.
//
// Every operation takes the calling (attached) thread's environment. A
// conversion to Java answers a local reference the caller releases; one to C
// answers a new C object the caller owns. Every other reference made is
// released before returning, and a failure (a JPluginException, error 1
// "JPlugin: " + the Java exception's text, or "JPlugin: malformed <what>"
// for values of the wrong Java type) destroys the C object being built.
//
// Thread safety: no state of their own; any attached thread.
#ifndef VUD_JVALUECONVERTERS_H
#define VUD_JVALUECONVERTERS_H

#include <jni.h>

#include <cstdint>

#include "vqcommon/vq_timestampset.h"
#include "vqiaf/VQ_NormalisedEvent.h"
#include "vqiaf/vq_ConfigFile.h"
#include "vqiaf/vq_iaf_export.h"

class VQ_IAF_API JPluginProperties {
 public:
  // Transport and codec properties share one C type; kind picks the class.
  enum class Kind { Transport, Codec };
  // An array of EventTransportProperty (EventCodecProperty), in list order.
  static jobjectArray convertToJava(JNIEnv* env, const VQ_EventTransportProperties* properties,
                                    Kind kind = Kind::Transport);
  static jobject createTransportProperty(JNIEnv* env, const char* name, const char* value);
  static jobject createCodecProperty(JNIEnv* env, const char* name, const char* value);
};

class VQ_IAF_API JTimestampSet {
 public:
  // Takes the stamps out of set in insertion order (the set ends empty).
  static jobject convertToJava(JNIEnv* env, VQ_TimestampSet* set);
  static jobject createEntry(JNIEnv* env, uint64_t index, double time);
  // A null object gives an empty set; a null index or time gives 0.
  static VQ_TimestampSet* convertFromJava(JNIEnv* env, jobject object);
  static void addEntry(JNIEnv* env, VQ_TimestampSet* set, jobject index, jobject time);
};

class VQ_IAF_API JTimestampConfig {
 public:
  // Fails for a level number without a name (other than 1 and 3 to 8).
  static jobject convertToJava(JNIEnv* env, const VUD_TimestampConfig* config);
};

class VQ_IAF_API JNormalisedEvent {
 public:
  // The event is left as it is.
  static jobject convertToJava(JNIEnv* env, VQ_NormalisedEvent* event);
  static jobject createEntry(JNIEnv* env, const char* key, const char* value);
  // A null object gives an empty event.
  static VQ_NormalisedEvent* convertFromJava(JNIEnv* env, jobject object);
  static void addEntry(JNIEnv* env, VQ_NormalisedEvent* event, jobject key, jobject value);
};

#endif
