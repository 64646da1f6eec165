// A watched wait goes on for a context at work, however long its queue
// takes; it ends once a context stays inside one unit of work for the
// bound, naming it, and once no context is at work for the bound.
#include "execution/StallWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "execution/Context.h"
#include "testsupport/ContextBlocker.h"
#include "testsupport/FunctionExecutor.h"
#include "threads/Semaphore.h"

namespace com::veloq::zavuvivivu {
namespace {

using std::chrono::steady_clock;
constexpr std::chrono::milliseconds kBound{300};

// Queues units of work of 50 ms each on context, held back until the
// blocker goes: count of them are a second's work, past the bound.
void queueWork(Context& context, std::atomic<int>& ran, int count) {
  testsupport::ContextBlocker blocker(context);
  for (int i = 0; i < count; ++i) {
    context.enqueue(new testsupport::FunctionExecutor([&ran](Context*) {
      const auto until = steady_clock::now() + std::chrono::milliseconds(50);
      while (steady_clock::now() < until) {
      }
      ran.fetch_add(1);
    }));
  }
  blocker.release();
}

TEST(StallWatchTest, AContextAtWorkIsWaitedForPastTheBoundAndAnIdleOneIsNotStalled) {
  Context working("working");
  Context idle("idle");
  for (Context* only : {&working, static_cast<Context*>(nullptr)}) {
    SCOPED_TRACE(only != nullptr ? "watching the working context" : "watching every context");
    std::atomic<int> ran{0};
    StallWatch watch(kBound, only);
    queueWork(working, ran, 20);
    EXPECT_TRUE(watch.take(*working.queueDrainMarker()));
    EXPECT_EQ(ran.load(), 20);
    EXPECT_EQ(watch.stalled(), "");
  }
}

TEST(StallWatchTest, AContextInsideOneUnitOfWorkIsGivenUpOnAfterTheBoundAndNamed) {
  Context held("held");
  Context idle("idle");
  for (Context* only : {&held, static_cast<Context*>(nullptr)}) {
    SCOPED_TRACE(only != nullptr ? "watching the held context" : "watching every context");
    testsupport::ContextBlocker blocker(held);
    StallWatch watch(kBound, only);
    const auto began = steady_clock::now();
    EXPECT_FALSE(watch.take(*held.queueDrainMarker()));
    EXPECT_GE(steady_clock::now() - began, kBound);
    EXPECT_EQ(watch.stalled(), "\"held\"");
    blocker.release();
    EXPECT_TRUE(StallWatch(kBound, only).take(*held.queueDrainMarker()));
  }
}

// What nothing watched works towards (a semaphore nobody posts, beside
// idle contexts) ends after the bound, naming no context.
TEST(StallWatchTest, AWaitWhileNoContextIsAtWorkEndsAfterTheBoundNamingNone) {
  Context idle("idle");
  Semaphore never(0);
  StallWatch watch(kBound);
  const auto began = steady_clock::now();
  EXPECT_FALSE(watch.take(never));
  EXPECT_GE(steady_clock::now() - began, kBound);
  EXPECT_EQ(watch.stalled(), "");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
