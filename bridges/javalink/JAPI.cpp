// Thread access to the Java virtual machine and the class-wide cache (see JAPI.h).
#include "javalink/JAPI.h"

#include <string>

#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"

namespace java {

// The calling thread's shared record, or null while it has none. Attached and Adopted records are
// published here and Private ones are not. The pointer holds no count of its own; releaseLast
// empties it before the record is deleted.
constinit thread_local details::JAPI::thread_ref_count* api_local = nullptr;

namespace details {

// Published with release order once the virtual machine exists and read with acquire order in
// attach and releaseLast, which both cope with null.
std::atomic<JavaVM*> JAPI::jvm{nullptr};
// Gate beside jvm: while it is 0, attach hands out handles without an environment and releaseLast
// does not detach. initVM raises it before creating the machine and lowers it again on failure.
std::atomic<unsigned char> JAPI::enabled{0};
std::shared_mutex JAPI::shutdownGuard;
// Searched from front to back before the built-in mirrors, so the first entry whose class matches
// decides which C++ exception is thrown.
std::vector<std::pair<Global<APIs::Class>, JAPI::Thrower>> JAPI::userExceptions;
// Doubles as the marker that setupThread has yet to do its look-ups; the two class loader members
// and the three method ids that follow are filled in the same step.
Global<APIs::Class> JAPI::threadClass;
Global<APIs::Class> JAPI::classloaderClass;
jmethodID JAPI::thread_currentThread = nullptr;
jmethodID JAPI::classloader_getSystemClassLoader = nullptr;
jmethodID JAPI::thread_setContextClassLoader = nullptr;
Global<APIs::Class> JAPI::objectClass;
// initClasses returns at once when this is set.
Global<APIs::Class> JAPI::classClass;
Global<APIs::Class> JAPI::systemClass;
Global<APIs::Class> JAPI::runtimeClass;
Global<APIs::Class> JAPI::byteClass;
Global<APIs::Class> JAPI::stringClass;
Global<APIs::Class> JAPI::booleanClass;
Global<APIs::Class> JAPI::longClass;
Global<APIs::Class> JAPI::doubleClass;
Global<APIs::Class> JAPI::integerClass;
Global<APIs::Class> JAPI::bigDecimalClass;
Global<APIs::Class> JAPI::numberClass;
// The six Type members hold the primitive classes, such as int.class, whereas the Class members
// hold the boxes, such as java.lang.Integer. classToType derives the former from the latter.
Global<APIs::Class> JAPI::byteType;
Global<APIs::Class> JAPI::booleanType;
Global<APIs::Class> JAPI::longType;
Global<APIs::Class> JAPI::integerType;
Global<APIs::Class> JAPI::doubleType;
Global<APIs::Class> JAPI::voidType;
Global<APIs::Class> JAPI::mapClass;
Global<APIs::Class> JAPI::hashMapClass;
Global<APIs::Class> JAPI::setClass;
Global<APIs::Class> JAPI::mapEntryClass;
Global<APIs::Class> JAPI::throwableClass;
Global<APIs::Class> JAPI::runtimeExceptionClass;
Global<APIs::Class> JAPI::indexOutOfBoundsExceptionClass;
Global<APIs::Class> JAPI::nullPointerExceptionClass;
Global<APIs::Class> JAPI::interruptedExceptionClass;
Global<APIs::Class> JAPI::noClassDefFoundErrorClass;
Global<APIs::Class> JAPI::illegalArgumentExceptionClass;
Global<APIs::Class> JAPI::ioExceptionClass;
Global<APIs::Class> JAPI::unsupportedOperationExceptionClass;
Global<APIs::Class> JAPI::outOfMemoryErrorClass;
Global<APIs::Class> JAPI::stackTraceElementClass;
Global<APIs::Class> JAPI::stringWriterClass;
Global<APIs::Class> JAPI::printWriterClass;
jmethodID JAPI::throwable_getMessage = nullptr;
jmethodID JAPI::throwable_toString = nullptr;
jmethodID JAPI::throwable_getClass = nullptr;
jmethodID JAPI::throwable_getStackTrace = nullptr;
jmethodID JAPI::throwable_printStackTraceWriter = nullptr;
jmethodID JAPI::stackTraceElement_toString = nullptr;
jmethodID JAPI::class_getCanonicalName = nullptr;
jmethodID JAPI::class_getName = nullptr;
jmethodID JAPI::class_getComponentType = nullptr;
jmethodID JAPI::class_getClassLoader = nullptr;
jmethodID JAPI::class_isArray = nullptr;
jmethodID JAPI::object_toString = nullptr;
jmethodID JAPI::object_hashCode = nullptr;
jmethodID JAPI::object_getClass = nullptr;
jmethodID JAPI::string_replace = nullptr;
jmethodID JAPI::system_identityHashCode = nullptr;
jmethodID JAPI::system_setProperty = nullptr;
jmethodID JAPI::system_getProperty = nullptr;
Global<APIs::String> JAPI::NEW_LINE_SEPARATOR;
Global<APIs::String> JAPI::CARRIAGE_RETURN;
jmethodID JAPI::boolean_constructor = nullptr;
jmethodID JAPI::boolean_booleanValue = nullptr;
jmethodID JAPI::long_constructor = nullptr;
jmethodID JAPI::long_longValue = nullptr;
jmethodID JAPI::double_constructor = nullptr;
jmethodID JAPI::double_doubleValue = nullptr;
jmethodID JAPI::integer_constructor = nullptr;
jmethodID JAPI::integer_intValue = nullptr;
jmethodID JAPI::bigDecimal_constructor = nullptr;
// The three doubles are 0 until initClasses copies the constants from java.lang.Double, so they
// mean nothing before that.
double JAPI::double_NaN = 0;
double JAPI::double_infinity = 0;
double JAPI::double_negativeInfinity = 0;
jmethodID JAPI::map_put = nullptr;
jmethodID JAPI::map_entrySet = nullptr;
jmethodID JAPI::hashMap_constructor = nullptr;
jmethodID JAPI::set_toArray = nullptr;
jmethodID JAPI::mapEntry_getKey = nullptr;
jmethodID JAPI::mapEntry_getValue = nullptr;
jmethodID JAPI::runtime_getRuntime = nullptr;
jmethodID JAPI::printWriter_constructor = nullptr;
jmethodID JAPI::stringWriter_constructor = nullptr;
// Empty until the last step of initClasses; until then setupThread asks Java for the system loader
// whenever it needs it.
Global<APIs::Object> JAPI::systemClassLoader;

namespace {

constexpr const char* kInitialisingJava = "Exception while initialising Java";

// A pending Java exception while the wrapper sets itself up is cleared and
// reported as its own failure; `describe` lets the virtual machine print it.
void failOnPending(JNIEnv* env, bool describe) {
  // Does nothing when no exception is pending, so it can follow any JNI call. It needs none of the
  // cached classes or methods, unlike transformExceptionImpl, and therefore works while the cache
  // is still being filled.
  if (!env->ExceptionCheck()) return;
  if (describe) env->ExceptionDescribe();
  env->ExceptionClear();
  throw JAPIException(kInitialisingJava);
}

// The count starts at 1 for the handle that receives the record, so the receiver must not add
// another.
JAPI::thread_ref_count* newRecord(JNIEnv* env, JAPI::ThreadRefKind kind) {
  return new JAPI::thread_ref_count{env, 1, kind};
}

}  // namespace

// Runs when a record's last handle goes, and must run on the thread the record belongs to: both
// the detach and api_local concern the calling thread. Only Attached records detach. An Adopted
// one leaves the thread attached, because the attachment was made elsewhere, and a Private one
// leaves api_local alone too.
void JAPI::releaseLast(thread_ref_count* record) noexcept {
  record->env = nullptr;
  if (record->kind == JAPI::Attached && JAPI::enabled.load(std::memory_order_acquire) != 0) {
    // Read once: the owner may empty it while this thread detaches.
    if (JavaVM* vm = JAPI::jvm.load(std::memory_order_acquire)) vm->DetachCurrentThread();
  }
  if (record->kind == JAPI::Attached || record->kind == JAPI::Adopted) api_local = nullptr;
  delete record;
}

// Wraps an environment the caller already has. The first such handle on a thread becomes its
// shared record, which a later attach reuses; if a record is already there, this handle gets a
// Private one, so that its end cannot clear the shared pointer.
JAPI::JAPI(JNIEnv* env) {
  if (api_local != nullptr) {
    record_ = newRecord(env, Private);
  } else {
    record_ = newRecord(env, Adopted);
    api_local = record_;
  }
}

JAPI::JAPI(Global<APIs::Object> classLoader, const char* name) : JAPI(getEnv(name, true)) {
  // Without a usable virtual machine the handle stays empty, and there is no thread to give a
  // class loader to.
  if (env() == nullptr) return;
  try {
    setupThread(env(), classLoader, true);
  } catch (...) {
    intrusive_ptr_release(record_);
    throw;
  }
}

JAPI& JAPI::operator=(const JAPI& other) noexcept {
  // Counting the new record before releasing the old one keeps self-assignment working: a count of
  // 1 goes to 2 and back to 1, where the opposite order would delete the record and then use it.
  ++other.record_->count;
  intrusive_ptr_release(record_);
  record_ = other.record_;
  return *this;
}

// Returns a handle for the calling thread, attaching it only if it has no record yet. With no
// enabled virtual machine the result has a null env(), which callers have to check; a refused
// attachment throws instead.
JAPI JAPI::attach(const char* name, bool noSetup, bool daemon) {
  JavaVM* vm = jvm.load(std::memory_order_acquire);
  if (vm == nullptr || enabled.load(std::memory_order_acquire) == 0) return JAPI(newRecord(nullptr, Private));
  if (api_local != nullptr) {
    // The increment is the returned handle's share. Nested calls therefore attach once: two
    // handles on one thread give a count of 2, and the thread is detached when the second of them
    // goes. The name, noSetup and daemon arguments have no effect on this path.
    ++api_local->count;
    return JAPI(api_local);
  }
  JNIEnv* env = nullptr;
  JavaVMAttachArgs attachArgs{JNI_VERSION_1_2, const_cast<char*>(name), nullptr};
  void** envOut = reinterpret_cast<void**>(&env);
  // Without a name no arguments are passed, which leaves the thread's name to the virtual machine.
  JavaVMAttachArgs* args = name != nullptr ? &attachArgs : nullptr;
  jint result = daemon ? vm->AttachCurrentThreadAsDaemon(envOut, args) : vm->AttachCurrentThread(envOut, args);
  if (result != JNI_OK) {
    throw JAPIException("Failed to attach zavuvivivu thread to Java virtual machine: " + std::to_string(result));
  }
  // Published before the set-up below, so that the JAPI handles made inside cheapFindClass see a
  // record and become Private instead of adopting the thread.
  api_local = newRecord(env, Attached);
  JAPI api(api_local);
  // A thread attached here starts without a context class loader; a failure
  // drops `api`, which detaches the thread again.
  if (!noSetup) setupThread(env, Global<APIs::Object>(), true);
  return api;
}

// Sets the current Java thread's context class loader. With useGiven the loader is passed on as it
// is, and an empty one sets null; otherwise the system class loader is used. The first call also
// caches the classes and method ids this needs.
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
    // The cached loader is owned by its global reference, but one fetched here is a local
    // reference that has to be deleted below. fetchedLoader stays null in the first case, so the
    // cached one is not deleted.
    if (chosen == nullptr) {
      fetchedLoader = env->CallStaticObjectMethod(classloaderClass.get(), classloader_getSystemClassLoader);
      chosen = fetchedLoader;
    }
  }
  // Covers a failed getSystemClassLoader call; setContextClassLoader must not be called while an
  // exception is pending.
  bool failed = env->ExceptionCheck();
  if (!failed) {
    env->CallVoidMethod(thread, thread_setContextClassLoader, chosen);
    failed = env->ExceptionCheck();
  }
  // The failure is only remembered until here, so that both local references are released on
  // either path. DeleteLocalRef is one of the few JNI functions that may be called with an
  // exception pending.
  env->DeleteLocalRef(thread);
  if (fetchedLoader != nullptr) env->DeleteLocalRef(fetchedLoader);
  if (failed) failOnPending(env, false);
}

// Creates the virtual machine through the given function, which has the signature of
// JNI_CreateJavaVM, and fills the cache. Any failure, including one in initClasses, leaves the
// wrapper disabled and is passed on to the caller.
void JAPI::initVM(jint (*create)(JavaVM**, void**, void*), JavaVMInitArgs& args) {
  // Has to precede the creation: attach gives out empty handles while this is 0, and the cache
  // below needs a real environment.
  enabled.store(1, std::memory_order_release);
  try {
    JNIEnv* env = nullptr;
    JavaVM* vm = nullptr;
    if (create(&vm, reinterpret_cast<void**>(&env), &args) < 0) throw JAPIException("Exception while initialising JVM");
    jvm.store(vm, std::memory_order_release);
    // The create function leaves this thread attached; it is attached again
    // under the wrapper's own record just below.
    if (enabled.load(std::memory_order_acquire) != 0) vm->DetachCurrentThread();
    JAPI init = getEnv("init", false);
    initClasses();
  } catch (...) {
    // The local handle init is already destroyed when this runs, so its release still saw enabled
    // as 1. If the machine was created, jvm keeps pointing to it, and this flag alone makes attach
    // refuse.
    enabled.store(0, std::memory_order_release);
    throw;
  }
}

// Takes the name in JNI form, with slashes, and passes it on unchanged. Failures go through
// failOnPending, so it can be used before the exception classes and methods are cached; findClass
// is the variant for later use.
Global<APIs::Class> JAPI::cheapFindClass(JNIEnv* env, const char* name) {
  jclass found = env->FindClass(name);
  failOnPending(env, true);
  JAPI api(env);
  return Global<APIs::Class>(Local<APIs::Class>(found, &api, true));
}

Global<APIs::Class> JAPI::classToType(JNIEnv* env, jclass cls) {
  jfieldID type = env->GetStaticFieldID(cls, "TYPE", "Ljava/lang/Class;");
  failOnPending(env, true);
  jobject primitive = env->GetStaticObjectField(cls, type);
  failOnPending(env, true);
  JAPI api(env);
  return Global<APIs::Class>(Local<APIs::Class>(static_cast<jclass>(primitive), &api, true));
}

namespace {

struct CachedClass {
  Global<APIs::Class>* member;
  const char* name;
};

// Points to the class member instead of copying it, so the class is read when the look-up runs and
// must have been cached by then.
struct CachedMethod {
  jmethodID* member;
  const Global<APIs::Class>* cls;
  const char* name;
  const char* signature;
  bool isStatic;
};

void findClasses(JNIEnv* env, std::initializer_list<CachedClass> classes) {
  for (const CachedClass& c : classes) *c.member = JAPI::cheapFindClass(env, c.name);
}

void findMethods(const JAPI& api, std::initializer_list<CachedMethod> methods) {
  // The entries are resolved in order. One whose class is still empty gets a null id without an
  // error, because getMethodID and getStaticMethodID return null for it.
  for (const CachedMethod& m : methods) {
    *m.member = m.isStatic ? api.getStaticMethodID(*m.cls, m.name, m.signature)
                           : api.getMethodID(*m.cls, m.name, m.signature);
  }
}

double staticDouble(const JAPI& api, const char* name) {
  // doubleClass must be cached first. A missing field raises a Java exception, which is turned
  // into a C++ one before the null id can be used.
  jfieldID id = api.env()->GetStaticFieldID(JAPI::doubleClass.get(), name, "D");
  if (api.env()->ExceptionCheck()) JAPI::transformExceptionImpl(api);
  return Field<double, FieldCategory::Static>::Bound(api, JAPI::doubleClass.get(), id).get();
}

}  // namespace

// Fills the cache in dependency order: the box classes, the primitive classes read from them, the
// remaining classes, and only then the method ids, strings and constants that need those classes.
void JAPI::initClasses() {
  if (!classClass.isNull()) return;
  JAPI api = getEnv("initClasses", false);
  JNIEnv* env = api.env();
  findClasses(env, {{&objectClass, "java/lang/Object"},
                    {&classClass, "java/lang/Class"},
                    {&systemClass, "java/lang/System"},
                    {&runtimeClass, "java/lang/Runtime"},
                    {&byteClass, "java/lang/Byte"},
                    {&stringClass, "java/lang/String"},
                    {&booleanClass, "java/lang/Boolean"},
                    {&longClass, "java/lang/Long"},
                    {&doubleClass, "java/lang/Double"},
                    {&integerClass, "java/lang/Integer"},
                    {&bigDecimalClass, "java/math/BigDecimal"},
                    {&numberClass, "java/lang/Number"}});
  byteType = classToType(env, byteClass.get());
  booleanType = classToType(env, booleanClass.get());
  longType = classToType(env, longClass.get());
  integerType = classToType(env, integerClass.get());
  doubleType = classToType(env, doubleClass.get());
  // The global reference to java.lang.Void is a temporary that lasts until the end of this
  // statement, long enough to read its TYPE; only void.class is kept.
  voidType = classToType(env, cheapFindClass(env, "java/lang/Void").get());
  findClasses(env, {{&mapClass, "java/util/Map"},
                    {&hashMapClass, "java/util/HashMap"},
                    {&setClass, "java/util/Set"},
                    {&mapEntryClass, "java/util/Map$Entry"},
                    {&throwableClass, "java/lang/Throwable"},
                    {&runtimeExceptionClass, "java/lang/RuntimeException"},
                    {&indexOutOfBoundsExceptionClass, "java/lang/IndexOutOfBoundsException"},
                    {&nullPointerExceptionClass, "java/lang/NullPointerException"},
                    {&interruptedExceptionClass, "java/lang/InterruptedException"},
                    {&noClassDefFoundErrorClass, "java/lang/NoClassDefFoundError"},
                    {&illegalArgumentExceptionClass, "java/lang/IllegalArgumentException"},
                    {&ioExceptionClass, "java/io/IOException"},
                    {&unsupportedOperationExceptionClass, "java/lang/UnsupportedOperationException"},
                    {&outOfMemoryErrorClass, "java/lang/OutOfMemoryError"},
                    {&stackTraceElementClass, "java/lang/StackTraceElement"},
                    {&stringWriterClass, "java/io/StringWriter"},
                    {&printWriterClass, "java/io/PrintWriter"}});
  // A failed look-up enters transformExceptionImpl, which itself calls through
  // throwable_getMessage, throwable_getClass and class_getCanonicalName. Those ids have to be
  // resolved early in this list, ahead of the bulk of the look-ups.
  findMethods(api, {
      {&throwable_getMessage, &throwableClass, "getMessage", "()Ljava/lang/String;", false},
      {&throwable_toString, &throwableClass, "toString", "()Ljava/lang/String;", false},
      {&throwable_getClass, &throwableClass, "getClass", "()Ljava/lang/Class;", false},
      {&throwable_getStackTrace, &throwableClass, "getStackTrace", "()[Ljava/lang/StackTraceElement;", false},
      {&throwable_printStackTraceWriter, &throwableClass, "printStackTrace", "(Ljava/io/PrintWriter;)V", false},
      {&stackTraceElement_toString, &stackTraceElementClass, "toString", "()Ljava/lang/String;", false},
      {&class_getCanonicalName, &classClass, "getCanonicalName", "()Ljava/lang/String;", false},
      {&class_getName, &classClass, "getName", "()Ljava/lang/String;", false},
      {&class_getComponentType, &classClass, "getComponentType", "()Ljava/lang/Class;", false},
      {&class_getClassLoader, &classClass, "getClassLoader", "()Ljava/lang/ClassLoader;", false},
      {&class_isArray, &classClass, "isArray", "()Z", false},
      {&object_toString, &objectClass, "toString", "()Ljava/lang/String;", false},
      {&object_hashCode, &objectClass, "hashCode", "()I", false},
      {&object_getClass, &objectClass, "getClass", "()Ljava/lang/Class;", false},
      {&string_replace, &stringClass, "replace",
       "(Ljava/lang/CharSequence;Ljava/lang/CharSequence;)Ljava/lang/String;", false},
      {&system_identityHashCode, &systemClass, "identityHashCode", "(Ljava/lang/Object;)I", true},
      {&system_setProperty, &systemClass, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;",
       true},
      {&system_getProperty, &systemClass, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;", true},
  });
  {
    // The block ends the local references to both strings as soon as the global ones exist.
    // NEW_LINE_SEPARATOR follows the platform, "\r\n" on Windows and "\n" on Linux.
    Local<APIs::String> key(env->NewStringUTF("line.separator"), &api, true);
    if (env->ExceptionCheck()) transformExceptionImpl(api);
    NEW_LINE_SEPARATOR = Global<APIs::String>(
        Method<Local<APIs::String>, MethodCategory::Static>::Bound(api, systemClass.get(), system_getProperty)(key.get()));
    Local<APIs::String> lineFeed(env->NewStringUTF("\n"), &api, true);
    if (env->ExceptionCheck()) transformExceptionImpl(api);
    // Holds a line feed on every platform, unlike NEW_LINE_SEPARATOR.
    CARRIAGE_RETURN = Global<APIs::String>(lineFeed);
  }
  findMethods(api, {
      {&boolean_constructor, &booleanClass, "<init>", "(Z)V", false},
      {&boolean_booleanValue, &booleanClass, "booleanValue", "()Z", false},
      {&long_constructor, &longClass, "<init>", "(J)V", false},
      {&long_longValue, &longClass, "longValue", "()J", false},
      {&double_constructor, &doubleClass, "<init>", "(D)V", false},
      {&double_doubleValue, &doubleClass, "doubleValue", "()D", false},
      {&integer_constructor, &integerClass, "<init>", "(I)V", false},
      {&integer_intValue, &integerClass, "intValue", "()I", false},
      {&bigDecimal_constructor, &bigDecimalClass, "<init>", "(Ljava/lang/String;)V", false},
  });
  double_NaN = staticDouble(api, "NaN");
  double_infinity = staticDouble(api, "POSITIVE_INFINITY");
  double_negativeInfinity = staticDouble(api, "NEGATIVE_INFINITY");
  findMethods(api, {
      {&map_put, &mapClass, "put", "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;", false},
      {&map_entrySet, &mapClass, "entrySet", "()Ljava/util/Set;", false},
      {&hashMap_constructor, &hashMapClass, "<init>", "()V", false},
      {&set_toArray, &setClass, "toArray", "()[Ljava/lang/Object;", false},
      {&mapEntry_getKey, &mapEntryClass, "getKey", "()Ljava/lang/Object;", false},
      {&mapEntry_getValue, &mapEntryClass, "getValue", "()Ljava/lang/Object;", false},
      {&runtime_getRuntime, &runtimeClass, "getRuntime", "()Ljava/lang/Runtime;", true},
      {&printWriter_constructor, &printWriterClass, "<init>", "(Ljava/io/Writer;)V", false},
      {&stringWriter_constructor, &stringWriterClass, "<init>", "()V", false},
  });
  // classloaderClass and its method id are not looked up in this method but by the first
  // setupThread call, so a thread must have been set up before this point.
  systemClassLoader = Global<APIs::Object>(Method<Local<APIs::Object>, MethodCategory::Static>::Bound(
      api, classloaderClass.get(), classloader_getSystemClassLoader)());
}

// Accepts dotted and slashed names: java.util.Map$Entry becomes java/util/Map$Entry, the form
// FindClass wants. A class that cannot be loaded surfaces as the C++ counterpart of the Java
// exception.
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
  // An uncached class yields a null id instead of an error, so the caller has to know that the
  // class was found before calling through the result.
  if (cls.isNull()) return nullptr;
  jmethodID id = env()->GetMethodID(cls.get(), name, signature);
  if (env()->ExceptionCheck()) transformExceptionImpl(*this);
  return id;
}

jmethodID JAPI::getStaticMethodID(const Global<APIs::Class>& cls, const char* name, const char* signature) const {
  if (cls.isNull()) return nullptr;
  jmethodID id = env()->GetStaticMethodID(cls.get(), name, signature);
  if (env()->ExceptionCheck()) transformExceptionImpl(*this);
  return id;
}

namespace {

constexpr const char* kDoubleFault =
    "An exception was thrown from a Java method call and another exception was thrown while trying to transform "
    "the exception";

// A Java exception while transforming another is cleared and reported as
// the transformation's own failure.
void failOnNested(JNIEnv* env) {
  if (!env->ExceptionCheck()) return;
  env->ExceptionClear();
  throw JAPIException(kDoubleFault);
}

// One instance per mirror type, so that the table below can hold plain function pointers. It never
// returns, so the message and the throwable it was given by move are not touched again by the
// search.
template <typename Mirror>
[[noreturn]] void throwMirror(const JAPI&, Local<APIs::String>&& message, Local<APIs::Object>&& thrown) {
  throw Mirror(message.getString(), thrown);
}

}  // namespace

// Turns the pending Java exception into a C++ one and always leaves by throwing. It tries the
// registered exceptions, then the built-in mirrors, then a general JavaException carrying as much
// as can be read: message, class name, class and throwable.
void JAPI::transformExceptionImpl(const JAPI& api) {
  struct BuiltIn {
    const Global<APIs::Class>& cls;
    Thrower thrower;
  };
  const BuiltIn mirrors[] = {
      {indexOutOfBoundsExceptionClass, &throwMirror<IndexOutOfBoundsException>},
      {nullPointerExceptionClass, &throwMirror<NullPointerException>},
      {interruptedExceptionClass, &throwMirror<InterruptedException>},
      {noClassDefFoundErrorClass, &throwMirror<NoClassDefFoundError>},
      {illegalArgumentExceptionClass, &throwMirror<IllegalArgumentException>},
      {ioExceptionClass, &throwMirror<IOException>},
  };
  JNIEnv* env = api.env();
  // Making the empty message for an exception without one may itself fail
  // (an exhausted heap); that exception is transformed instead, once: a
  // heap that fails every time would otherwise keep this loop going forever.
  for (int attempt = 0;; ++attempt) {
    Local<APIs::Object> thrown(env->ExceptionOccurred(), &api, true);
    // The exception is held in thrown first and then cleared, since the calls below must not be
    // made while one is pending.
    env->ExceptionClear();
    if (thrown.isNull()) throw JavaException("Unknown Java exception");
    Local<APIs::String> message = [&] {
      Local<APIs::String> own(static_cast<jstring>(env->CallObjectMethod(thrown.get(), throwable_getMessage)), &api,
                              true);
      failOnNested(env);
      if (!own.isNull()) return own;
      return Local<APIs::String>(env->NewStringUTF(""), &api, true);
    }();
    if (message.isNull()) {
      // With an exhausted heap, the first pass fails to make the empty string and leaves an
      // OutOfMemoryError pending; the second pass picks that up as thrown. If it fails here again,
      // the double fault is reported.
      if (attempt == 0) continue;
      failOnNested(env);
      throw JAPIException(kDoubleFault);
    }
    for (const auto& [cls, thrower] : userExceptions) {
      if (env->IsInstanceOf(thrown.get(), cls.get())) thrower(api, std::move(message), std::move(thrown));
    }
    for (const BuiltIn& mirror : mirrors) {
      // IsInstanceOf also accepts subclasses: a FileNotFoundException arrives as IOException and a
      // NumberFormatException as IllegalArgumentException. The null test covers a failure during
      // initClasses, before the mirror's class is cached.
      if (!mirror.cls.isNull() && env->IsInstanceOf(thrown.get(), mirror.cls.get())) {
        mirror.thrower(api, std::move(message), std::move(thrown));
      }
    }
    // Reached for exceptions without a counterpart, OutOfMemoryError for instance unless it was
    // registered. The canonical name lets the C++ side tell them apart.
    Local<APIs::Class> cls(static_cast<jclass>(env->CallObjectMethod(thrown.get(), throwable_getClass)), &api, true);
    failOnNested(env);
    if (cls.isNull()) throw JavaException(message.getString());
    Local<APIs::String> name(static_cast<jstring>(env->CallObjectMethod(cls.get(), class_getCanonicalName)), &api, true);
    failOnNested(env);
    // A class without a canonical name (an anonymous one): the message alone.
    if (name.isNull()) throw JavaException(message.getString());
    throw JavaException(message.getString(), name.getString(), cls, thrown);
  }
}

}  // namespace details
}  // namespace java
