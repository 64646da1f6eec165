#include "PropertyTransform.h"

#include <libxml/xmlmemory.h>

#include <cstring>
#include <exception>
#include <vector>

#include "JPlugin.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "vqiaf/VUD_Log.h"

namespace {

constexpr const char* kTransformInterface = "com.veloq.vud.plugin.TransformInterface";

// The local references one transform takes, released on every way out.
class LocalRefs {
 public:
  explicit LocalRefs(JNIEnv* env) : m_env(env) {}
  ~LocalRefs() {
    for (jobject ref : m_refs) m_env->DeleteLocalRef(ref);
  }
  LocalRefs(const LocalRefs&) = delete;
  LocalRefs& operator=(const LocalRefs&) = delete;
  template <typename T>
  T keep(T ref) {
    if (ref != nullptr) m_refs.push_back(ref);
    return ref;
  }

 private:
  JNIEnv* m_env;
  std::vector<jobject> m_refs;
};

// Throws the mirror of a pending Java exception.
void check(const java::details::JAPI& api) {
  if (api.env()->ExceptionCheck()) java::details::JAPI::transformExceptionImpl(api);
}

// Whether cls itself (not a superclass) declares the transform interface.
bool declaresTransformInterface(const java::details::JAPI& api, jclass cls, LocalRefs& refs) {
  JNIEnv* env = api.env();
  jclass classClass = java::details::JAPI::classClass.get();
  jmethodID getName = env->GetMethodID(classClass, "getName", "()Ljava/lang/String;");
  check(api);
  jmethodID getInterfaces = env->GetMethodID(classClass, "getInterfaces", "()[Ljava/lang/Class;");
  check(api);
  auto interfaces = refs.keep(static_cast<jobjectArray>(env->CallObjectMethod(cls, getInterfaces)));
  check(api);
  bool found = false;
  jsize count = interfaces != nullptr ? env->GetArrayLength(interfaces) : 0;
  for (jsize i = 0; i < count; ++i) {
    jobject element = env->GetObjectArrayElement(interfaces, i);
    if (element == nullptr) continue;
    auto name = static_cast<jstring>(env->CallObjectMethod(element, getName));
    env->DeleteLocalRef(element);
    check(api);
    const char* chars = name != nullptr ? env->GetStringUTFChars(name, nullptr) : nullptr;
    if (chars != nullptr) {
      found = found || std::strcmp(chars, kTransformInterface) == 0;
      env->ReleaseStringUTFChars(name, chars);
    }
    if (name != nullptr) env->DeleteLocalRef(name);
  }
  return found;
}

char* transform(const char* transformClass, const char* options, const char* value) {
  JPlugin::initVM();
  java::details::JAPI api = java::details::JAPI::getEnv(nullptr, true);
  JNIEnv* env = api.env();
  if (env == nullptr) JPlugin::requireJava();
  LocalRefs refs(env);
  jclass cls = nullptr;
  try {
    cls = refs.keep(static_cast<jclass>(env->NewLocalRef(api.findClass(transformClass).get())));
  } catch (const java::NoClassDefFoundError&) {
    VUD_LogError("Property Transform Error: Could not find class %s", transformClass);
    return nullptr;
  }
  if (!declaresTransformInterface(api, cls, refs)) {
    VUD_LogError("Property Transform Error: transform class %s does not implement %s", transformClass,
                 kTransformInterface);
    return nullptr;
  }
  jmethodID constructor = env->GetMethodID(cls, "<init>", "()V");
  check(api);
  jmethodID method = env->GetMethodID(cls, "transform", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
  check(api);
  jobject instance = refs.keep(env->NewObject(cls, constructor));
  check(api);
  jstring javaValue = value != nullptr ? refs.keep(env->NewStringUTF(value)) : nullptr;
  check(api);
  jstring javaOptions = options != nullptr ? refs.keep(env->NewStringUTF(options)) : nullptr;
  check(api);
  auto result = refs.keep(static_cast<jstring>(env->CallObjectMethod(instance, method, javaValue, javaOptions)));
  if (env->ExceptionCheck()) {
    try {
      java::details::JAPI::transformExceptionImpl(api);
    } catch (const java::JavaException& e) {
      VUD_LogError("Property Transform Error: Exception thrown while running transform method: %s", e.what());
      return nullptr;
    }
  }
  if (result == nullptr) {
    VUD_LogError("Property Transform Error: Null string returned from transform method");
    return nullptr;
  }
  const char* chars = env->GetStringUTFChars(result, nullptr);
  check(api);
  size_t length = std::strlen(chars);
  auto* copy = static_cast<char*>(xmlMalloc(length + 1));
  if (copy != nullptr) std::memcpy(copy, chars, length + 1);
  env->ReleaseStringUTFChars(result, chars);
  return copy;
}

}  // namespace

char* callPropertyTransformMethod(const char* transformClass, const char* options, const char* value) {
  try {
    return transform(transformClass, options, value);
  } catch (const std::exception& e) {
    VUD_LogError("Property Transform Error: %s", e.what());
  }
  return nullptr;
}
