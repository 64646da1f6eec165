// The engine's Java virtual machine: the option list and library search it
// starts from, the failures that end the process, and an engine with Java on
// that starts its machine (in a child process per engine life; sanitizer
// builds start none).
#include <gtest/gtest.h>

#include <jni.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "connectivity/data_t.h"
#include "connectivity/map_t.h"
#include "core/ZavuvivivuImplementation.h"
#include "types/DateText.h"
#include "execution/Context.h"
#include "java/applications/ZIvo.h"
#include "java/applications/ZIvoTypeUtil.h"
#include "java/vm/ZavuvivivuLogAppender.h"
#include "javalink/JAPI.h"
#include "javalink/tests/EmbeddedJava.h"
#include "server/JavaLogLevel.h"
#include "logging/LoggingService.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/ScopedEnvironmentVariable.h"
#include "vqtl/HashMap.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::EngineLifecycle;
using testsupport::ScopedEnvironmentVariable;
namespace conn = com::tarnwell::connectivity10_11_1;
using Texts = std::vector<std::string>;

// The class path expected for an installation at /opt/v when the user gives none. The extension
// API archive stands before the util archive, and the comparison is on the whole string, so their
// order counts.
const char kClassPath[] = "-Djava.class.path=/opt/v/lib/vq-zavuvivivu-extension-api.jar:/opt/v/lib/vq-util.jar";
const char kLog4j[] = "-Dlog4j.configurationFile=file:////opt/v/etc/log4j-zavuvivivu.xml";

// Each case compares the complete list, so an option that is missing, doubled or out of place
// fails it. The engine's four leading options come first, then the user's in the order given, then
// the log4j option. An empty user option is kept as an empty entry.
TEST(ZIvoOptionsTest, OptionsStandInTheirOrderWithTheClassPathsMerged) {
  struct Case {
    const char* what;
    Texts user;
    Texts expected;
  };
  // The user's paths go in front of the engine's archives: "a" and "b" from two separate options
  // give a:b: and then the two jars. The JVM searches a class path from left to right, so the
  // user's entries are searched first.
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
  // Indexed by threshold, so the order must follow the engine's level numbers: 0 is OFF, 1 is
  // FORCE and 8 is TRACE. A higher number lets more through.
  const char* const names[] = {"OFF", "FORCE", "CRIT", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
  for (int threshold = 0; threshold <= 8; ++threshold) {
    // Element 1 is the level option, because the class path always takes element 0.
    EXPECT_EQ(ZIvo::jvmOptions({}, "/opt/v", threshold)[1], std::string("-DVELOQ_LOG_LEVEL=") + names[threshold]);
  }
  // The nearest values on either side of the valid range 0 to 8.
  for (int threshold : {-1, 9}) {
    try {
      ZIvo::jvmOptions({}, "/opt/v", threshold);
      ADD_FAILURE() << threshold << " accepted";
    } catch (const std::runtime_error& e) {
      // jvmOptions itself only throws. That the process then ends with this text is checked
      // through ZIvo::init in the death test for an unknown level.
      EXPECT_STREQ(e.what(), "Internal error: unknown logging level: exiting...");
    }
  }
}

TEST(ZIvoLibraryTest, CandidatesComeBesideTheInstallationThenFromTheJavaHomeThenTheLoader) {
  struct Case {
    // A null pointer stands for an environment variable that is not set, for both home and
    // javaHome.
    const char* home;
    const char* javaHome;
    Texts expected;
  };
  // The installation's machine is looked for beside its last path component: /opt/x/v is cut to
  // /opt/x. A trailing slash leaves an empty last component, so /opt/x/v/ keeps /opt/x/v. For /v
  // nothing remains and the candidate is dropped, while v has no slash to cut at and is used
  // whole. A Java home adds two spellings of one path, and the bare library name always comes
  // last, for the loader's own search.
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
    // A null const char* must not be streamed, so an unset variable is shown as a dash.
    EXPECT_EQ(ZIvo::jvmLibraryCandidates(c.home, c.javaHome), c.expected)
        << (c.home ? c.home : "-") << " " << (c.javaHome ? c.javaHome : "-");
  }
}

// The engine's log in a child that is about to exit: its lines go to
// standard error, where the death test reads them.
class StandardErrorLog : public testsupport::LogLineRecorder {
 public:
  // DEBUG is the threshold that init sees through this logger, so it is one that jvmOptions
  // accepts.
  StandardErrorLog() : LogLineRecorder(LoggingService::DEBUG) {}
  // Overrides the recorder's own handling without calling it, so the lines are not recorded. The
  // level and names are dropped too: the death tests match on the message text alone.
  bool logItemArgs(const char*, int, const char* fmt, va_list args, const char*) override {
    std::vfprintf(stderr, fmt, args);
    std::fputc('\n', stderr);
    return true;
  }
};

using ZIvoStartDeathTest = ::testing::Test;

TEST_F(ZIvoStartDeathTest, WithoutTheInstallationDirectoryTheProcessEndsWithStatusOne) {
  // With this style the child runs the test program afresh up to the EXPECT_EXIT statement,
  // instead of going on from a fork of a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in the child only, so the unset VELOQ_HOME does not touch this process. Both
  // conditions must hold: exit status 1, and a standard error text that matches the pattern.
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
    // One above TRACE, which is 8, so no level name exists for it.
    int getThreshold() override { return 9; }
  };
  // VELOQ_HOME is set here to rule out the exit for a missing variable, which has the same status
  // 1. The message is what tells the two apart.
  EXPECT_EXIT(
      {
        ScopedEnvironmentVariable home("VELOQ_HOME", "/opt/v");
        UnknownLevel log;
        ZIvo::init({}, &log);
      },
      ::testing::ExitedWithCode(1), "Internal error: unknown logging level: exiting...");
}

// A scratch installation directory holding the given archives of the
// build tree's lib/ and its log4j configuration, removed at the end.
class ScratchInstallation {
 public:
  // Only the archives named in jars are copied, so a test makes an incomplete installation by
  // leaving one out. The log4j configuration is always there. A file missing from the build tree
  // makes copy_file throw.
  explicit ScratchInstallation(const Texts& jars) {
    // Must be a writable array and not a pointer to a literal, because mkdtemp replaces the six X
    // characters in place.
    char pattern[] = "/tmp/zivo-home-XXXXXX";
    root_ = ::mkdtemp(pattern);
    std::filesystem::create_directories(root_ / "lib");
    std::filesystem::create_directories(root_ / "etc");
    const std::filesystem::path build = VQ_TEST_BUILD_HOME;
    for (const std::string& jar : jars) std::filesystem::copy_file(build / "lib" / jar, root_ / "lib" / jar);
    std::filesystem::copy_file(build / "etc" / "log4j-zavuvivivu.xml", root_ / "etc" / "log4j-zavuvivivu.xml");
  }
  // The forked children end through exit, which does not destroy objects on the stack, so this
  // runs in the parent alone and the folders last until the final case is done.
  ~ScratchInstallation() { std::filesystem::remove_all(root_); }
  std::string path() const { return root_.string(); }

 private:
  std::filesystem::path root_;
};

// Each way the start can fail ends the process with status 1 after its
// ERROR line; the first two never reach a virtual machine.
// The children are forked, not started afresh, so that only this process
// makes (and removes) the scratch installations. The library cases come
// first: the loader finds a bare "libjvm.so" once this process has loaded one.
TEST_F(ZIvoStartDeathTest, EachFailureOfTheStartEndsTheProcessWithItsMessage) {
  // In the "fast" style the child is a plain fork that carries on with the folders already made
  // above.
  GTEST_FLAG_SET(death_test_style, "fast");
  ScratchInstallation complete({"vq-util.jar", "vq-zavuvivivu-extension-api.jar"});
  ScratchInstallation withoutJavaSide({"vq-util.jar"});
  // A Java home whose "libjvm.so" is some other library.
  ScratchInstallation wrongLibrary({});
  // The search builds lib//server with two slashes, which the file system treats as one, so this
  // folder is found.
  std::filesystem::create_directories(wrongLibrary.path() + "/lib/server");
  // The loader can open this file, so the search ends here, and the failure comes one step later,
  // when JNI_CreateJavaVM is looked up in it.
  std::filesystem::create_symlink(VQ_TEST_OTHER_LIBRARY, wrongLibrary.path() + "/lib/server/libjvm.so");
  struct Case {
    std::string home;
    std::string javaHome;
    Texts options;
    // True when the case needs a working JDK. Those cases are skipped without one, while the
    // library cases still run.
    bool startsJava;
    std::string message;
  };
  // The loader's and the machine's own texts name neither the folders nor
  // what was looked for in them: the line before does.
  const std::string withoutJavaSideCause = "The engine's Java classes are missing from VELOQ_HOME=" +
                                           withoutJavaSide.path() + ": not found: " + withoutJavaSide.path() +
                                           "/lib/vq-zavuvivivu-extension-api.jar\n";
  // The messages are regular expressions, so literal parentheses are escaped, and "(.|\n)*" lets
  // other lines stand between the two that matter. In the first case the home /nonexistent/v is
  // cut to /nonexistent, which gives the first path listed. The option -Xss1 asks for a stack far
  // too small for a machine to be created. The last pattern accepts a failure from either of two
  // stages, Java or ZIvo.
  const Case cases[] = {
      {"/nonexistent/v", "/nonexistent", {}, false,
       "No Java virtual machine library was found \\(JAVA_HOME=/nonexistent\\): looked for /nonexistent/jvm/jvm//lib//server/"
       "libjvm.so, /nonexistent/lib//server/libjvm.so, /nonexistent//lib//server/libjvm.so, libjvm.so\n"
       "Error opening Java Virtual Machine shared library: "},
      {"/nonexistent/v", wrongLibrary.path(), {}, false, "Error looking up JNI_CreateJavaVM in libjvm.so: "},
      {complete.path(), VQ_TEST_JAVA_HOME, {"-Xss1"}, true, "Unable to create JVM: "},
      {withoutJavaSide.path(), VQ_TEST_JAVA_HOME, {}, true,
       withoutJavaSideCause + "(.|\n)*Error initializing ZIvo environment: .*com.veloq.zavuvivivu.ZavuvivivuLogAppender"},
      {"/nonexistent", VQ_TEST_JAVA_HOME, {}, true,
       "VELOQ_HOME=/nonexistent is no folder: the engine's Java classes are looked for in "
       "/nonexistent/lib/vq-zavuvivivu-extension-api.jar, /nonexistent/lib/vq-util.jar\n(.|\n)*"
       "Error initializing (Java|ZIvo) environment: "},
  };
  for (const Case& c : cases) {
    // Goes on to the next case and not out of the test, so cases that need no machine are still
    // checked after a skipped one.
    if (c.startsJava && !java::testing::whyNoJava().empty()) continue;
    // Both variables are set inside the child, so no case inherits the environment of the one
    // before it.
    EXPECT_EXIT(
        {
          ScopedEnvironmentVariable home("VELOQ_HOME", c.home);
          ScopedEnvironmentVariable javaHome("JAVA_HOME", c.javaHome);
          StandardErrorLog log;
          ZIvo::init(c.options, &log);
        },
        ::testing::ExitedWithCode(1), c.message)
        << c.home;
  }
}

// The engine as the server starts it, with the build tree as its
// installation and the JDK the build found.
void withJavaInstallation(const std::function<void(EngineLifecycle&)>& configure,
                          const std::function<void(EngineLifecycle&)>& whileRunning = {}) {
  // The environment is set before the engine object exists, and so is restored only after that
  // object is gone. configure runs before initialize, because the options are used when the
  // machine starts. whileRunning is called between initialize and release, the only span in which
  // the JNI handles can be used; an empty function is skipped. After the release JAPI must be
  // disabled and its machine pointer null.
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
    EXPECT_TRUE(life.log().has("ZIvo framework ready"));
    EXPECT_TRUE(ZIvo::javaApplicationsAvailable());
    EXPECT_TRUE(java::details::JAPI::enabled);
    if (whileRunning) whileRunning(life);
    life.release();
    EXPECT_FALSE(java::details::JAPI::enabled);
    EXPECT_EQ(java::details::JAPI::jvm.load(), nullptr);
    EXPECT_TRUE(life.log().has("Shutting down Java virtual machine"));
  });
}

// The lines that follow "Starting JVM with options:".
Texts loggedOptions(EngineLifecycle& life) {
  // A copy of the lines, so the iterators below stay valid even if the engine goes on logging.
  const Texts lines = life.log().lines();
  auto first = std::find(lines.begin(), lines.end(), "Starting JVM with options:");
  Texts options;
  // Without the heading the result is empty, and the caller's check on the count fails with the
  // whole log printed.
  if (first == lines.end()) return options;
  // Option lines are known by their indent of two spaces: rfind with position 0 tests only the
  // start of the line. The first line without the indent ends the list.
  for (auto line = first + 1; line != lines.end() && line->rfind("  ", 0) == 0; ++line) options.push_back(*line);
  return options;
}

// Takes the JNI form of a name, with slashes instead of dots. A missing class is reported as a
// test failure, but null is still returned to the caller.
jclass javaClass(JNIEnv* env, const char* name) {
  jclass cls = env->FindClass(name);
  EXPECT_NE(cls, nullptr) << name;
  return cls;
}

// Logs text at INFO through log4j under category, on the calling thread.
void logThroughLog4j(JNIEnv* env, const char* category, const char* text) {
  // This way passes through log4j's own level filter, so a record can be dropped before it reaches
  // the engine. logThroughAppender skips that filter.
  jclass manager = javaClass(env, "org/apache/logging/log4j/LogManager");
  jmethodID getLogger =
      env->GetStaticMethodID(manager, "getLogger", "(Ljava/lang/String;)Lorg/apache/logging/log4j/Logger;");
  jobject logger = env->CallStaticObjectMethod(manager, getLogger, env->NewStringUTF(category));
  jclass loggerClass = javaClass(env, "org/apache/logging/log4j/Logger");
  env->CallVoidMethod(logger, env->GetMethodID(loggerClass, "info", "(Ljava/lang/String;)V"), env->NewStringUTF(text));
  EXPECT_FALSE(env->ExceptionCheck());
  // Clears what a failed call left pending, since later JNI calls on this thread are not allowed
  // until that is done.
  env->ExceptionClear();
}

// Hands a record to the engine as the Java appender does, through its
// registered native, on the calling thread.
void logThroughAppender(JNIEnv* env, const char* category, int level, const char* text, const char* name) {
  jclass appender = javaClass(env, "com/veloq/zavuvivivu/ZavuvivivuLogAppender");
  // The same signature string as the one initLogger registers. Calling the Java method therefore
  // runs dologEntry and the level check in dolog.
  jmethodID dolog =
      env->GetStaticMethodID(appender, "dolog", "(Ljava/lang/String;ILjava/lang/String;Ljava/lang/String;)V");
  env->CallStaticVoidMethod(appender, dolog, env->NewStringUTF(category), level, env->NewStringUTF(text),
                            env->NewStringUTF(name));
  EXPECT_FALSE(env->ExceptionCheck());
  env->ExceptionClear();
}

TEST(ZIvoEngineTest, TheOptionsAreLoggedInOrderWithSecretsMaskedAndJavaLogsReachTheEngineLog) {
  VQ_SKIP_WITHOUT_JAVA();
  const std::string home = VQ_TEST_BUILD_HOME;
  withJavaInstallation(
      [](EngineLifecycle& life) {
        life.config().setJavaSupport(true);
        // One plain option and one whose name contains "password", to show that only the second is
        // masked in the log.
        life.config().jvmOptions = {"-Dx=1", "-Dapp.password=abc"};
      },
      [&home](EngineLifecycle& life) {
        const Texts options = loggedOptions(life);
        // Eight is the sum of four leading options, the engine name, the two configured above and
        // the log4j option. The assertion leaves the lambda on a mismatch, so the indexing below
        // stays within the list.
        ASSERT_EQ(options.size(), 8u) << life.log().text();
        EXPECT_EQ(options[0], "  -Djava.class.path=" + home + "/lib/vq-zavuvivivu-extension-api.jar:" + home +
                                  "/lib/vq-util.jar");
        // Only the prefix is compared, because the level depends on the threshold of the engine's
        // log.
        EXPECT_EQ(options[1].rfind("  -DVELOQ_LOG_LEVEL=", 0), 0u);
        EXPECT_EQ(options[2], "  -Xrs");
        EXPECT_EQ(options[3], "  -XX:+HeapDumpOnOutOfMemoryError");
        // The test does not configure this option. The engine adds it ahead of the configured
        // ones, which is why x stands sixth.
        EXPECT_EQ(options[4].rfind("  -DVELOQ_ZAVUVIVIVU_NAME=", 0), 0u);
        EXPECT_EQ(options[5], "  -Dx=1");
        EXPECT_EQ(options[6], "  -Dapp.password=****");
        // The prefix ends in three slashes and home brings its own, as in kLog4j.
        EXPECT_EQ(options[7], "  -Dlog4j.configurationFile=file:///" + home + "/etc/log4j-zavuvivivu.xml");

        // A Java record is one engine line, named after the Java thread,
        // its line feed written as text; a level outside 1 to 8 writes
        // nothing but one WARN.
        {
          // The name given here is the one the Java thread bears. The block ends this JAPI before
          // the next one is made with another name on the same native thread.
          java::details::JAPI api = java::details::JAPI::getEnv("javaLogger", true);
          logThroughAppender(api.env(), "a.b", logging::LoggingService::INFO, "hi\nforged line", "javaLogger");
          logThroughAppender(api.env(), "a.b", 42, "never written", "javaLogger");
          // The second bad level in this process. Level 42 has already used up the single WARN, so
          // 0, which is OFF and not a level a record can have, leaves no line at all.
          logThroughAppender(api.env(), "a.b", 0, "never written", "javaLogger");
        }
        EXPECT_FALSE(life.log().has("never written"));
        // And so is one that Java code logs through log4j.
        {
          java::details::JAPI api = java::details::JAPI::getEnv("log4jUser", true);
          logThroughLog4j(api.env(), "a.b", "hi");
        }
        EXPECT_TRUE(life.log().has("hi")) << life.log().text();
        // The name was never passed to the log call: the Java appender takes it from the thread
        // that logs. In logThroughAppender it is an explicit argument.
        EXPECT_EQ(life.log().nameOf("hi"), "log4jUser");
        EXPECT_TRUE(life.log().has("Java log record with unknown level 42 ignored"));
        EXPECT_FALSE(life.log().has("Java log record with unknown level 0 ignored"));
        // The literal holds a backslash and the letter n, two characters, which is what
        // escapeControlCharacters makes of the line feed.
        EXPECT_TRUE(life.log().has("hi\\nforged line")) << life.log().text();
        EXPECT_EQ(life.log().nameOf("hi\\nforged line"), "javaLogger");

        // The management's level change reaches the appender.
        setJavaLogLevel(logging::LoggingService::WARN);
        {
          java::details::JAPI api = java::details::JAPI::getEnv("javaLogger", true);
          JNIEnv* env = api.env();
          jclass appender = javaClass(env, "com/veloq/zavuvivivu/ZavuvivivuLogAppender");
          // Reads the level back from Java, which shows that the change crossed over and was not
          // merely stored in the engine.
          EXPECT_EQ(env->CallStaticIntMethod(appender, env->GetStaticMethodID(appender, "getLogLevel", "()I")),
                    logging::LoggingService::WARN);
          // logThroughLog4j logs at INFO, which is 6, above the threshold WARN, which is 5. The
          // Java side has to drop it, as dolog does not filter valid levels.
          logThroughLog4j(env, "c.d", "dropped at WARN");
        }
        EXPECT_FALSE(life.log().has("dropped at WARN"));
      });
}

TEST(ZIvoEngineTest, JavaSupportStartsTheEnginesVirtualMachine) {
  VQ_SKIP_WITHOUT_JAVA();
  // No whileRunning is given: the start and shutdown checks in withJavaInstallation are the whole
  // test, here with a user option that limits the heap.
  withJavaInstallation([](EngineLifecycle& life) {
    life.config().setJavaSupport(true);
    life.config().jvmOptions.push_back("-Xmx64m");
  });
}

// A thread that reads the machine's figures while the engine releases it
// (the status logger stops after the engine): the release ends, and the
// reader's next readings answer zeros instead of blocking inside a machine
// that is gone.
TEST(ZIvoEngineTest, StatusReadingsAcrossTheMachinesShutdownEndWithIt) {
  VQ_SKIP_WITHOUT_JAVA();
  // The reader must have finished 20 readings before the release starts, so the two really
  // overlap. It must then finish 20 more: one reading may have been under way during the release,
  // but the last ones began after it. lastThreads starts at 1, so the final 0 can only come from a
  // reading.
  VQ_ENGINE_LIFE({
    // A reader stuck in Java fails the child instead of hanging the test.
    ::alarm(120);
    ScopedEnvironmentVariable home("VELOQ_HOME", std::string(VQ_TEST_BUILD_HOME));
    ScopedEnvironmentVariable javaHome("JAVA_HOME", std::string(VQ_TEST_JAVA_HOME));
    EngineLifecycle life;
    life.config().setJavaSupport(true);
    life.initialize();
    std::atomic<bool> stop{false};
    std::atomic<int> readings{0};
    std::atomic<uint64_t> lastThreads{1};
    std::thread reader([&] {
      // The variables captured by reference are declared before the thread and the thread is
      // joined before they go, so the loop never touches a dead object.
      while (!stop.load()) {
        ZavuvivivuStatus status;
        ZavuvivivuImplementation::setJVMMemoryUsage(status);
        // Stored before the counter is raised, so whoever sees the new count also sees a value at
        // least as recent as that reading.
        lastThreads = status.jvmNumThreads;
        ++readings;
      }
    });
    while (readings.load() < 20) std::this_thread::yield();
    life.release();
    const int atRelease = readings.load();
    while (readings.load() < atRelease + 20) std::this_thread::yield();
    stop = true;
    reader.join();
    ::alarm(0);
    EXPECT_EQ(lastThreads.load(), 0u);
  });
}

// The message of the exception pending in env, which is cleared; empty when
// none is pending.
std::string takeExceptionMessage(JNIEnv* env) {
  jthrowable thrown = env->ExceptionOccurred();
  if (thrown == nullptr) return "";
  // Must come before getMessage is called, because JNI does not allow method calls while an
  // exception is pending. The reference in thrown stays valid after the clearing.
  env->ExceptionClear();
  jmethodID getMessage = env->GetMethodID(env->GetObjectClass(thrown), "getMessage", "()Ljava/lang/String;");
  auto message = static_cast<jstring>(env->CallObjectMethod(thrown, getMessage));
  // Keeps an exception without a message apart from the empty text that means no exception.
  if (message == nullptr) return "<null>";
  const char* chars = env->GetStringUTFChars(message, nullptr);
  // Copied before the release below, after which chars may no longer be read.
  std::string text = chars;
  env->ReleaseStringUTFChars(message, chars);
  return text;
}

// What an application's Java code reads through the framework's natives.
TEST(ZIvoEngineTest, TheFrameworkNativesGiveTheEnginesTimeAndTakeEventTexts) {
  VQ_SKIP_WITHOUT_JAVA();
  withJavaInstallation([](EngineLifecycle& life) { life.config().setJavaSupport(true); },
                       [](EngineLifecycle&) {
                         java::details::JAPI api = java::details::JAPI::getEnv("application", true);
                         JNIEnv* env = api.env();
                         jclass zivo = javaClass(env, "com/veloq/zivo/internal/ZIvo");
                         // The result of a JNI call means nothing if the call threw, so the
                         // exception is checked before now is compared.
                         const double now = env->CallStaticDoubleMethod(
                             zivo, env->GetStaticMethodID(zivo, "getCurrentTime", "()D"));
                         EXPECT_EQ(takeExceptionMessage(env), "");
                         Context* main = Context::getMainContext();
                         // Without a main context the native is expected to answer 0 and not to
                         // fail.
                         EXPECT_EQ(now, main == nullptr ? 0.0 : main->getTime());

                         jmethodID toDate =
                             env->GetStaticMethodID(zivo, "vq_toDateString", "(D)Ljava/lang/String;");
                         // The epoch itself, a fixed later time and the engine's current time.
                         // Both sides format the same number, so the test needs no written-out
                         // date.
                         for (const double seconds : {0.0, 1.5e9, now}) {
                           auto text = static_cast<jstring>(env->CallStaticObjectMethod(zivo, toDate, seconds));
                           ASSERT_EQ(takeExceptionMessage(env), "");
                           const char* chars = env->GetStringUTFChars(text, nullptr);
                           EXPECT_EQ(std::string(chars), dateText(seconds)) << seconds;
                           env->ReleaseStringUTFChars(text, chars);
                         }

                         jmethodID enqueue = env->GetStaticMethodID(zivo, "enqueue", "(Ljava/lang/String;)V");
                         env->CallStaticVoidMethod(zivo, enqueue, env->NewStringUTF("Tick(\"A\",11)"));
                         EXPECT_EQ(takeExceptionMessage(env), "");
                         // A null text has to come back as a Java exception raised by the native.
                         // Taking its message also clears it.
                         env->CallStaticVoidMethod(zivo, enqueue, nullptr);
                         EXPECT_EQ(takeExceptionMessage(env), "Null string");
                       });
}

// The engine's maps over Java objects go by identity: a key whose own
// hashCode changes stays found, and two equal objects are two keys.
TEST(ZIvoEngineTest, MapsOverJavaObjectsKeepTheirKeysByIdentity) {
  VQ_SKIP_WITHOUT_JAVA();
  withJavaInstallation([](EngineLifecycle& life) { life.config().setJavaSupport(true); },
                       [](EngineLifecycle&) {
                         using Object = java::details::Global<java::details::APIs::Object>;
                         java::details::JAPI api = java::details::JAPI::getEnv("application", true);
                         JNIEnv* env = api.env();
                         jclass list = javaClass(env, "java/util/ArrayList");
                         jmethodID make = env->GetMethodID(list, "<init>", "()V");
                         jmethodID add = env->GetMethodID(list, "add", "(Ljava/lang/Object;)Z");
                         // Wraps a new local reference and makes a global one of it, which is the
                         // kind of reference the map holds as its key.
                         const auto global = [&](jobject local) {
                           return Object(java::details::Local<java::details::APIs::Object>(local, &api, true));
                         };
                         const Object first = global(env->NewObject(list, make));
                         const Object equalToFirst = global(env->NewObject(list, make));
                         vqtl::HashMap<int, Object, ZIvoTypeUtil> keys;
                         keys.add(1, first);
                         keys.add(2, equalToFirst);
                         // Two empty lists are equal in Java and both have hashCode 1, so a map
                         // that went by equals would hold one key here. Adding "x" then changes
                         // the first list's hashCode to 31 * 1 + 120 = 151.
                         EXPECT_EQ(keys.size(), 2u);
                         // Adding an element changes the list's own hashCode.
                         env->CallBooleanMethod(first.get(), add, env->NewStringUTF("x"));
                         ASSERT_FALSE(env->ExceptionCheck());
                         // A hash taken from the list's contents would now differ from the one the
                         // key was stored under, and the lookup would miss.
                         auto found = keys.find(first);
                         ASSERT_TRUE(found);
                         EXPECT_EQ(found.value(), 1);
                         // Another reference to the same object finds it too.
                         const Object sameObject = global(env->NewLocalRef(equalToFirst.get()));
                         // sameObject is a separate JNI reference, and its handle need not have
                         // the same value. The lookup has to compare the objects behind the
                         // handles, not the handles.
                         found = keys.find(sameObject);
                         ASSERT_TRUE(found);
                         EXPECT_EQ(found.value(), 2);
                       });
}

// The text of a Java string (empty for null).
std::string textOf(JNIEnv* env, jobject string) {
  // Null and an empty string give the same result, so a check that must tell them apart compares
  // the reference with nullptr itself.
  if (string == nullptr) return "";
  const char* chars = env->GetStringUTFChars(static_cast<jstring>(string), nullptr);
  std::string text = chars;
  env->ReleaseStringUTFChars(static_cast<jstring>(string), chars);
  return text;
}

Texts textsOf(JNIEnv* env, jobjectArray strings) {
  Texts texts;
  // A null array gives an empty list. The test stands in the loop condition so that GetArrayLength
  // is never called on null.
  for (jsize i = 0; strings != nullptr && i < env->GetArrayLength(strings); ++i) {
    texts.push_back(textOf(env, env->GetObjectArrayElement(strings, i)));
  }
  return texts;
}

std::string classNameOf(JNIEnv* env, jobject object) {
  // getName belongs to java.lang.Class, so its method ID is looked up on the class of cls and then
  // called on cls.
  jclass cls = env->GetObjectClass(object);
  return textOf(env, env->CallObjectMethod(cls, env->GetMethodID(env->GetObjectClass(cls), "getName",
                                                                  "()Ljava/lang/String;")));
}

// A new Java application object with the archive at path loaded into it; the
// descriptors loadApp returned in *descriptors.
jobject loadedApplication(JNIEnv* env, const char* path, Texts* descriptors) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as the declaration
  // of a function.
  const std::string archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(archive.empty()) << path;
  // The archive crosses as a byte array and not as a path, so the Java side gets only its
  // contents. An unreadable file has already failed the check above as an empty archive.
  jbyteArray bytes = env->NewByteArray(static_cast<jsize>(archive.size()));
  env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(archive.size()),
                          reinterpret_cast<const jbyte*>(archive.data()));
  // theZIvo and the method IDs belong to the running machine, so this helper works only while the
  // engine is up.
  jobject app = env->CallObjectMethod(ZIvo::theZIvo.get(), ZIvo::createAppMethod);
  EXPECT_NE(app, nullptr);
  *descriptors = textsOf(env, static_cast<jobjectArray>(env->CallObjectMethod(app, ZIvo::loadAppMethod, bytes)));
  EXPECT_EQ(takeExceptionMessage(env), "");
  return app;
}

// The Java half of an application: its archive read from the bytes the
// engine hands it, its event classes, plug-ins and class loading.
TEST(ZIvoEngineTest, AnApplicationArchiveLoadsItsDescriptorsClassesAndPlugins) {
  VQ_SKIP_WITHOUT_JAVA();
  withJavaInstallation([](EngineLifecycle& life) { life.config().setJavaSupport(true); },
                       [](EngineLifecycle&) {
    java::details::JAPI api = java::details::JAPI::getEnv("application", true);
    JNIEnv* env = api.env();
    Texts descriptors;
    jobject app = loadedApplication(env, VQ_TEST_TICKER_JAR, &descriptors);
    // An ASSERT returns from this lambda only. withJavaInstallation still releases the engine and
    // makes its shutdown checks.
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(descriptors, Texts({"package com.x;\n\nevent Tick {\n  string sym;\n  integer price;\n}\n",
                                  "package com.x;\n\nevent Alert {\n  string sym;\n  integer price;\n}\n"}));
    // The name is put together from the descriptor's text: package com.x and event Tick give
    // com.x.Tick.
    EXPECT_EQ(ZIvo::getEventName(descriptors[0]), "com.x.Tick");
    EXPECT_EQ(textOf(env, env->CallObjectMethod(app, ZIvo::applicationGetNameMethod)), "Ticker");
    jobject tick = env->CallObjectMethod(app, ZIvo::getEventClassMethod, env->NewStringUTF("com.x.Tick"));
    ASSERT_NE(tick, nullptr);
    EXPECT_EQ(env->CallObjectMethod(app, ZIvo::getEventClassMethod, env->NewStringUTF("com.x.None")), nullptr);
    // Two JNI references to one object may differ in value, so IsSameObject decides and not a
    // comparison of pointers.
    EXPECT_TRUE(env->IsSameObject(
        app, env->CallObjectMethod(ZIvo::theZIvo.get(), ZIvo::getNamedApplicationMethod, env->NewStringUTF("Ticker"))));

    jobject info = env->CallObjectMethod(app, ZIvo::application_getAppInfo);
    EXPECT_EQ(textsOf(env, static_cast<jobjectArray>(env->CallObjectMethod(info, ZIvo::appinfo_getPluginNames))),
              Texts({"calc", "bare"}));
    // Serves the texts that must be present. It turns null into an empty text, so the absent
    // description of "bare" is checked below on the raw reference.
    const auto pluginText = [&](jmethodID method, const char* plugin) {
      return textOf(env, env->CallObjectMethod(info, method, env->NewStringUTF(plugin)));
    };
    EXPECT_EQ(pluginText(ZIvo::appinfo_getPluginClassName, "calc"), "com.x.Calc");
    EXPECT_EQ(pluginText(ZIvo::appinfo_getPluginDescription, "calc"), "A calculator");
    EXPECT_EQ(pluginText(ZIvo::appinfo_getPluginClassName, "bare"), "com.x.Bare");
    EXPECT_EQ(env->CallObjectMethod(info, ZIvo::appinfo_getPluginDescription, env->NewStringUTF("bare")), nullptr);

    // The application object is the class loader of its archive: the
    // classes it loads are the archive's own, defined where its event
    // classes are, and one it does not hold is a ClassNotFoundException.
    ASSERT_TRUE(env->IsInstanceOf(app, env->FindClass("java/lang/ClassLoader")));
    // Asks the Class object itself for its loader, so the classes the application loads can be
    // compared with the event class.
    const auto loaderOf = [&](jobject cls) {
      return env->CallObjectMethod(cls, env->GetMethodID(env->GetObjectClass(cls), "getClassLoader",
                                                         "()Ljava/lang/ClassLoader;"));
    };
    const auto loadThroughApp = [&](const char* name) {
      return static_cast<jclass>(env->CallObjectMethod(app, ZIvo::classLoader_loadClass, env->NewStringUTF(name)));
    };
    // To the JVM a class is its name together with its loader. If plug-ins and event classes came
    // from different loaders, the same name would stand for two types that do not fit each other.
    for (const char* plugin : {"com.x.Calc", "com.x.Bare"}) {
      jclass cls = loadThroughApp(plugin);
      ASSERT_NE(cls, nullptr) << plugin << ": " << takeExceptionMessage(env);
      EXPECT_TRUE(env->IsSameObject(loaderOf(cls), loaderOf(tick))) << plugin;
    }
    EXPECT_EQ(loadThroughApp("com.x.Missing"), nullptr);
    // A ClassNotFoundException carries the name that was asked for. Taking the message clears it,
    // which the JNI calls that follow need.
    EXPECT_EQ(takeExceptionMessage(env), "com.x.Missing");

    env->CallVoidMethod(ZIvo::theZIvo.get(), ZIvo::destroyAppMethod, app);
    EXPECT_EQ(takeExceptionMessage(env), "");
    // Destroying the application also removes its name, so a lookup that gave the object above now
    // gives null.
    EXPECT_EQ(env->CallObjectMethod(ZIvo::theZIvo.get(), ZIvo::getNamedApplicationMethod, env->NewStringUTF("Ticker")),
              nullptr);
  });
}

// What an application's onLoad asks for becomes its agenda, item by item in
// call order; a thread the application started itself may not ask.
TEST(ZIvoEngineTest, AnApplicationsOnLoadBecomesAnAgendaInCallOrder) {
  VQ_SKIP_WITHOUT_JAVA();
  withJavaInstallation([](EngineLifecycle& life) { life.config().setJavaSupport(true); },
                       [](EngineLifecycle&) {
    java::details::JAPI api = java::details::JAPI::getEnv("application", true);
    JNIEnv* env = api.env();
    Texts descriptors;
    jobject app = loadedApplication(env, VQ_TEST_EVERYKIND_JAR, &descriptors);
    ASSERT_NE(app, nullptr);
    // Runs the application's onLoad. The requests come back as an array of agenda items, which
    // this test reads but does not carry out.
    auto agenda = static_cast<jobjectArray>(env->CallObjectMethod(app, ZIvo::initAppMethod));
    ASSERT_EQ(takeExceptionMessage(env), "");
    Texts kinds;
    for (jsize i = 0; i < env->GetArrayLength(agenda); ++i) {
      kinds.push_back(classNameOf(env, env->GetObjectArrayElement(agenda, i)));
    }
    const std::string p = "com.veloq.zivo.internal.agenda.";
    // The order is part of the check, and the indexes used below depend on it: item 2 is the emit
    // and item 4 the prepared listener.
    EXPECT_EQ(kinds, Texts({p + "AgendaItemAddListener", p + "AgendaItemRouteEvent", p + "AgendaItemEmitEvent",
                            p + "AgendaItemCreatePreparedExpressionTemplate", p + "AgendaItemAddPreparedListener",
                            p + "AgendaItemRemoveListener", p + "AgendaItemRemoveAllListeners",
                            p + "AgendaItemDestroyApplication"}));
    // The engine reads a prepared listener's expression and listener as an add's.
    jobject prepared = env->GetObjectArrayElement(agenda, 4);
    // A field ID may be used only on objects of its class or a subclass. This check is what allows
    // the add-listener field to be read from a prepared listener just below.
    EXPECT_TRUE(env->IsInstanceOf(prepared, static_cast<jclass>(ZIvo::agendaAddListenerClass.get())));
    EXPECT_NE(env->GetObjectField(prepared, ZIvo::addListenerListenerField), nullptr);
    // The prepared listener brings its parameters as an array, and the application passes one.
    EXPECT_EQ(env->GetArrayLength(static_cast<jobjectArray>(
                  env->GetObjectField(prepared, ZIvo::addPreparedListenerParams))), 1);
    jobject emit = env->GetObjectArrayElement(agenda, 2);
    EXPECT_EQ(textOf(env, env->GetObjectField(emit, ZIvo::emitChannelField)), "alerts");

    // The class lives in the application's archive, so it is loaded through the application
    // object, which is the class loader for it.
    auto main = static_cast<jclass>(
        env->CallObjectMethod(app, ZIvo::classLoader_loadClass, env->NewStringUTF("com.x.EveryKindApp")));
    ASSERT_NE(main, nullptr);
    // The application keeps the refusal text in a static field, which can be read after onLoad has
    // returned. If it were never set, textOf would give an empty text and the comparison would
    // fail.
    const std::string refused = textOf(
        env, env->GetStaticObjectField(main, env->GetStaticFieldID(main, "refusedOnOwnThread", "Ljava/lang/String;")));
    EXPECT_EQ(refused, "Event.route() is allowed only while the engine runs the application (onLoad, match or removed)");
    env->CallVoidMethod(ZIvo::theZIvo.get(), ZIvo::destroyAppMethod, app);
    EXPECT_EQ(takeExceptionMessage(env), "");
  });
}

// A connectivity plug-in without "libraryName" is a Java class: declaring one
// asks for Java, so the engine starts its machine for it.
TEST(ZIvoEngineTest, AJavaConnectivityPluginStartsTheEnginesVirtualMachine) {
  VQ_SKIP_WITHOUT_JAVA();
  // setJavaSupport is not called here. The configuration holds only chainLinkPlugins with an entry
  // "codec" that has a "class" and no "libraryName", and withJavaInstallation still expects the
  // log to say that Java support is enabled.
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
