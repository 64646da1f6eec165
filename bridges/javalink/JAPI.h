// java::details::JAPI: a thread's access to the Java virtual machine (its
// JNIEnv), the per-thread record that decides when a native thread is
// attached and detached again, the creation of the virtual machine, and the
// class-wide cache of Java classes and method IDs that the bridges use.
//
// A thread gets its JAPI with getEnv(name, noSetup): the first call on an
// unattached thread attaches it as a daemon thread named `name`
// (getForegroundEnv: as one that is not a daemon); nested calls
// share the thread's record; the last JAPI to go detaches it. Without a
// running virtual machine getEnv gives a JAPI whose env() is null and throws
// nothing. A JAPI made from an env that Java handed to a native method
// (JAPI(JNIEnv*)) never attaches or detaches.
//
//   java::details::JAPI api = java::details::JAPI::getEnv("worker", true);
//   if (api.env() != nullptr) { ... }
//
// The owner of Java support opens the virtual machine's library and hands its
// create function to initVM, once per process, before other threads use Java;
// initVM fills the cache (initClasses).
//
// Thread safety: a JAPI belongs to the thread that obtained it and is never
// used on another. The class-wide cache is written only while the virtual
// machine is created, and read without locks afterwards; `jvm` and `enabled`
// are atomics, since the owner clears them after a failed start while other
// threads may be reading them.
#ifndef VQ_JAVALINK_JAPI_H
#define VQ_JAVALINK_JAPI_H

#include <jni.h>

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "javalink/JavaReferences.h"

namespace java::details {

class VQ_JAVALINK_API JAPI {
 public:
  // How a record came about; decides what its last release does.
  enum ThreadRefKind : int32_t {
    Attached = 0,  // getEnv attached the thread: the last release detaches it
    Adopted = 1,   // JAPI(JNIEnv*) on a thread without a record: never detached
    Private = 2,   // a nested JAPI(JNIEnv*), or getEnv without a virtual machine
  };
  struct thread_ref_count {
    JNIEnv* env;
    int64_t count;  // changed only by its own thread
    ThreadRefKind kind;
  };

  // Over an env the caller already has (a native method Java called).
  explicit JAPI(JNIEnv* env);
  // getEnv(name, true), then makes classLoader the thread's context class
  // loader (when there is an env), also when the thread was attached before.
  JAPI(Global<APIs::Object> classLoader, const char* name);
  JAPI(const JAPI& other) noexcept : record_(other.record_) { ++record_->count; }
  JAPI& operator=(const JAPI& other) noexcept;
  ~JAPI();

  // The thread's JNI environment; null without a virtual machine.
  JNIEnv* env() const noexcept { return record_->env; }

  // The calling thread's access, attaching it as a daemon named `name` when
  // needed; unless noSetup, a thread this call attaches gets a null context
  // class loader. Throws java::JAPIException "Failed to attach zavuvivivu
  // thread to Java virtual machine: <code>" when attaching fails.
  static JAPI getEnv(const char* name, bool noSetup);
  // getEnv, but a thread this call attaches is not a daemon, as a Java
  // thread of the application's own is not: the threads Java code makes on
  // it are not daemons either unless it says so, and the end of the virtual
  // machine waits for them. For calls into an application's code; the last
  // release detaches the thread, so that end never waits for the caller.
  static JAPI getForegroundEnv(const char* name, bool noSetup);
  // Makes `loader` (when useGiven; null included) or the system class loader
  // the calling thread's context class loader.
  static void setupThread(JNIEnv* env, const Global<APIs::Object>& loader, bool useGiven);
  // Creates the virtual machine through `create` and fills the cache; on any
  // failure clears `enabled` and throws.
  static void initVM(jint (*create)(JavaVM**, void**, void*), JavaVMInitArgs& args);
  // Fills the class-wide cache; does nothing when it is filled already.
  static void initClasses();

  // A class by name (dots or slashes). Throws the wrapper's exception for a
  // pending Java exception, else java::JAPIException "Unable to find <name> class".
  Local<APIs::Class> findClass(const char* name) const;
  // The lookup for a bare env while the cache is filled (slashes only).
  static Global<APIs::Class> cheapFindClass(JNIEnv* env, const char* name);
  // The ID of an instance (or static) method of `cls`: null when the class is
  // not cached (binding it then reports "Trying to bind uninitialized
  // method"); a Java exception from the lookup is transformed.
  jmethodID getMethodID(const Global<APIs::Class>& cls, const char* name, const char* signature) const;
  jmethodID getStaticMethodID(const Global<APIs::Class>& cls, const char* name, const char* signature) const;

  // Called right after a JNI call that left a Java exception pending: takes
  // and clears it and throws the matching exception: a registered user
  // exception, else a mirror (java::NullPointerException, ...), else a
  // java::JavaException with the class name (the message alone for a class
  // without a canonical name). A failure while doing so, or a message that
  // cannot be made twice over (an exhausted heap), throws
  // java::JAPIException "An exception was thrown from a Java method call and
  // another exception was thrown while trying to transform the exception".
  [[noreturn]] static void transformExceptionImpl(const JAPI& api);

  // The primitive class object of a wrapper class (its static field "TYPE").
  static Global<APIs::Class> classToType(JNIEnv* env, jclass cls);

  // --- class-wide state ---
  // Written by the owner of Java support (release order), read once per call
  // by every thread's getEnv and release (acquire order).
  static std::atomic<JavaVM*> jvm;
  static std::atomic<unsigned char> enabled;  // set while the virtual machine may be used
  // Held shared by a short use of the machine from a thread that Java
  // support does not stop itself (a status reading), from its check of
  // `enabled` until it has detached again; the owner takes it exclusively to
  // clear `enabled` before destroying the machine. A daemon thread still in
  // Java when the machine goes would block there for good.
  static std::shared_mutex shutdownGuard;

  // A registered Java exception class and the function that throws its own
  // native exception for it (given the message and the Java exception).
  using Thrower = void (*)(const JAPI&, Local<APIs::String>&&, Local<APIs::Object>&&);
  // Tested in order before the built-in mirrors; filled while Java support
  // starts, before other threads use Java.
  static std::vector<std::pair<Global<APIs::Class>, Thrower>> userExceptions;

  // Filled by the first setupThread.
  static Global<APIs::Class> threadClass;
  static Global<APIs::Class> classloaderClass;
  static jmethodID thread_currentThread;
  static jmethodID classloader_getSystemClassLoader;
  static jmethodID thread_setContextClassLoader;

  // Filled by initClasses, in this order.
  static Global<APIs::Class> objectClass;
  static Global<APIs::Class> classClass;
  static Global<APIs::Class> systemClass;
  static Global<APIs::Class> runtimeClass;
  static Global<APIs::Class> byteClass;
  static Global<APIs::Class> stringClass;
  static Global<APIs::Class> booleanClass;
  static Global<APIs::Class> longClass;
  static Global<APIs::Class> doubleClass;
  static Global<APIs::Class> integerClass;
  static Global<APIs::Class> bigDecimalClass;
  static Global<APIs::Class> numberClass;
  static Global<APIs::Class> byteType;
  static Global<APIs::Class> booleanType;
  static Global<APIs::Class> longType;
  static Global<APIs::Class> integerType;
  static Global<APIs::Class> doubleType;
  static Global<APIs::Class> voidType;
  static Global<APIs::Class> mapClass;
  static Global<APIs::Class> hashMapClass;
  static Global<APIs::Class> setClass;
  static Global<APIs::Class> mapEntryClass;
  static Global<APIs::Class> throwableClass;
  static Global<APIs::Class> runtimeExceptionClass;
  static Global<APIs::Class> indexOutOfBoundsExceptionClass;
  static Global<APIs::Class> nullPointerExceptionClass;
  static Global<APIs::Class> interruptedExceptionClass;
  static Global<APIs::Class> noClassDefFoundErrorClass;
  static Global<APIs::Class> illegalArgumentExceptionClass;
  static Global<APIs::Class> ioExceptionClass;
  static Global<APIs::Class> unsupportedOperationExceptionClass;
  static Global<APIs::Class> outOfMemoryErrorClass;
  static Global<APIs::Class> stackTraceElementClass;
  static Global<APIs::Class> stringWriterClass;
  static Global<APIs::Class> printWriterClass;
  static jmethodID throwable_getMessage;
  static jmethodID throwable_toString;
  static jmethodID throwable_getClass;
  static jmethodID throwable_getStackTrace;
  static jmethodID throwable_printStackTraceWriter;
  static jmethodID stackTraceElement_toString;
  static jmethodID class_getCanonicalName;
  static jmethodID class_getName;
  static jmethodID class_getComponentType;
  static jmethodID class_getClassLoader;
  static jmethodID class_isArray;
  static jmethodID object_toString;
  static jmethodID object_hashCode;
  static jmethodID object_getClass;
  static jmethodID string_replace;
  static jmethodID system_identityHashCode;
  static jmethodID system_setProperty;
  static jmethodID system_getProperty;
  static Global<APIs::String> NEW_LINE_SEPARATOR;  // System.getProperty("line.separator")
  static Global<APIs::String> CARRIAGE_RETURN;     // one line feed, despite its name
  static jmethodID boolean_constructor;
  static jmethodID boolean_booleanValue;
  static jmethodID long_constructor;
  static jmethodID long_longValue;
  static jmethodID double_constructor;
  static jmethodID double_doubleValue;
  static jmethodID integer_constructor;
  static jmethodID integer_intValue;
  static jmethodID bigDecimal_constructor;
  static double double_NaN;
  static double double_infinity;
  static double double_negativeInfinity;
  static jmethodID map_put;
  static jmethodID map_entrySet;
  static jmethodID hashMap_constructor;
  static jmethodID set_toArray;
  static jmethodID mapEntry_getKey;
  static jmethodID mapEntry_getValue;
  static jmethodID runtime_getRuntime;
  static jmethodID printWriter_constructor;
  static jmethodID stringWriter_constructor;
  static Global<APIs::Object> systemClassLoader;

 private:
  friend void intrusive_ptr_release(thread_ref_count* record) noexcept;

  // Over `record`, whose count already includes this JAPI.
  explicit JAPI(thread_ref_count* record) noexcept : record_(record) {}
  // getEnv on a thread without a current record, or without a machine.
  static JAPI attach(const char* name, bool noSetup, bool daemon);
  // getEnv and getForegroundEnv: the thread's record shared, or attach.
  static JAPI access(const char* name, bool noSetup, bool daemon);
  // What the release of a record's last reference does (see ThreadRefKind).
  static void releaseLast(thread_ref_count* record) noexcept;

  thread_ref_count* record_;
};

}  // namespace java::details

namespace java {
// The calling thread's current record (Attached or Adopted), not counted.
// Initial-exec: the library is loaded with the process (linked, never opened
// on its own later), and every getEnv reads this.
VQ_JAVALINK_API extern constinit thread_local details::JAPI::thread_ref_count* api_local
    __attribute__((tls_model("initial-exec")));
}  // namespace java

namespace java::details {

// Drops one reference to a record (see ThreadRefKind). Inline with getEnv's
// shared case: obtaining a JAPI on an attached thread is a thread-local read
// and an increment, dropping it a decrement.
inline void intrusive_ptr_release(JAPI::thread_ref_count* record) noexcept {
  if (--record->count == 0) JAPI::releaseLast(record);
}

inline JAPI::~JAPI() { intrusive_ptr_release(record_); }

inline JAPI JAPI::access(const char* name, bool noSetup, bool daemon) {
  thread_ref_count* current = api_local;
  if (current != nullptr && jvm.load(std::memory_order_acquire) != nullptr &&
      enabled.load(std::memory_order_acquire) != 0) {
    ++current->count;
    return JAPI(current);
  }
  return attach(name, noSetup, daemon);
}

inline JAPI JAPI::getEnv(const char* name, bool noSetup) { return access(name, noSetup, true); }

inline JAPI JAPI::getForegroundEnv(const char* name, bool noSetup) { return access(name, noSetup, false); }

}  // namespace java::details

#endif
