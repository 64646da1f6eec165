// The adapter's Java virtual machine started by the library itself, as an
// adapter starts it: VELOQ_HOME is a scratch folder holding the framework's
// jar, with the build's JDK library where an installation keeps its own
// ("<home>/../jvm/jvm//lib//server/libjvm.so"), and the test plug-ins on
// VELOQ_VUD_CLASSPATH. Each test runs in a process of its own, so each
// starts (or fails to start) its own virtual machine.
// Sanitizer builds skip these tests (no virtual machine runs under them).
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libxml/xmlmemory.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "JPlugin.h"
#include "PropertyTransform.h"
#include "javalink/JAPI.h"
#include "support/JavaHomeTestSupport.h"
#include "vqcommon/vq_logger.h"
#include "vqiaf/VUD_Log.h"
#include "vqiaf/vq_ConfigFile.h"
#include "vqiaf/vq_JavaManager.h"

namespace {

using vqiaf_test::makeJavaHome;
using vqiaf_test::whyNoJvm;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The message of the exception f throws, "" when none.
template <typename F>
std::string failure(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

class JPluginTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = whyNoJvm(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(makeJavaHome("/tmp/jplugin-test-XXXXXX", &dir));
    home = dir + "/home";
    ::setenv("VELOQ_HOME", home.c_str(), 1);
    ::setenv("VELOQ_VUD_CLASSPATH", VQ_VUD_TEST_PLUGINS_JAR, 1);
    ::unsetenv("CLASSPATH");
    ::unsetenv("VQ_VUD_JVM_SHUTDOWN_ENABLED");
    VUD_LogSetup(8, (dir + "/adapter.log").c_str(), 1, 0);
    VQ_LogSetup(7, (dir + "/common.log").c_str(), true, false);
  }

  void TearDown() override {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }

  // Configured JVM settings, as a java element gives them.
  void configure(std::vector<const char*> options, std::vector<JvmProperty> properties) {
    for (const char* option : options) optionList.push_back(const_cast<char*>(option));
    optionList.push_back(nullptr);
    propertyStore = std::move(properties);
    for (JvmProperty& property : propertyStore) propertyList.push_back(&property);
    propertyList.push_back(nullptr);
    classPathList.push_back(nullptr);
    jvm = JvmProperties{optionList.data(), classPathList.data(), propertyList.data()};
    vq_JavaManager_updateProperties(vq_JavaManager_getManager(), &jvm);
  }

  std::string log() const { return readFile(dir + "/adapter.log"); }

  // The transform's result (freed here), or "<null>".
  static std::string transform(const char* cls, const char* options, const char* value) {
    char* result = callPropertyTransformMethod(cls, options, value);
    if (result == nullptr) return "<null>";
    std::string text = result;
    xmlFree(result);
    return text;
  }

  std::string dir;
  std::string home;
  std::vector<char*> optionList;
  std::vector<char*> classPathList;
  std::vector<JvmProperty> propertyStore;
  std::vector<JvmProperty*> propertyList;
  JvmProperties jvm{};
};

TEST_F(JPluginTest, StartsTheVirtualMachineOnceAndLogsWhatItStarted) {
  configure({"-Xmx64m", "-Ddb.password=hunter2"},
            {{const_cast<char*>("api.token"), const_cast<char*>("abc123")},
             {const_cast<char*>("region"), const_cast<char*>("north")}});
  JPlugin::initVM();
  std::string text = log();
  std::string classPath = std::string("  -Djava.class.path=") + VQ_VUD_TEST_PLUGINS_JAR + ":" + home +
                          "/lib/vq-vud-extension-api.jar\n";
  for (const std::string& line :
       {std::string("Attempting to find JVM library at ") + dir + "/jvm/jvm//lib//server/libjvm.so",
        std::string("Starting JVM with options:\n"), classPath,
        std::string("  -DVELOQ_LOG_IMPL=com.veloq.vud.plugin.internal.VUDLoggerImpl\n"), std::string("  -Xrs\n"),
        std::string("  -Xmx64m\n"), std::string("  -Ddb.password=****\n"),
        std::string("Java virtual machine created - "), std::string("Setting JVM system properties:\n"),
        std::string("   api.token=****\n"), std::string("   region=north\n"),
        std::string("Java maximum heap size = "), std::string("JPlugin framework ready")}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  for (const char* secret : {"hunter2", "abc123"}) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  EXPECT_TRUE(vq_JavaManager_hasJvmStarted(vq_JavaManager_getManager()));
  EXPECT_EQ(JAPIOld::jvm, java::details::JAPI::jvm.load());

  // The virtual machine got the secrets themselves, and names itself as logged.
  JNIEnv* env = JAPIOld::attachCurrentThread();
  auto property = [&](const char* name) {
    jstring key = env->NewStringUTF(name);
    auto value = static_cast<jstring>(env->CallStaticObjectMethod(JAPIOld::systemClass, JAPIOld::getPropertyMethod, key));
    const char* chars = env->GetStringUTFChars(value, nullptr);
    std::string result = chars;
    env->ReleaseStringUTFChars(value, chars);
    return result;
  };
  EXPECT_EQ(property("api.token"), "abc123");
  EXPECT_EQ(property("db.password"), "hunter2");
  std::string created =
      "Java virtual machine created - " + property("java.vm.name") + " " + property("java.runtime.version") + ".";
  EXPECT_NE(text.find(created), std::string::npos) << created;

  JPlugin::initVM();
  EXPECT_EQ(log(), text) << "a second start logged";
}

TEST_F(JPluginTest, ThreadsRacingToStartCreateOneVirtualMachine) {
  std::vector<std::thread> threads;
  std::vector<std::string> failures(4);
  for (size_t i = 0; i < failures.size(); ++i)
    threads.emplace_back([&, i] {
      failures[i] = failure([] { JPlugin::initVM(); });
      JAPIOld::detachCurrentThread();
    });
  for (std::thread& thread : threads) thread.join();
  for (const std::string& text : failures) EXPECT_EQ(text, "");
  std::string text = log();
  size_t starts = 0;
  for (size_t at = text.find("Starting JVM with options:"); at != std::string::npos;
       at = text.find("Starting JVM with options:", at + 1))
    ++starts;
  EXPECT_EQ(starts, 1u) << text;
}

TEST_F(JPluginTest, WithoutALibraryStartFailsAndALaterCallTriesAgain) {
  ::setenv("VELOQ_HOME", "/home", 1);  // its only separator comes first: only the loader's search is tried
  std::string text = failure([] { JPlugin::initVM(); });
  EXPECT_EQ(text.rfind("Error opening Java Virtual Machine shared library: ", 0), 0u) << text;
  EXPECT_EQ(log().find("Attempting to find JVM library"), std::string::npos);
  EXPECT_FALSE(vq_JavaManager_hasJvmStarted(vq_JavaManager_getManager()));
  ::setenv("VELOQ_HOME", home.c_str(), 1);
  JPlugin::initVM();
  EXPECT_NE(log().find("JPlugin framework ready"), std::string::npos);
}

TEST_F(JPluginTest, AFrameworkThatFailsToStartLeavesJavaUnavailable) {
  std::filesystem::remove(home + "/lib/vq-vud-extension-api.jar");
  EXPECT_EQ(failure([] { JPlugin::initVM(); }), "Unable to find com.veloq.vud.plugin.internal.PluginHelper class");
  EXPECT_TRUE(vq_JavaManager_hasJvmStarted(vq_JavaManager_getManager()));
  EXPECT_EQ(failure([] { JPlugin::initVM(); }), "Java virtual machine is not available");
  EXPECT_EQ(failure([] { JPlugin::requireJava(); }), "Java virtual machine is not available");
  EXPECT_EQ(transform("test.Rot13", nullptr, "uryyb"), "<null>");
  EXPECT_NE(log().find("Property Transform Error: Java virtual machine is not available"), std::string::npos);
}

TEST_F(JPluginTest, ShutdownDestroysTheMachineOnlyWhenAskedAndJavaEndsEitherWay) {
  JPlugin::initVM();
  JAPIOld::detachCurrentThread();
  JPlugin_shutdownJava();
  EXPECT_NE(java::details::JAPI::jvm.load(), nullptr);
  EXPECT_EQ(log().find("Shutting down Java virtual machine"), std::string::npos);
  EXPECT_EQ(failure([] { JPlugin::initVM(); }), "Java virtual machine is not available");
}

TEST_F(JPluginTest, ShutdownWithTheVariableSetEvenEmptyDestroysTheMachine) {
  JPlugin::initVM();
  JAPIOld::detachCurrentThread();
  ::setenv("VQ_VUD_JVM_SHUTDOWN_ENABLED", "", 1);
  JPlugin_shutdownJava();
  EXPECT_EQ(java::details::JAPI::jvm.load(), nullptr);
  EXPECT_EQ(JAPIOld::jvm, nullptr);
  EXPECT_NE(log().find("Shutting down Java virtual machine"), std::string::npos);
  EXPECT_EQ(transform("test.Rot13", nullptr, "uryyb"), "<null>");
}

TEST_F(JPluginTest, TransformsRunTheirClassOrSayWhyNot) {
  struct Case {
    const char* cls;
    const char* options;
    const char* value;
    const char* result;
    const char* message;  // the ERROR line, when the transform fails
  } cases[] = {
      {"test.Rot13", nullptr, "uryyb", "hello", nullptr},
      {"test.Rot13", "opt", "", "|opt", nullptr},
      {"test.Rot13", nullptr, nullptr, "null-value", nullptr},
      {"test.Nope", nullptr, "x", "<null>", "Property Transform Error: Could not find class test.Nope"},
      {"test.BrokenTransforms$OtherInterface", nullptr, "x", "<null>",
       "Property Transform Error: transform class test.BrokenTransforms$OtherInterface does not implement "
       "com.veloq.vud.plugin.TransformInterface"},
      {"test.BrokenTransforms$Inherited", nullptr, "x", "<null>",
       "Property Transform Error: transform class test.BrokenTransforms$Inherited does not implement "
       "com.veloq.vud.plugin.TransformInterface"},
      {"test.BrokenTransforms$ReturnsNull", nullptr, "x", "<null>",
       "Property Transform Error: Null string returned from transform method"},
      {"test.BrokenTransforms$Throws", nullptr, "x", "<null>",
       "Property Transform Error: Exception thrown while running transform method: "
       "java.lang.IllegalStateException: cannot transform x"},
      {"test.BrokenTransforms$NoDefaultConstructor", nullptr, "x", "<null>", "Property Transform Error: "},
  };
  for (const Case& c : cases) {
    size_t before = log().size();
    EXPECT_EQ(transform(c.cls, c.options, c.value), c.result) << c.cls;
    std::string added = log().substr(before);
    if (c.message != nullptr) {
      EXPECT_NE(added.find(c.message), std::string::npos) << c.cls << ": " << added;
    } else {
      EXPECT_EQ(added.find("Property Transform Error"), std::string::npos) << c.cls << ": " << added;
    }
  }
}

TEST_F(JPluginTest, AConfiguredTransformRewritesThePropertyOrFailsTheRewrite) {
  ConfigFile** config = vq_ConfigFile_getConfig();
  auto load = [&](const char* transformClass) {
    std::string path = dir + "/adapter.xml";
    std::ofstream(path) << "<?xml version=\"1.0\"?>\n<adapter-config>\n<transports><transport name=\"T\" "
                           "library=\"libt.so\"><property name=\"key\" value=\"uryyb\" transformClass=\""
                        << transformClass
                        << "\"/></transport></transports>\n<codecs><codec name=\"C\" library=\"libc.so\"/></codecs>\n"
                           "<mapping/>\n<veloq><sinks><sink host=\"h\" port=\"1\"/></sinks></veloq>\n</adapter-config>\n";
    ASSERT_EQ(vq_ConfigFile_load(config, path.c_str()), 0) << vq_ConfigFile_getLastError(config);
  };
  auto key = [&] { return vq_ConfigFile_getTransportManagerProperties(config)->transports[0]->properties->properties[0]; };
  load("test.Rot13");
  ASSERT_TRUE(vq_ConfigFile_rewriteProperties(config));
  EXPECT_STREQ(key()->value, "hello");
  load("test.Nope");
  EXPECT_FALSE(vq_ConfigFile_rewriteProperties(config));
  EXPECT_EQ(key()->value, nullptr);
  EXPECT_NE(log().find("Property Transform Error: Could not find class test.Nope"), std::string::npos);
  vq_ConfigFile_closeConfig();
}

TEST_F(JPluginTest, JavaExceptionsBecomePluginFailuresAndPluginFailuresJavaExceptions) {
  JPlugin::initVM();
  JNIEnv* env = JAPIOld::attachCurrentThread();
  jclass stateClass = env->FindClass("java/lang/IllegalStateException");
  auto newThrowable = [&] {
    jmethodID constructor = env->GetMethodID(stateClass, "<init>", "(Ljava/lang/String;)V");
    jstring text = env->NewStringUTF("boom");
    auto thrown = static_cast<jthrowable>(env->NewObject(stateClass, constructor, text));
    env->DeleteLocalRef(text);
    return thrown;
  };

  // A pending Java exception: error 1 with "JPlugin: " and its toString, nothing left pending.
  env->Throw(newThrowable());
  try {
    JPlugin::reallyTransformException(env, env->ExceptionOccurred());
    ADD_FAILURE() << "nothing thrown";
  } catch (const JPluginException& e) {
    EXPECT_EQ(e.getError(), JPluginException::GeneralError);
    EXPECT_STREQ(e.what(), "JPlugin: java.lang.IllegalStateException: boom");
  }
  EXPECT_FALSE(env->ExceptionCheck());

  // A native failure left pending as the plug-in exception with its Java code.
  struct {
    void (*raise)(JNIEnv*, const char*, JPluginException::Error);
    jmethodID getErrorCode;
    const char* cls;
    jint code;
  } raised[] = {
      {&JPlugin::throwTransportException, JPlugin::transportExceptionGetErrorCodeMethod,
       "com/veloq/vud/plugin/TransportException", 4},
      {&JPlugin::throwCodecException, JPlugin::codecExceptionGetErrorCodeMethod, "com/veloq/vud/plugin/CodecException",
       6},
  };
  for (const auto& r : raised) {
    r.raise(env, "no class", JPluginException::ConfigurationError);
    jthrowable pending = env->ExceptionOccurred();
    ASSERT_NE(pending, nullptr) << r.cls;
    env->ExceptionClear();
    EXPECT_TRUE(env->IsInstanceOf(pending, env->FindClass(r.cls))) << r.cls;
    EXPECT_EQ(env->CallIntMethod(pending, r.getErrorCode), r.code) << r.cls;
  }
  JPlugin::throwMapperException(env, "bad", JPluginException::Mapper3);
  jthrowable mapper = env->ExceptionOccurred();
  env->ExceptionClear();
  EXPECT_TRUE(env->IsInstanceOf(mapper, JPlugin::semanticMapperExceptionClass));

  // Stack traces only at DEBUG: the toString line and one line per frame.
  jclass integerClass = env->FindClass("java/lang/Integer");
  jstring notANumber = env->NewStringUTF("x");
  env->CallStaticIntMethod(integerClass, env->GetStaticMethodID(integerClass, "parseInt", "(Ljava/lang/String;)I"),
                           notANumber);
  jthrowable thrown = env->ExceptionOccurred();
  ASSERT_NE(thrown, nullptr);
  env->ExceptionClear();
  VUD_SetLogLevel(7);
  size_t before = log().size();
  JPlugin::logStackTrace(env, thrown);
  EXPECT_EQ(log().size(), before);
  VUD_SetLogLevel(8);
  JPlugin::logStackTrace(env, thrown);
  std::string added = log().substr(before);
  EXPECT_NE(added.find("java.lang.NumberFormatException: For input string: \"x\""), std::string::npos) << added;
  auto frames = static_cast<jobjectArray>(env->CallObjectMethod(thrown, JAPIOld::throwableGetStackTraceMethod));
  size_t lines = 0;
  for (size_t at = added.find("\tat "); at != std::string::npos; at = added.find("\tat ", at + 1)) ++lines;
  EXPECT_GT(lines, 0u) << added;
  EXPECT_EQ(lines, static_cast<size_t>(env->GetArrayLength(frames))) << added;
}

TEST_F(JPluginTest, JavaCodeLogsIntoTheCommonLoggerAtItsLevel) {
  EXPECT_EQ(transform("test.LogsThroughProxy", nullptr, "v"), "7");
  std::string common = readFile(dir + "/common.log");
  EXPECT_NE(common.find("proxy error v"), std::string::npos) << common;
  EXPECT_EQ(common.find("proxy debug v"), std::string::npos) << common;
}

// Without any virtual machine library: runs in every build, sanitizer
// builds included, so that the start-up's lock is checked there too.
TEST(JPluginStartTest, RacingStartsWithoutALibraryEachFailCleanlyAndTouchNoVirtualMachine) {
  ::setenv("VELOQ_HOME", "/home", 1);  // only the loader's search, which finds no libjvm.so here
  if (::dlopen("libjvm.so", RTLD_NOW | RTLD_NOLOAD) != nullptr) GTEST_SKIP() << "a libjvm.so is loaded already";
  std::vector<std::string> failures(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < failures.size(); ++i)
    threads.emplace_back([&, i] { failures[i] = failure([] { JPlugin::initVM(); }); });
  for (std::thread& thread : threads) thread.join();
  for (const std::string& text : failures)
    EXPECT_EQ(text.rfind("Error opening Java Virtual Machine shared library: ", 0), 0u) << text;
  EXPECT_EQ(failure([] { JPlugin::requireJava(); }), "Java virtual machine is not available");
  EXPECT_EQ(JAPIOld::jvm, nullptr);
  EXPECT_FALSE(vq_JavaManager_hasJvmStarted(vq_JavaManager_getManager()));
}

}  // namespace
