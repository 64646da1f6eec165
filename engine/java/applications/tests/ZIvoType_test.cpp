// The Java mapping of ROZ values, through the virtual machine of an engine
// started with Java support (in a child process per engine life): the
// built-in kinds, sequences and dictionaries, and the event mappings of an
// application with their identity bookkeeping.
#include <gtest/gtest.h>

#include <jni.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compiler/ZIvoEventCompiler.h"
#include "engineclient/StringBuffer.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "java/applications/ZIvo.h"
#include "java/applications/ZIvoApplication.h"
#include "java/applications/ZIvoObjectType.h"
#include "java/applications/ZIvoType.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "javalink/tests/EmbeddedJava.h"
#include "testsupport/ScratchDirectory.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/ScopedEnvironmentVariable.h"
#include "types/ZavuvivivuContext.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuContextType.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "runtime/ZavuvivivuException.h"
#include "events/ZavuvivivuLocation.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::EngineLifecycle;
using testsupport::ScopedEnvironmentVariable;

jclass javaClass(JNIEnv* env, const char* name) {
  jclass cls = env->FindClass(name);
  EXPECT_NE(cls, nullptr) << name;
  return cls;
}

// Runs body on a thread attached to the virtual machine of an engine started
// with Java support, the build tree as its installation.
void withEngineJava(const std::function<void(const java::details::JAPI&, JNIEnv*)>& body) {
  VQ_ENGINE_LIFE({
    ScopedEnvironmentVariable home("VELOQ_HOME", std::string(VQ_TEST_BUILD_HOME));
    ScopedEnvironmentVariable javaHome("JAVA_HOME", std::string(VQ_TEST_JAVA_HOME));
    EngineLifecycle life;
    life.config().setJavaSupport(true);
    life.initialize();
    ASSERT_TRUE(ZIvo::javaApplicationsAvailable()) << life.log().text();
    {
      java::details::JAPI api = java::details::JAPI::getEnv("application", true);
      body(api, api.env());
    }
    life.release();
  });
}

// The mapping test archive as injection sees it: its event types compiled
// into the engine (on first use) and a Java half loaded from it for each
// application made.
class MappingArchive {
 public:
  explicit MappingArchive(const java::details::JAPI& api)
      : api_(api),
        bytes_(testsupport::readFile(VQ_TEST_MAPPING_JAR)),
        source_(new CodeSource(CodeSource::ZIVO, "mapping.jar", bytes_.data(), static_cast<uint32_t>(bytes_.size())),
                "test") {}

  // The engine's application over the named event types (in that order),
  // made as injection makes it, under the name store's change locks.
  // Throws what making it throws, after destroying its Java half.
  ZIvoApplication* make(const std::vector<std::string>& typeNames) {
    java::details::Local<java::details::APIs::Object> java = ZIvo::createApp(api_);
    java::details::Local<java::details::APIs::Object> archive(
        api_.env()->NewByteArray(static_cast<jsize>(bytes_.size())), &api_, true);
    api_.env()->SetByteArrayRegion(static_cast<jbyteArray>(archive.get()), 0, static_cast<jsize>(bytes_.size()),
                                   reinterpret_cast<const jbyte*>(bytes_.data()));
    const std::vector<std::string> descriptors = ZIvo::sortTypes(ZIvo::loadApp(api_, java, archive));
    NameStore::Locker locked;
    if (!compiled_) {
      for (const std::string& descriptor : descriptors) ZIvoEventCompiler(descriptor.c_str(), source_).compile();
      compiled_ = true;
    }
    std::vector<ZavuvivivuEventType*> types;
    for (const std::string& name : typeNames) types.push_back(type(name));
    try {
      return new ZIvoApplication(api_, "Mapping", std::move(java), types, source_);
    } catch (...) {
      ZIvo::destroyApp(api_, java.get());
      throw;
    }
  }

  static ZavuvivivuEventType* type(const std::string& name) {
    auto* found = dynamic_cast<ZavuvivivuEventType*>(NameStore::lookupLocked(name.c_str(), false));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  CodeSource::Ref source() const { return source_; }

 private:
  const java::details::JAPI& api_;
  std::string bytes_;
  CodeSource::Ref source_;
  bool compiled_ = false;
};

// Runs body with the application of the mapping archive over the named
// event types, in an engine of its own.
void withMappingApplication(
    const std::vector<std::string>& typeNames,
    const std::function<void(const java::details::JAPI&, JNIEnv*, ZIvoApplication*)>& body) {
  withEngineJava([&](const java::details::JAPI& api, JNIEnv* env) {
    MappingArchive archive(api);
    ZIvoApplication* app = archive.make(typeNames);
    body(api, env, app);
  });
}

// The event mapping of the named type in app.
ZIvoObjectType* eventMapping(ZIvoApplication* app, const char* name) {
  NameStoreReadLock locked(false);
  auto* mapping = dynamic_cast<ZIvoObjectType*>(app->findType(MappingArchive::type(name)));
  EXPECT_NE(mapping, nullptr) << name;
  return mapping;
}

// The field of a Java object.
jfieldID fieldOf(JNIEnv* env, jobject object, const char* name, const char* descriptor) {
  jfieldID field = env->GetFieldID(env->GetObjectClass(object), name, descriptor);
  EXPECT_NE(field, nullptr) << name;
  return field;
}

jobject objectField(JNIEnv* env, jobject object, const char* name, const char* descriptor) {
  return env->GetObjectField(object, fieldOf(env, object, name, descriptor));
}

// A new Java object of the event class of mapping.
jobject newJavaEvent(JNIEnv* env, ZIvoObjectType* mapping) {
  jobject made = env->NewObject(mapping->getJavaClass(), env->GetMethodID(mapping->getJavaClass(), "<init>", "()V"));
  EXPECT_NE(made, nullptr);
  return made;
}

// The built-in kinds: each value goes into a Java field, an array element
// and its boxed form and comes back the same.
TEST(ZIvoTypeTest, BuiltInKindsMapBothWays) {
  VQ_SKIP_WITHOUT_JAVA();
  withEngineJava([](const java::details::JAPI& api, JNIEnv* env) {
    jclass contextClass = javaClass(env, "com/veloq/zivo/Context");
    jclass locationClass = javaClass(env, "com/veloq/zivo/Location");
    ZavuvivivuString* text = ZavuvivivuString::create("Tick \xc3\xa9", ZavuvivivuObjectBase::nullArgs, false);
    ZavuvivivuEvent* location = ZavuvivivuLocation::factory(ZavuvivivuObjectBase::nullArgs);
    ZavuvivivuLocation::set(location, {1.5, -2, 3e10, 0});
    ZavuvivivuContext* context = ZavuvivivuContextType::create(42, "worker", true, ZavuvivivuObjectBase::nullArgs);
    struct Case {
      ZavuvivivuType* type;
      ZIvoType* mapping;
      const char* descriptor;
      jclass cls;
      const char* field;
      const char* boxedClass;
      ZavuvivivuValue value;
    };
    const Case cases[] = {
        {ZavuvivivuType::boolType, ZIvoType::booleanType, "Z", contextClass, "receivesInput", "java/lang/Boolean",
         ZavuvivivuValue::fromBool(true)},
        {ZavuvivivuType::floatType, ZIvoType::floatType, "D", locationClass, "x1", "java/lang/Double",
         ZavuvivivuValue::fromFloat(-2.5)},
        {ZavuvivivuType::integerType, ZIvoType::integerType, "J", contextClass, "ctxId", "java/lang/Long",
         ZavuvivivuValue::fromInt(INT64_MIN + 7)},
        {ZavuvivivuType::stringType, ZIvoType::stringType, "Ljava/lang/String;", contextClass, "name",
         "java/lang/String", ZavuvivivuValue::fromObject(text)},
        {ZavuvivivuType::locationType, ZIvoType::locationType, "Lcom/veloq/zivo/Location;", nullptr, nullptr,
         "com/veloq/zivo/Location", ZavuvivivuValue::fromObject(location)},
        {ZavuvivivuType::contextType, ZIvoType::contextType, "Lcom/veloq/zivo/Context;", nullptr, nullptr,
         "com/veloq/zivo/Context", ZavuvivivuValue::fromObject(context)},
    };

    // Objects compare by their contents (and are released), the others by
    // their slot.
    const auto same = [&](const Case& c, ZavuvivivuValue back) {
      bool equal = back.u == c.value.u;
      if (c.mapping == ZIvoType::stringType) {
        equal = std::string(static_cast<ZavuvivivuString*>(back.o)->getText()) == text->getText();
      } else if (c.mapping == ZIvoType::locationType) {
        const auto a = ZavuvivivuLocation::get(static_cast<ZavuvivivuEvent*>(back.o));
        const auto b = ZavuvivivuLocation::get(location);
        equal = a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
      } else if (c.mapping == ZIvoType::contextType) {
        const auto* got = static_cast<ZavuvivivuContext*>(back.o);
        equal = got->getContextId() == 42 && got->getName() == "worker" && got->receivesInput();
      }
      if (dynamic_cast<const ZIvoReferenceType*>(c.mapping) != nullptr) back.o->deepDelete();
      return equal;
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.descriptor);
      EXPECT_EQ(ZIvoType::getZIvoType(api, nullptr, c.type), c.mapping);
      EXPECT_STREQ(c.mapping->getJavaFieldDescriptor(), c.descriptor);
      EXPECT_TRUE(c.mapping->isInternal());
      EXPECT_TRUE(env->IsSameObject(c.mapping->getBoxedClass(), javaClass(env, c.boxedClass)));
      if (c.cls != nullptr) {
        jobject target = env->AllocObject(c.cls);
        jfieldID field = env->GetFieldID(c.cls, c.field, c.descriptor);
        ASSERT_NE(field, nullptr);
        c.mapping->setZIvoMember(api, c.value, target, field, nullptr);
        ZavuvivivuValue back;
        c.mapping->setZavuvivivuValue(api, c.mapping->getZIvoMember(api, target, field), back, nullptr);
        EXPECT_TRUE(same(c, back)) << "field";
      }
      jobject array = c.mapping->createZIvoArray(api, 3);
      EXPECT_EQ(env->GetArrayLength(static_cast<jarray>(array)), 3);
      c.mapping->setZIvoArrayElement(api, c.value, array, 2, nullptr);
      ZavuvivivuValue element;
      c.mapping->setZavuvivivuValue(api, c.mapping->getZIvoArrayElement(api, array, 2), element, nullptr);
      EXPECT_TRUE(same(c, element)) << "array element";
      jobject boxed = c.mapping->getBoxedObject(api, c.value, nullptr);
      EXPECT_TRUE(env->IsInstanceOf(boxed, c.mapping->getBoxedClass()));
      EXPECT_TRUE(same(c, c.mapping->unBoxObject(api, boxed, nullptr))) << "boxed";
      // A Java boolean is true for any byte but zero.
      if (c.mapping == ZIvoType::booleanType) {
        jvalue odd{};
        odd.z = 2;
        ZavuvivivuValue slot;
        c.mapping->setZavuvivivuValue(api, odd, slot, nullptr);
        EXPECT_TRUE(slot.asBool());
      }
    }
    EXPECT_EQ(ZIvoType::getZIvoType(api, nullptr, nullptr), nullptr);
    EXPECT_EQ(ZIvoType::getZIvoType(api, nullptr, ZavuvivivuType::decimalType), nullptr);
    // A null Java string cannot become an ROZ string: the slot keeps its value.
    ZavuvivivuValue kept = ZavuvivivuValue::fromObject(text);
    EXPECT_THROW(ZIvoType::stringType->setZavuvivivuValue(api, jvalue{}, kept, nullptr), java::NullPointerException);
    EXPECT_THROW(ZIvoType::stringType->unBoxObject(api, nullptr, nullptr), java::NullPointerException);
    EXPECT_EQ(kept.o, text);
    // Assigning a new string releases the slot's previous one.
    ZavuvivivuValue slot = ZavuvivivuValue::fromObject(
        ZavuvivivuString::create("old", ZavuvivivuObjectBase::nullArgs, false));
    jvalue fresh{};
    fresh.l = env->NewStringUTF("new");
    ZIvoType::stringType->setZavuvivivuValue(api, fresh, slot, nullptr);
    EXPECT_STREQ(static_cast<ZavuvivivuString*>(slot.o)->getText(), "new");
    slot.o->deepDelete();
    // Each object mapping refuses a value of another kind.
    const std::pair<ZIvoType*, ZavuvivivuValue> wrongKinds[] = {{ZIvoType::locationType, ZavuvivivuValue::fromObject(context)},
                                                                {ZIvoType::contextType, ZavuvivivuValue::fromObject(location)}};
    const char* const refusals[] = {
        "Trying to create a Java Location object from an object which isn't a Zavuvivivu location",
        "Trying to create a Java Context object from an object which isn't a Zavuvivivu context"};
    for (int i = 0; i < 2; ++i) {
      try {
        wrongKinds[i].first->getBoxedObject(api, wrongKinds[i].second, nullptr);
        ADD_FAILURE() << refusals[i];
      } catch (const ZavuvivivuException& e) {
        EXPECT_STREQ(e.what(), refusals[i]);
        EXPECT_STREQ(e.getType(), "IllegalArgumentException");
      }
    }
    text->deepDelete();
    location->deepDelete();
    context->deepDelete();
  });
}


// The text of an ROZ value.
std::string rozText(ZavuvivivuType* type, ZavuvivivuValue value) {
  StringBuffer out;
  type->toStringGraph(value, out, false);
  out.terminate();
  return out.data;
}

// A sequence of the given element values, with its type made on demand.
ZavuvivivuSequence* sequenceOf(ZavuvivivuType* elementType, std::initializer_list<ZavuvivivuValue> elements) {
  ZavuvivivuSequence* made = ZavuvivivuSequence::factory(
      ZavuvivivuSequenceType::getSequenceType(elementType, nullptr), ZavuvivivuObjectBase::nullArgs, 0, false);
  for (ZavuvivivuValue element : elements) made->append(element, nullptr);
  return made;
}

TEST(ZIvoTypeTest, SequencesMapToJavaArraysElementByElement) {
  VQ_SKIP_WITHOUT_JAVA();
  withMappingApplication({}, [](const java::details::JAPI& api, JNIEnv* env, ZIvoApplication* app) {
    using V = ZavuvivivuValue;
    ZavuvivivuType* floats = ZavuvivivuSequenceType::getSequenceType(ZavuvivivuType::floatType, nullptr);
    // Each value comes back from Java with the text it had.
    struct Case {
      const char* descriptor;
      ZavuvivivuSequence* value;
    };
    const Case cases[] = {
        {"[J", sequenceOf(ZavuvivivuType::integerType, {V::fromInt(7), V::fromInt(-1), V::fromInt(INT64_MAX)})},
        {"[J", sequenceOf(ZavuvivivuType::integerType, {})},
        {"[Z", sequenceOf(ZavuvivivuType::boolType, {V::fromBool(true), V::fromBool(false)})},
        {"[Ljava/lang/String;",
         sequenceOf(ZavuvivivuType::stringType,
                    {V::fromObject(ZavuvivivuString::create("a", ZavuvivivuObjectBase::nullArgs, false)),
                     V::fromObject(ZavuvivivuString::create("", ZavuvivivuObjectBase::nullArgs, false))})},
        {"[[D", sequenceOf(floats, {V::fromObject(sequenceOf(ZavuvivivuType::floatType, {V::fromFloat(1.5)})),
                                    V::fromObject(sequenceOf(ZavuvivivuType::floatType, {}))})},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.descriptor);
      ZavuvivivuType* type = c.value->getType();
      ZIvoType* mapping = ZIvoType::getZIvoType(api, app, type);
      ASSERT_NE(mapping, nullptr);
      EXPECT_EQ(ZIvoType::getZIvoType(api, app, type), mapping) << "made once";
      EXPECT_EQ(app->findType(type), mapping) << "registered with the application";
      EXPECT_STREQ(mapping->getJavaFieldDescriptor(), c.descriptor);
      EXPECT_FALSE(mapping->isInternal());
      jobject array = mapping->getBoxedObject(api, V::fromObject(c.value), nullptr);
      EXPECT_TRUE(env->IsInstanceOf(array, mapping->getBoxedClass()));
      EXPECT_EQ(env->GetArrayLength(static_cast<jarray>(array)), static_cast<jsize>(c.value->size()));
      V back = mapping->unBoxObject(api, array, nullptr);
      EXPECT_EQ(rozText(type, back), rozText(type, V::fromObject(c.value)));
      // Through an array of sequences: the element writes and reads.
      jobject outer = mapping->createZIvoArray(api, 2);
      mapping->setZIvoArrayElement(api, V::fromObject(c.value), outer, 1, nullptr);
      V element = V::fromObject(nullptr);
      mapping->setZavuvivivuValue(api, mapping->getZIvoArrayElement(api, outer, 1), element, nullptr);
      EXPECT_EQ(rozText(type, element), rozText(type, back));
      // A null Java array cannot become a sequence: the slot keeps its value.
      EXPECT_THROW(mapping->setZavuvivivuValue(api, mapping->getZIvoArrayElement(api, outer, 0), element, nullptr),
                   java::NullPointerException);
      EXPECT_NE(element.o, nullptr);
      element.o->deepDelete();
      back.o->deepDelete();
      c.value->deepDelete();
    }
    // A sequence of a type with no Java mapping has none itself.
    try {
      ZIvoType::getZIvoType(api, app, ZavuvivivuSequenceType::getSequenceType(ZavuvivivuType::decimalType, nullptr));
      ADD_FAILURE() << "sequence<decimal> mapped";
    } catch (const ZavuvivivuException& e) {
      EXPECT_STREQ(e.what(), "ZIvoSequence::ZIvoSequenceType:: Unable to find item type for sequence<decimal>");
      EXPECT_STREQ(e.getType(), "IllegalArgumentException");
    }
  });
}

TEST(ZIvoTypeTest, ASequenceNestedTooDeepFailsInsteadOfOverflowingTheStack) {
  VQ_SKIP_WITHOUT_JAVA();
  withMappingApplication({}, [](const java::details::JAPI& api, JNIEnv* env, ZIvoApplication* app) {
    // sequence<...sequence<integer>...>, 500 deep, and a value and a Java
    // array nesting as deep, both built from the inside out.
    constexpr int kDepth = 500;
    ZavuvivivuType* type = ZavuvivivuType::integerType;
    ZavuvivivuValue value = ZavuvivivuValue::fromInt(3);
    jobject array = nullptr;
    ZIvoType* mapping = ZIvoType::integerType;
    for (int level = 0; level < kDepth; ++level) {
      type = ZavuvivivuSequenceType::getSequenceType(type, nullptr);
      ZIvoType* outer = ZIvoType::getZIvoType(api, app, type);
      ASSERT_NE(outer, nullptr);
      auto* sequence = ZavuvivivuSequence::factory(type, ZavuvivivuObjectBase::nullArgs, 0, false);
      sequence->append(value, nullptr);
      value = ZavuvivivuValue::fromObject(sequence);
      jobject wrapper = mapping->createZIvoArray(api, 1);
      if (array == nullptr) {
        mapping->setZIvoArrayElement(api, ZavuvivivuValue::fromInt(3), wrapper, 0, nullptr);
      } else {
        env->SetObjectArrayElement(static_cast<jobjectArray>(wrapper), 0, array);
        env->DeleteLocalRef(array);
      }
      array = wrapper;
      mapping = outer;
    }
    const auto tooDeep = [](const std::function<void()>& convert) {
      // Walks here may use 32 KiB of stack below this frame.
      char here = 0;
      constexpr std::size_t kSize = 256 * 1024;
      ZavuvivivuObjectBase::WalkStackScope scope(&here - (kSize / 2 + 32 * 1024), kSize);
      try {
        convert();
        ADD_FAILURE() << "converted";
      } catch (const ZavuvivivuException& e) {
        EXPECT_STREQ(e.what(), "Object graph is too deep to walk");
        EXPECT_STREQ(e.getType(), "OtherInternalException");
      }
    };
    tooDeep([&] { mapping->getBoxedObject(api, value, nullptr); });
    ZavuvivivuValue slot = ZavuvivivuValue::fromObject(nullptr);
    tooDeep([&] { mapping->unBoxObject(api, array, nullptr); });
    tooDeep([&] {
      jvalue java{};
      java.l = array;
      mapping->setZavuvivivuValue(api, java, slot, nullptr);
    });
    EXPECT_EQ(slot.o, nullptr);
    // Without the limit the same graphs convert.
    jobject back = mapping->getBoxedObject(api, value, nullptr);
    EXPECT_EQ(env->GetArrayLength(static_cast<jarray>(back)), 1);
    ZavuvivivuValue again = mapping->unBoxObject(api, array, nullptr);
    EXPECT_EQ(rozText(type, again), rozText(type, value));
    again.o->deepDelete();
    value.o->deepDelete();
  });
}

TEST(ZIvoTypeTest, DictionariesMapToJavaMapsOfBoxedKeysAndValues) {
  VQ_SKIP_WITHOUT_JAVA();
  withMappingApplication({}, [](const java::details::JAPI& api, JNIEnv* env, ZIvoApplication* app) {
    using V = ZavuvivivuValue;
    auto* type = ZavuvivivuDictionaryType::getDictionaryType(ZavuvivivuType::integerType, ZavuvivivuType::stringType,
                                                             nullptr);
    ZIvoType* mapping = ZIvoType::getZIvoType(api, app, type);
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(ZIvoType::getZIvoType(api, app, type), mapping);
    EXPECT_STREQ(mapping->getJavaFieldDescriptor(), "Ljava/util/Map;");
    EXPECT_FALSE(mapping->isInternal());
    ZavuvivivuDictionary* dictionary = ZavuvivivuDictionary::make(type, ZavuvivivuObjectBase::nullArgs);
    for (int64_t k : {1, -5, 40}) {
      dictionary->add(V::fromInt(k),
                      V::fromObject(ZavuvivivuString::create(std::to_string(k * 2).c_str(),
                                                             ZavuvivivuObjectBase::nullArgs, false)),
                      false, nullptr, false);
    }
    jobject map = mapping->getBoxedObject(api, V::fromObject(dictionary), nullptr);
    EXPECT_TRUE(env->IsInstanceOf(map, mapping->getBoxedClass()));
    V back = mapping->unBoxObject(api, map, nullptr);
    EXPECT_EQ(static_cast<ZavuvivivuDictionary*>(back.o)->size(), 3u);
    EXPECT_EQ(rozText(type, back), rozText(type, V::fromObject(dictionary)));
    back.o->deepDelete();

    // Java maps the dictionary cannot take: the slot keeps its value.
    jclass hashMap = javaClass(env, "java/util/HashMap");
    jmethodID put = env->GetMethodID(hashMap, "put", "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;");
    const auto mapOf = [&](jobject key, jobject value) {
      jobject made = env->NewObject(hashMap, env->GetMethodID(hashMap, "<init>", "()V"));
      env->CallObjectMethod(made, put, key, value);
      return made;
    };
    jclass integerClass = javaClass(env, "java/lang/Integer");
    jclass longClass = javaClass(env, "java/lang/Long");
    jobject intKey = env->NewObject(integerClass, env->GetMethodID(integerClass, "<init>", "(I)V"), 3);
    jobject longKey = env->NewObject(longClass, env->GetMethodID(longClass, "<init>", "(J)V"), jlong{3});
    jobject text = env->NewStringUTF("x");
    struct Refusal {
      jobject map;
      const char* message;  // null: a null pointer
    };
    const Refusal refusals[] = {
        {mapOf(intKey, text),
         "Key object of the wrong class found in Map. Expecting: java.lang.Long. Got: java.lang.Integer"},
        {mapOf(longKey, longKey),
         "Value object of the wrong class found in Map. Expecting: java.lang.String. Got: java.lang.Long"},
        {mapOf(longKey, nullptr), nullptr},
        {mapOf(nullptr, text), nullptr},
    };
    for (const Refusal& r : refusals) {
      SCOPED_TRACE(r.message != nullptr ? r.message : "null");
      V slot = V::fromObject(dictionary);
      jvalue java{};
      java.l = r.map;
      if (r.message == nullptr) {
        EXPECT_THROW(mapping->setZavuvivivuValue(api, java, slot, nullptr), java::NullPointerException);
      } else {
        try {
          mapping->setZavuvivivuValue(api, java, slot, nullptr);
          ADD_FAILURE() << "converted";
        } catch (const ZavuvivivuException& e) {
          EXPECT_STREQ(e.what(), r.message);
          EXPECT_STREQ(e.getType(), "IllegalArgumentException");
        }
      }
      EXPECT_EQ(slot.o, dictionary);
    }
    dictionary->deepDelete();

    // A key or value type without a Java mapping fails the first conversion.
    auto* unmapped = ZavuvivivuDictionaryType::getDictionaryType(ZavuvivivuType::decimalType,
                                                                 ZavuvivivuType::integerType, nullptr);
    ZIvoType* partial = ZIvoType::getZIvoType(api, app, unmapped);
    ASSERT_NE(partial, nullptr);
    ZavuvivivuDictionary* empty = ZavuvivivuDictionary::make(unmapped, ZavuvivivuObjectBase::nullArgs);
    try {
      partial->getBoxedObject(api, V::fromObject(empty), nullptr);
      ADD_FAILURE() << "converted";
    } catch (const ZavuvivivuException& e) {
      EXPECT_EQ(std::string(e.what()), "Internal error: no Java mapping for dictionary type " + unmapped->getFullName());
      EXPECT_STREQ(e.getType(), "OtherInternalException");
    }
    empty->deepDelete();
  });
}


// --- event mappings ---

// Each way the making of an event mapping fails, with its text; the
// mappings an application made before the failing one go with it.
TEST(ZIvoTypeTest, AnEventMappingThatCannotBeMadeFailsTheApplicationWithItsText) {
  VQ_SKIP_WITHOUT_JAVA();
  withEngineJava([](const java::details::JAPI& api, JNIEnv*) {
    MappingArchive archive(api);
    struct Case {
      std::vector<std::string> types;
      const char* message;
      const char* type;
      // The text goes on with the virtual machine's own words.
      bool prefix = false;
    };
    const Case cases[] = {
        {{"com.m.Dec"}, "Internal error: Unable to find a mapping for member decimal of type com.m.Dec",
         "OtherInternalException"},
        {{"com.m.IntField"},
         "Unable to find corresponding java member for zavuvivivu member n in type com.m.IntField: "
         "java.lang.NoSuchFieldError: ",
         "IllegalArgumentException", true},
        {{"com.m.NoConstructor"}, "Unable to get id of constructor for event class", "OtherInternalException"},
        // Registered mappings, the failing one included, are released by the application's registry once.
        {{"com.m.Pair", "com.m.Node", "com.m.Dec"},
         "Internal error: Unable to find a mapping for member decimal of type com.m.Dec", "OtherInternalException"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.message);
      try {
        archive.make(c.types);
        ADD_FAILURE() << "made";
      } catch (const ZavuvivivuException& e) {
        const std::string text = e.what();
        EXPECT_EQ(c.prefix ? text.substr(0, std::string(c.message).size()) : text, c.message);
        EXPECT_STREQ(e.getType(), c.type);
      }
    }
    // An event type the archive gives no Java class for.
    {
      NameStore::Locker locked;
      ZIvoEventCompiler("package com.m;\nevent Orphan {\n  integer n;\n}\n", archive.source()).compile();
    }
    try {
      archive.make({"com.m.Orphan"});
      ADD_FAILURE() << "made";
    } catch (const java::JAPIException& e) {
      EXPECT_STREQ(e.what(), "Trying to bind method to null instance");
    }
  });
}

// An event type holding a sequence of itself maps: its mapping is
// registered before its members are mapped.
TEST(ZIvoTypeTest, AnEventMappingDescribesItsClassAndReachesItselfThroughASequence) {
  VQ_SKIP_WITHOUT_JAVA();
  withMappingApplication({"com.m.Node", "com.m.Pair"}, [](const java::details::JAPI& api, JNIEnv* env,
                                                           ZIvoApplication* app) {
    ZIvoObjectType* node = eventMapping(app, "com.m.Node");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->getJavaFieldDescriptor(), "Lcom/m/Node;");
    EXPECT_FALSE(node->isInternal());
    EXPECT_TRUE(env->IsSameObject(node->getBoxedClass(), node->getJavaClass()));
    EXPECT_EQ(ZIvoType::getZIvoType(api, app, node->eventType()), node);
    ZavuvivivuType* kids = ZavuvivivuSequenceType::getSequenceType(node->eventType(), nullptr);
    ZIvoType* kidsMapping = app->findType(kids);
    ASSERT_NE(kidsMapping, nullptr) << "made with the event mapping, registered with the application";
    EXPECT_STREQ(kidsMapping->getJavaFieldDescriptor(), "[Lcom/m/Node;");
    jobject java = newJavaEvent(env, node);
    EXPECT_EQ(app->findType(api, java), node);
    // Event mappings are never made on demand: a type the application does
    // not declare has none.
    NameStoreReadLock locked(false);
    EXPECT_EQ(ZIvoType::getZIvoType(api, app, MappingArchive::type("com.m.Named")), nullptr);
  });
}

// The transport mode sets "__veloq_isExternal"; "arrivalTime" is the event's
// time; neither is read back.
TEST(ZIvoTypeTest, AnEventCarriesItsFieldsItsTimeAndWhetherItCameFromOutside) {
  VQ_SKIP_WITHOUT_JAVA();
  withMappingApplication({"com.m.Named"}, [](const java::details::JAPI& api, JNIEnv* env, ZIvoApplication* app) {
    ZIvoObjectType* named = eventMapping(app, "com.m.Named");
    ASSERT_NE(named, nullptr);
    const std::pair<int32_t, bool> modes[] = {{ZavuvivivuEvent::kRouted, false},     {ZavuvivivuEvent::kRoutedExternal, true},
                                              {ZavuvivivuEvent::kEnqueued, true},    {ZavuvivivuEvent::kEnqueuedTo, false},
                                              {ZavuvivivuEvent::kExternal, true},    {7, false}};
    for (const auto& [mode, external] : modes) {
      SCOPED_TRACE(mode);
      ZavuvivivuEvent* event = ZavuvivivuEvent::factory(named->eventType(), ZavuvivivuObjectBase::nullArgs);
      event->slot(0).o->deepDelete();
      event->slot(0).o = ZavuvivivuString::create("sym", ZavuvivivuObjectBase::nullArgs, false);
      event->slot(1) = ZavuvivivuValue::fromInt(-4);
      event->setTime(1.5e9 + mode);
      event->setTransType(static_cast<ZavuvivivuEvent::EventTransMode>(mode));
      jobject java = named->toJava(api, event);
      ASSERT_NE(java, nullptr);
      EXPECT_EQ(env->GetBooleanField(java, ZIvo::eventIsExternal) != 0, external);
      EXPECT_EQ(env->GetDoubleField(java, ZIvo::eventArrivalTime), 1.5e9 + mode);
      EXPECT_EQ(env->GetLongField(java, fieldOf(env, java, "n", "J")), -4);
      env->SetDoubleField(java, ZIvo::eventArrivalTime, 7.0);
      ZavuvivivuEvent* back = named->toZavuvivivu(api, java);
      EXPECT_EQ(rozText(named->eventType(), ZavuvivivuValue::fromObject(back)),
                rozText(named->eventType(), ZavuvivivuValue::fromObject(event)));
      EXPECT_NE(back->getTime(), 7.0);
      back->deepDelete();
      event->deepDelete();
    }
    EXPECT_EQ(named->toJava(api, nullptr), nullptr);
    EXPECT_THROW(named->toZavuvivivu(api, nullptr), java::NullPointerException);
    // A null string field cannot become an ROZ event.
    jobject nullString = newJavaEvent(env, named);
    EXPECT_THROW(named->toZavuvivivu(api, nullString), java::NullPointerException);
    // Another type's event is refused.
    ZavuvivivuEvent* location = ZavuvivivuLocation::factory(ZavuvivivuObjectBase::nullArgs);
    try {
      named->getJavaObject(api, location, nullptr);
      ADD_FAILURE() << "converted";
    } catch (const ZavuvivivuException& e) {
      EXPECT_STREQ(e.what(), "Trying to create a Java Event using the wrong ZIvoType");
      EXPECT_STREQ(e.getType(), "IllegalArgumentException");
    }
    location->deepDelete();
  });
}

// An object met twice in one conversion is converted once, both ways; a
// cycle converts as a cycle. Without the identity structures each
// occurrence is converted on its own.
TEST(ZIvoTypeTest, SharedObjectsStaySharedAndCyclesConvertBothWays) {
  VQ_SKIP_WITHOUT_JAVA();
  withMappingApplication({"com.m.Node", "com.m.Pair"}, [](const java::details::JAPI& api, JNIEnv* env,
                                                           ZIvoApplication* app) {
    ZIvoObjectType* pair = eventMapping(app, "com.m.Pair");
    ZIvoObjectType* node = eventMapping(app, "com.m.Node");
    ASSERT_NE(pair, nullptr);
    ASSERT_NE(node, nullptr);
    using V = ZavuvivivuValue;
    // ROZ to Java: one sequence in both fields.
    ZavuvivivuEvent* event = ZavuvivivuEvent::factory(pair->eventType(), ZavuvivivuObjectBase::nullArgs);
    ZavuvivivuSequence* shared = sequenceOf(ZavuvivivuType::integerType, {V::fromInt(1), V::fromInt(2)});
    for (unsigned i : {0u, 1u}) {
      event->slot(i).o->deepDelete();
      event->slot(i).o = shared;
    }
    jobject java = pair->toJava(api, event);
    jobject a = objectField(env, java, "a", "[J");
    EXPECT_TRUE(env->IsSameObject(a, objectField(env, java, "b", "[J")));
    EXPECT_EQ(env->GetArrayLength(static_cast<jarray>(a)), 2);
    EXPECT_EQ(shared->getIndex(), 0u) << "the walk is reset";
    jobject separate = pair->getJavaObject(api, event, nullptr);
    EXPECT_FALSE(env->IsSameObject(objectField(env, separate, "a", "[J"), objectField(env, separate, "b", "[J")));
    // Java to ROZ: the same array in both fields gives one sequence.
    ZavuvivivuEvent* back = pair->toZavuvivivu(api, java);
    EXPECT_EQ(back->slot(0).o, back->slot(1).o);
    EXPECT_EQ(rozText(pair->eventType(), V::fromObject(back)), rozText(pair->eventType(), V::fromObject(event)));
    back->deepDelete();
    event->deepDelete();

    // A node that is its own child, from Java and back.
    jobject loop = newJavaEvent(env, node);
    env->SetObjectField(loop, fieldOf(env, loop, "name", "Ljava/lang/String;"), env->NewStringUTF("loop"));
    jobjectArray kids = env->NewObjectArray(1, node->getJavaClass(), loop);
    env->SetObjectField(loop, fieldOf(env, loop, "kids", "[Lcom/m/Node;"), kids);
    ZavuvivivuEvent* cyclic = node->toZavuvivivu(api, loop);
    auto* rozKids = static_cast<ZavuvivivuSequence*>(cyclic->slot(1).o);
    ASSERT_EQ(rozKids->size(), 1u);
    EXPECT_EQ((*rozKids)[0].o, cyclic);
    jobject again = node->toJava(api, cyclic);
    auto againKids = static_cast<jobjectArray>(objectField(env, again, "kids", "[Lcom/m/Node;"));
    EXPECT_TRUE(env->IsSameObject(env->GetObjectArrayElement(againKids, 0), again));
    EXPECT_EQ(cyclic->getIndex(), 0u) << "the walk is reset";
    cyclic->deepDelete();
  });
}

// A Java event that cannot become an ROZ event for a null where the ROZ
// value cannot be empty: the explanation names every such null by its path
// from the event, each object searched once however often it is reached.
TEST(ZIvoTypeTest, TheNullsThatStopAJavaEventAreNamedByTheirPaths) {
  VQ_SKIP_WITHOUT_JAVA();
  withMappingApplication({"com.m.Node", "com.m.Pair", "com.m.Named"}, [](const java::details::JAPI& api, JNIEnv* env,
                                                                         ZIvoApplication* app) {
    ZIvoObjectType* node = eventMapping(app, "com.m.Node");
    ZIvoObjectType* pair = eventMapping(app, "com.m.Pair");
    ZIvoObjectType* named = eventMapping(app, "com.m.Named");
    ASSERT_TRUE(node != nullptr && pair != nullptr && named != nullptr);
    const auto set = [&](jobject target, const char* field, const char* descriptor, jobject value) {
      env->SetObjectField(target, fieldOf(env, target, field, descriptor), value);
      return target;
    };
    const auto nodeOf = [&](const char* name, std::vector<jobject> kids) {
      jobject made = newJavaEvent(env, node);
      if (name != nullptr) set(made, "name", "Ljava/lang/String;", env->NewStringUTF(name));
      jobjectArray array = env->NewObjectArray(static_cast<jsize>(kids.size()), node->getJavaClass(), nullptr);
      for (size_t i = 0; i < kids.size(); ++i) env->SetObjectArrayElement(array, static_cast<jsize>(i), kids[i]);
      return set(made, "kids", "[Lcom/m/Node;", array);
    };
    jobject loop = nodeOf(nullptr, {});
    set(loop, "kids", "[Lcom/m/Node;", env->NewObjectArray(2, node->getJavaClass(), loop));
    jobject shared = nodeOf(nullptr, {});
    const struct {
      const char* what;
      ZIvoObjectType* mapping;
      jobject event;
      const char* explanation;
    } cases[] = {
        {"a null string", named, newJavaEvent(env, named), "field s of com.m.Named is null"},
        {"two null sequences", pair, newJavaEvent(env, pair), "fields a, b of com.m.Pair are null"},
        {"a null string and a null sequence", node, newJavaEvent(env, node), "fields name, kids of com.m.Node are null"},
        {"nulls inside a sequence and an element", node, nodeOf("root", {nodeOf("kid", {}), nullptr, nodeOf(nullptr, {})}),
         "fields kids[1], kids[2].name of com.m.Node are null"},
        {"a deeper null", node, nodeOf("root", {nodeOf("kid", {nodeOf(nullptr, {})})}),
         "field kids[0].kids[0].name of com.m.Node is null"},
        {"a node that is its own child", node, loop, "field name of com.m.Node is null"},
        {"one node twice", node, nodeOf("root", {shared, shared}), "field kids[0].name of com.m.Node is null"},
    };
    for (const auto& c : cases) {
      EXPECT_THROW(c.mapping->toZavuvivivu(api, c.event), java::NullPointerException) << c.what;
      EXPECT_EQ(ZIvo::getNullFieldExplanation(api, c.event), c.explanation) << c.what;
    }
    // Nothing null: no explanation, and the event converts.
    jobject whole = nodeOf("root", {nodeOf("kid", {})});
    EXPECT_EQ(ZIvo::getNullFieldExplanation(api, whole), "");
    node->toZavuvivivu(api, whole)->deepDelete();
  });
}

// Each Java event is made inside its own pair of construction calls, a
// member event's pair inside its parent's.
TEST(ZIvoTypeTest, EveryJavaEventIsMadeInsideItsOwnNestedConstructionPair) {
  VQ_SKIP_WITHOUT_JAVA();
  withMappingApplication({"com.m.Node"}, [](const java::details::JAPI& api, JNIEnv* env, ZIvoApplication* app) {
    ZIvoObjectType* node = eventMapping(app, "com.m.Node");
    ASSERT_NE(node, nullptr);
    jclass support = javaClass(env, "com/veloq/zivo/internal/EventSupport");
    jmethodID depth = env->GetStaticMethodID(support, "constructionDepth", "()I");
    ASSERT_NE(depth, nullptr);
    // root(child(grandchild), leaf)
    const auto rozNode = [&](std::vector<ZavuvivivuEvent*> children) {
      ZavuvivivuEvent* made = ZavuvivivuEvent::factory(node->eventType(), ZavuvivivuObjectBase::nullArgs);
      auto* kids = static_cast<ZavuvivivuSequence*>(made->slot(1).o);
      for (ZavuvivivuEvent* child : children) kids->append(ZavuvivivuValue::fromObject(child), nullptr);
      return made;
    };
    ZavuvivivuEvent* root = rozNode({rozNode({rozNode({})}), rozNode({})});
    jobject java = node->toJava(api, root);
    const auto depthOf = [&](jobject made) { return env->GetIntField(made, fieldOf(env, made, "builtAtDepth", "I")); };
    const auto kid = [&](jobject parent, jsize i) {
      return env->GetObjectArrayElement(static_cast<jobjectArray>(objectField(env, parent, "kids", "[Lcom/m/Node;")), i);
    };
    EXPECT_EQ(depthOf(java), 1);
    EXPECT_EQ(depthOf(kid(java, 0)), 2);
    EXPECT_EQ(depthOf(kid(kid(java, 0), 0)), 3);
    EXPECT_EQ(depthOf(kid(java, 1)), 2);
    EXPECT_EQ(env->CallStaticIntMethod(support, depth), 0) << "every pair closed";
    // A conversion that fails closes the pairs it opened too.
    ZavuvivivuEvent* location = ZavuvivivuLocation::factory(ZavuvivivuObjectBase::nullArgs);
    static_cast<ZavuvivivuSequence*>(root->slot(1).o)->append(ZavuvivivuValue::fromObject(location), nullptr);
    EXPECT_THROW(node->getJavaObject(api, root, nullptr), ZavuvivivuException);
    EXPECT_EQ(env->CallStaticIntMethod(support, depth), 0) << "every pair closed";
  });
}

// A Java graph that fails halfway leaves nothing behind, also when the
// failing part shares an object with a part already converted; a graph of
// events nested deeper than the stack allows fails, either way, instead of
// overflowing it.
TEST(ZIvoTypeTest, AGraphThatFailsHalfwayIsReleasedOnceAndOneTooDeepFails) {
  VQ_SKIP_WITHOUT_JAVA();
  withMappingApplication({"com.m.Node"}, [](const java::details::JAPI& api, JNIEnv* env, ZIvoApplication* app) {
    ZIvoObjectType* node = eventMapping(app, "com.m.Node");
    ASSERT_NE(node, nullptr);
    jfieldID name = fieldOf(env, newJavaEvent(env, node), "name", "Ljava/lang/String;");
    jfieldID kids = fieldOf(env, newJavaEvent(env, node), "kids", "[Lcom/m/Node;");
    // A new node (a local reference) named text (null: none) with those children.
    const auto make = [&](const char* text, std::vector<jobject> children) {
      jobject made = newJavaEvent(env, node);
      if (text != nullptr) {
        jstring javaText = env->NewStringUTF(text);
        env->SetObjectField(made, name, javaText);
        env->DeleteLocalRef(javaText);
      }
      jobjectArray array = env->NewObjectArray(static_cast<jsize>(children.size()), node->getJavaClass(), nullptr);
      for (std::size_t i = 0; i < children.size(); ++i) {
        env->SetObjectArrayElement(array, static_cast<jsize>(i), children[i]);
      }
      env->SetObjectField(made, kids, array);
      env->DeleteLocalRef(array);
      return made;
    };
    // root(shared, x(shared, unnamed)): the shared node is in root's
    // children when x's fail.
    jobject shared = make("shared", {});
    jobject root = make("root", {shared, make("x", {shared, make(nullptr, {})})});
    EXPECT_THROW(node->toZavuvivivu(api, root), java::NullPointerException);

    // A chain of 100000 nodes, each the only child of the one before.
    jobject chain = make("end", {});
    for (int i = 0; i < 100000; ++i) {
      jobject parent = make("n", {chain});
      env->DeleteLocalRef(chain);
      chain = parent;
    }
    try {
      node->toZavuvivivu(api, chain);
      ADD_FAILURE() << "converted";
    } catch (const ZavuvivivuException& e) {
      EXPECT_STREQ(e.what(), "Object graph is too deep to walk");
      EXPECT_STREQ(e.getType(), "OtherInternalException");
    }
    // And the same chain of ROZ events towards Java (left to the end of
    // the engine's process: releasing it walks as deep).
    ZavuvivivuType* kidsType = ZavuvivivuSequenceType::getSequenceType(node->eventType(), nullptr);
    ZavuvivivuEvent* rozChain = nullptr;
    for (int i = 0; i <= 100000; ++i) {
      ZavuvivivuEvent* parent = ZavuvivivuEvent::factory(node->eventType(), ZavuvivivuObjectBase::nullArgs);
      if (rozChain != nullptr) {
        auto* only = static_cast<ZavuvivivuSequence*>(parent->slot(1).o);
        EXPECT_EQ(only->getType(), kidsType);
        only->append(ZavuvivivuValue::fromObject(rozChain), nullptr);
      }
      rozChain = parent;
    }
    try {
      node->toJava(api, rozChain);
      ADD_FAILURE() << "converted";
    } catch (const ZavuvivivuException& e) {
      EXPECT_STREQ(e.what(), "Object graph is too deep to walk");
    }
    EXPECT_EQ(rozChain->getIndex(), 0u) << "the walk is reset";
  });
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
