#include "java/applications/ZIvoType.h"

#include <memory>
#include <string>

#include "java/applications/ZIvo.h"
#include "java/applications/ZIvoApplication.h"
#include "java/applications/ZIvoObjectType.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "javalink/JniPrimitive.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "types/ZavuvivivuContext.h"
#include "types/ZavuvivivuContextType.h"
#include "runtime/ZavuvivivuException.h"
#include "events/ZavuvivivuLocation.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

using java::details::JAPI;
using JavaObject = java::details::Global<java::details::APIs::Object>;

namespace {

// Throws the wrapper's exception for a Java exception left by a JNI call.
void throwPending(const JAPI& api) {
  if (api.env()->ExceptionCheck()) JAPI::transformExceptionImpl(api);
}

}  // namespace

void ZIvoType::checkPending(const JAPI& api) { throwPending(api); }

void ZIvoType::nullValue() { throw java::NullPointerException(""); }

void ZIvoType::replaceObject(ZavuvivivuValue& slot, ZavuvivivuObjectBase* made) {
  ZavuvivivuObjectBase* previous = slot.o;
  slot.o = made;
  if (previous != nullptr && previous != made && !previous->isStaticallyAllocated()) previous->deepDelete();
}

jvalue ZIvoType::objectValue(jobject ref) {
  jvalue v{};
  v.l = ref;
  return v;
}

// --- identity bookkeeping ---

jobject ZIvoReferenceType::madeBefore(const JAPI& api, ZavuvivivuObjectBase* value,
                                      const ZIvoIdentityList* identities) {
  if (identities == nullptr) return nullptr;
  const unsigned index = value->getIndex();
  if (index == kNotConverted) return nullptr;
  // Only a walk that was not set up (or not reset) leaves another index.
  if (index >= identities->size()) {
    throw ZavuvivivuException("Internal error: object index " + std::to_string(index) +
                                  " outside the Java objects made by this conversion",
                              "OtherInternalException");
  }
  jobject again = api.env()->NewLocalRef((*identities)[index].get());
  checkPending(api);
  return again;
}

void ZIvoReferenceType::remember(const JAPI& api, ZavuvivivuObjectBase* value, jobject made,
                                 ZIvoIdentityList* identities) {
  if (identities == nullptr) return;
  identities->emplace_back(java::details::Local<java::details::APIs::Object>(made, &api, false));
  value->setIndex(static_cast<unsigned>(identities->size() - 1));
}

ZavuvivivuObjectBase* ZIvoReferenceType::madeBefore(const JAPI& api, jobject java, ZIvoIdentityMap* identities) {
  if (identities == nullptr) return nullptr;
  auto found = identities->find(JavaObject(java::details::Local<java::details::APIs::Object>(java, &api, false)));
  return found ? found.value() : nullptr;
}

void ZIvoReferenceType::remember(const JAPI& api, jobject java, ZavuvivivuObjectBase* made,
                                 ZIvoIdentityMap* identities) {
  if (identities == nullptr) return;
  try {
    identities->add(made, JavaObject(java::details::Local<java::details::APIs::Object>(java, &api, false)));
  } catch (...) {
    made->deepDelete();
    throw;
  }
}

void ZIvoReferenceType::abandon(ZavuvivivuValue& slot, ZavuvivivuObjectBase* made,
                                const ZIvoIdentityMap* identities) {
  if (identities != nullptr) {
    replaceObject(slot, made);
  } else {
    made->deepDelete();
  }
}

namespace {

// The primitive kinds differ only in their JNI calls (the shared trait),
// their value conversions and their boxed class; one template serves all
// three.
template <typename J>
struct Primitive;

template <>
struct Primitive<jboolean> : java::details::JniPrimitive<jboolean> {
  static jboolean of(ZavuvivivuValue v) { return v.asBool() ? JNI_TRUE : JNI_FALSE; }
  static ZavuvivivuValue to(jboolean j) { return ZavuvivivuValue::fromBool(j != 0); }
  static jboolean get(jvalue v) { return v.z; }
  static void put(jvalue& v, jboolean j) { v.z = j; }
  static jclass boxed() { return JAPI::booleanClass.get(); }
  static jmethodID constructor() { return JAPI::boolean_constructor; }
  static jmethodID unbox() { return JAPI::boolean_booleanValue; }
};

template <>
struct Primitive<jdouble> : java::details::JniPrimitive<jdouble> {
  static jdouble of(ZavuvivivuValue v) { return v.f; }
  static ZavuvivivuValue to(jdouble j) { return ZavuvivivuValue::fromFloat(j); }
  static jdouble get(jvalue v) { return v.d; }
  static void put(jvalue& v, jdouble j) { v.d = j; }
  static jclass boxed() { return JAPI::doubleClass.get(); }
  static jmethodID constructor() { return JAPI::double_constructor; }
  static jmethodID unbox() { return JAPI::double_doubleValue; }
};

template <>
struct Primitive<jlong> : java::details::JniPrimitive<jlong> {
  static jlong of(ZavuvivivuValue v) { return v.i; }
  static ZavuvivivuValue to(jlong j) { return ZavuvivivuValue::fromInt(j); }
  static jlong get(jvalue v) { return v.j; }
  static void put(jvalue& v, jlong j) { v.j = j; }
  static jclass boxed() { return JAPI::longClass.get(); }
  static jmethodID constructor() { return JAPI::long_constructor; }
  static jmethodID unbox() { return JAPI::long_longValue; }
};

template <typename J>
class ZIvoPrimitiveType final : public ZIvoType {
  using P = Primitive<J>;

 public:
  explicit ZIvoPrimitiveType(ZavuvivivuType* const* type) : ZIvoType(type) {}

  const char* getJavaFieldDescriptor() const override { return P::descriptor; }
  void setZavuvivivuValue(const JAPI&, jvalue value, ZavuvivivuValue& slot, ZIvoIdentityMap*) const override {
    slot = P::to(P::get(value));
  }
  void setZIvoMember(const JAPI& api, ZavuvivivuValue value, jobject target, jfieldID field,
                     ZIvoIdentityList*) const override {
    P::setField(api.env(), target, field, P::of(value));
    checkPending(api);
  }
  jvalue getZIvoMember(const JAPI& api, jobject source, jfieldID field) const override {
    jvalue v{};
    P::put(v, P::getField(api.env(), source, field));
    checkPending(api);
    return v;
  }
  jobject createZIvoArray(const JAPI& api, int32_t length) const override {
    jobject array = P::newArray(api.env(), length);
    checkPending(api);
    return array;
  }
  // Region calls copy one element straight into and out of the array, so a
  // write is committed and a read sees the array as it stands.
  void setZIvoArrayElement(const JAPI& api, ZavuvivivuValue value, jobject array, int32_t index,
                           ZIvoIdentityList*) const override {
    const J element = P::of(value);
    P::setRegion(api.env(), static_cast<typename P::Array>(array), index, 1, &element);
    checkPending(api);
  }
  jvalue getZIvoArrayElement(const JAPI& api, jobject array, int32_t index) const override {
    J element{};
    P::getRegion(api.env(), static_cast<typename P::Array>(array), index, 1, &element);
    checkPending(api);
    jvalue v{};
    P::put(v, element);
    return v;
  }
  jobject getBoxedObject(const JAPI& api, ZavuvivivuValue value, ZIvoIdentityList*) const override {
    jobject boxed = api.env()->NewObject(P::boxed(), P::constructor(), P::of(value));
    checkPending(api);
    return boxed;
  }
  ZavuvivivuValue unBoxObject(const JAPI& api, jobject boxed, ZIvoIdentityMap*) const override {
    if (boxed == nullptr) nullValue();
    const J j = P::callMethod(api.env(), boxed, P::unbox());
    checkPending(api);
    return P::to(j);
  }
  jclass getBoxedClass() const override { return P::boxed(); }
  bool isInternal() const override { return true; }
};

// The mappings of the three primitive kinds, one instance each.
using ZIvoBooleanType = ZIvoPrimitiveType<jboolean>;
using ZIvoFloatType = ZIvoPrimitiveType<jdouble>;
using ZIvoIntegerType = ZIvoPrimitiveType<jlong>;

class ZIvoStringType final : public ZIvoReferenceType {
 public:
  explicit ZIvoStringType(ZavuvivivuType* const* type) : ZIvoReferenceType(type) {}

  const char* getJavaFieldDescriptor() const override { return "Ljava/lang/String;"; }
  jclass getJavaClass() const override { return JAPI::stringClass.get(); }
  bool isInternal() const override { return true; }

  // A string without text has no Java counterpart: null. Strings are
  // immutable on both sides: each occurrence is converted on its own.
  jobject getBoxedObject(const JAPI& api, ZavuvivivuValue value, ZIvoIdentityList*) const override {
    auto* string = static_cast<ZavuvivivuString*>(value.o);
    const char* text = string != nullptr ? string->getText() : nullptr;
    if (text == nullptr) return nullptr;
    jobject made = api.env()->NewStringUTF(text);
    checkPending(api);
    return made;
  }
  void setZavuvivivuValue(const JAPI& api, jvalue value, ZavuvivivuValue& slot, ZIvoIdentityMap*) const override {
    if (value.l == nullptr) nullValue();
    JNIEnv* env = api.env();
    auto* java = static_cast<jstring>(value.l);
    const char* chars = env->GetStringUTFChars(java, nullptr);
    if (chars == nullptr) JAPI::transformExceptionImpl(api);
    ZavuvivivuString* made = nullptr;
    try {
      made = ZavuvivivuString::create(chars, env->GetStringUTFLength(java), ZavuvivivuObjectBase::nullArgs, false);
    } catch (...) {
      env->ReleaseStringUTFChars(java, chars);
      throw;
    }
    env->ReleaseStringUTFChars(java, chars);
    replaceObject(slot, made);
  }
};

// A new object of a framework class by its no-argument constructor.
jobject newFrameworkObject(const JAPI& api, jclass cls, jmethodID constructor) {
  jobject made = api.env()->NewObject(cls, constructor);
  throwPending(api);
  return made;
}

class ZIvoLocationType final : public ZIvoReferenceType {
 public:
  explicit ZIvoLocationType(ZavuvivivuType* const* type) : ZIvoReferenceType(type) {}

  const char* getJavaFieldDescriptor() const override { return "Lcom/veloq/zivo/Location;"; }
  jclass getJavaClass() const override { return ZIvo::locationClass.get(); }
  bool isInternal() const override { return true; }

  jobject getBoxedObject(const JAPI& api, ZavuvivivuValue value, ZIvoIdentityList* identities) const override {
    return getJavaLocation(api, value.o, identities);
  }
  // The Java value of object (null for null), made once per identity list;
  // an object of another type is refused before it is taken for a location.
  jobject getJavaLocation(const JAPI& api, ZavuvivivuObjectBase* object, ZIvoIdentityList* identities) const {
    if (object == nullptr) return nullptr;
    if (object->getType() != ZavuvivivuType::locationType) {
      throw ZavuvivivuException(
          "Trying to create a Java Location object from an object which isn't a Zavuvivivu location",
          "IllegalArgumentException");
    }
    auto* location = static_cast<ZavuvivivuEvent*>(object);
    if (jobject again = madeBefore(api, location, identities)) return again;
    const ZavuvivivuLocation::Corners c = ZavuvivivuLocation::get(location);
    JNIEnv* env = api.env();
    jobject made = newFrameworkObject(api, getJavaClass(), ZIvo::locationConstructor);
    remember(api, location, made, identities);
    env->SetDoubleField(made, ZIvo::x1Field, c.x1);
    env->SetDoubleField(made, ZIvo::y1Field, c.y1);
    env->SetDoubleField(made, ZIvo::x2Field, c.x2);
    env->SetDoubleField(made, ZIvo::y2Field, c.y2);
    checkPending(api);
    return made;
  }
  void setZavuvivivuValue(const JAPI& api, jvalue value, ZavuvivivuValue& slot,
                          ZIvoIdentityMap* identities) const override {
    if (value.l == nullptr) nullValue();
    if (ZavuvivivuObjectBase* again = madeBefore(api, value.l, identities)) return replaceObject(slot, again);
    JNIEnv* env = api.env();
    const ZavuvivivuLocation::Corners c{env->GetDoubleField(value.l, ZIvo::x1Field),
                                        env->GetDoubleField(value.l, ZIvo::y1Field),
                                        env->GetDoubleField(value.l, ZIvo::x2Field),
                                        env->GetDoubleField(value.l, ZIvo::y2Field)};
    checkPending(api);
    ZavuvivivuEvent* made = ZavuvivivuLocation::factory(ZavuvivivuObjectBase::nullArgs);
    ZavuvivivuLocation::set(made, c);
    remember(api, value.l, made, identities);
    replaceObject(slot, made);
  }
};

class ZIvoContextType final : public ZIvoReferenceType {
 public:
  explicit ZIvoContextType(ZavuvivivuType* const* type) : ZIvoReferenceType(type) {}

  const char* getJavaFieldDescriptor() const override { return "Lcom/veloq/zivo/Context;"; }
  jclass getJavaClass() const override { return ZIvo::contextClass.get(); }
  bool isInternal() const override { return true; }

  jobject getBoxedObject(const JAPI& api, ZavuvivivuValue value, ZIvoIdentityList* identities) const override {
    return getJavaContext(api, value.o, identities);
  }
  // The Java value of object (null for null), made once per identity list;
  // an object of another type is refused before it is taken for a context.
  jobject getJavaContext(const JAPI& api, ZavuvivivuObjectBase* object, ZIvoIdentityList* identities) const {
    if (object == nullptr) return nullptr;
    if (object->getType() != ZavuvivivuType::contextType) {
      throw ZavuvivivuException(
          "Trying to create a Java Context object from an object which isn't a Zavuvivivu context",
          "IllegalArgumentException");
    }
    auto* context = static_cast<ZavuvivivuContext*>(object);
    if (jobject again = madeBefore(api, context, identities)) return again;
    JNIEnv* env = api.env();
    jobject made = newFrameworkObject(api, getJavaClass(), ZIvo::contextConstructor);
    remember(api, context, made, identities);
    env->SetLongField(made, ZIvo::contextIDField, static_cast<jlong>(context->getContextId()));
    jstring name = context->getName().empty() ? nullptr : env->NewStringUTF(context->getName().c_str());
    checkPending(api);
    env->SetObjectField(made, ZIvo::contextNameField, name);
    if (name != nullptr) env->DeleteLocalRef(name);
    env->SetBooleanField(made, ZIvo::contextReceivesInputField, context->receivesInput() ? JNI_TRUE : JNI_FALSE);
    checkPending(api);
    return made;
  }
  void setZavuvivivuValue(const JAPI& api, jvalue value, ZavuvivivuValue& slot,
                          ZIvoIdentityMap* identities) const override {
    if (value.l == nullptr) nullValue();
    if (ZavuvivivuObjectBase* again = madeBefore(api, value.l, identities)) return replaceObject(slot, again);
    JNIEnv* env = api.env();
    const jlong id = env->GetLongField(value.l, ZIvo::contextIDField);
    const bool receivesInput = env->GetBooleanField(value.l, ZIvo::contextReceivesInputField) != 0;
    auto* name = static_cast<jstring>(env->GetObjectField(value.l, ZIvo::contextNameField));
    checkPending(api);
    std::string text;
    if (name != nullptr) {
      const char* chars = env->GetStringUTFChars(name, nullptr);
      if (chars == nullptr) JAPI::transformExceptionImpl(api);
      text = chars;
      env->ReleaseStringUTFChars(name, chars);
      env->DeleteLocalRef(name);
    }
    ZavuvivivuContext* made =
        ZavuvivivuContextType::create(static_cast<uint64_t>(id), text, receivesInput, ZavuvivivuObjectBase::nullArgs);
    remember(api, value.l, made, identities);
    replaceObject(slot, made);
  }
};

// A sequence is a Java array of its element mapping's Java type, converted
// element by element. Nested sequences recurse, so every step checks the
// walk depth: a graph deeper than the stack allows fails cleanly.
class ZIvoSequenceType final : public ZIvoReferenceType {
 public:
  ZIvoSequenceType(const JAPI& api, ZIvoApplication* app, ZavuvivivuSequenceType* type)
      : ZIvoReferenceType(&ownType_), ownType_(type), itemType_(getZIvoType(api, app, type->getElementType())) {
    if (itemType_ == nullptr) {
      throw ZavuvivivuException(
          "ZIvoSequence::ZIvoSequenceType:: Unable to find item type for " + type->getFullName(),
          "IllegalArgumentException");
    }
    descriptor_ = std::string("[") + itemType_->getJavaFieldDescriptor();
    itemIsReference_ = dynamic_cast<const ZIvoReferenceType*>(itemType_) != nullptr;
    JNIEnv* env = api.env();
    jobject empty = itemType_->createZIvoArray(api, 0);
    auto cls = static_cast<jclass>(env->CallObjectMethod(empty, JAPI::object_getClass));
    env->DeleteLocalRef(empty);
    checkPending(api);
    arrayClass_ = java::details::Global<java::details::APIs::Class>(
        java::details::Local<java::details::APIs::Class>(cls, &api, true));
  }

  const char* getJavaFieldDescriptor() const override { return descriptor_.c_str(); }
  jclass getJavaClass() const override { return arrayClass_.get(); }
  bool isInternal() const override { return false; }

  jobject getBoxedObject(const JAPI& api, ZavuvivivuValue value, ZIvoIdentityList* identities) const override {
    return getJavaSequence(api, static_cast<ZavuvivivuSequence*>(value.o), identities);
  }
  // The Java value of sequence (null for null), made once per identity list.
  jobject getJavaSequence(const JAPI& api, ZavuvivivuSequence* sequence, ZIvoIdentityList* identities) const {
    if (sequence == nullptr) return nullptr;
    if (jobject again = madeBefore(api, sequence, identities)) return again;
    ZavuvivivuObjectBase::checkWalkDepth();
    const auto size = static_cast<int32_t>(sequence->size());
    jobject array = itemType_->createZIvoArray(api, size);
    try {
      remember(api, sequence, array, identities);
      for (int32_t i = 0; i < size; ++i) itemType_->setZIvoArrayElement(api, (*sequence)[i], array, i, identities);
    } catch (...) {
      api.env()->DeleteLocalRef(array);
      throw;
    }
    return array;
  }

  void setZavuvivivuValue(const JAPI& api, jvalue value, ZavuvivivuValue& slot,
                          ZIvoIdentityMap* identities) const override {
    if (value.l == nullptr) nullValue();
    if (ZavuvivivuObjectBase* again = madeBefore(api, value.l, identities)) return replaceObject(slot, again);
    ZavuvivivuObjectBase::checkWalkDepth();
    const jsize size = api.env()->GetArrayLength(static_cast<jarray>(value.l));
    checkPending(api);
    ZavuvivivuSequence* made = ZavuvivivuSequence::factory(ownType_, ZavuvivivuObjectBase::nullArgs, 0, false);
    remember(api, value.l, made, identities);
    try {
      for (jsize i = 0; i < size; ++i) {
        const jvalue element = itemType_->getZIvoArrayElement(api, value.l, i);
        ZavuvivivuValue converted{};
        try {
          itemType_->setZavuvivivuValue(api, element, converted, identities);
        } catch (...) {
          if (itemIsReference_ && element.l != nullptr) api.env()->DeleteLocalRef(element.l);
          // What a failed element left behind belongs to the graph now.
          if (itemIsReference_ && converted.o != nullptr) made->append(converted, nullptr);
          throw;
        }
        if (itemIsReference_ && element.l != nullptr) api.env()->DeleteLocalRef(element.l);
        made->append(converted, nullptr);
      }
    } catch (...) {
      abandon(slot, made, identities);
      throw;
    }
    replaceObject(slot, made);
  }

 private:
  ZavuvivivuType* ownType_;
  const ZIvoType* itemType_;
  std::string descriptor_;
  bool itemIsReference_ = false;
  java::details::Global<java::details::APIs::Class> arrayClass_;
};

// Releases a converted value that no slot took. With an identity map any
// object but a string may be shared with the rest of the graph, whose owner
// releases it: only strings are released then.
void releaseUnused(const ZIvoType* mapping, ZavuvivivuValue value, const ZIvoIdentityMap* identities) {
  if (dynamic_cast<const ZIvoReferenceType*>(mapping) == nullptr || value.o == nullptr) return;
  if (identities != nullptr && mapping != ZIvoType::stringType) return;
  if (!value.o->isStaticallyAllocated()) value.o->deepDelete();
}

// The name of a Java class (Class.getName()).
std::string classNameOf(const JAPI& api, jclass cls) {
  JNIEnv* env = api.env();
  auto name = static_cast<jstring>(env->CallObjectMethod(cls, JAPI::class_getName));
  throwPending(api);
  const char* chars = env->GetStringUTFChars(name, nullptr);
  std::string text = chars != nullptr ? chars : "";
  if (chars != nullptr) env->ReleaseStringUTFChars(name, chars);
  env->DeleteLocalRef(name);
  return text;
}

// A dictionary is a java.util.Map whose keys and values are the boxed forms
// of the key and value mappings. A key or value type without a mapping
// leaves that mapping null; the first conversion that needs it fails.
class ZIvoDictionaryType final : public ZIvoReferenceType {
 public:
  ZIvoDictionaryType(const JAPI& api, ZIvoApplication* app, ZavuvivivuDictionaryType* type)
      : ZIvoReferenceType(&ownType_),
        ownType_(type),
        keyType_(getZIvoType(api, app, type->getKeyType())),
        valueType_(getZIvoType(api, app, type->getValueType())) {}

  const char* getJavaFieldDescriptor() const override { return "Ljava/util/Map;"; }
  jclass getJavaClass() const override { return JAPI::mapClass.get(); }
  bool isInternal() const override { return false; }

  jobject getBoxedObject(const JAPI& api, ZavuvivivuValue value, ZIvoIdentityList* identities) const override {
    return getJavaDictionary(api, static_cast<ZavuvivivuDictionary*>(value.o), identities);
  }
  // The Java value of dictionary (null for null), made once per identity list.
  jobject getJavaDictionary(const JAPI& api, ZavuvivivuDictionary* dictionary, ZIvoIdentityList* identities) const {
    if (dictionary == nullptr) return nullptr;
    checkMapped();
    if (jobject again = madeBefore(api, dictionary, identities)) return again;
    ZavuvivivuObjectBase::checkWalkDepth();
    JNIEnv* env = api.env();
    jobject map = env->NewObject(JAPI::hashMapClass.get(), JAPI::hashMap_constructor);
    checkPending(api);
    try {
      remember(api, dictionary, map, identities);
      for (uint64_t i = 0; i < dictionary->capacity(); ++i) {
        const ZavuvivivuDictionary::DictionaryEntry* entry = dictionary->slot(i);
        if (entry->hash == 0) continue;
        jobject key = keyType_->getBoxedObject(api, entry->key, identities);
        jobject item = nullptr;
        try {
          item = valueType_->getBoxedObject(api, entry->value, identities);
        } catch (...) {
          if (key != nullptr) env->DeleteLocalRef(key);
          throw;
        }
        jobject previous = env->CallObjectMethod(map, JAPI::map_put, key, item);
        if (key != nullptr) env->DeleteLocalRef(key);
        if (item != nullptr) env->DeleteLocalRef(item);
        checkPending(api);
        if (previous != nullptr) {
          env->DeleteLocalRef(previous);
          throw ZavuvivivuException("Internal error: ZIvoDictionaryType::getJavaDictionary: duplicate key",
                                    "OtherInternalException");
        }
      }
    } catch (...) {
      env->DeleteLocalRef(map);
      throw;
    }
    return map;
  }

  void setZavuvivivuValue(const JAPI& api, jvalue value, ZavuvivivuValue& slot,
                          ZIvoIdentityMap* identities) const override {
    if (value.l == nullptr) nullValue();
    checkMapped();
    if (ZavuvivivuObjectBase* again = madeBefore(api, value.l, identities)) return replaceObject(slot, again);
    ZavuvivivuObjectBase::checkWalkDepth();
    JNIEnv* env = api.env();
    jobject entries = env->CallObjectMethod(value.l, JAPI::map_entrySet);
    checkPending(api);
    auto array = static_cast<jobjectArray>(env->CallObjectMethod(entries, JAPI::set_toArray));
    env->DeleteLocalRef(entries);
    checkPending(api);
    ZavuvivivuDictionary* made = ZavuvivivuDictionary::make(static_cast<ZavuvivivuDictionaryType*>(ownType_),
                                                            ZavuvivivuObjectBase::nullArgs);
    try {
      remember(api, value.l, made, identities);
    } catch (...) {
      env->DeleteLocalRef(array);
      throw;
    }
    try {
      const jsize count = env->GetArrayLength(array);
      for (jsize i = 0; i < count; ++i) {
        jobject entry = env->GetObjectArrayElement(array, i);
        jobject key = env->CallObjectMethod(entry, JAPI::mapEntry_getKey);
        jobject item = env->CallObjectMethod(entry, JAPI::mapEntry_getValue);
        env->DeleteLocalRef(entry);
        try {
          checkPending(api);
          store(api, made, key, item, identities);
        } catch (...) {
          if (key != nullptr) env->DeleteLocalRef(key);
          if (item != nullptr) env->DeleteLocalRef(item);
          throw;
        }
        env->DeleteLocalRef(key);
        env->DeleteLocalRef(item);
      }
    } catch (...) {
      env->DeleteLocalRef(array);
      abandon(slot, made, identities);
      throw;
    }
    env->DeleteLocalRef(array);
    replaceObject(slot, made);
  }

 private:
  void checkMapped() const {
    if (keyType_ == nullptr || valueType_ == nullptr) {
      throw ZavuvivivuException("Internal error: no Java mapping for dictionary type " + ownType_->getFullName(),
                                "OtherInternalException");
    }
  }

  // Converts one Java entry and stores it; an equal key already present
  // gets the new value. A key or value that failed halfway, with an
  // identity map, may hold objects the graph shares; it is not released
  // here (see releaseUnused).
  void store(const JAPI& api, ZavuvivivuDictionary* into, jobject key, jobject item,
             ZIvoIdentityMap* identities) const {
    if (key == nullptr || item == nullptr) nullValue();
    checkClass(api, key, keyType_, "Key");
    checkClass(api, item, valueType_, "Value");
    const ZavuvivivuValue k = keyType_->unBoxObject(api, key, identities);
    ZavuvivivuValue v{};
    try {
      v = valueType_->unBoxObject(api, item, identities);
    } catch (...) {
      releaseUnused(keyType_, k, identities);
      throw;
    }
    ZavuvivivuDictionary::DictionaryEntry* present = into->findEntry(k);
    if (present->hash != 0) {
      if (present->value.u != v.u) releaseUnused(valueType_, present->value, identities);
      if (present->key.u != k.u) releaseUnused(keyType_, k, identities);
      present->value = v;
      return;
    }
    into->add(k, v, false, nullptr, false);
  }

  static void checkClass(const JAPI& api, jobject object, const ZIvoType* mapping, const char* what) {
    if (api.env()->IsInstanceOf(object, mapping->getBoxedClass())) return;
    jclass actual = api.env()->GetObjectClass(object);
    std::string actualName;
    try {
      actualName = classNameOf(api, actual);
    } catch (...) {
      api.env()->DeleteLocalRef(actual);
      throw;
    }
    api.env()->DeleteLocalRef(actual);
    throw ZavuvivivuException(std::string(what) + " object of the wrong class found in Map. Expecting: " +
                                  classNameOf(api, mapping->getBoxedClass()) + ". Got: " + actualName,
                              "IllegalArgumentException");
  }

  ZavuvivivuType* ownType_;
  const ZIvoType* keyType_;
  const ZIvoType* valueType_;
};

// A container type's mapping for an application: the one registered, else
// a new one, built (its element mappings first) and then registered, from
// when on the application owns it.
template <typename Mapping, typename EngineType>
ZIvoType* containerMapping(const JAPI& api, ZIvoApplication* app, EngineType* type) {
  if (ZIvoType* registered = app->findType(type)) return registered;
  auto made = std::make_unique<Mapping>(api, app, type);
  app->registerType(type, made.get());
  return made.release();
}

ZIvoBooleanType booleanMapping(&ZavuvivivuType::boolType);
ZIvoFloatType floatMapping(&ZavuvivivuType::floatType);
ZIvoIntegerType integerMapping(&ZavuvivivuType::integerType);
ZIvoStringType stringMapping(&ZavuvivivuType::stringType);
ZIvoLocationType locationMapping(&ZavuvivivuType::locationType);
ZIvoContextType contextMapping(&ZavuvivivuType::contextType);

}  // namespace

ZIvoType* const ZIvoType::booleanType = &booleanMapping;
ZIvoType* const ZIvoType::floatType = &floatMapping;
ZIvoType* const ZIvoType::integerType = &integerMapping;
ZIvoType* const ZIvoType::stringType = &stringMapping;
ZIvoType* const ZIvoType::locationType = &locationMapping;
ZIvoType* const ZIvoType::contextType = &contextMapping;

ZIvoType* ZIvoType::getZIvoType(const JAPI& api, ZIvoApplication* app, ZavuvivivuType* type) {
  if (type == ZavuvivivuType::integerType) return integerType;
  if (type == ZavuvivivuType::stringType) return stringType;
  if (type == ZavuvivivuType::floatType) return floatType;
  if (type == ZavuvivivuType::boolType) return booleanType;
  if (type == ZavuvivivuType::locationType) return locationType;
  if (type == ZavuvivivuType::contextType) return contextType;
  if (type == nullptr) return nullptr;
  if (dynamic_cast<ZavuvivivuEventType*>(type) != nullptr) return app->findType(type);
  if (auto* sequence = dynamic_cast<ZavuvivivuSequenceType*>(type)) {
    return containerMapping<ZIvoSequenceType>(api, app, sequence);
  }
  if (auto* dictionary = dynamic_cast<ZavuvivivuDictionaryType*>(type)) {
    return containerMapping<ZIvoDictionaryType>(api, app, dictionary);
  }
  return nullptr;
}

// --- reference mappings: every value is an object reference ---

void ZIvoReferenceType::setZIvoMember(const JAPI& api, ZavuvivivuValue value, jobject target, jfieldID field,
                                      ZIvoIdentityList* identities) const {
  jobject made = getBoxedObject(api, value, identities);
  api.env()->SetObjectField(target, field, made);
  if (made != nullptr) api.env()->DeleteLocalRef(made);
  checkPending(api);
}

jvalue ZIvoReferenceType::getZIvoMember(const JAPI& api, jobject source, jfieldID field) const {
  jobject ref = api.env()->GetObjectField(source, field);
  checkPending(api);
  return objectValue(ref);
}

jobject ZIvoReferenceType::createZIvoArray(const JAPI& api, int32_t length) const {
  jclass cls = getJavaClass();
  if (cls == nullptr) throw java::JAPIException("Trying to create array from null class");
  jobject array = api.env()->NewObjectArray(length, cls, nullptr);
  checkPending(api);
  return array;
}

void ZIvoReferenceType::setZIvoArrayElement(const JAPI& api, ZavuvivivuValue value, jobject array, int32_t index,
                                            ZIvoIdentityList* identities) const {
  jobject made = getBoxedObject(api, value, identities);
  api.env()->SetObjectArrayElement(static_cast<jobjectArray>(array), index, made);
  if (made != nullptr) api.env()->DeleteLocalRef(made);
  checkPending(api);
}

jvalue ZIvoReferenceType::getZIvoArrayElement(const JAPI& api, jobject array, int32_t index) const {
  jobject ref = api.env()->GetObjectArrayElement(static_cast<jobjectArray>(array), index);
  checkPending(api);
  return objectValue(ref);
}

ZavuvivivuValue ZIvoReferenceType::unBoxObject(const JAPI& api, jobject boxed, ZIvoIdentityMap* identities) const {
  ZavuvivivuValue slot = ZavuvivivuValue::fromObject(nullptr);
  setZavuvivivuValue(api, objectValue(boxed), slot, identities);
  return slot;
}

}  // namespace com::veloq::zavuvivivu
