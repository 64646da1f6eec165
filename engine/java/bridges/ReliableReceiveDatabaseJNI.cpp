// The natives of the reliable receive database and their error mapping.
#include "java/bridges/ReliableReceiveDatabaseJNI.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "java/bridges/ReliableReceiveDatabase.h"
#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"

namespace com::veloq::zavuvivivu::jtransport {

namespace {

using java::details::Global;
using java::details::JAPI;
using java::details::Local;
namespace APIs = java::details::APIs;
using SQLite::WStringRef;

const char kInfoClass[] = "com.veloq.zavuvivivu.jms.runtime.interfaces.db.ReceivedEventInfo";

// The loader the natives were registered through.
std::unique_ptr<JAPIClassLoader> classLoader;

// What a handle points to.
struct Call {
  Call(const std::string& path, std::u16string_view instance, bool clear) : database(path, instance, clear) {}
  ReliableReceiveDatabase database;
  Global<APIs::Class> infoClass;
  jmethodID setFieldValues = nullptr;
  bool failed = false;
};

Call* callOf(jlong handle) { return reinterpret_cast<Call*>(handle); }

// A Java string's UTF-16 characters, fetched once and released with it; a
// null string is NULL.
class WideString {
 public:
  WideString(const JAPI& japi, jstring text) : local_(text, &japi, false) {}
  WStringRef ref() const {
    if (local_.isNull()) return WStringRef(nullptr, 0);
    const auto* chars = reinterpret_cast<const char16_t*>(local_.getChars(*local_.api()));
    return WStringRef(chars, static_cast<uint32_t>(local_.api()->env()->GetStringLength(local_.get())));
  }

 private:
  Local<APIs::String> local_;
};

// The elements of a long[] argument, released unchanged.
class LongElements {
 public:
  LongElements(const JAPI& japi, jlongArray array) : env_(japi.env()), array_(array) {
    if (array == nullptr) throw java::NullPointerException("Null array");
    length_ = env_->GetArrayLength(array);
    elements_ = env_->GetLongArrayElements(array, nullptr);
    if (elements_ == nullptr) {
      if (env_->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
      throw java::JAPIException("Cannot read a Java long array");
    }
  }
  ~LongElements() { env_->ReleaseLongArrayElements(array_, elements_, JNI_ABORT); }
  LongElements(const LongElements&) = delete;
  LongElements& operator=(const LongElements&) = delete;

  const jlong* begin() const { return elements_; }
  const jlong* end() const { return elements_ + length_; }

 private:
  JNIEnv* env_;
  jlongArray array_;
  jlong* elements_;
  jsize length_;
};

// Inside a catch block: the exception being handled, raised in Java as the
// natives' callers expect it.
void raiseInJava(JNIEnv* env) noexcept {
  try {
    throw;
  } catch (const std::runtime_error& e) {
    env->ThrowNew(JAPI::ioExceptionClass.get(), e.what());
  } catch (...) {
    java::details::createException(JAPI(env));
  }
}

// Runs body on the handle's database unless an earlier failure made it
// unusable; a failure marks it so and is raised in Java.
template <typename Result, typename Body>
Result guarded(JNIEnv* env, jlong handle, Result none, Body body) noexcept {
  Call* call = callOf(handle);
  if (call->failed) {
    env->ThrowNew(JAPI::runtimeExceptionClass.get(),
                  "Attempt to continue using JMS reliable receive database after previous error");
    return none;
  }
  try {
    const JAPI japi(env);
    return body(japi, *call);
  } catch (...) {
    call->failed = true;
    raiseInJava(env);
    return none;
  }
}

jlong JNICALL nativeInitializeInstance(JNIEnv* env, jobject, jstring path, jstring instance, jboolean clear) {
  try {
    const JAPI japi(env);
    const Local<APIs::String> pathText(path, &japi, false);
    const WideString instanceText(japi, instance);
    const WStringRef owner = instanceText.ref();
    auto call =
        std::make_unique<Call>(pathText.getString(), std::u16string_view(owner.text, owner.length), clear != 0);
    call->infoClass = Global<APIs::Class>(classLoader->findClass(japi, kInfoClass));
    call->setFieldValues = japi.getMethodID(call->infoClass, "setFieldValues",
                                            "(JLjava/lang/String;Ljava/lang/String;Ljava/lang/String;"
                                            "Ljava/lang/String;Ljava/lang/String;J)V");
    return reinterpret_cast<jlong>(call.release());
  } catch (...) {
    raiseInJava(env);
    return 0;
  }
}

void JNICALL nativeAdd(JNIEnv* env, jobject, jlong handle, jlong ordinal, jstring event, jstring bridgeId,
                 jstring uniqueId, jstring domainId, jstring sourceId, jlong timestamp) {
  guarded(env, handle, 0, [&](const JAPI& japi, Call& call) {
    if (ordinal == 0) throw std::runtime_error("Attempt to add row with ordinal 0");
    const WideString texts[] = {{japi, event}, {japi, bridgeId}, {japi, uniqueId}, {japi, domainId}, {japi, sourceId}};
    call.database.add(ordinal, texts[0].ref(), texts[1].ref(), texts[2].ref(), texts[3].ref(), texts[4].ref(),
                      timestamp);
    return 0;
  });
}

void JNICALL nativeClose(JNIEnv*, jobject, jlong handle) { delete callOf(handle); }

void JNICALL nativeCommit(JNIEnv* env, jobject, jlong handle) {
  guarded(env, handle, 0, [](const JAPI&, Call& call) {
    call.database.commit();
    return 0;
  });
}

Local<APIs::String> javaText(const JAPI& japi, WStringRef text) {
  if (text.text == nullptr) return Local<APIs::String>(nullptr, &japi, true);
  jstring made = japi.env()->NewString(reinterpret_cast<const jchar*>(text.text), static_cast<jsize>(text.length));
  if (made == nullptr) JAPI::transformExceptionImpl(japi);
  return Local<APIs::String>(made, &japi, true);
}

jboolean JNICALL nativeRecoverReceivedEvent(JNIEnv* env, jobject, jlong handle, jobject info) {
  return guarded(env, handle, static_cast<jboolean>(JNI_FALSE), [&](const JAPI& japi, Call& call) -> jboolean {
    const std::optional<ReliableReceiveDatabase::Row> row = call.database.recover();
    if (!row) return JNI_FALSE;
    if (row->ordinal == 0) throw std::runtime_error("Corrupt recovery database: contains row with ordinal 0");
    if (call.infoClass.isNull()) throw java::JAPIException("Trying to bind method to null class");
    const java::details::Method<void, java::MethodCategory::Instance>::Bound setFieldValues(japi, info,
                                                                                          call.setFieldValues);
    const Local<APIs::String> event = javaText(japi, row->event);
    const Local<APIs::String> bridgeId = javaText(japi, row->bridgeId);
    const Local<APIs::String> uniqueId = javaText(japi, row->uniqueId);
    const Local<APIs::String> domainId = javaText(japi, row->domainId);
    const Local<APIs::String> sourceId = javaText(japi, row->sourceId);
    setFieldValues(static_cast<jlong>(row->ordinal), event.get(), bridgeId.get(), uniqueId.get(), domainId.get(),
                   sourceId.get(), static_cast<jlong>(row->timestamp));
    return JNI_TRUE;
  });
}

template <void (ReliableReceiveDatabase::*Operation)(int64_t)>
void JNICALL forEachOrdinal(JNIEnv* env, jobject, jlong handle, jlongArray ordinals) {
  guarded(env, handle, 0, [&](const JAPI& japi, Call& call) {
    const LongElements elements(japi, ordinals);
    for (const jlong ordinal : elements) {
      if (ordinal != 0) (call.database.*Operation)(ordinal);
    }
    return 0;
  });
}

}  // namespace

void registerReliableReceiveDatabaseInterface(const JAPI& japi, const JAPIClassLoader& loader) {
  classLoader = std::make_unique<JAPIClassLoader>(loader);
  const Local<APIs::Class> cls = loader.findClass(japi, "com.veloq.zavuvivivu.jms.jni.ReliableReceiveDatabaseJNI");
  const char kString[] = "Ljava/lang/String;";
  static const std::string addSignature = std::string("(JJ") + kString + kString + kString + kString + kString + "J)V";
  JNINativeMethod natives[] = {
      {const_cast<char*>("initializeInstance"), const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Z)J"),
       reinterpret_cast<void*>(&nativeInitializeInstance)},
      {const_cast<char*>("add"), const_cast<char*>(addSignature.c_str()), reinterpret_cast<void*>(&nativeAdd)},
      {const_cast<char*>("close"), const_cast<char*>("(J)V"), reinterpret_cast<void*>(&nativeClose)},
      {const_cast<char*>("commit"), const_cast<char*>("(J)V"), reinterpret_cast<void*>(&nativeCommit)},
      {const_cast<char*>("recoverReceivedEvent"),
       const_cast<char*>("(JLcom/veloq/zavuvivivu/jms/runtime/interfaces/db/ReceivedEventInfo;)Z"),
       reinterpret_cast<void*>(&nativeRecoverReceivedEvent)},
      {const_cast<char*>("remove"), const_cast<char*>("(J[J)V"),
       reinterpret_cast<void*>(&forEachOrdinal<&ReliableReceiveDatabase::remove>)},
      {const_cast<char*>("removeEventStringData"), const_cast<char*>("(J[J)V"),
       reinterpret_cast<void*>(&forEachOrdinal<&ReliableReceiveDatabase::dropEvent>)},
  };
  if (japi.env()->RegisterNatives(cls.get(), natives, sizeof natives / sizeof natives[0]) != 0) {
    japi.env()->ExceptionClear();
    throw java::JAPIException("Registering natives failed");
  }
}

}  // namespace com::veloq::zavuvivivu::jtransport
