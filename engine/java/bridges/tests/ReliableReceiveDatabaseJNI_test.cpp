// The reliable receive database as the Java transports reach it: the
// natives called from Java, their results and the exceptions Java sees,
// and the JMS receivers' record of what they passed kept in it.
#include "java/bridges/ReliableReceiveDatabaseJNI.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "javalink/tests/EmbeddedJava.h"
#include "testsupport/ScratchDirectory.h"

namespace com::veloq::zavuvivivu::jtransport {
namespace {

using java::details::Global;
using java::details::JAPI;
using java::details::Local;
namespace APIs = java::details::APIs;

class ReliableReceiveDatabaseJNITest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { java::testing::embeddedJava(); }

  void SetUp() override {
    if (!java::testing::embeddedJava()) GTEST_SKIP() << "skipped: " << java::testing::whyNoJava();
    api = std::make_unique<JAPI>(JAPI::getEnv("test", true));
    JAPIClassLoader::init(*api, VQ_TEST_BUILD_HOME);
    const JAPIClassLoader loader(*api, {"/lib/vq-zavuvivivu-jms.jar", VQ_TEST_CLASSES_JAR});
    registerReliableReceiveDatabaseInterface(*api, loader);
    natives = Global<APIs::Class>(loader.findClass(*api, "com.veloq.zavuvivivu.jms.jni.ReliableReceiveDatabaseJNI"));
    infoClass =
        Global<APIs::Class>(loader.findClass(*api, "com.veloq.zavuvivivu.jms.runtime.interfaces.db.ReceivedEventInfo"));
    scenario = Global<APIs::Class>(loader.findClass(*api, "com.veloq.zavuvivivu.jms.transport.ReceivedMessagesScenario"));
  }

  JNIEnv* env() { return api->env(); }

  jmethodID method(const char* name, const char* signature) {
    return env()->GetStaticMethodID(natives.get(), name, signature);
  }

  std::string thrown() { return java::testing::takeException(env()); }
  std::string text_(jstring s) { return java::testing::textOf(env(), s); }

  jstring str(const char* text) { return text == nullptr ? nullptr : env()->NewStringUTF(text); }

  jlong open(const std::string& path, const char* instance, bool clear) {
    return env()->CallStaticLongMethod(natives.get(), method("initializeInstance", "(Ljava/lang/String;Ljava/lang/String;Z)J"),
                                       str(path.c_str()), str(instance), static_cast<jboolean>(clear));
  }
  void add(jlong h, jlong ordinal, const char* event, const char* bridge, jlong timestamp) {
    env()->CallStaticVoidMethod(natives.get(),
                                method("add", "(JJLjava/lang/String;Ljava/lang/String;Ljava/lang/String;"
                                              "Ljava/lang/String;Ljava/lang/String;J)V"),
                                h, ordinal, str(event), str(bridge), str("u"), str(nullptr), str("s"), timestamp);
  }
  void call(const char* name, jlong h) { env()->CallStaticVoidMethod(natives.get(), method(name, "(J)V"), h); }
  void withOrdinals(const char* name, jlong h, const std::vector<jlong>& ordinals) {
    jlongArray array = env()->NewLongArray(static_cast<jsize>(ordinals.size()));
    env()->SetLongArrayRegion(array, 0, static_cast<jsize>(ordinals.size()), ordinals.data());
    env()->CallStaticVoidMethod(natives.get(), method(name, "(J[J)V"), h, array);
  }
  // "ordinal event bridgeId domainId timestamp" of the next recovered row, or "" at the end.
  std::string recoverOne(jlong h) {
    jobject info = env()->AllocObject(infoClass.get());
    const jboolean more = env()->CallStaticBooleanMethod(
        natives.get(),
        method("recoverReceivedEvent", "(JLcom/veloq/zavuvivivu/jms/runtime/interfaces/db/ReceivedEventInfo;)Z"), h,
        info);
    if (!more) return "";
    auto field = [&](const char* name) {
      return text_(static_cast<jstring>(
          env()->GetObjectField(info, env()->GetFieldID(infoClass.get(), name, "Ljava/lang/String;"))));
    };
    auto number = [&](const char* name) {
      return std::to_string(env()->GetLongField(info, env()->GetFieldID(infoClass.get(), name, "J")));
    };
    return number("ordinal") + " " + field("event") + " " + field("bridgeId") + " " + field("domainId") + " " +
           number("timestamp");
  }

  std::unique_ptr<JAPI> api;
  Global<APIs::Class> natives;
  Global<APIs::Class> infoClass;
  Global<APIs::Class> scenario;
  testsupport::ScratchDirectory dir{"rrdbjni"};
};

TEST_F(ReliableReceiveDatabaseJNITest, JavaRecordsMessagesAndReadsThemBackAfterReopening) {
  const std::string path = dir.path() + "/db/received";
  jlong h = open(path, "inst", false);
  ASSERT_EQ(thrown(), "");
  ASSERT_NE(h, 0);
  EXPECT_EQ(recoverOne(h), "");
  add(h, 2, "E(2)", nullptr, 20);
  add(h, 1, "E(1)", "b1", 10);
  add(h, 3, "E(3)", "b3", 30);
  call("commit", h);
  withOrdinals("remove", h, {0, 3});
  withOrdinals("removeEventStringData", h, {0, 2, 0});
  call("commit", h);
  ASSERT_EQ(thrown(), "");
  call("close", h);
  h = open(path, "inst", false);
  EXPECT_EQ(recoverOne(h), "1 E(1) b1 <null> 10");
  EXPECT_EQ(recoverOne(h), "2 <null> <null> <null> 20");
  EXPECT_EQ(recoverOne(h), "");
  EXPECT_EQ(thrown(), "");
  call("close", h);
  call("close", 0);  // nothing to close
  EXPECT_EQ(thrown(), "");
}

TEST_F(ReliableReceiveDatabaseJNITest, FailuresReachJavaAndLeaveTheHandleUsableOnlyForClose) {
  const std::string path = dir.path() + "/received";
  jlong h = open(path, "inst", false);
  add(h, 1, "E(1)", "b", 1);
  call("commit", h);
  call("close", h);

  EXPECT_EQ(open(path, "other", false), 0);
  EXPECT_EQ(thrown(), "java.io.IOException: JMS reliable receive database is not for this zavuvivivu instance");

  struct Case {
    const char* what;
    bool recoverFirst;
    jlong ordinal;
    const char* expected;
  };
  const Case cases[] = {
      {"ordinal 0", false, 0, "java.io.IOException: Attempt to add row with ordinal 0"},
      {"add during recovery", true, 5, "java.lang.RuntimeException: Illegal operation during recovery"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h = open(path, "inst", false);
    ASSERT_NE(h, 0);
    if (c.recoverFirst) {
      ASSERT_NE(recoverOne(h), "");
    }
    add(h, c.ordinal, "E", "b", 0);
    EXPECT_EQ(thrown(), c.expected);
    call("commit", h);
    EXPECT_EQ(thrown(),
              "java.lang.RuntimeException: Attempt to continue using JMS reliable receive database after previous error");
    EXPECT_EQ(recoverOne(h), "");
    EXPECT_EQ(thrown(),
              "java.lang.RuntimeException: Attempt to continue using JMS reliable receive database after previous error");
    call("close", h);
    EXPECT_EQ(thrown(), "");
  }
}

// The receivers' record over these natives, across runs that end as killed
// ones do: a row stands for a message the engine holds until a session has
// committed that message, whichever batch of whichever run the broker hands
// it again in; a row numbered past what the engine's store kept goes at the
// restart. A record that forgot every row at the first commit after a
// restart passed the later redeliveries to the engine again.
TEST_F(ReliableReceiveDatabaseJNITest, AReceiversRowsStayUntilTheirOwnMessagesAreCommitted) {
  jmethodID restartsOn = env()->GetStaticMethodID(scenario.get(), "restartsOn", "(Ljava/lang/String;)Ljava/lang/String;");
  ASSERT_NE(restartsOn, nullptr) << thrown();
  const auto seen = static_cast<jstring>(env()->CallStaticObjectMethod(scenario.get(), restartsOn, str(dir.path().c_str())));
  ASSERT_EQ(thrown(), "");
  EXPECT_EQ(text_(seen),
            "restarted: m1 m2 m3; m1 committed: m2 m3; restarted again: m2 m3; r2 m1 true");
}

// A receiver whose stop's wait ran out may still record or forget once the
// transports have closed the file: those calls are refused instead of
// reaching the natives' freed database, and a second close frees nothing
// twice; what was recorded before the close stays.
TEST_F(ReliableReceiveDatabaseJNITest, CallsAfterTheCloseAreRefusedWithoutReachingTheFreedDatabase) {
  jmethodID lateCallsOn = env()->GetStaticMethodID(scenario.get(), "lateCallsOn", "(Ljava/lang/String;)Ljava/lang/String;");
  ASSERT_NE(lateCallsOn, nullptr) << thrown();
  const auto seen = static_cast<jstring>(env()->CallStaticObjectMethod(scenario.get(), lateCallsOn, str(dir.path().c_str())));
  ASSERT_EQ(thrown(), "");
  EXPECT_EQ(text_(seen), "record refused; forget refused; resume refused; close again done; reopened: m1");
}

TEST_F(ReliableReceiveDatabaseJNITest, RecoveryIntoANullInfoIsRefused) {
  const jlong h = open(dir.path() + "/received", "inst", false);
  add(h, 1, "E", "b", 0);
  call("commit", h);
  call("close", h);
  const jlong again = open(dir.path() + "/received", "inst", false);
  env()->CallStaticBooleanMethod(
      natives.get(),
      method("recoverReceivedEvent", "(JLcom/veloq/zavuvivivu/jms/runtime/interfaces/db/ReceivedEventInfo;)Z"), again,
      nullptr);
  EXPECT_EQ(thrown(), "java.lang.RuntimeException: Trying to bind method to null instance");
  call("close", again);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::jtransport
