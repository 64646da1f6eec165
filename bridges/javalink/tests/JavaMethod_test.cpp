#include "javalink/JavaMethod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "JavaTest.h"

namespace {

using java::FieldCategory;
using java::MethodCategory;
using java::details::Field;
using java::details::JAPI;
using java::details::Local;
using java::details::Method;
using java::details::NonVirtualTarget;
using java::testing::failureOf;
using java::testing::JavaTest;
namespace APIs = java::details::APIs;

using Binding = JavaTest;

TEST_F(Binding, TheIdIsCheckedBeforeTheTarget) {
  JAPI api = JAPI::getEnv("binding", true);
  jobject object = JAPI::systemClassLoader.get();
  jclass cls = JAPI::objectClass.get();
  jmethodID hashCode = JAPI::object_hashCode;
  jfieldID nan = api.env()->GetStaticFieldID(JAPI::doubleClass.get(), "NaN", "D");
  const struct {
    const char* what;
    std::function<void()> bind;
    const char* failure;
  } cases[] = {
      {"instance, nothing", [&] { Method<int, MethodCategory::Instance>::Bound(api, nullptr, nullptr); },
       "Trying to bind uninitialized method"},
      {"instance, no target", [&] { Method<int, MethodCategory::Instance>::Bound(api, nullptr, hashCode); },
       "Trying to bind method to null instance"},
      {"non-virtual, no object",
       [&] { Method<int, MethodCategory::NonVirtual>::Bound(api, NonVirtualTarget{nullptr, cls}, hashCode); },
       "Trying to bind method to null instance"},
      {"static, no class", [&] { Method<int, MethodCategory::Static>::Bound(api, nullptr, hashCode); },
       "Trying to bind method to null instance"},
      {"constructor, no id", [&] { Method<Local<APIs::Object>, MethodCategory::Constructor>::Bound(api, cls, nullptr); },
       "Trying to bind uninitialized method"},
      {"field, nothing", [&] { Field<double, FieldCategory::Static>::Bound(api, nullptr, nullptr); },
       "Trying to bind uninitialized field"},
      {"field, no target", [&] { Field<double, FieldCategory::Static>::Bound(api, nullptr, nan); },
       "Trying to bind field to null instance"},
      {"instance field, no target", [&] { Field<int, FieldCategory::Instance>::Bound(api, nullptr, nan); },
       "Trying to bind field to null instance"},
      {"bound", [&] { Method<int, MethodCategory::Instance>::Bound(api, object, hashCode); }, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(failureOf(c.bind), c.failure) << c.what;
}

TEST_F(Binding, EachCategoryCallsItsFamily) {
  JAPI api = JAPI::getEnv("calls", true);
  JNIEnv* env = api.env();
  using Make = Method<Local<APIs::Object>, MethodCategory::Constructor>::Bound;
  Local<APIs::Object> seven = Make(api, JAPI::integerClass.get(), JAPI::integer_constructor)(7);
  EXPECT_EQ((Method<int, MethodCategory::Instance>::Bound(api, seven.get(), JAPI::integer_intValue)()), 7);
  EXPECT_EQ((Method<int, MethodCategory::Instance>::Bound(api, seven.get(), JAPI::object_hashCode)()), 7);
  // Object's own hashCode on an Integer: the identity hash, not the value.
  const int identity =
      Method<int, MethodCategory::Static>::Bound(api, JAPI::systemClass.get(), JAPI::system_identityHashCode)(seven.get());
  EXPECT_EQ((Method<int, MethodCategory::NonVirtual>::Bound(api, NonVirtualTarget{seven.get(), JAPI::objectClass.get()},
                                                            JAPI::object_hashCode)()),
            identity);
  using Text = Method<Local<APIs::String>, MethodCategory::Instance>::Bound;
  EXPECT_STREQ(Text(api, seven.get(), JAPI::object_toString)().getString(), "7");
  Local<APIs::Object> big = Make(api, JAPI::longClass.get(), JAPI::long_constructor)(static_cast<jlong>(1) << 40);
  EXPECT_EQ((Method<long, MethodCategory::Instance>::Bound(api, big.get(), JAPI::long_longValue)()), 1L << 40);
  Local<APIs::Object> half = Make(api, JAPI::doubleClass.get(), JAPI::double_constructor)(0.5);
  EXPECT_EQ((Method<double, MethodCategory::Instance>::Bound(api, half.get(), JAPI::double_doubleValue)()), 0.5);
  Local<APIs::Object> yes = Make(api, JAPI::booleanClass.get(), JAPI::boolean_constructor)(JNI_TRUE);
  EXPECT_EQ((Method<unsigned char, MethodCategory::Instance>::Bound(api, yes.get(), JAPI::boolean_booleanValue)()),
            JNI_TRUE);
  // Classes come back as owned Locals through the Object form.
  Local<APIs::Class> cls = Method<Local<APIs::Class>, MethodCategory::Instance>::Bound(api, half.get(), JAPI::object_getClass)();
  EXPECT_TRUE(env->IsSameObject(cls.get(), JAPI::doubleClass.get()));
  EXPECT_TRUE(std::isnan(Field<double, FieldCategory::Static>::Bound(
                             api, JAPI::doubleClass.get(), env->GetStaticFieldID(JAPI::doubleClass.get(), "NaN", "D"))
                             .get()));
}

TEST_F(Binding, AJavaFailureInACallBecomesTheWrappersException) {
  JAPI api = JAPI::getEnv("failing", true);
  jmethodID parseInt = api.getStaticMethodID(JAPI::integerClass, "parseInt", "(Ljava/lang/String;)I");
  Local<APIs::String> text(api.env()->NewStringUTF("x1"), &api, true);
  try {
    Method<int, MethodCategory::Static>::Bound(api, JAPI::integerClass.get(), parseInt)(text.get());
    FAIL() << "parseInt of a non-number";
  } catch (const java::IllegalArgumentException& e) {
    // NumberFormatException is an IllegalArgumentException: its mirror.
    EXPECT_STREQ(e.what(), "java.lang.IllegalArgumentException: For input string: \"x1\"");
  }
  EXPECT_FALSE(api.env()->ExceptionCheck());
  // A missing method in a lookup is the Java error's exception.
  EXPECT_EQ(failureOf([&] { api.getMethodID(JAPI::objectClass, "noSuch", "()V"); }),
            "java.lang.NoSuchMethodError: noSuch");
}

}  // namespace
