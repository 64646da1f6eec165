#include "javalink/JAPI.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include <string>

#include "EmbeddedJava.h"
#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"

namespace {

using java::MethodCategory;
using java::details::Global;
using java::details::JAPI;
using java::details::Local;
using java::details::Method;
namespace APIs = java::details::APIs;

template <typename F>
std::string failureOf(F operation) {
  try {
    operation();
  } catch (const java::JAPIException& e) {
    return e.what();
  }
  return "";
}

// Declared first, so it runs before any test creates the virtual machine.
TEST(JAPI, WithoutAVirtualMachineGetEnvGivesNoEnvAndThrowsNothing) {
  if (JAPI::jvm != nullptr) GTEST_SKIP() << "virtual machine already created";
  JAPI api = JAPI::getEnv("test", false);
  EXPECT_EQ(api.env(), nullptr);
  // A Global dropped without a virtual machine is simply forgotten.
  Global<APIs::Object>::delete_ref(reinterpret_cast<jobject>(0x10));
}

class JavaTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!java::testing::embeddedJava()) GTEST_SKIP() << java::testing::whyNoJava();
  }
};

TEST_F(JavaTest, NestedGetEnvAttachesOnceAndTheLastReleaseDetaches) {
  // After initVM the creating thread is not attached.
  JNIEnv* probe = nullptr;
  EXPECT_EQ(JAPI::jvm->GetEnv(reinterpret_cast<void**>(&probe), JNI_VERSION_1_8), JNI_EDETACHED);
  {
    JAPI outer = JAPI::getEnv("outer", true);
    ASSERT_NE(outer.env(), nullptr);
    {
      JAPI inner = JAPI::getEnv("inner", false);
      EXPECT_EQ(inner.env(), outer.env());
    }
    EXPECT_EQ(JAPI::jvm->GetEnv(reinterpret_cast<void**>(&probe), JNI_VERSION_1_8), JNI_OK);
    // An env handed over by Java on an attached thread: a private record
    // whose release leaves the thread attached.
    { JAPI adopted(outer.env()); }
    EXPECT_EQ(JAPI::jvm->GetEnv(reinterpret_cast<void**>(&probe), JNI_VERSION_1_8), JNI_OK);
  }
  EXPECT_EQ(JAPI::jvm->GetEnv(reinterpret_cast<void**>(&probe), JNI_VERSION_1_8), JNI_EDETACHED);
}

TEST_F(JavaTest, BindingChecksTheIdBeforeTheTarget) {
  JAPI api = JAPI::getEnv("binding", true);
  using Bound = Method<int, MethodCategory::Instance>::Bound;
  jmethodID hashCode = api.getMethodID(JAPI::objectClass, "hashCode", "()I");
  EXPECT_EQ(failureOf([&] { Bound(api, nullptr, nullptr); }), "Trying to bind uninitialized method");
  EXPECT_EQ(failureOf([&] { Bound(api, nullptr, hashCode); }), "Trying to bind method to null instance");
  // A class the cache does not hold gives no ID, which then cannot be bound.
  EXPECT_EQ(api.getMethodID(Global<APIs::Class>(), "x", "()V"), nullptr);
  EXPECT_EQ(failureOf([&] { api.findClass("no.such.Type"); }).rfind("java.lang.NoClassDefFoundError: ", 0), 0u);
  Local<APIs::Class> entry = api.findClass("java.util.Map$Entry");
  EXPECT_TRUE(api.env()->IsSameObject(entry.get(), api.findClass("java/util/Map$Entry").get()));
}

TEST_F(JavaTest, JavaExceptionsBecomeJavaExceptionsWithClassAndObject) {
  JAPI api = JAPI::getEnv("exceptions", true);
  Local<APIs::Class> integer = api.findClass("java.lang.Integer");
  jmethodID parseInt = api.env()->GetStaticMethodID(integer.get(), "parseInt", "(Ljava/lang/String;)I");
  Local<APIs::String> text(api.env()->NewStringUTF("x1"), &api, true);
  try {
    Method<int, MethodCategory::Static>::Bound(api, integer.get(), parseInt)(text.get());
    FAIL() << "parseInt of a non-number";
  } catch (const java::JavaException& e) {
    EXPECT_STREQ(e.what(), "java.lang.NumberFormatException: For input string: \"x1\"");
    EXPECT_EQ(e.className, "java.lang.NumberFormatException");
    EXPECT_FALSE(e.throwable.isNull());
    EXPECT_FALSE(e.javaClass.isNull());
  }
  EXPECT_FALSE(api.env()->ExceptionCheck());
  EXPECT_EQ(failureOf([&] { JAPI::transformExceptionImpl(api); }), "Unknown Java exception");
  // getString caches the characters: asked twice, the same pointer.
  Local<APIs::String> name(api.env()->NewStringUTF("frame"), &api, true);
  EXPECT_EQ(name.getString(), name.getString());
  EXPECT_EQ(failureOf([&] { Local<APIs::String>().getString(); }), "Null string");
  EXPECT_THROW(Local<APIs::String>().getString(), java::NullPointerException);
}

// What a native method's caller receives for each kind of host failure.
TEST_F(JavaTest, HostFailuresAreRaisedInJava) {
  JAPI api = JAPI::getEnv("test", false);
  JNIEnv* env = api.env();
  const struct {
    const char* what;
    std::function<void()> fail;
    const char* javaClass;
    const char* message;
  } cases[] = {
      {"null pointer", [] { throw java::NullPointerException("gone"); }, "java/lang/NullPointerException", "gone"},
      {"standard exception", [] { throw std::runtime_error("broken"); }, "java/lang/RuntimeException", "broken"},
      {"anything else", [] { throw 7; }, "java/lang/RuntimeException", "Unknown exception occurred"},
  };
  for (const auto& c : cases) {
    try {
      c.fail();
    } catch (...) {
      java::createException(env);
    }
    ASSERT_TRUE(env->ExceptionCheck()) << c.what;
    jthrowable thrown = env->ExceptionOccurred();
    env->ExceptionClear();
    jclass expected = env->FindClass(c.javaClass);
    EXPECT_TRUE(env->IsInstanceOf(thrown, expected)) << c.what;
    jmethodID getMessage = env->GetMethodID(expected, "getMessage", "()Ljava/lang/String;");
    Local<APIs::String> message(static_cast<jstring>(env->CallObjectMethod(thrown, getMessage)), &api, true);
    EXPECT_STREQ(message.getString(), c.message) << c.what;
    env->DeleteLocalRef(expected);
    env->DeleteLocalRef(thrown);
  }
  // A Java exception that came back through the wrapper is rethrown as it was.
  jclass integer = env->FindClass("java/lang/Integer");
  jmethodID parseInt = env->GetStaticMethodID(integer, "parseInt", "(Ljava/lang/String;)I");
  Local<APIs::String> text(env->NewStringUTF("x"), &api, true);
  env->CallStaticIntMethod(integer, parseInt, text.get());
  try {
    JAPI::transformExceptionImpl(api);
  } catch (...) {
    java::createException(env);
  }
  jthrowable again = env->ExceptionOccurred();
  env->ExceptionClear();
  jclass numberFormat = env->FindClass("java/lang/NumberFormatException");
  EXPECT_TRUE(env->IsInstanceOf(again, numberFormat));
  env->DeleteLocalRef(numberFormat);
  env->DeleteLocalRef(again);
  env->DeleteLocalRef(integer);
}

}  // namespace
