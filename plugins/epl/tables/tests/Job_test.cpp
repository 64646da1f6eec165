#include "Job.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "JobTestSupport.h"
#include "PluginLogCapture.h"
#include "logging/ProcessLogger.h"

namespace com::veloq::storage_plugin {
namespace {

using testing::finished;
using testing::FunctionJob;
using JobTest = testing::JobHostTest;

TEST_F(JobTest, CompletionTextCarriesOutcomeAndEscapedMessage) {
  struct Case {
    std::function<std::string()> work;
    bool success;
    const char* quoted;
  } cases[] = {
      {[] { return std::string("prepare(\"s\") completed"); }, true, "prepare(\\\"s\\\") completed"},
      {[] { return std::string("q\" b\\ t\t n\n"); }, true, "q\\\" b\\\\ t\\t n\\n"},
      {[]() -> std::string { throw std::runtime_error("tab\there"); }, false, "tab\\there"},
      {[]() -> std::string { throw 7; }, false, "An unknown error occurred"},
  };
  for (const Case& c : cases) {
    host.clearCalls();
    host.sentEvents.clear();
    FunctionJob job(c.work);
    subscribeAs(2, job);
    job.run();
    EXPECT_TRUE(job.hasFinished());
    EXPECT_EQ(host.sentTexts(), std::vector<std::string>{finished(job.getId(), c.success, c.quoted)}) << c.quoted;
  }
}

TEST_F(JobTest, RunTwiceAndAbandonAfterRunAreRefused) {
  FunctionJob job([] { return std::string("done"); });
  job.run();
  EXPECT_THROW(
      {
        try {
          job.run();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Job run more than once");
          throw;
        }
      },
      std::runtime_error);
  try {
    job.abandon();
    ADD_FAILURE() << "abandon after run accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Attempt to abandon job that's been run");
  }
}

TEST_F(JobTest, AbandonedJobNeverRunsAndReportsFailure) {
  bool ran = false;
  FunctionJob job([&] {
    ran = true;
    return std::string();
  });
  subscribeAs(1, job);
  job.abandon();
  EXPECT_THROW(job.run(), std::runtime_error);
  EXPECT_FALSE(ran);
  EXPECT_EQ(host.sentTexts(), std::vector<std::string>{finished(job.getId(), false, "Job abandoned")});
}

TEST_F(JobTest, EachSubscriberReceivesTheEventOnceInAscendingContextOrder) {
  FunctionJob job([] { return std::string("ok"); });
  EXPECT_EQ(subscribeAs(3, job), job.getId());
  subscribeAs(1, job);
  subscribeAs(3, job);
  job.run();
  subscribeAs(1, job);  // after the end: already had it
  subscribeAs(2, job);  // after the end: receives it now
  subscribeAs(2, job);
  EXPECT_EQ(sendTargets(), (std::vector<std::string>{"context=1", "context=3", "context=2"}));
  std::vector<std::string> texts = host.sentTexts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], texts[1]);
  EXPECT_EQ(texts[1], texts[2]);
}

TEST_F(JobTest, FinishTwiceKeepsTheFirstOutcome) {
  FunctionJob job([] { return std::string(); });
  subscribeAs(1, job);
  job.finish(true, "first");
  job.finish(false, "second");
  EXPECT_TRUE(job.hasStarted());
  EXPECT_EQ(host.sentTexts(), std::vector<std::string>{finished(job.getId(), true, "first")});
}

TEST_F(JobTest, ProgressGoesToSubscribersWithoutFinishing) {
  FunctionJob job([] { return std::string(); });
  subscribeAs(2, job);
  subscribeAs(1, job);
  job.deliverToSubscribers("Progress(1)");
  EXPECT_FALSE(job.hasFinished());
  EXPECT_EQ(host.sentTexts(), (std::vector<std::string>{"Progress(1)", "Progress(1)"}));
  EXPECT_EQ(sendTargets(), (std::vector<std::string>{"context=1", "context=2"}));
}

TEST_F(JobTest, SubscribeFinishedAnswersTheCallerAtOnce) {
  host.contextId = 2;
  int64_t id = subscribeFinished(false, "Cannot back up a nonpersistent Store");
  EXPECT_EQ(Job::getNextId(), id + 1);
  EXPECT_EQ(host.sentTexts(),
            std::vector<std::string>{finished(id, false, "Cannot back up a nonpersistent Store")});
}

TEST_F(JobTest, UndeliverableEventsAreLoggedAndDropped) {
  zavuvivivu::testsupport::PluginLogCapture capture;
  FunctionJob job([] { return std::string("ok"); });
  subscribeAs(0, job);  // outside a context: nothing is sent
  subscribeAs(9, job);  // no such context
  host.contextId = 1;
  EXPECT_NO_THROW(job.run());
  EXPECT_EQ(sendTargets(), std::vector<std::string>{"context=9"});
  std::string text = finished(job.getId(), true, "ok");
  EXPECT_EQ(capture.messages("WARN"),
            std::vector<std::string>{"Failed to send event to context while sending " + text +
                                     " from context 1 to 9. Event was not delivered; listeners may wait forever."});
}

}  // namespace
}  // namespace com::veloq::storage_plugin
