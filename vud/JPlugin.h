// JPlugin: the adapter's Java virtual machine and what the Java bridge needs
// of it. Static only.
//
// initVM starts the virtual machine on first need (a Java transport or codec
// constructed, a property transform run): the class path and options come
// from the environment and the configuration's java element, the library is
// opened at run time, and initJava then sets the configured system
// properties, looks up once every framework class and member the bridge
// uses (the static members below) and registers the logger proxy's natives.
// Start-up runs once, under a mutex. When initJava fails, or after
// JPlugin_shutdownJava, Java is not available: initVM (and requireJava)
// throw error 1 "Java virtual machine is not available" without touching
// the virtual machine, so every Java entry point fails cleanly.
//
// The error translation tables, the operations that leave a plug-in
// exception pending in Java and the conversion of a pending Java exception
// into a JPluginException are here too.
//
// Thread safety: initVM and JPlugin_shutdownJava may race with each other
// and with themselves; the cached members are written once during start-up
// and only read afterwards. Every other operation runs on the calling thread
// with its own JNI environment.
#ifndef VUD_JPLUGIN_H
#define VUD_JPLUGIN_H

#include <jni.h>

#include <cstdint>

#include "JPluginException.h"

struct JvmProperties;

class VQ_IAF_API JPlugin {
 public:
  // Starts the virtual machine and the framework once; throws
  // JPluginException (error 1) or, for a failed lookup while the framework
  // starts, JAPIException.
  static void initVM();
  // Throws error 1 "Java virtual machine is not available" unless the
  // framework is ready.
  static void requireJava();
  static void initJava(JNIEnv* env, JvmProperties* properties);
  // A plug-in class loaded by the framework's PluginHelper over classPath
  // (may be null); a local reference. A Java failure throws error 1.
  static jclass getPluginClass(JNIEnv* env, const char* classPath, const char* className);

  static void loggerProxyLog(int level, const char* text);
  static void logVersionInformation(JNIEnv* env);
  static void setSystemProperties(JNIEnv* env, JvmProperties* properties);
  static void logRuntimeInformation(JNIEnv* env);
  static void initialisePluginHelper(JNIEnv* env);
  static void initialiseLoggerProxy(JNIEnv* env);
  static void initialiseEventTransport(JNIEnv* env);
  static void initialiseNormalisedEvent(JNIEnv* env);
  static void initialiseTimestampSet(JNIEnv* env);
  static void initialiseTimestampConfig(JNIEnv* env);
  static void initialiseLogLevel(JNIEnv* env);
  static void initialisePropertyClasses(JNIEnv* env);
  static void initialiseExceptions(JNIEnv* env);

  // --- error translation (pure; a value outside a table gives 1) ---
  static int32_t getJavaTransportError(JPluginException::Error error);
  static int32_t getAPITransportError(JPluginException::Error error);
  static JPluginException::Error getCppTransportError(int32_t code);
  static JPluginException::Error getTransportError(int32_t javaCode);
  static int32_t getJavaCodecError(JPluginException::Error error);
  static int32_t getAPICodecError(JPluginException::Error error);
  static JPluginException::Error getCppCodecError(int32_t code);
  static JPluginException::Error getCodecError(int32_t javaCode);
  static int32_t getJavaMapperError(JPluginException::Error error);
  static JPluginException::Error getCppMapperError(int32_t code);

  // Leave a new TransportException, CodecException or SemanticMapperException
  // pending in the calling native method; never throw natively (a failure
  // leaves the virtual machine's own exception pending).
  static void throwTransportException(JNIEnv* env, const char* text, JPluginException::Error error);
  static void throwCodecException(JNIEnv* env, const char* text, JPluginException::Error error);
  static void throwMapperException(JNIEnv* env, const char* text, JPluginException::Error error);
  // Clears the pending throwable and throws error 1 "JPlugin: " + its
  // toString; an exhausted heap ends the process.
  [[noreturn]] static void reallyTransformException(JNIEnv* env, jthrowable throwable);
  // The throwable and its stack trace on the adapter log, at DEBUG only.
  static void logStackTrace(JNIEnv* env, jthrowable throwable);
  [[noreturn]] static void reportOutOfMemory();

  // --- framework classes and members, cached by initJava ---
  static jclass pluginHelperClass;
  static jmethodID pluginHelperLoadPluginMethod;
  static jclass loggerProxyClass;
  static jclass eventTransportInterface;
  static jmethodID eventTransportSendTransportEventMethod;
  static jclass normalisedEventClass;
  static jmethodID normalisedEventConstructor;
  static jmethodID normalisedEventGetMapEntryArrayMethod;
  static jclass mapEntryImplClass;
  static jmethodID mapEntryImplConstructor;
  static jfieldID normalisedEventGetMapListKeyField;
  static jfieldID normalisedEventGetMapListValueField;
  static jclass timestampSetClass;
  static jmethodID timestampSetConstructor;
  static jmethodID timestampSetGetMapEntryArrayMethod;
  static jfieldID timestampSetGetMapListKeyField;
  static jfieldID timestampSetGetMapListValueField;
  static jclass timestampConfigClass;
  static jmethodID timestampConfigConstructor;
  static jfieldID timestampConfigRecordUpstreamField;
  static jfieldID timestampConfigRecordDownstreamField;
  static jfieldID timestampConfigLogUpstreamField;
  static jfieldID timestampConfigLogDownstreamField;
  static jfieldID timestampConfigLogRoundtripField;
  static jfieldID timestampConfigLogLevelField;
  static jclass logLevelClass;
  static jclass eventTransportPropertyClass;
  static jmethodID eventTransportPropertyConstructor;
  static jclass eventCodecPropertyClass;
  static jmethodID eventCodecPropertyConstructor;
  static jclass transportExceptionClass;
  static jmethodID transportExceptionConstructor;
  static jmethodID transportExceptionGetErrorCodeMethod;
  static jclass codecExceptionClass;
  static jmethodID codecExceptionConstructor;
  static jmethodID codecExceptionGetErrorCodeMethod;
  static jclass semanticMapperExceptionClass;
  static jmethodID semanticMapperExceptionConstructor;
};

extern "C" {
// Destroys the virtual machine when VQ_VUD_JVM_SHUTDOWN_ENABLED is set (to
// anything, the empty text too); Java is not available afterwards either way.
VQ_IAF_API void JPlugin_shutdownJava(void);
VQ_IAF_API void LoggerProxy_log(JNIEnv* env, jclass cls, jint level, jstring message);
VQ_IAF_API jint LoggerProxy_getLogLevel(JNIEnv* env, jclass cls);
}

#endif
