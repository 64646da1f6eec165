// The engine's Java virtual machine: the option list and library search it
// starts from, the failures that end the process, and an engine with Java on
// that starts its machine (in a child process per engine life; sanitizer
// builds start none).
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "connectivity/data_t.h"
#include "connectivity/map_t.h"
#include "core/ZIvo.h"
#include "javalink/JAPI.h"
#include "javalink/tests/EmbeddedJava.h"
#include "logging/LoggingService.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/ScopedEnvironmentVariable.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::EngineLifecycle;
using testsupport::ScopedEnvironmentVariable;
namespace conn = com::tarnwell::connectivity10_11_1;
using Texts = std::vector<std::string>;

const char kClassPath[] = "-Djava.class.path=/opt/v/lib/vq-zavuvivivu-extension-api.jar:/opt/v/lib/vq-util.jar";
const char kLog4j[] = "-Dlog4j.configurationFile=file:////opt/v/etc/log4j-zavuvivivu.xml";

TEST(ZIvoOptionsTest, OptionsStandInTheirOrderWithTheClassPathsMerged) {
  struct Case {
    const char* what;
    Texts user;
    Texts expected;
  };
  const std::string merged =
      "-Djava.class.path=a:b:/opt/v/lib/vq-zavuvivivu-extension-api.jar:/opt/v/lib/vq-util.jar";
  const Case cases[] = {
      {"no user options", {}, {kClassPath, "-DVELOQ_LOG_LEVEL=DEBUG", "-Xrs", "-XX:+HeapDumpOnOutOfMemoryError", kLog4j}},
      {"the name option stands fifth, the log4j option last",
       {"-DVELOQ_ZAVUVIVIVU_NAME=e1", "-Xmx64m", "", "-Dlog4j.configurationFile=mine"},
       {kClassPath, "-DVELOQ_LOG_LEVEL=DEBUG", "-Xrs", "-XX:+HeapDumpOnOutOfMemoryError",
        "-DVELOQ_ZAVUVIVIVU_NAME=e1", "-Xmx64m", "", "-Dlog4j.configurationFile=mine", kLog4j}},
      {"class paths merge in order and are not passed on their own",
       {"-Djava.class.path=a", "-Xss1m", "-Djava.class.path=b"},
       {merged, "-DVELOQ_LOG_LEVEL=DEBUG", "-Xrs", "-XX:+HeapDumpOnOutOfMemoryError", "-Xss1m", kLog4j}},
      {"a class path property without '=' is an ordinary option",
       {"-Djava.class.path"},
       {kClassPath, "-DVELOQ_LOG_LEVEL=DEBUG", "-Xrs", "-XX:+HeapDumpOnOutOfMemoryError", "-Djava.class.path",
        kLog4j}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZIvo::jvmOptions(c.user, "/opt/v", LoggingService::DEBUG), c.expected) << c.what;
  }
}

TEST(ZIvoOptionsTest, EveryThresholdNamesItsLevelAndOthersAreRefused) {
  const char* const names[] = {"OFF", "FORCE", "CRIT", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
  for (int threshold = 0; threshold <= 8; ++threshold) {
    EXPECT_EQ(ZIvo::jvmOptions({}, "/opt/v", threshold)[1], std::string("-DVELOQ_LOG_LEVEL=") + names[threshold]);
  }
  for (int threshold : {-1, 9}) {
    try {
      ZIvo::jvmOptions({}, "/opt/v", threshold);
      ADD_FAILURE() << threshold << " accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Internal error: unknown logging level: exiting...");
    }
  }
}

TEST(ZIvoLibraryTest, CandidatesComeBesideTheInstallationThenFromTheJavaHomeThenTheLoader) {
  struct Case {
    const char* home;
    const char* javaHome;
    Texts expected;
  };
  const Case cases[] = {
      {"/opt/x/v", nullptr, {"/opt/x/jvm/jvm//lib//server/libjvm.so", "libjvm.so"}},
      {"/opt/x/v/", nullptr, {"/opt/x/v/jvm/jvm//lib//server/libjvm.so", "libjvm.so"}},
      {"/v", nullptr, {"libjvm.so"}},
      {"v", nullptr, {"v/jvm/jvm//lib//server/libjvm.so", "libjvm.so"}},
      {nullptr, "/jdk", {"/jdk/lib//server/libjvm.so", "/jdk//lib//server/libjvm.so", "libjvm.so"}},
      {"/opt/x/v", "/jdk",
       {"/opt/x/jvm/jvm//lib//server/libjvm.so", "/jdk/lib//server/libjvm.so", "/jdk//lib//server/libjvm.so",
        "libjvm.so"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZIvo::jvmLibraryCandidates(c.home, c.javaHome), c.expected)
        << (c.home ? c.home : "-") << " " << (c.javaHome ? c.javaHome : "-");
  }
}

// The engine's log in a child that is about to exit: its lines go to
// standard error, where the death test reads them.
class StandardErrorLog : public testsupport::LogLineRecorder {
 public:
  StandardErrorLog() : LogLineRecorder(LoggingService::DEBUG) {}
  bool logItemArgs(const char*, int, const char* fmt, va_list args, const char*) override {
    std::vfprintf(stderr, fmt, args);
    std::fputc('\n', stderr);
    return true;
  }
};

using ZIvoStartDeathTest = ::testing::Test;

TEST_F(ZIvoStartDeathTest, WithoutTheInstallationDirectoryTheProcessEndsWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ScopedEnvironmentVariable home("VELOQ_HOME", std::nullopt);
        StandardErrorLog log;
        ZIvo::init({}, &log);
      },
      ::testing::ExitedWithCode(1),
      "Cannot initialize Java environment as the VELOQ_HOME environment variable is not set");
}

TEST_F(ZIvoStartDeathTest, ALoggerAtAnUnknownLevelEndsTheProcessWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  class UnknownLevel : public StandardErrorLog {
   public:
    int getThreshold() override { return 9; }
  };
  EXPECT_EXIT(
      {
        ScopedEnvironmentVariable home("VELOQ_HOME", "/opt/v");
        UnknownLevel log;
        ZIvo::init({}, &log);
      },
      ::testing::ExitedWithCode(1), "Internal error: unknown logging level: exiting...");
}

// The engine as the server starts it, with the build tree as its
// installation and the JDK the build found.
void withJavaInstallation(const std::function<void(EngineLifecycle&)>& configure) {
  VQ_ENGINE_LIFE({
    ScopedEnvironmentVariable home("VELOQ_HOME", std::string(VQ_TEST_BUILD_HOME));
    ScopedEnvironmentVariable javaHome("JAVA_HOME", std::string(VQ_TEST_JAVA_HOME));
    EngineLifecycle life;
    configure(life);
    life.initialize();
    EXPECT_TRUE(life.log().has("Java support                           = enabled"));
    const std::string created = "Java virtual machine created - " + ZIvo::getJVMNameAndVersion() + ".";
    EXPECT_TRUE(life.log().has(created)) << created;
    EXPECT_EQ(ZIvo::getJVMNameAndVersion().find("<unknown"), std::string::npos);
    EXPECT_TRUE(java::details::JAPI::enabled);
    life.release();
    EXPECT_FALSE(java::details::JAPI::enabled);
    EXPECT_EQ(java::details::JAPI::jvm.load(), nullptr);
    EXPECT_TRUE(life.log().has("Shutting down Java virtual machine"));
  });
}

TEST(ZIvoEngineTest, JavaSupportStartsTheEnginesVirtualMachine) {
  const std::string why = java::testing::whyNoJava();
  if (!why.empty()) GTEST_SKIP() << "skipped: " << why;
  withJavaInstallation([](EngineLifecycle& life) {
    life.config().setJavaSupport(true);
    life.config().jvmOptions.push_back("-Xmx64m");
  });
}

// A connectivity plug-in without "libraryName" is a Java class: declaring one
// asks for Java, so the engine starts its machine for it.
TEST(ZIvoEngineTest, AJavaConnectivityPluginStartsTheEnginesVirtualMachine) {
  const std::string why = java::testing::whyNoJava();
  if (!why.empty()) GTEST_SKIP() << "skipped: " << why;
  withJavaInstallation([](EngineLifecycle& life) {
    conn::map_t entry;
    entry[conn::data_t("class")] = conn::data_t("com.example.Codec");
    conn::map_t plugins;
    plugins[conn::data_t("codec")] = conn::data_t(std::move(entry));
    life.config().configuration[conn::data_t("chainLinkPlugins")] = conn::data_t(std::move(plugins));
  });
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
