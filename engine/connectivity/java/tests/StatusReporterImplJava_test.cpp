#include "connectivity/java/StatusReporterImplJava.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "StandInConnectivityHost.h"
#include "javalink/JavaException.h"
#include "javalink/tests/EmbeddedJava.h"

namespace com::tarnwell::connectivity10_11_1 {
namespace {

using Statuses = std::map<std::string, std::string>;

class StatusReporterImplJavaTest : public ::testing::Test {
 protected:
  // A manager over the stand-in environment for the whole program, and the
  // natives bound before the fixture takes its JAPI.
  static void SetUpTestSuite() {
    if (!java::testing::embeddedJava()) return;
    environment = new com::veloq::zavuvivivu::testsupport::StandInEnvironment();
    map_t config;
    ConnectivityManager::create(environment, config);
    const JAPI japi = JAPI::getEnv("StatusReporterImplJavaTest", false);
    reporterClass = Global<JavaAPIs::Class>(japi.findClass("com.tarnwell.connectivity.impl.veloq.StatusReporterImpl"));
    BaseJavaShim::init(japi, Global<JavaAPIs::Object>());  // the conversion of status maps
    StatusReporterImplJava::init(japi, Global<JavaAPIs::Object>());
  }
  static void TearDownTestSuite() {
    if (environment == nullptr) return;
    ConnectivityManager::release();
    ConnectivityManager::logger.reset();
    StatusReporterImplJava::zavuvivivuEnv = nullptr;
    delete environment;
    environment = nullptr;
  }
  void SetUp() override {
    if (!java::testing::embeddedJava()) GTEST_SKIP() << "skipped: " << java::testing::whyNoJava();
    JNIEnv* env = japi.env();
    reporter = Global<JavaAPIs::Object>(Local<JavaAPIs::Object>(
        env->NewObject(reporterClass.get(), env->GetMethodID(reporterClass.get(), "<init>", "()V")), &japi, true));
  }

  jmethodID method(const char* name, const char* signature) {
    return japi.env()->GetMethodID(reporterClass.get(), name, signature);
  }
  void check() {
    if (japi.env()->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
  }
  jlong create(const char* key, const char* value) {
    Local<JavaAPIs::String> k(key == nullptr ? nullptr : japi.env()->NewStringUTF(key), &japi, true);
    Local<JavaAPIs::String> v(japi.env()->NewStringUTF(value), &japi, true);
    const jlong item = japi.env()->CallLongMethod(
        reporter.get(), method("createStatusItem", "(Ljava/lang/String;Ljava/lang/String;)J"), k.get(), v.get());
    check();
    return item;
  }
  void set(jlong item, const char* value) {
    Local<JavaAPIs::String> v(japi.env()->NewStringUTF(value), &japi, true);
    japi.env()->CallVoidMethod(reporter.get(), method("setStatusItem", "(JLjava/lang/String;)V"), item, v.get());
    check();
  }
  void remove(jlong item) {
    japi.env()->CallVoidMethod(reporter.get(), method("deleteStatusItem", "(J)V"), item);
    check();
  }
  template <typename F>
  std::string failure(F call) {
    try {
      call();
    } catch (const java::JavaException& e) {
      return e.className + ": " + e.message;
    }
    return "";
  }

  static com::veloq::zavuvivivu::testsupport::StandInEnvironment* environment;
  static Global<JavaAPIs::Class> reporterClass;
  JAPI japi = JAPI::getEnv("StatusReporterImplJavaTest", false);
  Global<JavaAPIs::Object> reporter;
};

com::veloq::zavuvivivu::testsupport::StandInEnvironment* StatusReporterImplJavaTest::environment = nullptr;
Global<JavaAPIs::Class> StatusReporterImplJavaTest::reporterClass;

TEST_F(StatusReporterImplJavaTest, ItemsLiveFromCreationToDeletion) {
  const jlong item = create("queue", "empty");
  EXPECT_NE(item, 0);
  EXPECT_EQ(environment->statuses().count("user-queue"), 1u);
  set(item, "full");
  EXPECT_EQ(environment->statuses()["user-queue"], "full");
  remove(item);
  EXPECT_EQ(environment->statuses().count("user-queue"), 0u);

  // Handle 0 is ignored; a handle gone or never given is refused.
  remove(0);
  set(0, "x");
  EXPECT_EQ(failure([&] { remove(item); }), "java.lang.RuntimeException: Unknown status item");
  EXPECT_EQ(failure([&] { set(item, "again"); }), "java.lang.RuntimeException: Unknown status item");
  EXPECT_EQ(failure([&] { remove(item + 1000); }), "java.lang.RuntimeException: Unknown status item");
  EXPECT_EQ(failure([&] { create(nullptr, "v"); }), "java.lang.NullPointerException: Null string");
}

TEST_F(StatusReporterImplJavaTest, MapsSetSeveralValuesAtOnce) {
  JNIEnv* env = japi.env();
  Local<JavaAPIs::Class> hashMap(env->FindClass("java/util/HashMap"), &japi, true);
  Local<JavaAPIs::Object> map(env->NewObject(hashMap.get(), env->GetMethodID(hashMap.get(), "<init>", "()V")), &japi, true);
  jmethodID put = env->GetMethodID(hashMap.get(), "put", "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;");
  Local<JavaAPIs::String> key(env->NewStringUTF("rate"), &japi, true);
  Local<JavaAPIs::String> value(env->NewStringUTF("12"), &japi, true);
  Local<JavaAPIs::Object>(env->CallObjectMethod(map.get(), put, key.get(), value.get()), &japi, true);
  env->CallVoidMethod(reporter.get(), method("setStatusMap", "(Ljava/util/Map;)V"), map.get());
  check();
  EXPECT_EQ(environment->statuses()["user-rate"], "12");
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1
