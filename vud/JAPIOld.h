// JAPIOld: the adapter library's own small layer over JNI, beside the JNI
// wrapper of libjavalink: class lookup by dotted name as global references,
// method and field lookup whose failures become JAPIException with a
// readable text, the standard Java classes and members looked up once when
// the virtual machine starts, thread attachment, and a few conveniences.
//
// JAPIException is this layer's exception (a different class from the
// wrapper's java::JAPIException). AutoRefCheck holds one JNI result and
// turns a null result or a pending Java exception into a JAPIException,
// releasing what it holds.
//
// Thread safety: every operation runs with the calling thread's JNI
// environment. The static members are written once during start-up,
// before any other thread uses Java through this layer, and only read
// afterwards.
#ifndef VUD_JAPIOLD_H
#define VUD_JAPIOLD_H

#include <jni.h>

#include <exception>
#include <string>
#include <type_traits>

#include "vqiaf/vq_iaf_export.h"

class VQ_IAF_API JAPIException : public std::exception {
 public:
  // A null message gives the empty text.
  explicit JAPIException(const char* message);
  explicit JAPIException(std::string message);
  ~JAPIException() override;
  const char* what() const noexcept override;

 private:
  std::string m_message;
};

// What every AutoRefCheck instance checks.
class VQ_IAF_API AutoRefCheckBase {
 protected:
  // Returns when no Java exception is pending and the result is not null;
  // else throws "Null Java Reference returned", "Unknown Java exception" or
  // context followed by the pending exception's toString (which it clears).
  static void check(JNIEnv* env, bool isNull, const std::string& context);
};

// Holds one JNI result of type T (jstring, const char* characters of an
// owning string, jmethodID or jfieldID) and checks it on construction; a
// jstring or the characters are released when the holder ends or its
// check throws.
template <typename T, bool Checked = true>
class AutoRefCheck : private AutoRefCheckBase {
  static_assert(std::is_same_v<T, jstring> || std::is_same_v<T, const char*> || std::is_same_v<T, jmethodID> ||
                    std::is_same_v<T, jfieldID>,
                "AutoRefCheck holds a jstring, its characters, a jmethodID or a jfieldID");

 public:
  AutoRefCheck(JNIEnv* env, T value, std::string context = "") : AutoRefCheck(env, nullptr, value, std::move(context)) {}
  AutoRefCheck(JNIEnv* env, jstring owner, T value, std::string context)
      : m_env(env), m_owner(owner), m_value(value), m_context(std::move(context)) {
    try {
      check();
    } catch (...) {
      release();
      throw;
    }
  }
  ~AutoRefCheck() { release(); }
  AutoRefCheck(const AutoRefCheck&) = delete;
  AutoRefCheck& operator=(const AutoRefCheck&) = delete;

  void check() { AutoRefCheckBase::check(m_env, m_value == nullptr, m_context); }
  T get() const { return m_value; }

 private:
  void release() {
    if constexpr (std::is_same_v<T, jstring>) {
      if (m_value != nullptr) m_env->DeleteLocalRef(m_value);
    } else if constexpr (std::is_same_v<T, const char*>) {
      if (m_value != nullptr) m_env->ReleaseStringUTFChars(m_owner, m_value);
    }
    m_value = nullptr;
  }

  JNIEnv* m_env;
  jstring m_owner;
  T m_value;
  std::string m_context;
};

class VQ_IAF_API JAPIOld {
 public:
  // A new global reference to the class of the dotted name, on every call.
  // Throws "Unable to find <name> class" (the lookup's Java error cleared).
  static jclass getClass(JNIEnv* env, const char* dottedName);
  // Member IDs; a failure throws "Unable to find <class>.<name>: " and the
  // Java error's toString, with the error cleared.
  static jmethodID getMethod(JNIEnv* env, jclass cls, const char* name, const char* signature);
  static jmethodID getStaticMethod(JNIEnv* env, jclass cls, const char* name, const char* signature);
  static jfieldID getField(JNIEnv* env, jclass cls, const char* name, const char* signature);

  // Look up the standard classes and members below; throw as the lookups do.
  static void initialiseJavaLang(JNIEnv* env);
  static void initialiseJavaTypes(JNIEnv* env);
  static void initialiseJavaUtil(JNIEnv* env);
  static void initialiseExceptions(JNIEnv* env);

  static bool javaEnabled();
  // The calling thread's environment, attached as a daemon with the system
  // class loader as its context class loader; null while Java is not
  // enabled. Throws "Failed to attach zavuvivivu thread to Java virtual
  // machine".
  static JNIEnv* attachCurrentThread();
  static void detachCurrentThread();

  static jint hashCode(JNIEnv* env, jobject object);
  static jint identityHashCode(JNIEnv* env, jobject object);
  // New strings (freed with free): the class's name; "(null)" when the
  // object or its class is null.
  static char* getClassNameFromObject(JNIEnv* env, jobject object);
  static char* getClassNameFromClass(JNIEnv* env, jclass cls);
  // Frees every string of a null-ended list with free, then the array
  // (allocated with new[]).
  static void freeStringList(char** list);
  static jobject getClassLoader(JNIEnv* env, jclass cls);
  static void setContextClassLoader(JNIEnv* env, jobject classLoader);

  static JavaVM* jvm;

  // initialiseJavaLang
  static jclass systemClass;
  static jmethodID identityHashCodeMethod;
  static jmethodID setPropertyMethod;  // null when absent
  static jmethodID getPropertyMethod;
  static jclass noSuchMethodErrorClass;
  static jclass classClass;
  static jmethodID classGetNameMethod;
  static jmethodID classGetComponentTypeMethod;
  static jmethodID classGetClassLoaderMethod;
  static jclass objectClass;
  static jmethodID hashCodeMethod;
  static jmethodID objectGetClassMethod;
  static jclass threadClass;
  static jmethodID threadCurrentThreadMethod;
  static jmethodID threadSetContextClassLoaderMethod;
  static jobject systemClassLoader;
  // initialiseJavaTypes
  static jclass stringClass;
  static jclass booleanClass;
  static jmethodID booleanConstructor;
  static jmethodID booleanValueMethod;
  static jclass longClass;
  static jmethodID longConstructor;
  static jmethodID longValueMethod;
  static jclass doubleClass;
  static jmethodID doubleConstructor;
  static jmethodID doubleValueMethod;
  static jclass integerClass;
  static jmethodID integerConstructor;
  static jmethodID integerValueMethod;
  // initialiseJavaUtil
  static jclass mapClass;
  static jmethodID mapPutMethod;
  static jmethodID mapEntrySetMethod;
  static jclass hashMapClass;
  static jmethodID hashMapConstructor;
  static jclass setClass;
  static jmethodID setToArrayMethod;
  static jclass mapEntryClass;
  static jmethodID mapEntryGetKeyMethod;
  static jmethodID mapEntryGetValueMethod;
  // initialiseExceptions
  static jclass throwableClass;
  static jmethodID toStringMethod;
  static jclass outOfMemoryClass;
  static jclass compoundExceptionClass;
  static jclass exceptionUtilClass;
  static jclass unsupportedOperationExceptionClass;
  static jmethodID stackTraceFromExceptionMethod;
  static jmethodID compoundExceptionGetRootCauseMethod;
  static jmethodID throwableToStringMethod;
  static jmethodID throwableGetMessageMethod;
  static jmethodID throwableGetStackTraceMethod;
  static jclass stackTraceElementClass;
  static jmethodID stackTraceElementToStringMethod;
};

#endif
