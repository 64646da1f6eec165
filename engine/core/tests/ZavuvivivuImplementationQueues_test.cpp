// "flushAllQueues": the repeat count, the flush options handed to the
// plug-ins' flush handlers, and the stages in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "connectivity/map_t.h"
#include "core/ClientIntake.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "plugins/ZavuvivivuPluginType.h"
#include "runtime/RequestRefusal.h"
#include "testsupport/RefusalOf.h"
#include "testsupport/InjectionFixture.h"
#include "testsupport/RecordingFlushCallback.h"
#include "testsupport/RecordingPersistenceThread.h"
#include "testsupport/RozRunner.h"
#include "threads/Job.h"

namespace com::veloq::zavuvivivu {
namespace {

using Engine = ZavuvivivuImplementation;
using Lines = std::vector<std::string>;
namespace conn = com::tarnwell::connectivity10_11_1;

TEST(FlushRepeatCountTest, ReadsTheFirstArgumentWholeAsACountFromOne) {
  struct Row {
    Lines args;
    long passes;
  };
  // A sign and blanks, as every number takes them.
  const Row rows[] = {{{}, 1},       {{"3"}, 3},   {{"2", "opt"}, 2}, {{"999999999"}, 999999999},
                      {{"+2"}, 2},   {{" 7 "}, 7}};
  for (const Row& row : rows) {
    EXPECT_EQ(Engine::flushRepeatCount(row.args), row.passes) << testing::PrintToString(row.args);
  }
  for (const char* count : {"0", "-5", "word", "  7x", "0x10", "1e3", "1000000000", ""}) {
    EXPECT_THROW(Engine::flushRepeatCount({count}), RequestRefusal) << count;
  }
}

// The option keys of each pass in order: a map holds them in no order.
std::vector<Lines> sortedKeys(std::vector<Lines> passes) {
  for (Lines& keys : passes) std::sort(keys.begin(), keys.end());
  return passes;
}

class FlushAllQueuesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Engine::initializeRequests(); }
  static std::string request(const Lines& args) { return Engine::getImpl()->doRequest("flushAllQueues", args, "tool"); }
};

TEST_F(FlushAllQueuesTest, EveryFurtherArgumentIsAnOptionSetToTrue) {
  testsupport::RecordingFlushCallback plugin;
  EXPECT_EQ(request({"1", "exclude.flushable", "other.option"}), "");
  EXPECT_EQ(sortedKeys(plugin.passes()), (std::vector<Lines>{{"exclude.flushable", "other.option"}}));
}

// A word after the count that names no option (a second count, a word
// without a dot, a stray "--" or blank) is refused with nothing flushed,
// not handed on as an option that nothing reads.
TEST_F(FlushAllQueuesTest, AWordAfterTheCountThatNamesNoOptionIsRefused) {
  const Lines stray[] = {{"1", "2"},   {"2", "x"},         {"1", "5"},         {"1", "--"},          {"1", ""},
                         {"1", ".a"},  {"1", "a."},        {"1", "a..b"},      {"1", "a.b c"},       {"1", "1a.b"},
                         {"1", "a.b", "x"}};
  for (const Lines& args : stray) {
    testsupport::RecordingFlushCallback plugin;
    std::string joined;
    for (const std::string& arg : args) joined += " " + arg;
    EXPECT_EQ(testsupport::refusalOf([&] { return request(args); }),
              "Request <flushAllQueues" + joined +
                  "> refused: flushAllQueues takes option names (such as exclude.flushable) after its number of "
                  "passes: " + args.back())
        << joined;
    EXPECT_TRUE(plugin.passes().empty()) << joined;
  }
  testsupport::RecordingFlushCallback plugin;
  EXPECT_EQ(request({"1", "exclude.flushable", "my_plugin.skip-slow", "a.B2.c"}), "");
  EXPECT_EQ(sortedKeys(plugin.passes()), (std::vector<Lines>{{"a.B2.c", "exclude.flushable", "my_plugin.skip-slow"}}));
}

TEST_F(FlushAllQueuesTest, TheCountGivesThePasses) {
  struct Row {
    Lines args;
    size_t passes;
  };
  // A sign and blanks, as every number takes them.
  const Row rows[] = {{{"3"}, 3}, {{"1"}, 1}, {{}, 1}, {{"+3"}, 3}, {{" 3 "}, 3}};
  for (const Row& row : rows) {
    testsupport::RecordingFlushCallback plugin;
    EXPECT_EQ(request(row.args), "");
    EXPECT_EQ(plugin.passes().size(), row.passes) << testing::PrintToString(row.args);
    for (const Lines& pass : plugin.passes()) EXPECT_TRUE(pass.empty());
  }
}

// A count that is not one is refused with nothing flushed: taken as one
// pass, "x" or "3x" would pass for what was meant.
TEST_F(FlushAllQueuesTest, ACountThatIsNotAWholeNumberFromOneIsRefused) {
  for (const char* count :
       {"0", "-5", "word", "3x", "0x10", "1e3", "5.5", "", "1000000000", "99999999999999999999"}) {
    testsupport::RecordingFlushCallback plugin;
    const std::string refusal = testsupport::refusalOf([&] { return request({count}); });
    // The count, then what is wrong with it.
    EXPECT_EQ(refusal.rfind("Request <flushAllQueues" + std::string(*count == '\0' ? "" : " ") + count +
                                "> refused: flushAllQueues takes a number of passes from 1 to 999999999 first: " +
                                count + ": it ",
                            0),
              0u)
        << refusal;
    EXPECT_TRUE(plugin.passes().empty()) << count;
  }
}

TEST_F(FlushAllQueuesTest, WithPersistenceTheDrainEndsWithOneSnapshot) {
  auto thread = testsupport::RecordingPersistenceThread::install();
  EXPECT_EQ(request({"2"}), "");
  const int snapshots = thread->snapshots();
  testsupport::RecordingPersistenceThread::uninstall();
  EXPECT_EQ(snapshots, 1);
}

// A stop under way ends a flush of many passes at its next pass: the
// request is refused naming how many ran, and takes no snapshot (the stop
// takes its last one).
TEST_F(FlushAllQueuesTest, AStopEndsTheFlushAtItsNextPassNamingThePassesRun) {
  auto thread = testsupport::RecordingPersistenceThread::install();
  int passes = 0;
  const uint64_t id = ZavuvivivuPluginType::addFlushCallback([&](const conn::map_t&) {
    if (++passes == 3) ClientIntake::close();
    // Ends a flush that goes on regardless, which would take hours.
    if (passes == 100) throw std::runtime_error("the flush went on after the stop began");
  });
  const std::string refusal = testsupport::refusalOf([&] { return request({"999999999"}); });
  ZavuvivivuPluginType::removeFlushCallback(id);
  ClientIntake::open();
  const int snapshots = thread->snapshots();
  testsupport::RecordingPersistenceThread::uninstall();
  EXPECT_EQ(refusal,
            "Request <flushAllQueues 999999999> refused: the server is stopping: the flush ended after 3 of its "
            "999999999 passes");
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(snapshots, 0);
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
  bool ranFirst = false;
  const uint64_t id = ZavuvivivuPluginType::addFlushCallback([&](const conn::map_t&) { ranFirst = jobRan.load(); });
  Context::runBookKeepingJob(new SlowJob(&jobRan));
  EXPECT_EQ(Engine::getImpl()->doRequest("flushAllQueues", {}, "tool"), "");
  ZavuvivivuPluginType::removeFlushCallback(id);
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
