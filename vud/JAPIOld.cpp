// JAPIOld: a Java error raised by a lookup is always cleared before the
// JAPIException leaves, so that the caller's next JNI call does not run
// with an exception pending.
#include "JAPIOld.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

JAPIException::JAPIException(const char* message) : m_message(message != nullptr ? message : "") {}
JAPIException::JAPIException(std::string message) : m_message(std::move(message)) {}
JAPIException::~JAPIException() = default;
const char* JAPIException::what() const noexcept { return m_message.c_str(); }

namespace {

// Deletes a local reference when it goes.
struct LocalRef {
  JNIEnv* env;
  jobject ref;
  ~LocalRef() {
    if (ref != nullptr) env->DeleteLocalRef(ref);
  }
};

struct GlobalRef {
  JNIEnv* env;
  jobject ref;
  ~GlobalRef() {
    if (ref != nullptr) env->DeleteGlobalRef(ref);
  }
};

// The characters of a Java string, released when they go.
struct Chars {
  JNIEnv* env;
  jstring string;
  const char* chars;
  Chars(JNIEnv* e, jstring s) : env(e), string(s), chars(s != nullptr ? e->GetStringUTFChars(s, nullptr) : nullptr) {}
  ~Chars() {
    if (chars != nullptr) env->ReleaseStringUTFChars(string, chars);
  }
};

// Class.getName, also before initialiseJavaLang has cached it.
jmethodID classGetName(JNIEnv* env) {
  if (JAPIOld::classGetNameMethod != nullptr) return JAPIOld::classGetNameMethod;
  LocalRef cls{env, env->FindClass("java/lang/Class")};
  return env->GetMethodID(static_cast<jclass>(cls.ref), "getName", "()Ljava/lang/String;");
}

char* nameOfClass(JNIEnv* env, jclass cls) {
  if (cls == nullptr) return strdup("(null)");
  LocalRef name{env, env->CallObjectMethod(cls, classGetName(env))};
  Chars chars(env, static_cast<jstring>(name.ref));
  if (chars.chars == nullptr) {
    env->ExceptionClear();
    return strdup("(null)");
  }
  return strdup(chars.chars);
}

template <typename Id, typename Lookup>
Id lookUpMember(JNIEnv* env, jclass cls, const char* name, const char* signature, Lookup lookup) {
  Id id = lookup(env, cls, name, signature);
  try {
    AutoRefCheck<Id> checked(env, id);
    return id;
  } catch (const JAPIException& failure) {
    auto nameString = static_cast<jstring>(env->CallObjectMethod(cls, classGetName(env)));
    AutoRefCheck<jstring> checkedName(env, nameString, "Java exception: ");
    AutoRefCheck<const char*> chars(env, nameString, env->GetStringUTFChars(nameString, nullptr), "Java exception: ");
    throw JAPIException(std::string("Unable to find ") + chars.get() + "." + name + ": " + failure.what());
  }
}

}  // namespace

void AutoRefCheckBase::check(JNIEnv* env, bool isNull, const std::string& context) {
  if (env->ExceptionCheck() == JNI_FALSE) {
    if (!isNull) return;
    throw JAPIException("Null Java Reference returned");
  }
  LocalRef throwable{env, env->ExceptionOccurred()};
  env->ExceptionClear();
  if (throwable.ref == nullptr) throw JAPIException("Unknown Java exception");
  GlobalRef throwableClass{env, JAPIOld::getClass(env, "java.lang.Throwable")};
  jmethodID toString =
      JAPIOld::getMethod(env, static_cast<jclass>(throwableClass.ref), "toString", "()Ljava/lang/String;");
  LocalRef text{env, env->CallObjectMethod(throwable.ref, toString)};
  if (text.ref == nullptr || env->ExceptionCheck() != JNI_FALSE) {
    env->ExceptionClear();
    throw JAPIException("Unknown Java exception");
  }
  Chars chars(env, static_cast<jstring>(text.ref));
  throw JAPIException(context + (chars.chars != nullptr ? chars.chars : ""));
}

JavaVM* JAPIOld::jvm = nullptr;
jclass JAPIOld::systemClass = nullptr;
jmethodID JAPIOld::identityHashCodeMethod = nullptr;
jmethodID JAPIOld::setPropertyMethod = nullptr;
jmethodID JAPIOld::getPropertyMethod = nullptr;
jclass JAPIOld::noSuchMethodErrorClass = nullptr;
jclass JAPIOld::classClass = nullptr;
jmethodID JAPIOld::classGetNameMethod = nullptr;
jmethodID JAPIOld::classGetComponentTypeMethod = nullptr;
jmethodID JAPIOld::classGetClassLoaderMethod = nullptr;
jclass JAPIOld::objectClass = nullptr;
jmethodID JAPIOld::hashCodeMethod = nullptr;
jmethodID JAPIOld::objectGetClassMethod = nullptr;
jclass JAPIOld::threadClass = nullptr;
jmethodID JAPIOld::threadCurrentThreadMethod = nullptr;
jmethodID JAPIOld::threadSetContextClassLoaderMethod = nullptr;
jobject JAPIOld::systemClassLoader = nullptr;
jclass JAPIOld::stringClass = nullptr;
jclass JAPIOld::booleanClass = nullptr;
jmethodID JAPIOld::booleanConstructor = nullptr;
jmethodID JAPIOld::booleanValueMethod = nullptr;
jclass JAPIOld::longClass = nullptr;
jmethodID JAPIOld::longConstructor = nullptr;
jmethodID JAPIOld::longValueMethod = nullptr;
jclass JAPIOld::doubleClass = nullptr;
jmethodID JAPIOld::doubleConstructor = nullptr;
jmethodID JAPIOld::doubleValueMethod = nullptr;
jclass JAPIOld::integerClass = nullptr;
jmethodID JAPIOld::integerConstructor = nullptr;
jmethodID JAPIOld::integerValueMethod = nullptr;
jclass JAPIOld::mapClass = nullptr;
jmethodID JAPIOld::mapPutMethod = nullptr;
jmethodID JAPIOld::mapEntrySetMethod = nullptr;
jclass JAPIOld::hashMapClass = nullptr;
jmethodID JAPIOld::hashMapConstructor = nullptr;
jclass JAPIOld::setClass = nullptr;
jmethodID JAPIOld::setToArrayMethod = nullptr;
jclass JAPIOld::mapEntryClass = nullptr;
jmethodID JAPIOld::mapEntryGetKeyMethod = nullptr;
jmethodID JAPIOld::mapEntryGetValueMethod = nullptr;
jclass JAPIOld::throwableClass = nullptr;
jmethodID JAPIOld::toStringMethod = nullptr;
jclass JAPIOld::outOfMemoryClass = nullptr;
jclass JAPIOld::compoundExceptionClass = nullptr;
jclass JAPIOld::exceptionUtilClass = nullptr;
jclass JAPIOld::unsupportedOperationExceptionClass = nullptr;
jmethodID JAPIOld::stackTraceFromExceptionMethod = nullptr;
jmethodID JAPIOld::compoundExceptionGetRootCauseMethod = nullptr;
jmethodID JAPIOld::throwableToStringMethod = nullptr;
jmethodID JAPIOld::throwableGetMessageMethod = nullptr;
jmethodID JAPIOld::throwableGetStackTraceMethod = nullptr;
jclass JAPIOld::stackTraceElementClass = nullptr;
jmethodID JAPIOld::stackTraceElementToStringMethod = nullptr;

jclass JAPIOld::getClass(JNIEnv* env, const char* dottedName) {
  std::string name = dottedName;
  for (char& c : name) {
    if (c == '.') c = '/';
  }
  jclass local = env->FindClass(name.c_str());
  if (local == nullptr) {
    env->ExceptionClear();
    throw JAPIException(std::string("Unable to find ") + dottedName + " class");
  }
  auto global = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  return global;
}

jmethodID JAPIOld::getMethod(JNIEnv* env, jclass cls, const char* name, const char* signature) {
  return lookUpMember<jmethodID>(env, cls, name, signature, [](JNIEnv* e, jclass c, const char* n, const char* s) {
    return e->GetMethodID(c, n, s);
  });
}

jmethodID JAPIOld::getStaticMethod(JNIEnv* env, jclass cls, const char* name, const char* signature) {
  return lookUpMember<jmethodID>(env, cls, name, signature, [](JNIEnv* e, jclass c, const char* n, const char* s) {
    return e->GetStaticMethodID(c, n, s);
  });
}

jfieldID JAPIOld::getField(JNIEnv* env, jclass cls, const char* name, const char* signature) {
  return lookUpMember<jfieldID>(env, cls, name, signature, [](JNIEnv* e, jclass c, const char* n, const char* s) {
    return e->GetFieldID(c, n, s);
  });
}

void JAPIOld::initialiseJavaLang(JNIEnv* env) {
  systemClass = getClass(env, "java.lang.System");
  identityHashCodeMethod = getStaticMethod(env, systemClass, "identityHashCode", "(Ljava/lang/Object;)I");
  setPropertyMethod =
      env->GetStaticMethodID(systemClass, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
  if (setPropertyMethod == nullptr) env->ExceptionClear();
  getPropertyMethod = getStaticMethod(env, systemClass, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
  noSuchMethodErrorClass = getClass(env, "java.lang.NoSuchMethodError");
  classClass = getClass(env, "java.lang.Class");
  classGetNameMethod = getMethod(env, classClass, "getName", "()Ljava/lang/String;");
  classGetComponentTypeMethod = getMethod(env, classClass, "getComponentType", "()Ljava/lang/Class;");
  classGetClassLoaderMethod = getMethod(env, classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
  objectClass = getClass(env, "java.lang.Object");
  hashCodeMethod = getMethod(env, objectClass, "hashCode", "()I");
  objectGetClassMethod = getMethod(env, objectClass, "getClass", "()Ljava/lang/Class;");
  threadClass = getClass(env, "java.lang.Thread");
  threadCurrentThreadMethod = getStaticMethod(env, threadClass, "currentThread", "()Ljava/lang/Thread;");
  threadSetContextClassLoaderMethod =
      getMethod(env, threadClass, "setContextClassLoader", "(Ljava/lang/ClassLoader;)V");
  GlobalRef loaderClass{env, getClass(env, "java.lang.ClassLoader")};
  jmethodID getSystemClassLoader = getStaticMethod(env, static_cast<jclass>(loaderClass.ref), "getSystemClassLoader",
                                                   "()Ljava/lang/ClassLoader;");
  LocalRef loader{env, env->CallStaticObjectMethod(static_cast<jclass>(loaderClass.ref), getSystemClassLoader)};
  systemClassLoader = env->NewGlobalRef(loader.ref);
}

void JAPIOld::initialiseJavaTypes(JNIEnv* env) {
  stringClass = getClass(env, "java.lang.String");
  booleanClass = getClass(env, "java.lang.Boolean");
  booleanConstructor = getMethod(env, booleanClass, "<init>", "(Z)V");
  booleanValueMethod = getMethod(env, booleanClass, "booleanValue", "()Z");
  longClass = getClass(env, "java.lang.Long");
  longConstructor = getMethod(env, longClass, "<init>", "(J)V");
  longValueMethod = getMethod(env, longClass, "longValue", "()J");
  doubleClass = getClass(env, "java.lang.Double");
  doubleConstructor = getMethod(env, doubleClass, "<init>", "(D)V");
  doubleValueMethod = getMethod(env, doubleClass, "doubleValue", "()D");
  integerClass = getClass(env, "java.lang.Integer");
  integerConstructor = getMethod(env, integerClass, "<init>", "(I)V");
  integerValueMethod = getMethod(env, integerClass, "intValue", "()I");
}

void JAPIOld::initialiseJavaUtil(JNIEnv* env) {
  mapClass = getClass(env, "java.util.Map");
  mapPutMethod = getMethod(env, mapClass, "put", "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;");
  mapEntrySetMethod = getMethod(env, mapClass, "entrySet", "()Ljava/util/Set;");
  hashMapClass = getClass(env, "java.util.HashMap");
  hashMapConstructor = getMethod(env, hashMapClass, "<init>", "()V");
  setClass = getClass(env, "java.util.Set");
  setToArrayMethod = getMethod(env, setClass, "toArray", "()[Ljava/lang/Object;");
  mapEntryClass = getClass(env, "java.util.Map$Entry");
  mapEntryGetKeyMethod = getMethod(env, mapEntryClass, "getKey", "()Ljava/lang/Object;");
  mapEntryGetValueMethod = getMethod(env, mapEntryClass, "getValue", "()Ljava/lang/Object;");
}

void JAPIOld::initialiseExceptions(JNIEnv* env) {
  throwableClass = getClass(env, "java.lang.Throwable");
  toStringMethod = getMethod(env, throwableClass, "toString", "()Ljava/lang/String;");
  outOfMemoryClass = getClass(env, "java.lang.OutOfMemoryError");
  compoundExceptionClass = getClass(env, "com.veloq.util.CompoundException");
  exceptionUtilClass = getClass(env, "com.veloq.util.ExceptionUtil");
  unsupportedOperationExceptionClass = getClass(env, "java.lang.UnsupportedOperationException");
  stackTraceFromExceptionMethod = getStaticMethod(env, exceptionUtilClass, "stackTraceFromException",
                                                  "(Ljava/lang/Throwable;)Ljava/lang/String;");
  compoundExceptionGetRootCauseMethod =
      getMethod(env, compoundExceptionClass, "getRootCause", "()Ljava/lang/Throwable;");
  throwableToStringMethod = getMethod(env, throwableClass, "toString", "()Ljava/lang/String;");
  throwableGetMessageMethod = getMethod(env, throwableClass, "getMessage", "()Ljava/lang/String;");
  throwableGetStackTraceMethod = getMethod(env, throwableClass, "getStackTrace", "()[Ljava/lang/StackTraceElement;");
  stackTraceElementClass = getClass(env, "java.lang.StackTraceElement");
  stackTraceElementToStringMethod = getMethod(env, stackTraceElementClass, "toString", "()Ljava/lang/String;");
}

bool JAPIOld::javaEnabled() { return jvm != nullptr; }

JNIEnv* JAPIOld::attachCurrentThread() {
  if (!javaEnabled()) return nullptr;
  JNIEnv* env = nullptr;
  if (jvm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) != 0) {
    throw JAPIException("Failed to attach zavuvivivu thread to Java virtual machine");
  }
  LocalRef thread{env, env->FindClass("java/lang/Thread")};
  jmethodID currentThread =
      env->GetStaticMethodID(static_cast<jclass>(thread.ref), "currentThread", "()Ljava/lang/Thread;");
  LocalRef loaderClass{env, env->FindClass("java/lang/ClassLoader")};
  jmethodID getSystemClassLoader =
      env->GetStaticMethodID(static_cast<jclass>(loaderClass.ref), "getSystemClassLoader", "()Ljava/lang/ClassLoader;");
  jmethodID setContextClassLoader =
      env->GetMethodID(static_cast<jclass>(thread.ref), "setContextClassLoader", "(Ljava/lang/ClassLoader;)V");
  LocalRef current{env, env->CallStaticObjectMethod(static_cast<jclass>(thread.ref), currentThread)};
  LocalRef loader{env, env->CallStaticObjectMethod(static_cast<jclass>(loaderClass.ref), getSystemClassLoader)};
  env->CallVoidMethod(current.ref, setContextClassLoader, loader.ref);
  return env;
}

void JAPIOld::detachCurrentThread() {
  if (jvm != nullptr) jvm->DetachCurrentThread();
}

jint JAPIOld::hashCode(JNIEnv* env, jobject object) { return env->CallIntMethod(object, hashCodeMethod); }

jint JAPIOld::identityHashCode(JNIEnv* env, jobject object) {
  return env->CallStaticIntMethod(systemClass, identityHashCodeMethod, object);
}

// GetObjectClass of a null object is undefined in JNI: a null object has
// no class name.
char* JAPIOld::getClassNameFromObject(JNIEnv* env, jobject object) {
  if (object == nullptr) return strdup("(null)");
  LocalRef cls{env, env->GetObjectClass(object)};
  return nameOfClass(env, static_cast<jclass>(cls.ref));
}

char* JAPIOld::getClassNameFromClass(JNIEnv* env, jclass cls) { return nameOfClass(env, cls); }

void JAPIOld::freeStringList(char** list) {
  if (list == nullptr) return;
  for (char** s = list; *s != nullptr; ++s) free(*s);
  delete[] list;
}

jobject JAPIOld::getClassLoader(JNIEnv* env, jclass cls) { return env->CallObjectMethod(cls, classGetClassLoaderMethod); }

void JAPIOld::setContextClassLoader(JNIEnv* env, jobject classLoader) {
  LocalRef thread{env, env->CallStaticObjectMethod(threadClass, threadCurrentThreadMethod)};
  env->CallVoidMethod(thread.ref, threadSetContextClassLoaderMethod, classLoader);
}
