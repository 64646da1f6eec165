#include "connectivity/tests/HostTestConfig.h"
#include "connectivity/java/ChainManagerJava.h"

#include <gtest/gtest.h>

#include <string>

#include "connectivity/ChannelLifecycleNotification.h"
#include "connectivity/get.h"
#include "java/JAPIClassLoader.h"
#include "javalink/JavaException.h"
#include "javalink/tests/EmbeddedJava.h"
#include "testsupport/EngineLogScope.h"

namespace com::tarnwell::connectivity10_11_1 {
namespace {

using hosttest::yamlMap;

using com::veloq::logging::LoggingService;

class ChainManagerJavaTest : public ::testing::Test {
 protected:
  // Before the fixture takes its JAPI.
  static void SetUpTestSuite() { java::testing::embeddedJava(); }
  void SetUp() override {
    if (!java::testing::embeddedJava()) GTEST_SKIP() << "skipped: " << java::testing::whyNoJava();
    JAPIClassLoader::init(japi, VQ_TEST_BUILD_HOME);
    ChannelLifecycleNotifier::init();
  }
  void TearDown() override { ConnectivityManager::logger.reset(); }

  // The recording manager's events so far.
  std::string events() {
    JNIEnv* env = japi.env();
    // The test classes load through the plug-in's own loader: ask the class
    // of the manager object the host holds.
    const Local<JavaAPIs::Class> managerClass(env->GetObjectClass(javaManager), &japi, true);
    jmethodID id = env->GetStaticMethodID(managerClass.get(), "events", "()Ljava/lang/String;");
    Local<JavaAPIs::String> text(static_cast<jstring>(env->CallStaticObjectMethod(managerClass.get(), id)), &japi, true);
    if (env->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
    return text.getString();
  }

  const std::string plugins = std::string("chainLinkPlugins: {jt: {class: com.veloq.connectivity.tests.RecordingChainManager, "
                                          "classpath: ") + VQ_TEST_CLASSES_JAR + "}}\n";
  JAPI japi = JAPI::getEnv("ChainManagerJavaTest", false);
  jobject javaManager = nullptr;
};

TEST_F(ChainManagerJavaTest, ManagersAreMadeStartedAndShutDownOnce) {
  com::veloq::zavuvivivu::testsupport::EngineLogScope log(LoggingService::INFO);
  map_t config = yamlMap(plugins + "dynamicChainManagers: {m: {transport: jt, managerConfig: {channelPrefix: "
                                   "prices., failShutdown: true}}}\n");
  ConnectivityManager manager(nullptr, config);
  manager.initJVM();
  manager.createManagers();
  ASSERT_EQ(manager.chainManagers.size(), 1u);
  internal::ChainManager& made = *manager.chainManagers[0];
  EXPECT_EQ(made.managerName, "m");
  EXPECT_EQ(made.transportName, "jt");
  javaManager = dynamic_cast<ChainManagerJava&>(made).getJavaObject().get();

  made.start();
  ChannelLifecycleNotifier::singleton->channelCreated("prices.eur", ChannelLifecycleNotifier::TRANSPORTWARDS);
  made.shutdown();
  made.shutdown();
  EXPECT_EQ(events(),
            "made m for jt with {channelPrefix=prices., failShutdown=true}|start m|"
            "shutdown m after hearing [created prices.eur TOWARDS_TRANSPORT]");
  const auto warnings = log.log.linesAt(LoggingService::WARN);
  ASSERT_EQ(warnings.size(), 1u) << "one shutdown reached Java";
  EXPECT_NE(warnings[0].find("Ignoring exception from shutting down manager: java.lang.IllegalStateException: cannot "
                             "stop m"),
            std::string::npos)
      << warnings[0];
}

TEST_F(ChainManagerJavaTest, AJavaFailureInCreationEndsTheStartUp) {
  com::veloq::zavuvivivu::testsupport::EngineLogScope log(LoggingService::INFO);
  map_t config = yamlMap("chainLinkPlugins: {jt: {class: com.veloq.connectivity.tests.Absent}}\n"
                         "dynamicChainManagers: {m: {transport: jt}}\n");
  ConnectivityManager manager(nullptr, config);
  manager.initJVM();
  try {
    manager.createManagers();
    FAIL() << "a manager of an absent class was made";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Connectivity plug-ins startup failure");
  }
  const auto errors = log.log.linesAt(LoggingService::ERROR);
  ASSERT_EQ(errors.size(), 2u) << "the failure, then its Java stack trace";
  EXPECT_EQ(errors[1].rfind("java.lang.ClassNotFoundException: com.veloq.connectivity.tests.Absent", 0), 0u) << errors[1];
  EXPECT_NE(errors[0].find("Connectivity plug-ins: Exception while creating chain manager jt.m: "
                           "java.lang.ClassNotFoundException"),
            std::string::npos)
      << errors[0];
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1
