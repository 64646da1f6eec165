// JPluginWrapper: what the Java transport and codec wrappers share. One
// wrapper holds one Java plug-in object and its class loader (global
// references, for the wrapper's life), the Java objects it handed the
// plug-in for its peers by peer name, and its own copies of the last error
// and last status texts.
//
// Every call into the plug-in is made on the calling thread, attached as a
// daemon, after making the plug-in's class loader its context class loader
// (useClassLoader). A Java exception becomes a JPluginException through
// transformJavaException, with the policy of the wrapper's interface.
//
// Thread safety: the texts are replaced without a lock (the managers drive a
// plug-in from one thread); the peer map is only touched by that thread.
#ifndef VUD_JPLUGINWRAPPER_H
#define VUD_JPLUGINWRAPPER_H

#include <jni.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>

#include "JObjectMap.h"
#include "JPlugin.h"
#include "JValueConverters.h"
#include "vqiaf/VQ_NormalisedEvent.h"

class JPluginWrapper {
 public:
  // How a wrapper reads a pending Java exception.
  struct ExceptionPolicy {
    jclass codedClass;                                  // its own exception class
    jmethodID getErrorCode;                             // of codedClass
    JPluginException::Error (*translate)(int32_t code);  // the Java code's error
    // The error of any other exception, and whether its text is taken from
    // getMessage first (else toString alone).
    JPluginException::Error (*otherError)(JNIEnv* env, jthrowable thrown);
    bool otherUsesMessage;
    void (*logNullText)(const char* format, ...);
  };

  JPluginWrapper(const JPluginWrapper&) = delete;
  JPluginWrapper& operator=(const JPluginWrapper&) = delete;

  jobject getJObject() const { return m_object; }
  const char* getLastError() const { return m_lastError.c_str(); }
  const char* getLastStatus() const { return m_lastStatus.c_str(); }
  void setLastError(const char* text) { m_lastError = text == nullptr ? "" : text; }
  void setLastStatus(const char* text) { m_lastStatus = text == nullptr ? "" : text; }

  // Returns when nothing is pending; otherwise clears it, logs its stack
  // trace and throws it as a JPluginException.
  static void transformJavaException(JNIEnv* env, const ExceptionPolicy& policy);
  // The attached environment of the calling thread; throws when Java is not
  // available.
  static JNIEnv* attach();
  // As attach, for an event call, which makes the plug-in's class loader the
  // context class loader before any plug-in code runs: a thread that is
  // already attached is taken as it is, sparing attach's reset of its
  // context class loader.
  static JNIEnv* attachForEvent();
  // The error code of a failure under a C interface's table.
  static int32_t failureCode(const std::exception& failure, int32_t (*table)(JPluginException::Error));

  // The class-wide set-up of a wrapper class, made by its first construction.
  struct ClassSetUp {
    std::mutex mutex;
    bool done = false;
  };
  // One native method of a Java class, for registerNatives.
  struct Native {
    const char* name;
    const char* signature;
    void* function;
  };
  // Registers natives on cls; throws, naming className, when Java refuses.
  static void registerNatives(JNIEnv* env, jclass cls, const char* className, std::initializer_list<Native> natives);

  // The Java members behind an interface's getStatus: its status class (a
  // text and two counters) and the extended form's info object (keys and
  // values arrays).
  struct StatusMembers {
    jmethodID getStatus;  // of the plug-in's base class, answering a statusClass
    jclass statusClass;
    jfieldID text;
    jfieldID firstCount;
    jfieldID secondCount;
    jclass extendedClass;
    jmethodID getExtendedStatusInfo;
    jclass infoClass;
    jfieldID infoKeys;
    jfieldID infoValues;
  };
  // Looks up base's getStatus and the members of the statusClass it answers,
  // whose counters are the long fields firstCount and secondCount, and of
  // its extended form extendedClass (with its nested ExtendedStatusInfo);
  // class names are dotted.
  static StatusMembers findStatusMembers(JNIEnv* env, jclass base, const char* statusClass,
                                         const char* firstCount, const char* secondCount,
                                         const char* extendedClass);

 protected:
  // Loads className from jarName, checks it extends base (named baseName
  // in the failure text), constructs it with (name, properties, config)
  // by constructorSignature and checks getAPIVersion; the thread stays
  // attached. what is "Transport" or "Codec" for the version texts.
  struct Construction {
    jclass base;
    const char* baseName;
    const char* constructorSignature;
    jmethodID getAPIVersion;
    const char* what;
    ExceptionPolicy policy;
    JPluginProperties::Kind kind;
  };
  // how is asked for after env: its members exist once the class-wide
  // set-up that gave env has run.
  JPluginWrapper(JNIEnv* env, Construction (*how)(), const char* name, const VQ_EventTransportProperties* properties,
                 const VUD_TimestampConfig* config, const char* jarName, const char* className);
  ~JPluginWrapper();

  // Starts the virtual machine and, unless once has seen it succeed, runs
  // setUp on the attached thread and detaches it; answers the calling
  // thread's environment.
  static JNIEnv* setUpOnce(ClassSetUp& once, void (*setUp)(JNIEnv* env));

  void useClassLoader(JNIEnv* env) const { JAPIOld::setContextClassLoader(env, m_classLoader); }
  // Calls cleanup; a failure is logged with failureFormat and ignored.
  void cleanup(JNIEnv* env, jmethodID cleanupMethod, const ExceptionPolicy& policy, const char* failureFormat);

  // Calls getStatus and reads its answer: the counters, then the text into
  // the last status (a null text is the empty one) and, when dictionary is
  // given and the status is extended, its pairs (those that are not strings
  // are skipped with a warning). Answers false, having read nothing, when
  // getStatus answers null. The references go before it returns.
  bool readStatus(JNIEnv* env, const StatusMembers& members, const ExceptionPolicy& policy, const char** text,
                  uint64_t* firstCount, uint64_t* secondCount, VQ_NormalisedEvent* dictionary);

  // attach(); on a failure sets the last error, logs failureFormat with its
  // text at WARN and answers null.
  JNIEnv* attachOrWarn(const char* failureFormat);
  // Sets the last error, logs format with its text (WARN, or DEBUG) and
  // answers its code under table.
  int32_t fail(const std::exception& failure, const char* format, int32_t (*table)(JPluginException::Error),
               bool warn = true);
  // Attaches, calls the no-argument method; detaches after success only.
  // Logs "<prefix>: <what>()" and on failure "<prefix>: <what>() %s".
  int32_t callSimple(jmethodID method, const char* prefix, const char* what, const ExceptionPolicy& policy,
                     int32_t (*table)(JPluginException::Error));
  // Hands peer (a new global reference) to the plug-in under name with
  // addMethod, keyed to record in objects. A failure leaves nothing
  // connected: neither map keeps the reference. Detaches the thread.
  template <typename Record>
  void connect(JNIEnv* env, JObjectMap<Record>& objects, jmethodID addMethod, const ExceptionPolicy& policy,
               const char* name, jobject peer, const Record& record, const char* failureFormat);
  // Takes name's peer back from the plug-in with removeMethod; unknownFormat
  // logs a name never connected.
  template <typename Record>
  void disconnect(JObjectMap<Record>& objects, jmethodID removeMethod, const ExceptionPolicy& policy,
                  const char* name, const char* unknownFormat, const char* failureFormat);
  // Connects a new proxy object (of proxyClass, made with its "()V"
  // constructor) for a C peer. createFormat logs a failed creation,
  // outOfMemory the missing global reference.
  template <typename Record>
  void connectProxy(JObjectMap<Record>& objects, jclass proxyClass, jmethodID proxyConstructor, jmethodID addMethod,
                    const ExceptionPolicy& policy, const char* name, const Record& record, const char* createFormat,
                    const char* outOfMemory, const char* failureFormat);
  // Connects the Java object of a Java peer (a new global reference to it).
  template <typename Record>
  void connectJava(JObjectMap<Record>& objects, jmethodID addMethod, const ExceptionPolicy& policy, const char* name,
                   jobject (*peerObject)(const Record&), const Record& record, const char* failureFormat);
  // Converts the properties and configuration and hands them to method.
  int32_t updateProperties(jmethodID method, const VQ_EventTransportProperties* properties,
                           const VUD_TimestampConfig* config, const char* prefix, const ExceptionPolicy& policy,
                           int32_t (*table)(JPluginException::Error), JPluginProperties::Kind kind);
  // The destructor's Java side: cleanup, then the peers leave objects.
  template <typename Record>
  void destroy(jmethodID cleanupMethod, const ExceptionPolicy& policy, const char* failureFormat,
               JObjectMap<Record>& objects) {
    JNIEnv* env;
    try {
      env = attach();
    } catch (const std::exception& failure) {
      logError(failureFormat, failure.what());
      return;
    }
    cleanup(env, cleanupMethod, policy, failureFormat);
    disconnectAll(env, objects);
  }
  // Peers still connected leave objects with the wrapper.
  template <typename Record>
  void disconnectAll(JNIEnv* env, JObjectMap<Record>& objects) {
    for (auto& peer : m_peers) objects.remove(env, peer.second);
  }

  // Connecting a peer: the map of its Java object (a global reference) by
  // peer name; the caller keeps the class-wide map in step.
  std::map<std::string, jobject> m_peers;

 private:
  // Calls the new plug-in object's getAPIVersion and fails unless it is the
  // framework's version (4.0).
  static void checkVersion(JNIEnv* env, jobject object, const Construction& how);
  static void logWarn(const char* format, const char* text);
  static void logError(const char* format, const char* text);

  jobject m_object = nullptr;
  jobject m_classLoader = nullptr;
  std::string m_lastError;
  std::string m_lastStatus;
};

template <typename Record>
void JPluginWrapper::connect(JNIEnv* env, JObjectMap<Record>& objects, jmethodID addMethod,
                             const ExceptionPolicy& policy, const char* name, jobject peer, const Record& record,
                             const char* failureFormat) {
  try {
    objects.add(env, peer, record);
    jstring javaName = env->NewStringUTF(name);
    try {
      transformJavaException(env, policy);
      useClassLoader(env);
      env->CallVoidMethod(m_object, addMethod, javaName, peer);
      transformJavaException(env, policy);
    } catch (...) {
      env->DeleteLocalRef(javaName);
      throw;
    }
    env->DeleteLocalRef(javaName);
  } catch (const std::exception& failure) {
    setLastError(failure.what());
    logWarn(failureFormat, failure.what());
    objects.remove(env, peer);
    env->DeleteGlobalRef(peer);
    JAPIOld::detachCurrentThread();
    return;
  }
  auto [slot, added] = m_peers.try_emplace(name, peer);
  if (!added) {  // a name connected again replaces its earlier peer
    objects.remove(env, slot->second);
    env->DeleteGlobalRef(slot->second);
    slot->second = peer;
    objects.add(env, peer, record);
  }
  JAPIOld::detachCurrentThread();
}

template <typename Record>
void JPluginWrapper::connectProxy(JObjectMap<Record>& objects, jclass proxyClass, jmethodID proxyConstructor,
                                  jmethodID addMethod, const ExceptionPolicy& policy, const char* name,
                                  const Record& record, const char* createFormat, const char* outOfMemory,
                                  const char* failureFormat) {
  JNIEnv* env = nullptr;
  jobject proxy = nullptr;
  try {
    env = attach();
    jobject local = env->NewObject(proxyClass, proxyConstructor);
    try {
      transformJavaException(env, policy);
    } catch (...) {
      if (local != nullptr) env->DeleteLocalRef(local);
      throw;
    }
    proxy = env->NewGlobalRef(local);
    env->DeleteLocalRef(local);
  } catch (const std::exception& failure) {
    setLastError(failure.what());
    logWarn(createFormat, failure.what());
  }
  if (proxy == nullptr) {
    logError("%s", outOfMemory);
    return;
  }
  connect(env, objects, addMethod, policy, name, proxy, record, failureFormat);
}

template <typename Record>
void JPluginWrapper::connectJava(JObjectMap<Record>& objects, jmethodID addMethod, const ExceptionPolicy& policy,
                                 const char* name, jobject (*peerObject)(const Record&), const Record& record,
                                 const char* failureFormat) {
  JNIEnv* env = attachOrWarn(failureFormat);
  if (env == nullptr) return;
  connect(env, objects, addMethod, policy, name, env->NewGlobalRef(peerObject(record)), record, failureFormat);
}

template <typename Record>
void JPluginWrapper::disconnect(JObjectMap<Record>& objects, jmethodID removeMethod, const ExceptionPolicy& policy,
                                const char* name, const char* unknownFormat, const char* failureFormat) {
  auto found = m_peers.find(name);
  if (found == m_peers.end()) {
    logWarn(unknownFormat, name);
    return;
  }
  JNIEnv* env = attachOrWarn(failureFormat);
  if (env == nullptr) return;
  try {
    jstring javaName = env->NewStringUTF(name);
    transformJavaException(env, policy);
    useClassLoader(env);
    env->CallVoidMethod(m_object, removeMethod, javaName);
    env->DeleteLocalRef(javaName);
    transformJavaException(env, policy);
  } catch (const std::exception& failure) {
    setLastError(failure.what());
    logWarn(failureFormat, failure.what());
  }
  objects.remove(env, found->second);
  env->DeleteGlobalRef(found->second);
  m_peers.erase(found);
  JAPIOld::detachCurrentThread();
}

#endif
