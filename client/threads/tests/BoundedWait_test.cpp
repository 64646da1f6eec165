// The one bounded wait: each way of waiting ends when its own give-up, the
// thread's give-up or the stop's deadline passes, and a wait whose state
// comes in time answers it.
#include "threads/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "BlockedThread.h"
#include "threads/AutoMutex.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"
#include "threads/Semaphore.h"
#include "threads/StopDeadline.h"

namespace com::veloq {
namespace {

using Clock = BoundedWait::Clock;
using std::chrono::milliseconds;

// A stop whose time-out the test sets: -1 none, 0 passed.
class SetStop final : public StopDeadline {
 public:
  int64_t millisLeft() const override { return left.load(); }
  // Atomic because the test thread stores a new value while a waiter on another thread may be
  // reading it.
  std::atomic<int64_t> left{-1};
};

class BoundedWaitTest : public ::testing::Test {
 protected:
  void SetUp() override { StopDeadline::registerDeadline(&stop_); }
  // The registration would outlive the fixture, whose member stop_ is, so it has to be cleared
  // here; BoundedWaitWithoutStop also asserts that none is left.
  void TearDown() override { StopDeadline::registerDeadline(nullptr); }

  SetStop stop_;
};

// The three ways to wait, each on a state that never comes.
struct Way {
  const char* name;
  std::function<bool(BoundedWait&)> wait;
};

// Nothing in these tests broadcasts this condition or posts this semaphore, so a wait on either
// can end only through one of its bounds.
Mutex mutex{"BoundedWaitTest"};
Condition condition{mutex};
Semaphore empty{0};

const Way kWays[] = {
    {"condition",
     [](BoundedWait& wait) {
       AutoMutex held(&mutex);
       return wait.wait(condition, [] { return false; });
     }},
    {"semaphore", [](BoundedWait& wait) { return wait.take(empty); }},
    {"poll", [](BoundedWait& wait) { return wait.poll([] { return false; }, milliseconds(5)); }},
};

// Runs wait on a thread of its own and answers whether it ended within
// 10 s, with its result and end.
struct Outcome {
  bool ended = false;
  // Starts as true, the opposite of what the bound tests expect, so a result that was never
  // written fails them.
  bool met = true;
  BoundedWait::End end = BoundedWait::End::kNone;
};

// body runs on the new thread and writes straight into outcome; the join makes those writes
// visible before outcome is returned. whileWaiting runs on the calling thread, and the 10 s limit
// starts only after it has returned.
Outcome runAlone(const std::function<void(BoundedWait::End&, bool&, std::atomic<pid_t>&)>& body,
                 const std::function<void(std::atomic<pid_t>&)>& whileWaiting = nullptr) {
  std::atomic<pid_t> tid{0};
  std::atomic<bool> done{false};
  Outcome outcome;
  std::thread waiter([&] {
    body(outcome.end, outcome.met, tid);
    done.store(true);
  });
  if (whileWaiting) whileWaiting(tid);
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
  while (!done.load() && Clock::now() < limit) std::this_thread::sleep_for(milliseconds(1));
  outcome.ended = done.load();
  if (!outcome.ended) {
    // A wait that never ends is the fault; end the process rather than hang.
    ADD_FAILURE() << "the wait did not end within 10 s";
    // Returning is no option: the waiter still refers to locals of this frame, and destroying a
    // joinable std::thread calls std::terminate.
    std::abort();
  }
  waiter.join();
  return outcome;
}

TEST_F(BoundedWaitTest, EachWayEndsWhenItsOwnGiveUpPasses) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    const Clock::time_point giveUp = Clock::now() + milliseconds(30);
    Clock::time_point returned;
    const Outcome outcome = runAlone([&](BoundedWait::End& end, bool& met, std::atomic<pid_t>&) {
      BoundedWait wait(giveUp);
      met = way.wait(wait);
      end = wait.end();
      returned = Clock::now();
    });
    EXPECT_FALSE(outcome.met);
    EXPECT_EQ(outcome.end, BoundedWait::End::kGaveUp);
    // Catches a wait that ends early; the limit in runAlone() catches one that ends far too late.
    EXPECT_GE(returned, giveUp);
  }
}

TEST_F(BoundedWaitTest, EachWayEndsByTheThreadsGiveUpWithoutOneOfItsOwn) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    const Clock::time_point giveUp = Clock::now() + milliseconds(30);
    const Outcome outcome = runAlone([&](BoundedWait::End& end, bool& met, std::atomic<pid_t>&) {
      // Built inside body because the bound applies to the thread that opens the scope; the
      // BoundedWait below is given none and has to pick this one up.
      BoundedWait::GiveUp scope(giveUp);
      BoundedWait wait;
      met = way.wait(wait);
      end = wait.end();
    });
    EXPECT_FALSE(outcome.met);
    EXPECT_EQ(outcome.end, BoundedWait::End::kGaveUp);
  }
}

TEST_F(BoundedWaitTest, EachWayEndsWhenTheDeadlineOfAStopThatBeganWhileItWaitedPasses) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    // Needed on every round: the round before left 0 here, and the next wait would then start with
    // its stop already passed.
    stop_.left.store(-1);
    const Outcome outcome = runAlone(
        [&](BoundedWait::End& end, bool& met, std::atomic<pid_t>& tid) {
          // Published before the wait starts, since waitUntilBlocked() spins until the id is
          // non-zero and then looks for that thread asleep.
          tid.store(testing_blocked::currentTid());
          BoundedWait wait;  // no give-up at all
          met = way.wait(wait);
          end = wait.end();
        },
        [&](std::atomic<pid_t>& tid) {
          testing_blocked::waitUntilBlocked(tid);
          // Stored only once the waiter sleeps, and the store wakes nobody, so the wait has to
          // notice the new deadline by looking again on its own.
          stop_.left.store(0);
        });
    EXPECT_FALSE(outcome.met);
    EXPECT_EQ(outcome.end, BoundedWait::End::kStop);
  }
}

TEST_F(BoundedWaitTest, AStateThatComesInTimeIsAnswered) {
  Mutex stateMutex("BoundedWaitTest::state");
  Condition changed(stateMutex);
  Semaphore posted(0);
  bool ready = false;
  std::thread signaller([&] {
    {
      // ready changes under the mutex the waiter holds while testing it, so the broadcast cannot
      // fall between that test and the waiter's sleep.
      AutoMutex held(&stateMutex);
      ready = true;
      changed.broadcast();
    }
    posted.post();
  });
  BoundedWait wait = BoundedWait::within(std::chrono::seconds(10));
  {
    AutoMutex held(&stateMutex);
    EXPECT_TRUE(wait.wait(changed, [&] { return ready; }));
  }
  EXPECT_TRUE(wait.take(posted));
  // ready is read without stateMutex here; its only write came before the post that take() has
  // just consumed.
  EXPECT_TRUE(wait.poll([&] { return ready; }));
  EXPECT_EQ(wait.end(), BoundedWait::End::kNone);
  signaller.join();
}

TEST_F(BoundedWaitTest, ANestedGiveUpNeverOutlastsTheOneAroundItAndEndsWithItsScope) {
  const Clock::time_point soon = Clock::now() + std::chrono::seconds(5);
  // The clock's largest time stands for no give-up at all.
  EXPECT_EQ(BoundedWait::threadGiveUp(), Clock::time_point::max());
  {
    BoundedWait::GiveUp outer(soon);
    {
      // Asks for an hour more than the outer scope allows, so the outer bound stays in force.
      BoundedWait::GiveUp inner(soon + std::chrono::hours(1));
      EXPECT_EQ(BoundedWait::threadGiveUp(), soon);
    }
    {
      // A nearer bound does take effect: about 4 s from the start instead of 5, until this scope
      // closes and the outer one returns.
      BoundedWait::GiveUp inner(soon - std::chrono::seconds(1));
      EXPECT_EQ(BoundedWait::threadGiveUp(), soon - std::chrono::seconds(1));
    }
    EXPECT_EQ(BoundedWait::threadGiveUp(), soon);
  }
  EXPECT_EQ(BoundedWait::threadGiveUp(), Clock::time_point::max());
}

TEST_F(BoundedWaitTest, ASliceLastsToTheNearestBoundAndNoneOncePassed) {
  BoundedWait far = BoundedWait::within(std::chrono::hours(1));
  // With an hour to go and no stop, the slice is cut to kStopLook, so a stop that begins later is
  // still noticed.
  EXPECT_EQ(far.slice(), BoundedWait::kStopLook);
  stop_.left.store(7);
  // The stop, 7 ms away, is now the nearest bound; the slice may be shorter but not 0 while time
  // is left.
  EXPECT_LE(far.slice(), milliseconds(7));
  EXPECT_GE(far.slice(), milliseconds(1));
  stop_.left.store(0);
  EXPECT_EQ(far.slice(), milliseconds(0));
  EXPECT_TRUE(far.passed());
  // Withdraws the stop with nearly an hour of the give-up left, so only a remembered result can
  // still make passed() true and end() kStop.
  stop_.left.store(-1);
  EXPECT_TRUE(far.passed()) << "a passed bound stays passed";
  EXPECT_EQ(far.end(), BoundedWait::End::kStop);
  // A give-up too far for the clock is none, not one wrapped into the past.
  BoundedWait never = BoundedWait::within(milliseconds::max());
  EXPECT_FALSE(never.passed());
}

TEST(BoundedWaitWithoutStop, AProcessThatRegistersNoStopWaitsOnlyForTheGiveUp) {
  // Uses plain TEST, not the fixture, so that no SetUp() registers a stop; -1 is then the answer
  // for having no deadline.
  ASSERT_EQ(StopDeadline::registered(), nullptr);
  EXPECT_EQ(StopDeadline::registeredMillisLeft(), -1);
  BoundedWait wait = BoundedWait::within(milliseconds(20));
  EXPECT_FALSE(wait.poll([] { return false; }));
  EXPECT_EQ(wait.end(), BoundedWait::End::kGaveUp);
}

}  // namespace
}  // namespace com::veloq
