#include "JValueConverters.h"

#include <memory>
#include <string>
#include <type_traits>

#include "JLocalRef.h"
#include "JPlugin.h"

namespace {

// A pending Java exception becomes the bridge's failure.
void checkJava(JNIEnv* env) {
  jthrowable pending = env->ExceptionOccurred();
  if (pending != nullptr) JPlugin::reallyTransformException(env, pending);
}

template <typename T>
T checked(JNIEnv* env, T result) {
  checkJava(env);
  return result;
}

// The result of a JNI creation or element or field read, which answers null
// whenever it fails: only a null result needs the pending-exception check.
// The event paths make dozens of these per event, and each check is another
// call into the virtual machine.
template <typename T>
T created(JNIEnv* env, T result) {
  static_assert(std::is_pointer_v<T>);
  return result != nullptr ? result : checked(env, result);
}

[[noreturn]] void malformed(const char* what) {
  throw JPluginException(JPluginException::GeneralError, std::string("JPlugin: malformed ") + what);
}

jstring newString(JNIEnv* env, const char* text) {
  return text == nullptr ? nullptr : created(env, env->NewStringUTF(text));
}

// The characters of a Java string, released with the holder.
class Utf8 {
 public:
  Utf8(JNIEnv* env, jstring text) : m_env(env), m_text(text) {
    if (text != nullptr) m_chars = created(env, env->GetStringUTFChars(text, nullptr));
  }
  ~Utf8() {
    if (m_chars != nullptr) m_env->ReleaseStringUTFChars(m_text, m_chars);
  }
  Utf8(const Utf8&) = delete;
  Utf8& operator=(const Utf8&) = delete;
  const char* get() const { return m_chars; }

 private:
  JNIEnv* m_env;
  jstring m_text;
  const char* m_chars = nullptr;
};

// An array of Map.Entry of the given length.
jobjectArray newEntryArray(JNIEnv* env, jsize length) {
  return created(env, env->NewObjectArray(length, JAPIOld::mapEntryClass, nullptr));
}

jobject newPairObject(JNIEnv* env, jclass cls, jmethodID constructor, const char* first, const char* second) {
  JLocalRef<jstring> a(env, newString(env, first));
  JLocalRef<jstring> b(env, newString(env, second));
  return created(env, env->NewObject(cls, constructor, a.get(), b.get()));
}

// Reads the two parallel arrays of a MapEntryList and hands each pair to add.
template <typename Add>
void forEachPair(JNIEnv* env, jobject list, jfieldID firstField, jfieldID secondField, Add add) {
  JLocalRef<jobjectArray> first(env, static_cast<jobjectArray>(created(env, env->GetObjectField(list, firstField))));
  JLocalRef<jobjectArray> second(env,
                                 static_cast<jobjectArray>(created(env, env->GetObjectField(list, secondField))));
  if (first.get() == nullptr) return;
  jsize length = env->GetArrayLength(first.get());
  jsize secondLength = second.get() == nullptr ? 0 : env->GetArrayLength(second.get());
  for (jsize i = 0; i < length; ++i) {
    JLocalRef<> a(env, created(env, env->GetObjectArrayElement(first.get(), i)));
    JLocalRef<> b(env, i < secondLength ? created(env, env->GetObjectArrayElement(second.get(), i)) : nullptr);
    add(a.get(), b.get());
  }
}

}  // namespace

jobjectArray JPluginProperties::convertToJava(JNIEnv* env, const VQ_EventTransportProperties* properties,
                                              Kind kind) {
  jsize count = 0;
  VQ_EventTransportProperty** list = properties == nullptr ? nullptr : properties->properties;
  while (list != nullptr && list[count] != nullptr) ++count;
  jclass cls = kind == Kind::Transport ? JPlugin::eventTransportPropertyClass : JPlugin::eventCodecPropertyClass;
  JLocalRef<jobjectArray> array(env, created(env, env->NewObjectArray(count, cls, nullptr)));
  jsize next = 0;
  for (jsize i = 0; i < count; ++i) {
    JLocalRef<> property(env, kind == Kind::Transport ? createTransportProperty(env, list[i]->name, list[i]->value)
                                                      : createCodecProperty(env, list[i]->name, list[i]->value));
    if (property.get() == nullptr) continue;
    env->SetObjectArrayElement(array.get(), next++, property.get());
    checkJava(env);
  }
  return array.release();
}

jobject JPluginProperties::createTransportProperty(JNIEnv* env, const char* name, const char* value) {
  return newPairObject(env, JPlugin::eventTransportPropertyClass, JPlugin::eventTransportPropertyConstructor, name,
                       value);
}

jobject JPluginProperties::createCodecProperty(JNIEnv* env, const char* name, const char* value) {
  return newPairObject(env, JPlugin::eventCodecPropertyClass, JPlugin::eventCodecPropertyConstructor, name, value);
}

jobject JTimestampSet::convertToJava(JNIEnv* env, VQ_TimestampSet* set) {
  jsize size = set == nullptr ? 0 : static_cast<jsize>(set->fn->getSize(set));
  JLocalRef<jobjectArray> array(env, newEntryArray(env, size));
  uint64_t index = 0;
  double time = 0;
  for (jsize next = 0; next < size && set->fn->getNextStampAndRemove(set, &index, &time); ++next) {
    JLocalRef<> entry(env, createEntry(env, index, time));
    env->SetObjectArrayElement(array.get(), next, entry.get());
    checkJava(env);
  }
  return created(env, env->NewObject(JPlugin::timestampSetClass, JPlugin::timestampSetConstructor, array.get()));
}

jobject JTimestampSet::createEntry(JNIEnv* env, uint64_t index, double time) {
  JLocalRef<> boxedIndex(env, created(env, env->NewObject(JAPIOld::integerClass, JAPIOld::integerConstructor,
                                                          static_cast<jint>(static_cast<uint32_t>(index)))));
  JLocalRef<> boxedTime(env, created(env, env->NewObject(JAPIOld::doubleClass, JAPIOld::doubleConstructor, time)));
  return created(env, env->NewObject(JPlugin::mapEntryImplClass, JPlugin::mapEntryImplConstructor, boxedIndex.get(),
                                     boxedTime.get()));
}

VQ_TimestampSet* JTimestampSet::convertFromJava(JNIEnv* env, jobject object) {
  std::unique_ptr<VQ_TimestampSet, void (*)(VQ_TimestampSet*)> set(VQ_TimestampSet_ctor(), VQ_TimestampSet_dtor);
  if (object == nullptr) return set.release();
  JLocalRef<> list(env, checked(env, env->CallObjectMethod(object, JPlugin::timestampSetGetMapEntryArrayMethod)));
  if (list.get() == nullptr) return set.release();
  forEachPair(env, list.get(), JPlugin::timestampSetGetMapListKeyField, JPlugin::timestampSetGetMapListValueField,
              [&](jobject index, jobject time) { addEntry(env, set.get(), index, time); });
  return set.release();
}

void JTimestampSet::addEntry(JNIEnv* env, VQ_TimestampSet* set, jobject index, jobject time) {
  if ((index != nullptr && !env->IsInstanceOf(index, JAPIOld::integerClass)) ||
      (time != nullptr && !env->IsInstanceOf(time, JAPIOld::doubleClass)))
    malformed("timestamp entry");
  int64_t id = index == nullptr ? 0 : checked(env, env->CallIntMethod(index, JAPIOld::integerValueMethod));
  double seconds = time == nullptr ? 0.0 : checked(env, env->CallDoubleMethod(time, JAPIOld::doubleValueMethod));
  set->fn->addTime(set, static_cast<uint64_t>(id), seconds);
}

jobject JTimestampConfig::convertToJava(JNIEnv* env, const VUD_TimestampConfig* config) {
  JLocalRef<> object(env,
                     created(env, env->NewObject(JPlugin::timestampConfigClass, JPlugin::timestampConfigConstructor)));
  const std::pair<jfieldID, unsigned char> flags[] = {
      {JPlugin::timestampConfigRecordUpstreamField, config->recordUpstream},
      {JPlugin::timestampConfigRecordDownstreamField, config->recordDownstream},
      {JPlugin::timestampConfigLogUpstreamField, config->logUpstream},
      {JPlugin::timestampConfigLogDownstreamField, config->logDownstream},
      {JPlugin::timestampConfigLogRoundtripField, config->logRoundtrip},
  };
  for (const auto& [field, value] : flags) {
    env->SetBooleanField(object.get(), field, value != 0 ? JNI_TRUE : JNI_FALSE);
    checkJava(env);
  }
  jmethodID valueOf =
      JAPIOld::getStaticMethod(env, JPlugin::logLevelClass, "valueOf", "(Ljava/lang/String;)Lcom/veloq/util/LogLevel;");
  static const char* const kNames[] = {nullptr, "OFF", nullptr, "CRIT", "FATAL", "ERROR", "WARN", "INFO", "DEBUG"};
  const char* name = config->logLevel >= 0 && config->logLevel <= 8 ? kNames[config->logLevel] : nullptr;
  JLocalRef<jstring> text(env, newString(env, name));
  JLocalRef<> level(env, env->CallStaticObjectMethod(JPlugin::logLevelClass, valueOf, text.get()));
  if (level.get() == nullptr) {
    jthrowable pending = env->ExceptionOccurred();
    if (pending != nullptr) JPlugin::reallyTransformException(env, pending);
    malformed("timestamp log level");
  }
  env->SetObjectField(object.get(), JPlugin::timestampConfigLogLevelField, level.get());
  checkJava(env);
  return object.release();
}

jobject JNormalisedEvent::convertToJava(JNIEnv* env, VQ_NormalisedEvent* event) {
  JLocalRef<jobjectArray> array(env, newEntryArray(env, event->functions->size(event)));
  std::unique_ptr<VQ_NormalisedEventIterator, void (*)(VQ_NormalisedEventIterator*)> it(
      event->functions->first(event), VQ_NormalisedEventIterator_dtor);
  for (jsize next = 0; it != nullptr && it->functions->valid(it.get()); it->functions->next(it.get()), ++next) {
    JLocalRef<> entry(env, createEntry(env, it->functions->key(it.get()), it->functions->value(it.get())));
    env->SetObjectArrayElement(array.get(), next, entry.get());
    checkJava(env);
  }
  return created(env,
                 env->NewObject(JPlugin::normalisedEventClass, JPlugin::normalisedEventConstructor, array.get()));
}

jobject JNormalisedEvent::createEntry(JNIEnv* env, const char* key, const char* value) {
  return newPairObject(env, JPlugin::mapEntryImplClass, JPlugin::mapEntryImplConstructor, key, value);
}

VQ_NormalisedEvent* JNormalisedEvent::convertFromJava(JNIEnv* env, jobject object) {
  std::unique_ptr<VQ_NormalisedEvent, void (*)(VQ_NormalisedEvent*)> event(VQ_NormalisedEvent_ctor(),
                                                                             VQ_NormalisedEvent_dtor);
  if (object == nullptr) return event.release();
  JLocalRef<> list(env, checked(env, env->CallObjectMethod(object, JPlugin::normalisedEventGetMapEntryArrayMethod)));
  if (list.get() == nullptr) return event.release();
  forEachPair(env, list.get(), JPlugin::normalisedEventGetMapListKeyField, JPlugin::normalisedEventGetMapListValueField,
              [&](jobject key, jobject value) { addEntry(env, event.get(), key, value); });
  return event.release();
}

void JNormalisedEvent::addEntry(JNIEnv* env, VQ_NormalisedEvent* event, jobject key, jobject value) {
  if (key == nullptr || !env->IsInstanceOf(key, JAPIOld::stringClass)) malformed("normalised event key");
  if (value != nullptr && !env->IsInstanceOf(value, JAPIOld::stringClass)) malformed("normalised event value");
  Utf8 keyText(env, static_cast<jstring>(key));
  Utf8 valueText(env, static_cast<jstring>(value));
  event->functions->addQuick(event, keyText.get(), valueText.get());
}
