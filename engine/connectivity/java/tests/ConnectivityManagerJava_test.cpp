#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "connectivity/tests/HostTestConfig.h"
#include "connectivity/Data_tToString.h"
#include "connectivity/java/JavaShims.h"
#include "connectivity/PluginHostClasses.h"
#include "connectivity/get.h"
#include "java/JAPIClassLoader.h"
#include "javalink/JavaException.h"
#include "javalink/tests/EmbeddedJava.h"
#include "testsupport/EngineLogScope.h"
#include "testsupport/ScratchDirectory.h"

namespace com::tarnwell::connectivity10_11_1 {
namespace {

using hosttest::yamlMap;

using com::veloq::logging::LoggingService;

// A manager of its own for one test, with the engine's log recorded.
struct Manager {
  explicit Manager(const std::string& yaml) : config(yamlMap(yaml)), manager(nullptr, config) {}
  ~Manager() { ConnectivityManager::logger.reset(); }
  com::veloq::zavuvivivu::testsupport::EngineLogScope log{LoggingService::INFO};
  map_t config;
  ConnectivityManager manager;
};

// Runs in every build, sanitizer builds included, where no virtual machine
// exists: without Java the host must not touch one.
TEST(ConnectivityManagerJavaTest, WithoutJavaPluginsNoJavaCallIsMade) {
  Manager m("chainLinkPlugins: {c: {libraryName: lib, class: C}}\n");
  ASSERT_FALSE(m.manager.javaPluginsConfigured);
  m.manager.initJVM();
  EXPECT_EQ(ConnectivityManager::jcl, nullptr);
}

class ConnectivityManagerJvmTest : public ::testing::Test {
 protected:
  // Before the fixture takes its JAPI.
  static void SetUpTestSuite() { java::testing::embeddedJava(); }
  void SetUp() override {
    if (!java::testing::embeddedJava()) GTEST_SKIP() << "skipped: " << java::testing::whyNoJava();
  }

  // A static method of the Java connectivity loader with no arguments.
  Local<JavaAPIs::Object> callLoader(const char* method, const char* signature) {
    const Global<JavaAPIs::Class> cls(
        ConnectivityManager::jcl->findClass(japi, "com.tarnwell.connectivity.impl.veloq.ConnectivityLoader"));
    jmethodID id = japi.env()->GetStaticMethodID(cls.get(), method, signature);
    Local<JavaAPIs::Object> result(japi.env()->CallStaticObjectMethod(cls.get(), id), &japi, true);
    if (japi.env()->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
    return result;
  }

  JAPI japi = JAPI::getEnv("ConnectivityManagerJvmTest", false);
};

TEST_F(ConnectivityManagerJvmTest, RefusesAnInstallationWithoutTheLoader) {
  com::veloq::zavuvivivu::testsupport::ScratchDirectory home("connectivity-java");
  JAPIClassLoader::init(japi, home.path());
  Manager m("chainLinkPlugins: {j: {class: com.example.T}}\n");
  try {
    m.manager.initJVM();
    FAIL() << "initialised without the connectivity jars";
  } catch (const java::JavaException& e) {
    EXPECT_EQ(e.className, "java.lang.ClassNotFoundException");
  }
}

TEST_F(ConnectivityManagerJvmTest, HandsJavaACopyOfTheConfigurationAndTheLoader) {
  JAPIClassLoader::init(japi, VQ_TEST_BUILD_HOME);
  Manager m("chainLinkPlugins: {j: {class: com.example.T, classpath: [a.jar]}}\nother: {n: 1, s: text}\n");
  ASSERT_TRUE(m.manager.javaPluginsConfigured);
  m.manager.initJVM();
  ASSERT_NE(ConnectivityManager::jcl, nullptr);

  const data_t seen = BaseJavaShim::convertJavaObjectToData(
      japi, callLoader("getConfiguration", "()Ljava/util/Map;"));
  EXPECT_TRUE(seen == data_t(m.manager.getConfiguration().copy()))
      << seen.apply_visitor(Data_tToString()) << " against "
      << data_t(m.manager.getConfiguration().copy()).apply_visitor(Data_tToString());
  const Local<JavaAPIs::Object> loader = callLoader("getLoader", "()Ljava/lang/ClassLoader;");
  EXPECT_TRUE(japi.env()->IsSameObject(loader.get(), ConnectivityManager::jcl->getLoader().get()));

  // The proxies were bound through that loader.
  jmethodID getClassLoader = japi.env()->GetMethodID(JAPI::classClass.get(), "getClassLoader", "()Ljava/lang/ClassLoader;");
  const Local<JavaAPIs::Object> shimLoader(
      japi.env()->CallObjectMethod(BaseJavaShim::baseCppShimClass.get(), getClassLoader), &japi, true);
  EXPECT_TRUE(japi.env()->IsSameObject(shimLoader.get(), ConnectivityManager::jcl->getLoader().get()));
}

// Failures of Java plug-ins are logged with their Java stack trace.
TEST_F(ConnectivityManagerJvmTest, JavaExceptionsAreLoggedWithTheirStackTrace) {
  com::veloq::zavuvivivu::testsupport::EngineLogScope log(LoggingService::DEBUG);
  com::veloq::logging::CustomLogger logger("test", &log.log.tree, "");
  JNIEnv* env = japi.env();
  jclass integer = env->FindClass("java/lang/Integer");
  Local<JavaAPIs::String> text(env->NewStringUTF("x"), &japi, true);
  env->CallStaticIntMethod(integer, env->GetStaticMethodID(integer, "parseInt", "(Ljava/lang/String;)I"), text.get());
  env->DeleteLocalRef(integer);
  for (const bool atDebug : {true, false}) {
    log.log.clear();
    try {
      JAPI::transformExceptionImpl(japi);
    } catch (...) {
      ConnectivityManager::handleException(logger, LoggingService::ERROR, atDebug, "Plug-in failed: %s");
    }
    const auto lines = log.log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, LoggingService::ERROR);
    // NumberFormatException arrives as its ancestor's mirror; the stack
    // trace still names the Java exception itself.
    EXPECT_EQ(lines[0].text, "Plug-in failed: java.lang.IllegalArgumentException: For input string: \"x\"");
    EXPECT_EQ(lines[1].level, atDebug ? LoggingService::DEBUG : LoggingService::ERROR);
    EXPECT_EQ(lines[1].text.rfind("java.lang.NumberFormatException: For input string: \"x\"", 0), 0u) << lines[1].text;
    EXPECT_NE(lines[1].text.find("\tat java.base/java.lang.Integer.parseInt"), std::string::npos) << lines[1].text;
    // Leave the exception pending again for the second round.
    if (atDebug) {
      jclass again = env->FindClass("java/lang/Integer");
      env->CallStaticIntMethod(again, env->GetStaticMethodID(again, "parseInt", "(Ljava/lang/String;)I"), text.get());
      env->DeleteLocalRef(again);
    }
  }
  log.log.clear();
  try {
    throw std::runtime_error("plain");
  } catch (...) {
    ConnectivityManager::handleException(logger, LoggingService::WARN, true, "Plug-in failed: %s");
  }
  ASSERT_EQ(log.log.lines().size(), 1u) << "no stack trace for other exceptions";
}

TEST_F(ConnectivityManagerJvmTest, RefusesCustomValuesBeforeAnyJavaCall) {
  list_t list;
  list.push_back(data_t(custom_t<int>(new int(2))));
  try {
    ConnectivityManager::serializeToJava(japi, data_t(std::move(list)));
    FAIL() << "a custom value went to Java";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot pass custom objects into Java");
  }
  EXPECT_FALSE(japi.env()->ExceptionCheck());
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1
