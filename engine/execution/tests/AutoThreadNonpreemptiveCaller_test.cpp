/*
 * Checks that a Caller tells its queue at most once that the job may block, either on request or
 * at construction, and that it warns about a blocking call only while this is undeclared. The
 * recorder captures the log from DEBUG up, so the tests can count the queue's own line as well as
 * read its flag.
 */
#include "execution/AutoThreadNonpreemptiveCaller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "execution/Context.h"
#include "logging/LoggingService.h"
#include "testsupport/FakeQueue.h"
#include "testsupport/LogLineRecorder.h"

namespace com::veloq::zavuvivivu {
namespace {

using Caller = SchedulableQueue::AutoThreadNonpreemptiveCaller;
using logging::LoggingService;
using testsupport::FakeQueue;
using testsupport::LogLineRecorder;

class AutoThreadNonpreemptiveCallerTest : public ::testing::Test {
 protected:
  void SetUp() override { SchedulableQueue::staticStart(); }
  void TearDown() override {
    // The job ends: the queue takes its active slot back.
    queue_.postIfNeeded(true);
    // The test body has ended, so its Caller is already destroyed; the flag must be down after
    // postIfNeeded.
    EXPECT_FALSE(queue_.isMayBlock());
  }
  // The line carries the queue's address, so a declaration on another queue would not match.
  std::string mayBlockLine() { return testsupport::format("Setting may be blocking on %p", static_cast<void*>(&queue_)); }

  // Declared before queue_, so it is built first and destroyed last and records during the queue's
  // whole life.
  LogLineRecorder log_{LoggingService::DEBUG};
  FakeQueue queue_{"caller", 31, 10};
};

TEST_F(AutoThreadNonpreemptiveCallerTest, DeclaresOncePerScope) {
  Caller caller(&queue_, false);
  EXPECT_FALSE(caller.isDeclared());
  EXPECT_FALSE(queue_.isMayBlock());
  caller.maybeBlocking();
  caller.maybeBlocking();
  EXPECT_TRUE(caller.isDeclared());
  EXPECT_TRUE(queue_.isMayBlock());
  auto lines = log_.lines();
  // Counted rather than merely looked for: the flag reads the same after one call or two, and only
  // a second line would give a repeated declaration away.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), mayBlockLine()), 1);
}

TEST_F(AutoThreadNonpreemptiveCallerTest, MayBlockNowDeclaresAtConstruction) {
  Caller caller(&queue_, true);
  EXPECT_TRUE(caller.isDeclared());
  EXPECT_TRUE(log_.has(mayBlockLine()));
}

TEST_F(AutoThreadNonpreemptiveCallerTest, AssertIsBlockingWarnsOnlyWhenUndeclared) {
  Caller caller(&queue_, false);
  caller.assertIsBlocking("calling out");
  EXPECT_EQ(log_.linesAt(LoggingService::WARN),
            std::vector<std::string>{"Plugin is in non-blocking state, and calling out"});
  caller.maybeBlocking();
  // Drops the warning expected above, which would otherwise fail the check that the second call
  // stays silent.
  log_.clear();
  caller.assertIsBlocking("calling out");
  EXPECT_TRUE(log_.linesAt(LoggingService::WARN).empty());
}

// Without a queue there is nobody to tell, yet the Caller must still record its own declaration
// and not touch the null pointer.
TEST(AutoThreadNonpreemptiveCallerNoQueue, DeclaresWithoutAQueue) {
  Caller caller(nullptr, true);
  EXPECT_TRUE(caller.isDeclared());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
