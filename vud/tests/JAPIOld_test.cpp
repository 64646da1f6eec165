// The JNI helpers against a real virtual machine, started as the JNI
// wrapper's tests start it; its handle is then stored in JAPIOld::jvm.
#include "JAPIOld.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "javalink/tests/EmbeddedJava.h"

namespace {

class JAPIOldTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!java::testing::embeddedJava()) GTEST_SKIP() << java::testing::whyNoJava();
    JAPIOld::jvm = nullptr;
    EXPECT_EQ(JAPIOld::attachCurrentThread(), nullptr);  // Java not enabled yet
    JAPIOld::jvm = java::details::JAPI::jvm;
    env = JAPIOld::attachCurrentThread();
    ASSERT_NE(env, nullptr);
    JAPIOld::initialiseJavaLang(env);
    JAPIOld::initialiseJavaTypes(env);
    JAPIOld::initialiseJavaUtil(env);
  }

  // The message of the JAPIException that f throws, "" when none.
  template <typename F>
  std::string failure(F f) {
    try {
      f();
    } catch (const JAPIException& e) {
      EXPECT_FALSE(env->ExceptionCheck()) << "a Java exception was left pending";
      return e.what();
    }
    return "";
  }

  JNIEnv* env = nullptr;
};

TEST_F(JAPIOldTest, ClassesAreNewGlobalReferencesOrFailWithTheirDottedName) {
  jclass first = JAPIOld::getClass(env, "java.lang.String");
  jclass second = JAPIOld::getClass(env, "java.lang.String");
  EXPECT_EQ(env->GetObjectRefType(first), JNIGlobalRefType);
  EXPECT_NE(first, second);
  EXPECT_TRUE(env->IsSameObject(first, second));
  env->DeleteGlobalRef(first);
  env->DeleteGlobalRef(second);
  EXPECT_EQ(failure([&] { JAPIOld::getClass(env, "no.such.Clazz"); }), "Unable to find no.such.Clazz class");
}

TEST_F(JAPIOldTest, MissingMembersNameTheClassTheMemberAndTheJavaError) {
  std::string text = failure([&] { JAPIOld::getMethod(env, JAPIOld::stringClass, "noSuch", "()V"); });
  EXPECT_EQ(text.rfind("Unable to find java.lang.String.noSuch: java.lang.NoSuchMethodError: ", 0), 0u) << text;
  text = failure([&] { JAPIOld::getStaticMethod(env, JAPIOld::stringClass, "length", "()I"); });
  EXPECT_EQ(text.rfind("Unable to find java.lang.String.length: java.lang.NoSuchMethodError", 0), 0u) << text;
  text = failure([&] { JAPIOld::getField(env, JAPIOld::stringClass, "noField", "I"); });
  EXPECT_EQ(text.rfind("Unable to find java.lang.String.noField: java.lang.NoSuchFieldError", 0), 0u) << text;
  EXPECT_NE(JAPIOld::getMethod(env, JAPIOld::stringClass, "length", "()I"), nullptr);
}

TEST_F(JAPIOldTest, TheStandardMembersAreLookedUp) {
  for (const void* member :
       {static_cast<const void*>(JAPIOld::identityHashCodeMethod), static_cast<const void*>(JAPIOld::setPropertyMethod),
        static_cast<const void*>(JAPIOld::classGetClassLoaderMethod), static_cast<const void*>(JAPIOld::systemClassLoader),
        static_cast<const void*>(JAPIOld::integerValueMethod), static_cast<const void*>(JAPIOld::mapEntryGetValueMethod),
        static_cast<const void*>(JAPIOld::hashMapConstructor)}) {
    EXPECT_NE(member, nullptr);
  }
  // The framework's own Java classes are not on this class path.
  EXPECT_EQ(failure([&] { JAPIOld::initialiseExceptions(env); }),
            "Unable to find com.veloq.util.CompoundException class");
}

TEST_F(JAPIOldTest, ReferenceChecks) {
  EXPECT_EQ(failure([&] { AutoRefCheck<jmethodID> checked(env, nullptr); }), "Null Java Reference returned");
  EXPECT_EQ(failure([&] { AutoRefCheck<jmethodID> checked(env, JAPIOld::hashCodeMethod); }), "");
  // A pending Java exception becomes the context and its toString.
  env->ThrowNew(JAPIOld::getClass(env, "java.lang.IllegalStateException"), "broken");
  EXPECT_EQ(failure([&] { AutoRefCheck<jstring> checked(env, nullptr, "While reading: "); }),
            "While reading: java.lang.IllegalStateException: broken");
  jstring text = env->NewStringUTF("held");
  EXPECT_EQ(failure([&] { AutoRefCheck<jstring> checked(env, text, ""); }), "");  // released by the holder
}

TEST_F(JAPIOldTest, ObjectsHashesNamesAndClassLoaders) {
  jobject map = env->NewObject(JAPIOld::hashMapClass, JAPIOld::hashMapConstructor);
  char* name = JAPIOld::getClassNameFromObject(env, map);
  EXPECT_STREQ(name, "java.util.HashMap");
  free(name);
  name = JAPIOld::getClassNameFromObject(env, nullptr);
  EXPECT_STREQ(name, "(null)");
  free(name);
  name = JAPIOld::getClassNameFromClass(env, JAPIOld::stringClass);
  EXPECT_STREQ(name, "java.lang.String");
  free(name);
  jstring abc = env->NewStringUTF("abc");
  EXPECT_EQ(JAPIOld::hashCode(env, abc), 96354);  // "abc".hashCode()
  EXPECT_EQ(JAPIOld::identityHashCode(env, map), JAPIOld::identityHashCode(env, map));
  EXPECT_EQ(JAPIOld::getClassLoader(env, JAPIOld::stringClass), nullptr);  // the bootstrap loader
  JAPIOld::setContextClassLoader(env, JAPIOld::systemClassLoader);
  env->DeleteLocalRef(abc);
  env->DeleteLocalRef(map);

  char** list = new char*[3]{strdup("a"), strdup("b"), nullptr};
  JAPIOld::freeStringList(list);
  EXPECT_STREQ(JAPIException(static_cast<const char*>(nullptr)).what(), "");
}

TEST_F(JAPIOldTest, AnotherThreadIsAttachedWithTheSystemClassLoader) {
  bool sameLoader = false;
  std::thread other([&] {
    JNIEnv* threadEnv = JAPIOld::attachCurrentThread();
    jobject thread = threadEnv->CallStaticObjectMethod(JAPIOld::threadClass, JAPIOld::threadCurrentThreadMethod);
    jmethodID getLoader = threadEnv->GetMethodID(JAPIOld::threadClass, "getContextClassLoader", "()Ljava/lang/ClassLoader;");
    jobject loader = threadEnv->CallObjectMethod(thread, getLoader);
    sameLoader = threadEnv->IsSameObject(loader, JAPIOld::systemClassLoader) == JNI_TRUE;
    threadEnv->DeleteLocalRef(loader);
    threadEnv->DeleteLocalRef(thread);
    JAPIOld::detachCurrentThread();
  });
  other.join();
  EXPECT_TRUE(sameLoader);
}

}  // namespace
