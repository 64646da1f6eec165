// "flushAllQueues": the repeat count, the flush options handed to the
// plug-ins' flush handlers, and the stages in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "connectivity/get.h"
#include "connectivity/map_t.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "plugins/ZavuvivivuPluginType.h"
#include "testsupport/InjectionFixture.h"
#include "testsupport/RozRunner.h"
#include "threads/Job.h"

namespace com::veloq::zavuvivivu {
namespace {

using Engine = ZavuvivivuImplementation;
using Lines = std::vector<std::string>;
namespace conn = com::tarnwell::connectivity10_11_1;

TEST(FlushRepeatCountTest, ReadsTheFirstArgumentAsAtolDoesAndNeverBelowOne) {
  struct Row {
    Lines args;
    long passes;
  };
  const Row rows[] = {
      {{}, 1},          {{"3"}, 3},     {{"0"}, 1},       {{"-5"}, 1},        {{"word"}, 1},
      {{"  7x"}, 7},    {{"+2"}, 2},    {{""}, 1},        {{"2", "opt"}, 2},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Engine::flushRepeatCount(row.args), row.passes) << testing::PrintToString(row.args);
  }
}

// Registers a flush handler that records the options of each call.
class RecordingFlushHandler {
 public:
  RecordingFlushHandler() {
    ZavuvivivuPluginType::addFlushCallback(this, [this](const conn::map_t& options) {
      Lines keys;
      for (const auto& entry : options) {
        keys.push_back(conn::get<const char*>(entry.first) + std::string("=") +
                       (conn::get<bool>(entry.second) ? "true" : "false"));
      }
      std::sort(keys.begin(), keys.end());
      calls.push_back(keys);
      if (duringCall) duringCall();
    });
  }
  ~RecordingFlushHandler() { ZavuvivivuPluginType::removeFlushCallback(this); }
  std::vector<Lines> calls;
  std::function<void()> duringCall;
};

class FlushAllQueuesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Engine::initializeRequests(); }
  static std::string request(const Lines& args) { return Engine::getImpl()->doRequest("flushAllQueues", args, "tool"); }
};

TEST_F(FlushAllQueuesTest, EveryFurtherArgumentIsAnOptionSetToTrue) {
  RecordingFlushHandler handler;
  EXPECT_EQ(request({"1", "exclude.flushable", "other"}), "");
  EXPECT_EQ(handler.calls, (std::vector<Lines>{{"exclude.flushable=true", "other=true"}}));
}

TEST_F(FlushAllQueuesTest, TheCountGivesThePassesAndBadCountsOne) {
  struct Row {
    Lines args;
    size_t passes;
  };
  const Row rows[] = {{{"3"}, 3}, {{"0"}, 1}, {{"-5"}, 1}, {{"word"}, 1}, {{}, 1}};
  for (const Row& row : rows) {
    RecordingFlushHandler handler;
    EXPECT_EQ(request(row.args), "");
    EXPECT_EQ(handler.calls.size(), row.passes) << testing::PrintToString(row.args);
    for (const Lines& call : handler.calls) EXPECT_TRUE(call.empty());
  }
}

TEST_F(FlushAllQueuesTest, AWithdrawnHandlerIsNotRunAgain) {
  std::vector<Lines> calls;
  {
    RecordingFlushHandler handler;
    request({});
    calls = handler.calls;
  }
  EXPECT_EQ(calls.size(), 1u);
  RecordingFlushHandler later;
  request({});
  EXPECT_EQ(later.calls.size(), 1u);
}

// A book-keeping job that takes its time, then notes that it ran.
class SlowJob : public Job {
 public:
  explicit SlowJob(std::atomic<bool>* done) : done_(done) {}
  void runJob() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    done_->store(true);
  }
  const char* jobName() override { return "SlowJob"; }

 private:
  std::atomic<bool>* done_;
};

// With the engine's main context and its book-keeping pool.
class FlushStagesTest : public testsupport::InjectionFixture {};

// The book-keeping jobs are done before the plug-ins are asked to flush,
// also one still running on a worker of its own.
TEST_F(FlushStagesTest, BookKeepingJobsComeBeforeThePluginHandlers) {
  Engine::initializeRequests();
  std::atomic<bool> jobRan{false};
  RecordingFlushHandler handler;
  bool ranFirst = false;
  handler.duringCall = [&] { ranFirst = jobRan.load(); };
  Context::runBookKeepingJob(new SlowJob(&jobRan));
  EXPECT_EQ(Engine::getImpl()->doRequest("flushAllQueues", {}, "tool"), "");
  EXPECT_TRUE(ranFirst);
}

TEST(ToStringQueuesTest, ListsEveryContextByIdThenTheOutputQueues) {
  Engine::initializeRequests();
  testsupport::RozRunner roz;
  ASSERT_TRUE(roz.run("event E {} monitor M { action onload() { on all E() { } } }").errors.empty());
  std::string text = Engine::getImpl()->doRequest("toStringQueues", {}, "tester");
  EXPECT_EQ(text.rfind("\nInput queues: \n", 0), 0u) << text;
  const std::string header =
      "context: " + roz.context().getName() + ", ID: " + std::to_string(roz.context().getContextId()) + ":\n";
  // An idle context shows its header and no job lines, then the blank line
  // that ends every queue's description.
  EXPECT_NE(text.find(header + "\nOutput queues: \n"), std::string::npos) << text;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
