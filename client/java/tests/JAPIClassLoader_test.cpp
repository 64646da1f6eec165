/*
 * Runs the class loader against an embedded Java machine: refusal before init, loading from an
 * installation directory, and refusal without a home. The loader's state is class-wide and
 * outlives a test, so each test sets the statics it depends on, directly or through init, before
 * making a loader.
 */
#include "java/JAPIClassLoader.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "javalink/JavaException.h"
#include "javalink/tests/EmbeddedJava.h"

namespace {

using java::details::JAPI;

class JAPIClassLoaderTest : public ::testing::Test {
 protected:
  // Before the fixture takes its JAPI.
  static void SetUpTestSuite() { java::testing::embeddedJava(); }
  void SetUp() override {
    if (!java::testing::embeddedJava()) GTEST_SKIP() << "skipped: " << java::testing::whyNoJava();
  }
  // Initialised when the fixture object is built, once per test: after SetUpTestSuite but before
  // SetUp can skip.
  JAPI japi = JAPI::getEnv("JAPIClassLoaderTest", false);
};

TEST_F(JAPIClassLoaderTest, RefusesLoadersBeforeInit) {
  // As before init, whichever test ran first.
  JAPIClassLoader::createClassLoader = nullptr;
  // Any non-empty home will do; an empty one would raise the VELOQ_HOME error before the method
  // check is reached.
  JAPIClassLoader::_veloqhome = "/nowhere";
  try {
    JAPIClassLoader loader(japi, {"/lib/vq-util.jar"});
    FAIL() << "a loader was made before init";
  } catch (const java::JAPIException& e) {
    EXPECT_STREQ(e.what(), "Trying to bind uninitialized method");
  }
}

TEST_F(JAPIClassLoaderTest, LoadsClassesFromTheInstallation) {
  JAPIClassLoader::init(japi, VQ_TEST_BUILD_HOME);
  const JAPIClassLoader loader(japi, {"/lib/vq-util.jar"});
  ASSERT_FALSE(loader.getLoader().isNull());
  EXPECT_FALSE(loader.findClass(japi, "com.veloq.util.JVMUtil").isNull());
  try {
    loader.findClass(japi, "com.veloq.util.Absent");
    FAIL() << "an absent class was found";
  } catch (const java::JavaException& e) {
    EXPECT_EQ(e.className, "java.lang.ClassNotFoundException");
  }
}

TEST_F(JAPIClassLoaderTest, NeedsAnInstallationDirectory) {
  // The lookups still succeed here, so the empty home alone makes the constructor throw.
  JAPIClassLoader::init(japi, "");
  try {
    JAPIClassLoader loader(japi, {"/lib/vq-util.jar"});
    FAIL() << "a loader was made without a home";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "VELOQ_HOME not set. For using any java components, VELOQ_HOME must be set");
  }
}

}  // namespace
