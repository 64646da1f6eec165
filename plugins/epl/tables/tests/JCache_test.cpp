#include "JCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DistributedTestSupport.h"
#include "javalink/JavaException.h"
#include "logging/CoalescedLine.h"

namespace com::veloq::storage_plugin {
namespace {

using java::details::Local;
namespace APIs = java::details::APIs;

class JCacheTest : public testing::DistributedTest {
 protected:
  // Calls the registered native as the Java cache does, with a Java
  // notifications object of the memstore's classes.
  void notify(const char* text, long contextId) {
    const JCache& cache = *singletons::jcachePtr;
    const JavaClass type(
        cache.getManager().classLoader.findClass(*api, "com.veloq.zavuvivivu.memstore.notifications.ZavuvivivuInterface"));
    jmethodID make = api->env()->GetMethodID(static_cast<jclass>(type.get()), "<init>", "()V");
    jmethodID send =
        api->env()->GetMethodID(static_cast<jclass>(type.get()), "sendEventTo", "(Ljava/lang/String;J)V");
    checkJava(*api);
    const Local<APIs::Object> target = construct(*api, type, make);
    const Local<APIs::String> event = javaString(*api, text);
    invoke<void>(*api, target.get(), send, event.get(), static_cast<jlong>(contextId));
  }
};

TEST_F(JCacheTest, NotificationsReachTheirContextAndFailuresStayOnTheJavaSide) {
  notify("Note(1)", 2);
  EXPECT_EQ(host.sentTexts(), std::vector<std::string>{"Note(1)"});
  EXPECT_EQ(log.linesStartingWith("JCache sending notification to context 2").size(), 1u);

  notify("Note(2)", 0);
  notify("Note(3)", 99);  // a context the engine does not have: dropped with a warning
  EXPECT_EQ(host.sentTexts(), std::vector<std::string>{"Note(1)"});
  const std::vector<std::string> warnings = log.linesAt(logging::LoggingService::WARN);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("while sending Note(3) from context 1 to 99. Event was not delivered"), std::string::npos)
      << warnings[0];

  EXPECT_THROW(notify(nullptr, 2), java::NullPointerException);
  EXPECT_EQ(host.sentTexts().size(), 1u);
}

TEST_F(JCacheTest, TheStoreManagerAnswersForConfiguredStoresOnly) {
  const JavaStoreManager& stores = singletons::jcachePtr->getManager();
  EXPECT_TRUE(stores.containsBean("s"));
  EXPECT_FALSE(stores.containsBean("t"));
  EXPECT_FALSE(stores.containsBean(nullptr));
  EXPECT_FALSE(stores.createStore("s").isNull());
  EXPECT_EQ(log.linesStartingWith("Distributed ZizuzuRizir createStore: s").size(), 1u);
  EXPECT_EQ(log.linesStartingWith("Distributed ZizuzuRizir createStore done").size(), 1u);

  // After the pre-shutdown step new stores abort, until the stores reopen.
  singletons::storage.preShutdown();
  const int64_t refused = singletons::storage.prepareDistributed("s");
  const std::string completion = completionOf(refused);
  EXPECT_NE(completion.find(",false,"), std::string::npos) << completion;
  EXPECT_EQ(log.linesStartingWith("Distributed ZizuzuRizir store preparation aborted: ").size(), 1u);
  singletons::storage.reopened();
  const int64_t prepared = singletons::storage.prepareDistributed("s");
  EXPECT_NE(completionOf(prepared).find(",true,"), std::string::npos);

  // Closing the registry closes the Java side of its distributed stores.
  singletons::storage.shutdown();
  EXPECT_EQ(log.linesStartingWith("Closing Distributed ZizuzuRizir 's'").size(), 1u);
  EXPECT_FALSE(singletons::storage.has("s"));
}

// A call that keeps failing, as every call does while a node of the cluster
// is away: each caller gets its exception, the log writes the first failure
// of each kind with its Java stack trace and counts the others in the
// summary of their kind.
TEST_F(JCacheTest, RepeatedFailuresAreWrittenOncePerKindWithTheirTraceAndCountedInTheSummaries) {
  JNIEnv* env = api->env();
  const JavaClass integer(api->findClass("java.lang.Integer"));
  jmethodID parse = env->GetStaticMethodID(static_cast<jclass>(integer.get()), "parseInt", "(Ljava/lang/String;)I");
  checkJava(*api);
  constexpr const char* kFailure = "Distributed ZizuzuRizir failed to perform row forceCommit: %s";
  // A failing Java call, whose exception's message names its text.
  const auto failWith = [&](const char* text) {
    const Local<APIs::String> number = javaString(*api, text);
    guarded(*api, kFailure, [&] {
      env->CallStaticIntMethod(static_cast<jclass>(integer.get()), parse, number.get());
      checkJava(*api);
    });
  };
  const std::string lead = "Distributed ZizuzuRizir failed to perform row forceCommit: java.lang.NumberFormatException: ";
  const std::string x = lead + "For input string: \"x\"";
  const std::string y = lead + "For input string: \"y\"";
  int thrown = 0;
  for (const char* text : {"x", "x", "y", "x", "y", "x"}) {
    try {
      failWith(text);
    } catch (const java::JavaException&) {
      ++thrown;
    }
  }
  EXPECT_EQ(thrown, 6);
  const std::vector<std::string> full = log.linesAt(logging::LoggingService::ERROR);
  ASSERT_EQ(full.size(), 2u) << wholeLog();
  EXPECT_EQ(full[0].rfind(x + "\n\tat java.base/", 0), 0u) << full[0];
  EXPECT_EQ(full[1].rfind(y + "\n\tat java.base/", 0), 0u) << full[1];

  logging::CoalescedLine::summariseAll();
  std::vector<std::string> summaries;
  for (const std::string& line : log.linesAt(logging::LoggingService::WARN)) {
    if (line.find(lead) != std::string::npos) summaries.push_back(line);
  }
  std::sort(summaries.begin(), summaries.end());
  EXPECT_EQ(summaries, (std::vector<std::string>{"<plugins.RecordVaultPlugin> " + x + ": 3 more since the last summary",
                                                 "<plugins.RecordVaultPlugin> " + y + ": 1 more since the last summary"}));

  // After the summary, the next failure of a kind is written in full again.
  EXPECT_THROW(failWith("y"), java::JavaException);
  EXPECT_EQ(log.linesAt(logging::LoggingService::ERROR).size(), 3u);
}

}  // namespace
}  // namespace com::veloq::storage_plugin
