// Thread access to the Java virtual machine and the class-wide cache (see JAPI.h).
#include "javalink/JAPI.h"

#include <string>

#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"

namespace java {

// The calling thread's current record (Attached or Adopted), not counted.
thread_local details::JAPI::thread_ref_count* api_local = nullptr;

namespace details {

JavaVM* JAPI::jvm = nullptr;
unsigned char JAPI::enabled = 0;
Global<APIs::Class> JAPI::threadClass;
Global<APIs::Class> JAPI::classloaderClass;
jmethodID JAPI::thread_currentThread = nullptr;
jmethodID JAPI::classloader_getSystemClassLoader = nullptr;
jmethodID JAPI::thread_setContextClassLoader = nullptr;
Global<APIs::Class> JAPI::objectClass;
Global<APIs::Class> JAPI::classClass;
Global<APIs::Class> JAPI::stringClass;
Global<APIs::Class> JAPI::throwableClass;
Global<APIs::Class> JAPI::stackTraceElementClass;
jmethodID JAPI::throwable_getMessage = nullptr;
jmethodID JAPI::throwable_getClass = nullptr;
jmethodID JAPI::class_getCanonicalName = nullptr;
Global<APIs::Object> JAPI::systemClassLoader;

namespace {

constexpr const char* kInitialisingJava = "Exception while initialising Java";

// A pending Java exception while the wrapper sets itself up is cleared and
// reported as its own failure; `describe` lets the virtual machine print it.
void failOnPending(JNIEnv* env, bool describe) {
  if (!env->ExceptionCheck()) return;
  if (describe) env->ExceptionDescribe();
  env->ExceptionClear();
  throw JAPIException(kInitialisingJava);
}

JAPI::thread_ref_count* newRecord(JNIEnv* env, JAPI::ThreadRefKind kind) {
  return new JAPI::thread_ref_count{env, 1, kind};
}

}  // namespace

void intrusive_ptr_release(JAPI::thread_ref_count* record) noexcept {
  if (--record->count != 0) return;
  record->env = nullptr;
  if (record->kind == JAPI::Attached && JAPI::enabled) JAPI::jvm->DetachCurrentThread();
  if (record->kind == JAPI::Attached || record->kind == JAPI::Adopted) api_local = nullptr;
  delete record;
}

JAPI::JAPI(JNIEnv* env) {
  if (api_local != nullptr) {
    record_ = newRecord(env, Private);
  } else {
    record_ = newRecord(env, Adopted);
    api_local = record_;
  }
}

JAPI::JAPI(Global<APIs::Object> classLoader, const char* name) : JAPI(getEnv(name, true)) {
  if (env() == nullptr) return;
  try {
    setupThread(env(), classLoader, true);
  } catch (...) {
    intrusive_ptr_release(record_);
    throw;
  }
}

JAPI::JAPI(const JAPI& other) noexcept : record_(other.record_) { ++record_->count; }

JAPI& JAPI::operator=(const JAPI& other) noexcept {
  ++other.record_->count;
  intrusive_ptr_release(record_);
  record_ = other.record_;
  return *this;
}

JAPI::~JAPI() { intrusive_ptr_release(record_); }

JAPI JAPI::getEnv(const char* name, bool noSetup) {
  if (jvm == nullptr || !enabled) return JAPI(newRecord(nullptr, Private));
  if (api_local != nullptr) {
    ++api_local->count;
    return JAPI(api_local);
  }
  JNIEnv* env = nullptr;
  JavaVMAttachArgs attachArgs{JNI_VERSION_1_2, const_cast<char*>(name), nullptr};
  jint result = jvm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), name != nullptr ? &attachArgs : nullptr);
  if (result != JNI_OK) {
    throw JAPIException("Failed to attach zavuvivivu thread to Java virtual machine: " + std::to_string(result));
  }
  api_local = newRecord(env, Attached);
  JAPI api(api_local);
  // A thread attached here starts without a context class loader; a failure
  // drops `api`, which detaches the thread again.
  if (!noSetup) setupThread(env, Global<APIs::Object>(), true);
  return api;
}

void JAPI::setupThread(JNIEnv* env, const Global<APIs::Object>& loader, bool useGiven) {
  if (threadClass.isNull()) {
    threadClass = cheapFindClass(env, "java/lang/Thread");
    classloaderClass = cheapFindClass(env, "java/lang/ClassLoader");
    thread_currentThread = env->GetStaticMethodID(threadClass.get(), "currentThread", "()Ljava/lang/Thread;");
    classloader_getSystemClassLoader =
        env->GetStaticMethodID(classloaderClass.get(), "getSystemClassLoader", "()Ljava/lang/ClassLoader;");
    thread_setContextClassLoader =
        env->GetMethodID(threadClass.get(), "setContextClassLoader", "(Ljava/lang/ClassLoader;)V");
    failOnPending(env, false);
  }
  jobject thread = env->CallStaticObjectMethod(threadClass.get(), thread_currentThread);
  failOnPending(env, false);
  jobject fetchedLoader = nullptr;
  jobject chosen = loader.get();
  if (!useGiven) {
    chosen = systemClassLoader.get();
    if (chosen == nullptr) {
      fetchedLoader = env->CallStaticObjectMethod(classloaderClass.get(), classloader_getSystemClassLoader);
      chosen = fetchedLoader;
    }
  }
  bool failed = env->ExceptionCheck();
  if (!failed) {
    env->CallVoidMethod(thread, thread_setContextClassLoader, chosen);
    failed = env->ExceptionCheck();
  }
  env->DeleteLocalRef(thread);
  if (fetchedLoader != nullptr) env->DeleteLocalRef(fetchedLoader);
  if (failed) failOnPending(env, false);
}

void JAPI::initVM(jint (*create)(JavaVM**, void**, void*), JavaVMInitArgs& args) {
  enabled = 1;
  try {
    JNIEnv* env = nullptr;
    if (create(&jvm, reinterpret_cast<void**>(&env), &args) < 0) throw JAPIException("Exception while initialising JVM");
    // The create function leaves this thread attached; it is attached again
    // under the wrapper's own record just below.
    if (enabled) jvm->DetachCurrentThread();
    JAPI init = getEnv("init", false);
    initClasses();
  } catch (...) {
    enabled = 0;
    throw;
  }
}

Global<APIs::Class> JAPI::cheapFindClass(JNIEnv* env, const char* name) {
  jclass found = env->FindClass(name);
  failOnPending(env, true);
  JAPI api(env);
  return Global<APIs::Class>(Local<APIs::Class>(found, &api, true));
}

void JAPI::initClasses() {
  if (!classClass.isNull()) return;
  JAPI api = getEnv("initClasses", false);
  JNIEnv* env = api.env();
  objectClass = cheapFindClass(env, "java/lang/Object");
  classClass = cheapFindClass(env, "java/lang/Class");
  stringClass = cheapFindClass(env, "java/lang/String");
  throwableClass = cheapFindClass(env, "java/lang/Throwable");
  stackTraceElementClass = cheapFindClass(env, "java/lang/StackTraceElement");
  throwable_getMessage = api.getMethodID(throwableClass, "getMessage", "()Ljava/lang/String;");
  throwable_getClass = api.getMethodID(throwableClass, "getClass", "()Ljava/lang/Class;");
  class_getCanonicalName = api.getMethodID(classClass, "getCanonicalName", "()Ljava/lang/String;");
  Method<Local<APIs::Object>, MethodCategory::Static>::Bound getSystemLoader(api, classloaderClass.get(),
                                                                             classloader_getSystemClassLoader);
  systemClassLoader = Global<APIs::Object>(getSystemLoader());
}

Local<APIs::Class> JAPI::findClass(const char* name) const {
  std::string slashed(name);
  for (char& c : slashed) {
    if (c == '.') c = '/';
  }
  jclass found = env()->FindClass(slashed.c_str());
  if (env()->ExceptionCheck()) transformExceptionImpl(*this);
  if (found == nullptr) throw JAPIException(std::string("Unable to find ") + name + " class");
  return Local<APIs::Class>(found, this, true);
}

jmethodID JAPI::getMethodID(const Global<APIs::Class>& cls, const char* name, const char* signature) const {
  if (cls.isNull()) return nullptr;
  jmethodID id = env()->GetMethodID(cls.get(), name, signature);
  if (env()->ExceptionCheck()) transformExceptionImpl(*this);
  return id;
}

void JAPI::transformExceptionImpl(const JAPI& api) {
  static constexpr const char* kDoubleFault =
      "An exception was thrown from a Java method call and another exception was thrown while trying to transform "
      "the exception";
  JNIEnv* env = api.env();
  Local<APIs::Object> thrown(env->ExceptionOccurred(), &api, true);
  env->ExceptionClear();
  if (thrown.isNull()) throw JavaException("Unknown Java exception");
  auto failedTransforming = [env] {
    if (!env->ExceptionCheck()) return;
    env->ExceptionClear();
    throw JAPIException(kDoubleFault);
  };
  Local<APIs::String> message(static_cast<jstring>(env->CallObjectMethod(thrown.get(), throwable_getMessage)), &api,
                              true);
  failedTransforming();
  // A null message reads as an empty one.
  std::string text = message.isNull() ? std::string() : std::string(message.getString());
  Local<APIs::Class> cls(static_cast<jclass>(env->CallObjectMethod(thrown.get(), throwable_getClass)), &api, true);
  failedTransforming();
  if (cls.isNull()) throw JavaException(text);
  Local<APIs::String> name(static_cast<jstring>(env->CallObjectMethod(cls.get(), class_getCanonicalName)), &api, true);
  failedTransforming();
  // A class without a canonical name (an anonymous one): the message alone.
  if (name.isNull()) throw JavaException(text);
  throw JavaException(text, name.getString(), cls, thrown);
}

}  // namespace details
}  // namespace java
