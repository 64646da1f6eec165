/*
 * Resolves the Java classes, methods and one field that the distributed chunks call through, and
 * turns Java failures into log lines. Construction is a single pass: the store manager supplies
 * the class loader, the notification native is registered, then the IDs are filled in through a
 * small lookup helper that stops at the first Java exception. The logging helpers work with or
 * without a live JCache: with one, repeated failure lines are counted in its line set; without
 * one, each is written in full. Notifications coming from Java take a separate static path to the
 * plug-in and need no instance.
 */
#include "JCache.h"

#include <cstdio>
#include <string>
#include <utility>

#include "RecordVaultPlugin.h"
#include "Singletons.h"
#include "ZavuvivivuInterfaceJNI.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"

namespace com::veloq::storage_plugin {

using java::details::JAPI;
using java::details::Local;
namespace APIs = java::details::APIs;

namespace {

constexpr const char* kInterfaceClass = "com.veloq.zavuvivivu.memstore.notifications.ZavuvivivuInterface";
constexpr const char* kRowValue = "Lcom/veloq/zavuvivivu/memstore/RowValue;";
// The category of the plug-in object's logger, where the summaries of the
// failure lines go.
constexpr const char* kLogCategory = "plugins.RecordVaultPlugin";

// What leads e's stack trace: the Java exception's own class (a mirror
// names the class it stands for) and message.
std::string headOfTrace(const JAPI& japi, const JCache& cache, const java::JavaException& e) {
  if (e.throwable.isNull()) return e.what();
  try {
    return invoke<Local<APIs::String>>(japi, e.throwable.get(), cache.object_toString).getString();
  } catch (const std::exception&) {
    return e.what();
  }
}

// Whether a failure line of format for e is the first of its kind since the
// last summary, which is then written in full. The kind is the full line's
// first line: format with the head of e's trace.
bool firstOfItsKind(const JAPI& japi, const char* format, const java::JavaException& e) {
  // Without a JCache there is no line set to count in and no toString ID to call, so the line is
  // let through in full.
  JCache* cache = singletons::jcachePtr.get();
  if (cache == nullptr) return true;
  const std::string head = headOfTrace(japi, *cache, e);
  // The first call only measures, the second writes. With format "failed: %s" and head "E: x",
  // length is 8 + 4 = 12; the string gets 12 characters and snprintf is told 13, its closing zero
  // landing on the string's own terminator. A negative length means that the format could not be
  // rendered, and the line is then written instead of counted.
  const int length = std::snprintf(nullptr, 0, format, head.c_str());
  if (length < 0) return true;
  std::string kind(static_cast<size_t>(length), '\0');
  std::snprintf(kind.data(), kind.size() + 1, format, head.c_str());
  return cache->failureLines.admit(kind);
}

// The lookups of the constructor, each checked at once.
class Resolver {
 public:
  explicit Resolver(const JAPI& japi) : japi_(japi), env_(japi.env()) {}

  JavaClass system(const char* name) const { return JavaClass(japi_.findClass(name)); }
  JavaClass memstore(const JavaStoreManager& manager, const char* name) const {
    return JavaClass(manager.classLoader.findClass(japi_, name));
  }
  jmethodID method(const JavaClass& cls, const char* name, const std::string& signature) const {
    // A failed lookup returns null and leaves a Java exception pending, and further lookups must
    // not be made while one is. checkJava therefore runs before the ID is handed out, so a null ID
    // does not reach a member of JCache.
    jmethodID id = env_->GetMethodID(static_cast<jclass>(cls.get()), name, signature.c_str());
    checkJava(japi_);
    return id;
  }
  jfieldID field(const JavaClass& cls, const char* name, const char* signature) const {
    jfieldID id = env_->GetFieldID(static_cast<jclass>(cls.get()), name, signature);
    checkJava(japi_);
    return id;
  }

 private:
  const JAPI& japi_;
  JNIEnv* env_;
};

}  // namespace

// The lookups below read the member manager, not the parameter stores, which has been moved from
// by then. A class or signature that differs on the Java side makes the construction fail here
// instead of showing up at the first call.
JCache::JCache(JavaStoreManager stores)
    : plugin(RecordVaultPlugin::staticPlugin.load()),
      manager(std::move(stores)),
      failureLines(kLogCategory, kFailureKinds, "Distributed ZizuzuRizir failed to perform calls of further kinds") {
  const JAPI japi = JAPI::getEnv(nullptr, false);
  const Resolver find(japi);

  const JavaClass notifications = find.memstore(manager, kInterfaceClass);
  static ZavuvivivuInterfaceJNI natives;
  const jint registered = japi.env()->RegisterNatives(static_cast<jclass>(notifications.get()), natives.methods,
                                                      ZavuvivivuInterfaceJNI::count);
  // The pending Java exception is looked at first, so its class and message win over the general
  // text below, which covers a non-zero result with nothing pending.
  checkJava(japi);
  if (registered != 0) throw java::JAPIException("Registering natives failed");

  iteratorClass = find.system("java.util.Iterator");
  iterator_hasNext = find.method(iteratorClass, "hasNext", "()Z");
  iterator_next = find.method(iteratorClass, "next", "()Ljava/lang/Object;");

  abstractTableClass = find.memstore(manager, "com.veloq.zavuvivivu.memstore.AbstractTable");
  tableSupportsExtraFieldsClass = find.memstore(manager, "com.veloq.zavuvivivu.memstore.TableSupportsExtraFields");
  // A std::string, so that the signatures can be joined with +. The one for table_removeExpected
  // becomes "(Ljava/lang/String;Lcom/veloq/zavuvivivu/memstore/RowValue;)Z": a key and a row in, a
  // boolean out.
  const std::string row = kRowValue;
  table_get = find.method(abstractTableClass, "get", "(Ljava/lang/String;)" + row);
  table_clear = find.method(abstractTableClass, "clear", "()V");
  // Two Java overloads share the name remove and only the signature tells them apart. This one
  // returns a boolean, the next a row, and callers must name the matching result type.
  table_removeExpected = find.method(abstractTableClass, "remove", "(Ljava/lang/String;" + row + ")Z");
  table_remove = find.method(abstractTableClass, "remove", "(Ljava/lang/String;)" + row);
  table_replace = find.method(abstractTableClass, "replace", "(Ljava/lang/String;" + row + row + ")Z");
  table_putIfAbsent = find.method(abstractTableClass, "putIfAbsent", "(Ljava/lang/String;" + row + ")" + row);
  table_containsKey = find.method(abstractTableClass, "containsKey", "(Ljava/lang/String;)Z");
  table_size = find.method(abstractTableClass, "size", "()I");
  table_iterator = find.method(abstractTableClass, "iterator", "()Ljava/util/Iterator;");
  table_subscribeRowChanged = find.method(abstractTableClass, "subscribeRowChanged", "(JJ)V");
  table_unsubscribe = find.method(abstractTableClass, "unsubscribe", "(JJ)V");
  table_put = find.method(abstractTableClass, "put", "(Ljava/lang/String;" + row + ")V");

  rowValueClass = find.memstore(manager, "com.veloq.zavuvivivu.memstore.RowValue");
  rowValue_constructor = find.method(rowValueClass, "<init>", "()V");
  rowValue_clone = find.method(rowValueClass, "clone", "()" + row);
  rowValue_getStringBytes = find.method(rowValueClass, "getStringBytes", "(I)[B");
  // The setters take two ints before the value, the field's position among the fields of its type
  // and the number of such fields; the getters take the position alone. The compiler does not
  // check the arguments of invoke against these signatures, so a change here has to be matched by
  // hand in JCacheRowChunk.
  rowValue_setString = find.method(rowValueClass, "setString", "(II[B)V");
  rowValue_getInteger = find.method(rowValueClass, "getInteger", "(I)J");
  rowValue_setInteger = find.method(rowValueClass, "setInteger", "(IIJ)V");
  rowValue_getFloat = find.method(rowValueClass, "getFloat", "(I)D");
  rowValue_setFloat = find.method(rowValueClass, "setFloat", "(IID)V");
  rowValue_getBoolean = find.method(rowValueClass, "getBoolean", "(I)Z");
  rowValue_setBoolean = find.method(rowValueClass, "setBoolean", "(IIZ)V");
  rowValue_getDecimal = find.method(rowValueClass, "getDecimal", "(I)Ljava/lang/Number;");
  rowValue_setDecimal = find.method(rowValueClass, "setDecimal", "(IILjava/lang/Number;)V");
  rowValue_getExtraFields = find.method(rowValueClass, "getExtraFields", "()Ljava/util/Map;");
  rowValue_getExtraFieldKeys = find.method(rowValueClass, "getExtraFieldKeys", "()[Ljava/lang/String;");
  rowValue_extraFields = find.field(rowValueClass, "extraFields", "Ljava/util/Map;");

  mapClass = find.system("java.util.Map");
  map_containsKey = find.method(mapClass, "containsKey", "(Ljava/lang/Object;)Z");
  map_get = find.method(mapClass, "get", "(Ljava/lang/Object;)Ljava/lang/Object;");
  map_put = find.method(mapClass, "put", "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;");
  map_remove = find.method(mapClass, "remove", "(Ljava/lang/Object;)Ljava/lang/Object;");

  longClass = find.system("java.lang.Long");
  long_longValue = find.method(longClass, "longValue", "()J");
  long_constructor = find.method(longClass, "<init>", "(J)V");
  doubleClass = find.system("java.lang.Double");
  double_doubleValue = find.method(doubleClass, "doubleValue", "()D");
  double_constructor = find.method(doubleClass, "<init>", "(D)V");
  booleanClass = find.system("java.lang.Boolean");
  boolean_booleanValue = find.method(booleanClass, "booleanValue", "()Z");
  boolean_constructor = find.method(booleanClass, "<init>", "(Z)V");
  stringClass = find.system("java.lang.String");

  mapEntryClass = find.system("java.util.Map$Entry");
  mapEntry_getKey = find.method(mapEntryClass, "getKey", "()Ljava/lang/Object;");
  mapEntry_getValue = find.method(mapEntryClass, "getValue", "()Ljava/lang/Object;");

  objectClass = find.system("java.lang.Object");
  object_toString = find.method(objectClass, "toString", "()Ljava/lang/String;");
  object_getClass = find.method(objectClass, "getClass", "()Ljava/lang/Class;");
  classClass = find.system("java.lang.Class");
  class_getClassLoader = find.method(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
}

void JCache::sendEventTo(const char* eventText, unsigned long contextId) {
  logging::TreeLoggingService* log = transport::logger;
  if (log != nullptr) log->logDebug("JCache sending notification to context %lu", contextId);
  RecordVaultPlugin::sendEvent(eventText, contextId);
}

Local<APIs::String> javaString(const JAPI& japi, const char* text) {
  if (text == nullptr) return Local<APIs::String>();
  // NewStringUTF reads modified UTF-8 and returns null with a Java exception pending when it
  // cannot make the string. checkJava turns that into a C++ exception, so a null result from this
  // function means that text was null.
  Local<APIs::String> string(japi.env()->NewStringUTF(text), &japi, true);
  checkJava(japi);
  return string;
}

void logJavaError(const JAPI& japi, const java::JavaException& e, const char* format) {
  logging::TreeLoggingService* log = transport::logger;
  // The level is tested before the kind, because firstOfItsKind calls into Java and also counts
  // the line; with ERROR off neither happens.
  if (log == nullptr || !log->isEnabled(logging::LoggingService::ERROR)) return;
  if (!firstOfItsKind(japi, format, e)) return;
  // The trace needs more calls into Java, which can fail in their turn. The line is written all
  // the same, with the mirror's text in place of the trace.
  try {
    const Local<APIs::String> trace = e.getStackTrace(japi);
    log->logError(format, trace.getString());
  } catch (const std::exception&) {
    log->logError(format, e.what());
  }
}

void logJavaFailure(const JAPI& japi, const java::JavaException& e, const char* format, const char* text,
                    const char* traceFormat) {
  logging::TreeLoggingService* log = transport::logger;
  if (log == nullptr) return;
  // Not coalesced, unlike logJavaError: each call writes its line with the caller's text. The
  // trace is fetched only when DEBUG is on, which spares the Java calls otherwise.
  log->logError(format, text);
  if (log->isEnabled(logging::LoggingService::DEBUG)) {
    const Local<APIs::String> trace = e.getStackTrace(japi);
    log->logDebug(traceFormat, trace.getString());
  }
}

}  // namespace com::veloq::storage_plugin
