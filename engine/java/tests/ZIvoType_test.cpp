// The Java mapping of ROZ values, through the virtual machine of an engine
// started with Java support (in a child process per engine life; sanitizer
// builds start none): the built-in kinds, sequences and dictionaries, and
// the event mappings of an application with their identity bookkeeping.
#include <gtest/gtest.h>

#include <jni.h>

#include <cstdint>
#include <functional>
#include <string>

#include "events/ZavuvivivuEvent.h"
#include "java/ZIvo.h"
#include "java/ZIvoType.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "javalink/tests/EmbeddedJava.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/ScopedEnvironmentVariable.h"
#include "types/ZavuvivivuContext.h"
#include "types/ZavuvivivuContextType.h"
#include "types/ZavuvivivuException.h"
#include "types/ZavuvivivuLocation.h"
#include "types/ZavuvivivuObjectBase.h"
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

// The built-in kinds: each value goes into a Java field, an array element
// and its boxed form and comes back the same.
TEST(ZIvoTypeTest, BuiltInKindsMapBothWays) {
  const std::string why = java::testing::whyNoJava();
  if (!why.empty()) GTEST_SKIP() << "skipped: " << why;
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


}  // namespace
}  // namespace com::veloq::zavuvivivu
