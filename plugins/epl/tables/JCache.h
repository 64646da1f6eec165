// JCache: the one process-wide table of the Java classes, method IDs and
// field ID through which the distributed chunks reach the Java cache of
// distributed stores (the memstore classes of "vq-distmemstore.jar"). It is
// built once, when the plug-in object starts on an engine that runs Java and
// has a distributed-store manager: every member is looked up then, in the
// order they are declared, each lookup followed by a check for a pending
// Java exception, which fails the construction as its mirror. It also
// registers the native method through which the Java cache hands
// row-change notifications back (ZavuvivivuInterfaceJNI); the registration
// stays with the Java class when the JCache goes.
//
// Every distributed operation follows one calling pattern: an operation that
// may block says so first (pluginMethodBlocking); it takes the thread's Java
// access with the table's class loader (access(), which attaches the thread
// as a daemon on first use and makes the loader the thread's context class
// loader), makes Java strings of its texts (null stays null), calls through
// the IDs here, and, where the operation has a failure line of its own,
// logs a Java exception at ERROR with the Java stack trace and rethrows it
// (guarded). Binding failures (java::JAPIException) pass without a line.
// The failure lines are coalesced by kind (the operation, the exception's
// class and message, which names the node that failed): while a node of the
// cluster is away every call fails, so only the first of a kind since the
// last summary is written with its trace and the others are counted in the
// summary lines (failureLines), while every caller still gets its
// exception.
//
// Thread safety: written only by its constructor, before any distributed
// store exists; read without locks by every thread afterwards (the class
// references are global references, valid on any thread). failureLines
// counts from any number of threads at once, under its own lock.
#ifndef PLUGINS_EPL_TABLES_JCACHE_H
#define PLUGINS_EPL_TABLES_JCACHE_H

#include <jni.h>

#include <string>

#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"
#include "javalink/JavaReferences.h"
#include "JavaStoreManager.h"
#include "logging/CoalescedLineSet.h"

namespace com::veloq::storage_plugin {

class RecordVaultPlugin;

using JavaObject = java::details::Global<java::details::APIs::Object>;
using JavaClass = java::details::Global<java::details::APIs::Class>;

class JCache {
 public:
  // Builds the table from stores' class loader (the memstore classes) and
  // the virtual machine's own (java.lang, java.util). Throws
  // java::JAPIException "Registering natives failed" when the native cannot
  // be registered, and the mirror of any failed lookup.
  explicit JCache(JavaStoreManager stores);
  JCache(const JCache&) = delete;
  JCache& operator=(const JCache&) = delete;

  // A notification from the cache: logs DEBUG "JCache sending notification
  // to context %lu" and delivers it (RecordVaultPlugin::sendEvent).
  static void sendEventTo(const char* eventText, unsigned long contextId);

  const JavaStoreManager& getManager() const { return manager; }

  // AbstractTable
  jmethodID table_get = nullptr;
  jmethodID table_clear = nullptr;
  jmethodID table_removeExpected = nullptr;  // remove(key, expected row)
  jmethodID table_remove = nullptr;          // remove(key)
  jmethodID table_replace = nullptr;
  jmethodID table_putIfAbsent = nullptr;
  jmethodID table_containsKey = nullptr;
  jmethodID table_size = nullptr;
  jmethodID table_iterator = nullptr;
  jmethodID table_subscribeRowChanged = nullptr;
  jmethodID table_unsubscribe = nullptr;
  jmethodID table_put = nullptr;
  JavaClass abstractTableClass;
  JavaClass tableSupportsExtraFieldsClass;
  // RowValue
  jmethodID rowValue_constructor = nullptr;
  jmethodID rowValue_clone = nullptr;
  JavaClass rowValueClass;
  jmethodID rowValue_getStringBytes = nullptr;
  jmethodID rowValue_setString = nullptr;
  jmethodID rowValue_getInteger = nullptr;
  jmethodID rowValue_setInteger = nullptr;
  jmethodID rowValue_getFloat = nullptr;
  jmethodID rowValue_setFloat = nullptr;
  jmethodID rowValue_getBoolean = nullptr;
  jmethodID rowValue_setBoolean = nullptr;
  jmethodID rowValue_getDecimal = nullptr;
  jmethodID rowValue_setDecimal = nullptr;
  jmethodID rowValue_getExtraFields = nullptr;
  jfieldID rowValue_extraFields = nullptr;
  jmethodID rowValue_getExtraFieldKeys = nullptr;
  // java.util.Map
  JavaClass mapClass;
  jmethodID map_containsKey = nullptr;
  jmethodID map_get = nullptr;
  jmethodID map_put = nullptr;
  jmethodID map_remove = nullptr;
  // the boxes of extra fields
  JavaClass longClass;
  JavaClass doubleClass;
  JavaClass stringClass;
  JavaClass booleanClass;
  jmethodID long_constructor = nullptr;
  jmethodID double_constructor = nullptr;
  jmethodID boolean_constructor = nullptr;
  jmethodID boolean_booleanValue = nullptr;
  jmethodID double_doubleValue = nullptr;
  jmethodID long_longValue = nullptr;
  // java.util.Iterator
  jmethodID iterator_hasNext = nullptr;
  jmethodID iterator_next = nullptr;
  JavaClass iteratorClass;
  // java.util.Map$Entry
  jmethodID mapEntry_getKey = nullptr;
  jmethodID mapEntry_getValue = nullptr;
  JavaClass mapEntryClass;
  // java.lang.Object and java.lang.Class
  jmethodID object_toString = nullptr;
  JavaClass objectClass;
  JavaClass classClass;
  jmethodID object_getClass = nullptr;
  jmethodID class_getClassLoader = nullptr;

  // The plug-in object current at construction.
  RecordVaultPlugin* plugin = nullptr;
  // The plug-in's side of the engine's store manager.
  JavaStoreManager manager;
  // The kinds of failure lines written so far (logJavaError), at most
  // kFailureKinds of them with a line of their own.
  static constexpr size_t kFailureKinds = 32;
  logging::CoalescedLineSet failureLines;
};

// One instance call through the wrapper's binding (see the file comment).
template <typename R, typename... Args>
R invoke(const java::details::JAPI& japi, jobject target, jmethodID id, Args... args) {
  return typename java::details::Method<R, java::MethodCategory::Instance>::Bound(japi, target, id)(args...);
}

// A new object of cls through its constructor ctor.
template <typename... Args>
java::details::Local<java::details::APIs::Object> construct(const java::details::JAPI& japi, const JavaClass& cls,
                                                            jmethodID ctor, Args... args) {
  using Constructor = java::details::Method<java::details::Local<java::details::APIs::Object>,
                                            java::MethodCategory::Constructor>;
  return typename Constructor::Bound(japi, static_cast<jclass>(cls.get()), ctor)(args...);
}

// Raises the pending Java exception, if any, as its mirror.
inline void checkJava(const java::details::JAPI& japi) {
  if (japi.env()->ExceptionCheck()) java::details::JAPI::transformExceptionImpl(japi);
}

// A Java string of text, null for null.
java::details::Local<java::details::APIs::String> javaString(const java::details::JAPI& japi, const char* text);

// Logs format (its %s the Java stack trace of e) at ERROR on the process
// logger when it is the first of its kind (format with e's class and
// message) since the last summary; counts it in the summary of its kind
// otherwise (the JCache's failureLines, while one exists). Never throws.
void logJavaError(const java::details::JAPI& japi, const java::JavaException& e, const char* format);

// Logs format with text at ERROR and, when DEBUG is enabled, traceFormat
// with the Java stack trace of e, on the process logger.
void logJavaFailure(const java::details::JAPI& japi, const java::JavaException& e, const char* format,
                    const char* text, const char* traceFormat);

// Runs call; a Java exception is logged with format (logJavaError) and
// thrown on.
template <typename Call>
auto guarded(const java::details::JAPI& japi, const char* format, Call&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const java::JavaException& e) {
    logJavaError(japi, e, format);
    throw;
  }
}

}  // namespace com::veloq::storage_plugin

#endif
