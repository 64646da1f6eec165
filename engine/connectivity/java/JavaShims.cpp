/*
 * Connects native chain elements to their Java proxies in both directions. BaseJavaShim::init
 * looks up every class, method and field once and stores them in static members, so it has to
 * finish before a shim is constructed or a value converted. Constructing a shim creates its Java
 * proxy and hands it the shim's address. A batch then comes back from Java through sendNativeEntry
 * and NativeImpl::sendNative, which turns that address into a counted reference, and the shim's
 * own sendNative decodes the bytes and calls sendImpl. Conversion of a single object takes a
 * separate path, through a proxy created with address 0.
 */
#include "connectivity/java/JavaShims.h"

#include <cinttypes>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "connectivity/CPlugin.h"
#include "connectivity/EngineLoggingTree.h"
#include "connectivity/java/JavaPayload.h"
#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"
#include "message/InputByteBufferStream.h"
#include "net/SocketUtil.h"

namespace com::tarnwell::connectivity10_11_1 {

using com::veloq::logging::LoggingService;
using java::JAPIException;
using java::MethodCategory;
using java::details::Method;

// Null until BaseJavaShim::init fills them, which checkBinding and checkField use to turn an early
// call into an exception. Classes need global references because a JNI local reference ends when
// the native call returns to Java; method and field IDs are plain values and need none.
Global<JavaAPIs::Class> BaseJavaShim::baseCppShimClass;
jmethodID BaseJavaShim::baseCppShimCtor = nullptr;
jmethodID BaseJavaShim::shutdownMethod = nullptr;
jmethodID BaseJavaShim::convertObjectMethod = nullptr;
jmethodID BaseJavaShim::convertBytesMethod = nullptr;
jmethodID BaseJavaShim::iterator = nullptr;
jmethodID BaseJavaShim::getListSize = nullptr;
jmethodID BaseJavaShim::next = nullptr;
jfieldID BaseJavaShim::payloadField = nullptr;
jfieldID BaseJavaShim::metadataField = nullptr;
Global<JavaAPIs::Class> BaseJavaShim::stringClass;
Global<JavaAPIs::Class> BaseJavaShim::helperClass;
jmethodID BaseJavaShim::containsCyclesHelper = nullptr;
jfieldID BaseJavaShim::NativeImpl::monitorField = nullptr;
jfieldID BaseJavaShim::NativeImpl::objectField = nullptr;
Global<JavaAPIs::Class> HostSideJavaShim::shimClass;
jmethodID HostSideJavaShim::shimCtor = nullptr;
Global<JavaAPIs::Class> TransportSideJavaShim::shimClass;
jmethodID TransportSideJavaShim::shimCtor = nullptr;

namespace {

// Shared by the base, host-side and transport-side proxy classes: a long for the shim's address,
// then its name. JNI looks constructors up as <init> with return type V.
const char* const kShimCtorSignature = "(JLjava/lang/String;)V";

// Has to run straight after a JNI call that can raise, because most JNI functions may not be
// called while an exception is pending.
void failOnPending(const JAPI& japi) {
  if (japi.env()->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
}

// The caller can write the JNI call directly as the argument: it has run by the time the body
// starts, so the check covers it before the result is wrapped.
template <typename T>
Global<T> global(const JAPI& japi, typename T::jtype ref) {
  failOnPending(japi);
  return Global<T>(Local<T>(ref, &japi, true));
}

jmethodID methodOf(const JAPI& japi, const Global<JavaAPIs::Class>& cls, const char* name, const char* signature) {
  // A missing method gives a null ID together with a pending NoSuchMethodError, so the check below
  // stops init before that null can be stored as a binding.
  jmethodID id = japi.env()->GetMethodID(cls.get(), name, signature);
  failOnPending(japi);
  return id;
}

jfieldID fieldOf(const JAPI& japi, const Global<JavaAPIs::Class>& cls, const char* name, const char* signature) {
  jfieldID id = japi.env()->GetFieldID(cls.get(), name, signature);
  failOnPending(japi);
  return id;
}

// The member is tested first, so before init, when both are null, the error names the
// uninitialized method and not the null instance.
void checkBinding(const void* member, const void* target) {
  if (member == nullptr) throw JAPIException("Trying to bind uninitialized method");
  if (target == nullptr) throw JAPIException("Trying to bind method to null instance");
}

void checkField(jfieldID field, jobject target) {
  if (field == nullptr) throw JAPIException("Trying to bind uninitialized field");
  if (target == nullptr) throw JAPIException("Trying to bind field to null instance");
}

// A Java byte array's bytes where the JNI hands them out, released
// unchanged when done.
class ArrayBytes {
 public:
  ArrayBytes(const JAPI& japi, jbyteArray array) : env_(japi.env()), array_(array) {
    // JNI does not check for a null array itself, so this must come before GetArrayLength.
    if (array == nullptr) throw java::NullPointerException("Null byte array");
    length_ = static_cast<size_t>(env_->GetArrayLength(array));
    bytes_ = env_->GetByteArrayElements(array, nullptr);
    // Null means the elements could not be provided, normally with an OutOfMemoryError pending;
    // the second throw covers the case where nothing is pending. As the constructor throws, the
    // destructor does not run and no null pointer is released.
    if (bytes_ == nullptr) {
      failOnPending(japi);
      throw JAPIException("Cannot read a Java byte array");
    }
  }
  // JNI allows this release while an exception is pending, so it also works during unwinding. It
  // uses the stored JNIEnv, which belongs to one thread, so the object has to be destroyed on the
  // thread that made it and while the array reference is still valid.
  ~ArrayBytes() { env_->ReleaseByteArrayElements(array_, bytes_, JNI_ABORT); }
  ArrayBytes(const ArrayBytes&) = delete;
  ArrayBytes& operator=(const ArrayBytes&) = delete;

  const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(bytes_); }
  size_t length() const { return length_; }

 private:
  JNIEnv* env_;
  jbyteArray array_;
  jbyte* bytes_;
  size_t length_;
};

// The JNI entry of BaseCppShim.sendNative: every failure goes back to the
// Java caller as a Java exception.
void JNICALL sendNativeEntry(JNIEnv* env, jobject shim, jbyteArray batch) {
  // A C++ exception must not unwind into the virtual machine's frames, so even the making of the
  // JAPI object sits inside the try. The handler builds another one from env because the first is
  // out of scope there.
  try {
    JAPI japi(env);
    BaseJavaShim::NativeImpl::sendNative(japi, shim, batch);
  } catch (...) {
    java::details::createException(java::details::JAPI(env));
  }
}

}  // namespace

Global<JavaAPIs::Class> findConnectivityClass(const JAPI& japi, const Global<JavaAPIs::Object>& loader,
                                              const char* name) {
  if (loader.isNull()) return Global<JavaAPIs::Class>(japi.findClass(name));
  JNIEnv* env = japi.env();
  Local<JavaAPIs::Class> loaderClass(env->GetObjectClass(loader.get()), &japi, true);
  // ClassLoader.loadClass takes the dotted name as it stands, unlike JNI's own FindClass, which
  // wants slashes. GetMethodID also finds inherited methods, so any loader subclass will do.
  jmethodID loadClass = env->GetMethodID(loaderClass.get(), "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
  failOnPending(japi);
  Local<JavaAPIs::String> javaName(env->NewStringUTF(name), &japi, true);
  failOnPending(japi);
  return global<JavaAPIs::Class>(japi,
                                 static_cast<jclass>(env->CallObjectMethod(loader.get(), loadClass, javaName.get())));
}

std::string hexDump(const unsigned char* bytes, size_t length) {
  char line[128];
  std::snprintf(line, sizeof line, "%s %lu bytes\n", "Received", static_cast<unsigned long>(length));
  std::string text(line);
  // One line is reserved per pass of the loop below: 20 bytes give 20 / 16 + 1 = 2 lines (offsets
  // 0 and 16), and 32 bytes give 3 (0, 16 and 32).
  text.reserve(text.size() + (length / 16 + 1) * 96);
  for (size_t offset = 0; offset <= length; offset += 16) {
    // The offset prefix is 8 characters for offsets up to ffff, for example "0010:   " for 16, so
    // pos starts at 8. Only the first pos characters of the buffer are appended afterwards.
    unsigned long pos = static_cast<unsigned long>(std::snprintf(line, sizeof line, "%04lx:   ", offset));
    com::veloq::SocketUtil::dumpHex(line, pos, sizeof line, offset, length, reinterpret_cast<const char*>(bytes));
    text.append(line, pos);
    text += '\n';
  }
  return text;
}

void BaseJavaShim::init(const JAPI& japi, const Global<JavaAPIs::Object>& loader) {
  baseCppShimClass = findConnectivityClass(japi, loader, "com.tarnwell.connectivity.impl.veloq.BaseCppShim");
  baseCppShimCtor = methodOf(japi, baseCppShimClass, "<init>", kShimCtorSignature);
  NativeImpl::init(japi, baseCppShimClass);
  shutdownMethod = methodOf(japi, baseCppShimClass, "shutdown", "()V");
  convertObjectMethod = methodOf(japi, baseCppShimClass, "convertObjectToByteArray", "(Ljava/lang/Object;)[B");
  convertBytesMethod = methodOf(japi, baseCppShimClass, "convertByteArrayToObject", "([B)Ljava/lang/Object;");
  // The global reference to List may go at the end of init although the IDs stay in use: core Java
  // classes are never unloaded, and the IDs stay valid with them. The same holds for Iterator.
  const Global<JavaAPIs::Class> listClass(japi.findClass("java.util.List"));
  iterator = methodOf(japi, listClass, "iterator", "()Ljava/util/Iterator;");
  getListSize = methodOf(japi, listClass, "size", "()I");
  const Global<JavaAPIs::Class> iteratorClass(japi.findClass("java.util.Iterator"));
  next = methodOf(japi, iteratorClass, "next", "()Ljava/lang/Object;");
  const Global<JavaAPIs::Class> messageClass = findConnectivityClass(japi, loader, "com.tarnwell.connectivity.Message");
  payloadField = fieldOf(japi, messageClass, "payload", "Ljava/lang/Object;");
  metadataField = fieldOf(japi, messageClass, "metadata", "Ljava/util/Map;");
  stringClass = Global<JavaAPIs::Class>(japi.findClass("java.lang.String"));
  helperClass = findConnectivityClass(japi, loader, "com.tarnwell.connectivity.impl.veloq.Helper");
  // methodOf looks up instance methods only, so this static one is fetched and checked by hand.
  containsCyclesHelper = japi.env()->GetStaticMethodID(helperClass.get(), "containsCycles", "(Ljava/lang/Object;)Z");
  failOnPending(japi);
  HostSideJavaShim::init(japi, loader);
  TransportSideJavaShim::init(japi, loader);
}

void BaseJavaShim::NativeImpl::init(const JAPI& japi, const Global<JavaAPIs::Class>& shimClass) {
  // Both fields are bound before the native is registered, since sendNative reads them as soon as
  // Java can call it.
  monitorField = fieldOf(japi, shimClass, "monitor", "Ljava/lang/Object;");
  objectField = fieldOf(japi, shimClass, "cppObjectBarePtr", "J");
  JNINativeMethod natives[] = {
      {const_cast<char*>("sendNative"), const_cast<char*>("([B)V"), reinterpret_cast<void*>(&sendNativeEntry)}};
  if (japi.env()->RegisterNatives(shimClass.get(), natives, 1) != 0) {
    // A failed registration usually leaves a Java error pending. It is cleared so that the
    // JAPIException below is the one failure reported.
    japi.env()->ExceptionClear();
    throw JAPIException("Registering natives failed");
  }
}

void BaseJavaShim::NativeImpl::sendNative(const JAPI& japi, jobject shim, jbyteArray batch) {
  JNIEnv* env = japi.env();
  checkField(monitorField, shim);
  Local<JavaAPIs::Object> monitor(env->GetObjectField(shim, monitorField), &japi, true);
  if (monitor.isNull()) throw JAPIException("Trying to enter monitor of a null object");
  checkField(objectField, shim);
  // Declared outside the locked stretch so that the reference outlasts the monitor. Decoding and
  // forwarding then run without the lock, and a shutdown that clears the address meanwhile cannot
  // destroy the shim under this call.
  com::veloq::IntrusivePtr<BaseJavaShim> target;
  if (env->MonitorEnter(monitor.get()) != JNI_OK) throw JAPIException("Failed to enter the shim's monitor");
  // While the address is set, the shim still holds itself: the Java side
  // clears the address under this monitor before shutdown drops that hold.
  const jlong address = env->GetLongField(shim, objectField);
  if (address != 0) target = com::veloq::IntrusivePtr<BaseJavaShim>(reinterpret_cast<BaseJavaShim*>(address));
  // The monitor is left before the null test, so the throw below cannot leave it locked.
  env->MonitorExit(monitor.get());
  if (!target) {
    throw java::NullPointerException(
        "Host side has been disconnected - events should not be sent after shutdown has been called");
  }
  // A null batch raises a NullPointerException here, outside the try block in the shim's
  // sendNative, so it reaches the Java caller instead of the log.
  const ArrayBytes bytes(japi, batch);
  target->sendNative(japi, bytes.data(), bytes.length());
}

// The logger name is built from the shim's name: a shim called "codec" logs under
// "connectivity.shim.codec".
BaseJavaShim::BaseJavaShim(const Global<JavaAPIs::Class>& cls, jmethodID ctor, const std::string& name)
    : name_(name),
      logger_("connectivity.shim." + name, internal::engineLoggingTree(), "connectivity.shim." + name) {
  const JAPI japi = JAPI::getEnv("Shim Constructor", false);
  // NewObject does not check for a null class or constructor, so unbound statics have to be caught
  // before it.
  checkBinding(ctor, cls.get());
  Local<JavaAPIs::String> javaName(japi.env()->NewStringUTF(name.c_str()), &japi, true);
  failOnPending(japi);
  javaObject_ = global<JavaAPIs::Object>(
      japi, japi.env()->NewObject(cls.get(), ctor, static_cast<jlong>(reinterpret_cast<intptr_t>(this)), javaName.get()));
  // Last: nothing after it may throw, or the failed construction would be
  // deleted twice.
  self_ = com::veloq::IntrusivePtr<BaseJavaShim>(this, "selfPtr");
}

BaseJavaShim::~BaseJavaShim() = default;

void BaseJavaShim::shutdown() {
  const JAPI japi = JAPI::getEnv("PluginSender.shutdown", false);
  // Held until the Java side has cleared its address, then dropped.
  const com::veloq::IntrusivePtr<BaseJavaShim> self = std::move(self_);
  Method<void, MethodCategory::Instance>::Bound(japi, javaObject_.get(), shutdownMethod)();
}

Local<JavaAPIs::Object> BaseJavaShim::newConversionShim(const JAPI& japi) {
  checkBinding(baseCppShimCtor, baseCppShimClass.get());
  JNIEnv* env = japi.env();
  Local<JavaAPIs::String> empty(env->NewStringUTF(""), &japi, true);
  failOnPending(japi);
  // NewObject is variadic, so the zero has to be typed as jlong; a plain 0 would be passed as an
  // int where the constructor expects a 64-bit value.
  Local<JavaAPIs::Object> shim(env->NewObject(baseCppShimClass.get(), baseCppShimCtor, jlong{0}, empty.get()), &japi,
                               true);
  failOnPending(japi);
  return shim;
}

data_t BaseJavaShim::convertJavaObjectToData(const JAPI& japi, const Local<JavaAPIs::Object>& object) {
  return java_conversion_details::Converter<data_t, java_conversion_details::readPayload>::convertFunction(japi, object);
}

data_t java_conversion_details::Converter<data_t, java_conversion_details::readPayload>::convertFunction(
    const JAPI& japi, const Local<JavaAPIs::Object>& object) {
  const Local<JavaAPIs::Object> converter = BaseJavaShim::newConversionShim(japi);
  const Local<JavaAPIs::Object> array =
      Method<Local<JavaAPIs::Object>, MethodCategory::Instance>::Bound(japi, converter.get(),
                                                                       BaseJavaShim::convertObjectMethod)(object.get());
  // Declared before the stream, so the array's memory is released only after the stream over it is
  // gone. The cast to int below loses nothing, because Java array lengths are ints.
  const ArrayBytes bytes(japi, static_cast<jbyteArray>(array.get()));
  InputByteBufferStream in(bytes.data(), static_cast<int>(bytes.length()));
  return readPayload()(in);
}

void BaseJavaShim::sendNative(const JAPI&, const unsigned char* bytes, size_t length) {
  // The dump is built only when TRACE is on, as it formats every byte of the batch.
  if (length != 0 && logger_.isEnabled(LoggingService::TRACE))
    logger_.callLogger(LoggingService::TRACE, "%s", hexDump(bytes, length));
  try {
    std::vector<Message> messages = java_conversion_details::readBatch(bytes, length, logger_);
    // An empty batch is passed on as two null pointers. Otherwise last points one past the final
    // message. The vector owns the messages and dies with this block, so the pointers must not be
    // kept after sendImpl returns.
    Message* first = messages.empty() ? nullptr : messages.data();
    sendImpl(first, first + messages.size());
  } catch (const std::exception& e) {
    logger_.callLogger(LoggingService::ERROR, "Internal error converting batch of messages; discarding batch: %s",
                       e.what());
  }
}

// next_ shares ownership of the native element, so a send that still holds the shim also keeps the
// element alive.
HostSideJavaShim::HostSideJavaShim(std::shared_ptr<internal::HostSide> next, const std::string& name)
    : BaseJavaShim(shimClass, shimCtor, name), next_(std::move(next)) {}

HostSideJavaShim::~HostSideJavaShim() = default;

void HostSideJavaShim::init(const JAPI& japi, const Global<JavaAPIs::Object>& loader) {
  shimClass = findConnectivityClass(japi, loader, "com.tarnwell.connectivity.impl.veloq.HostSideCppShim");
  shimCtor = methodOf(japi, shimClass, "<init>", kShimCtorSignature);
}

// shimClass and shimCtor are this class's own statics, not those of HostSideJavaShim, which is
// what makes the proxy a TransportSideCppShim.
TransportSideJavaShim::TransportSideJavaShim(std::shared_ptr<internal::TransportSide> next, const std::string& name)
    : BaseJavaShim(shimClass, shimCtor, name), next_(std::move(next)) {}

TransportSideJavaShim::~TransportSideJavaShim() = default;

void TransportSideJavaShim::init(const JAPI& japi, const Global<JavaAPIs::Object>& loader) {
  shimClass = findConnectivityClass(japi, loader, "com.tarnwell.connectivity.impl.veloq.TransportSideCppShim");
  shimCtor = methodOf(japi, shimClass, "<init>", kShimCtorSignature);
}

}  // namespace com::tarnwell::connectivity10_11_1
