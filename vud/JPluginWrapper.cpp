#include "JPluginWrapper.h"

#include <algorithm>
#include <string>
#include <vector>

#include "JLocalRef.h"
#include "vqiaf/VUD_Log.h"

namespace {

// The text of a Java string, or nothing when it is null or its characters
// cannot be had.
bool textOf(JNIEnv* env, jstring text, std::string* out) {
  if (text == nullptr) return false;
  const char* chars = env->GetStringUTFChars(text, nullptr);
  if (chars == nullptr) {
    env->ExceptionClear();
    out->clear();
    return true;
  }
  *out = chars;
  env->ReleaseStringUTFChars(text, chars);
  return true;
}

// Adds one extended status pair: the key's text and the value's, or null
// for a null value.
void addExtendedStatusEntry(JNIEnv* env, VQ_NormalisedEvent* dictionary, jstring key, jstring value) {
  std::string keyText;
  std::string valueText;
  textOf(env, key, &keyText);
  bool haveValue = textOf(env, value, &valueText);
  dictionary->functions->addQuick(dictionary, keyText.c_str(), haveValue ? valueText.c_str() : nullptr);
}

// Fills the dictionary from an extended status's info object.
void addExtendedStatus(JNIEnv* env, jobject info, jfieldID keysField, jfieldID valuesField,
                       VQ_NormalisedEvent* dictionary) {
  if (info == nullptr) return;
  JLocalRef<jobjectArray> keys(env, static_cast<jobjectArray>(env->GetObjectField(info, keysField)));
  JLocalRef<jobjectArray> values(env, static_cast<jobjectArray>(env->GetObjectField(info, valuesField)));
  if (keys.get() == nullptr) return;
  jsize length = env->GetArrayLength(keys.get());
  jsize valueLength = values.get() == nullptr ? 0 : env->GetArrayLength(values.get());
  try {
    for (jsize i = 0; i < length; ++i) {
      JLocalRef<> key(env, env->GetObjectArrayElement(keys.get(), i));
      if (jthrowable pending = env->ExceptionOccurred()) JPlugin::reallyTransformException(env, pending);
      JLocalRef<> value(env, i < valueLength ? env->GetObjectArrayElement(values.get(), i) : nullptr);
      if (jthrowable pending = env->ExceptionOccurred()) JPlugin::reallyTransformException(env, pending);
      bool strings = key.get() != nullptr && env->IsInstanceOf(key.get(), JAPIOld::stringClass) &&
                     (value.get() == nullptr || env->IsInstanceOf(value.get(), JAPIOld::stringClass));
      if (!strings) {
        VUD_LogWarn("Non string passed to extended status properties object.");
        continue;
      }
      addExtendedStatusEntry(env, dictionary, static_cast<jstring>(key.get()), static_cast<jstring>(value.get()));
    }
  } catch (const JAPIException& failure) {
    VUD_LogWarn("%s", failure.what());  // the pairs added so far stay
  }
}

}  // namespace

void JPluginWrapper::transformJavaException(JNIEnv* env, const ExceptionPolicy& policy) {
  jthrowable pending = env->ExceptionOccurred();
  if (pending == nullptr) return;
  env->ExceptionClear();
  JLocalRef<jthrowable> thrown(env, pending);
  JPlugin::logStackTrace(env, pending);
  if (env->IsInstanceOf(pending, JAPIOld::outOfMemoryClass)) {
    throw JPluginException(JPluginException::GeneralError, "Java virtual machine out of memory");
  }
  // A call on the exception that raises another one reports that one instead.
  auto callText = [&](jmethodID method) {
    JLocalRef<jstring> text(env, static_cast<jstring>(env->CallObjectMethod(pending, method)));
    if (env->ExceptionCheck()) {
      thrown.reset();
      transformJavaException(env, policy);
    }
    std::string out;
    bool have = textOf(env, text.get(), &out);
    return std::make_pair(have, out);
  };
  JPluginException::Error error;
  bool useMessage;
  if (env->IsInstanceOf(pending, policy.codedClass)) {
    jint code = env->CallIntMethod(pending, policy.getErrorCode);
    if (env->ExceptionCheck()) {
      thrown.reset();
      transformJavaException(env, policy);
    }
    error = policy.translate(code);
    useMessage = true;
  } else {
    error = policy.otherError(env, pending);
    useMessage = policy.otherUsesMessage;
  }
  auto text = useMessage ? callText(JAPIOld::throwableGetMessageMethod) : std::make_pair(false, std::string());
  if (!text.first) text = callText(JAPIOld::throwableToStringMethod);
  if (!text.first) {
    policy.logNullText("Got a null toString() from Java exception");
    throw JPluginException(JPluginException::GeneralError, "Unknown Java exception");
  }
  throw JPluginException(error, text.second);
}

JNIEnv* JPluginWrapper::attach() {
  JPlugin::requireJava();
  JNIEnv* env = JAPIOld::attachCurrentThread();
  if (env == nullptr) throw JPluginException(JPluginException::GeneralError, "Java virtual machine is not available");
  return env;
}

JNIEnv* JPluginWrapper::setUpOnce(ClassSetUp& once, void (*setUp)(JNIEnv* env)) {
  {
    std::lock_guard<std::mutex> lock(once.mutex);
    if (!once.done) {
      JPlugin::initVM();
      JNIEnv* env = attach();
      setUp(env);
      JAPIOld::detachCurrentThread();
      once.done = true;
    }
  }
  return attach();
}

void JPluginWrapper::registerNatives(JNIEnv* env, jclass cls, const char* className,
                                     std::initializer_list<Native> natives) {
  std::vector<JNINativeMethod> methods;
  methods.reserve(natives.size());
  for (const Native& native : natives) {
    methods.push_back({const_cast<char*>(native.name), const_cast<char*>(native.signature), native.function});
  }
  if (env->RegisterNatives(cls, methods.data(), static_cast<jint>(methods.size())) < 0) {
    env->ExceptionClear();
    throw JPluginException(JPluginException::GeneralError,
                           std::string("Unable to register native methods for ") + className + " class");
  }
}

JNIEnv* JPluginWrapper::attachForEvent() {
  JPlugin::requireJava();
  JNIEnv* env = nullptr;
  JavaVM* vm = JAPIOld::jvm;
  if (vm != nullptr && vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) == JNI_OK) return env;
  return attach();
}

int32_t JPluginWrapper::failureCode(const std::exception& failure, int32_t (*table)(JPluginException::Error)) {
  const auto* plugin = dynamic_cast<const JPluginException*>(&failure);
  return table(plugin != nullptr ? plugin->getError() : JPluginException::GeneralError);
}

JPluginWrapper::JPluginWrapper(JNIEnv* env, Construction (*construction)(), const char* name,
                               const VQ_EventTransportProperties* properties, const VUD_TimestampConfig* config,
                               const char* jarName, const char* className) {
  const Construction how = construction();
  if (className == nullptr) throw JPluginException(JPluginException::ConfigurationError, "className property not set");
  JLocalRef<jclass> cls(env, JPlugin::getPluginClass(env, jarName, className));
  if (cls.get() == nullptr || !env->IsAssignableFrom(cls.get(), how.base)) {
    throw JPluginException(JPluginException::GeneralError,
                           std::string("class ") + className + " does not extend " + how.baseName);
  }
  JLocalRef<> loader(env, JAPIOld::getClassLoader(env, cls.get()));
  jmethodID constructor;
  try {
    constructor = JAPIOld::getMethod(env, cls.get(), "<init>", how.constructorSignature);
  } catch (const JAPIException& failure) {
    throw JPluginException(JPluginException::GeneralError, failure.what());
  }
  JLocalRef<jstring> javaName(env, env->NewStringUTF(name));
  transformJavaException(env, how.policy);
  JLocalRef<jobjectArray> javaProperties(env, JPluginProperties::convertToJava(env, properties, how.kind));
  JLocalRef<> javaConfig(env, JTimestampConfig::convertToJava(env, config));
  JAPIOld::setContextClassLoader(env, loader.get());
  JLocalRef<> object(env, env->NewObject(cls.get(), constructor, javaName.get(), javaProperties.get(), javaConfig.get()));
  transformJavaException(env, how.policy);
  checkVersion(env, object.get(), how);
  m_object = env->NewGlobalRef(object.get());
  m_classLoader = loader.get() == nullptr ? nullptr : env->NewGlobalRef(loader.get());
}

void JPluginWrapper::checkVersion(JNIEnv* env, jobject object, const Construction& how) {
  jint version = env->CallIntMethod(object, how.getAPIVersion);
  transformJavaException(env, how.policy);
  if (version != static_cast<jint>(0x00040000)) {
    VUD_LogError("%s version (%08x) does not match that of Java framework (%08x)", how.what,
                 static_cast<unsigned>(version), 0x40000u);
    throw JPluginException(JPluginException::GeneralError,
                           std::string(how.what) + " version does not match that of Java framework");
  }
}

JPluginWrapper::~JPluginWrapper() {
  JNIEnv* env = nullptr;
  try {
    env = attach();
  } catch (const std::exception&) {
    return;  // the virtual machine is gone, and the references with it
  }
  for (auto& peer : m_peers) env->DeleteGlobalRef(peer.second);
  if (m_object != nullptr) env->DeleteGlobalRef(m_object);
  if (m_classLoader != nullptr) env->DeleteGlobalRef(m_classLoader);
}

void JPluginWrapper::cleanup(JNIEnv* env, jmethodID cleanupMethod, const ExceptionPolicy& policy,
                             const char* failureFormat) {
  try {
    useClassLoader(env);
    env->CallVoidMethod(m_object, cleanupMethod);
    transformJavaException(env, policy);
  } catch (const std::exception& failure) {
    VUD_LogError(failureFormat, failure.what());
  }
}

JPluginWrapper::StatusMembers JPluginWrapper::findStatusMembers(JNIEnv* env, jclass base, const char* statusClass,
                                                               const char* firstCount, const char* secondCount,
                                                               const char* extendedClass) {
  // The signature of a method without arguments answering an object of class.
  auto answering = [](const std::string& cls) {
    std::string signature = "()L" + cls + ";";
    std::replace(signature.begin(), signature.end(), '.', '/');
    return signature;
  };
  const std::string info = std::string(extendedClass) + "$ExtendedStatusInfo";
  StatusMembers m{};
  m.getStatus = JAPIOld::getMethod(env, base, "getStatus", answering(statusClass).c_str());
  m.statusClass = JAPIOld::getClass(env, statusClass);
  m.text = JAPIOld::getField(env, m.statusClass, "status", "Ljava/lang/String;");
  m.firstCount = JAPIOld::getField(env, m.statusClass, firstCount, "J");
  m.secondCount = JAPIOld::getField(env, m.statusClass, secondCount, "J");
  m.extendedClass = JAPIOld::getClass(env, extendedClass);
  m.getExtendedStatusInfo =
      JAPIOld::getMethod(env, m.extendedClass, "getExtendedStatusInfo", answering(info).c_str());
  m.infoClass = JAPIOld::getClass(env, info.c_str());
  m.infoKeys = JAPIOld::getField(env, m.infoClass, "keys", "[Ljava/lang/Object;");
  m.infoValues = JAPIOld::getField(env, m.infoClass, "values", "[Ljava/lang/Object;");
  return m;
}

bool JPluginWrapper::readStatus(JNIEnv* env, const StatusMembers& members, const ExceptionPolicy& policy,
                                const char** text, uint64_t* firstCount, uint64_t* secondCount,
                                VQ_NormalisedEvent* dictionary) {
  useClassLoader(env);
  JLocalRef<> status(env, env->CallObjectMethod(m_object, members.getStatus));
  transformJavaException(env, policy);
  if (status.get() == nullptr) return false;
  *firstCount = static_cast<uint64_t>(env->GetLongField(status.get(), members.firstCount));
  *secondCount = static_cast<uint64_t>(env->GetLongField(status.get(), members.secondCount));
  JLocalRef<jstring> javaText(env, static_cast<jstring>(env->GetObjectField(status.get(), members.text)));
  transformJavaException(env, policy);
  std::string out;
  if (javaText.get() != nullptr) {
    const char* chars = env->GetStringUTFChars(javaText.get(), nullptr);
    if (chars == nullptr) transformJavaException(env, policy);
    if (chars != nullptr) {
      out = chars;
      env->ReleaseStringUTFChars(javaText.get(), chars);
    }
  }
  m_lastStatus = out;
  *text = m_lastStatus.c_str();
  if (dictionary != nullptr && env->IsInstanceOf(status.get(), members.extendedClass)) {
    JLocalRef<> info(env, env->CallObjectMethod(status.get(), members.getExtendedStatusInfo));
    transformJavaException(env, policy);
    addExtendedStatus(env, info.get(), members.infoKeys, members.infoValues, dictionary);
  }
  return true;
}

void JPluginWrapper::logWarn(const char* format, const char* text) { VUD_LogWarn(format, text); }
void JPluginWrapper::logError(const char* format, const char* text) { VUD_LogError(format, text); }

int32_t JPluginWrapper::updateProperties(jmethodID method, const VQ_EventTransportProperties* properties,
                                         const VUD_TimestampConfig* config, const char* prefix,
                                         const ExceptionPolicy& policy, int32_t (*table)(JPluginException::Error),
                                         JPluginProperties::Kind kind) {
  VUD_LogDebug("%s: updateProperties()", prefix);
  try {
    JNIEnv* env = attach();
    {  // the references go before the thread is detached
      JLocalRef<jobjectArray> javaProperties(env, JPluginProperties::convertToJava(env, properties, kind));
      JLocalRef<> javaConfig(env, JTimestampConfig::convertToJava(env, config));
      useClassLoader(env);
      env->CallVoidMethod(m_object, method, javaProperties.get(), javaConfig.get());
      transformJavaException(env, policy);
    }
    JAPIOld::detachCurrentThread();
    return 0;
  } catch (const std::exception& failure) {
    std::string format = std::string(prefix) + ": updateProperties() %s";
    return fail(failure, format.c_str(), table);
  }
}

JNIEnv* JPluginWrapper::attachOrWarn(const char* failureFormat) {
  try {
    return attach();
  } catch (const std::exception& failure) {
    setLastError(failure.what());
    VUD_LogWarn(failureFormat, failure.what());
    return nullptr;
  }
}

int32_t JPluginWrapper::fail(const std::exception& failure, const char* format,
                             int32_t (*table)(JPluginException::Error), bool warn) {
  setLastError(failure.what());
  if (warn) {
    VUD_LogWarn(format, failure.what());
  } else {
    VUD_LogDebug(format, failure.what());
  }
  return failureCode(failure, table);
}

int32_t JPluginWrapper::callSimple(jmethodID method, const char* prefix, const char* what,
                                   const ExceptionPolicy& policy, int32_t (*table)(JPluginException::Error)) {
  VUD_LogDebug("%s: %s()", prefix, what);
  try {
    JNIEnv* env = attach();
    useClassLoader(env);
    env->CallVoidMethod(m_object, method);
    transformJavaException(env, policy);
    JAPIOld::detachCurrentThread();
    return 0;
  } catch (const std::exception& failure) {
    std::string format = std::string(prefix) + ": " + what + "() %s";
    return fail(failure, format.c_str(), table);
  }
}
