/*
 * Checks what a context tells about itself: its status text, its answer to why it is slow, its
 * call stack, and its place in the queries over all contexts. Work reaches a context as an
 * executor that its worker runs, so a test either waits for that job before it reads the outcome,
 * or holds the worker inside a job so that the queue stands still. The profiler switch and the
 * slowest-context query are static, which makes them reach beyond the context under test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "execution/ClockTick.h"
#include "execution/CallStack.h"
#include "execution/Context.h"
#include "execution/NamedContextInfo.h"
#include "execution/Profiler.h"
#include "testsupport/FunctionExecutor.h"
#include "threads/Semaphore.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FunctionExecutor;
using testsupport::runOn;

TEST(ContextStatusTest, AnIdleContextWithTheProfilerOff) {
  Context context("quiet");
  runOn(context, [](Context*) {});
  // The whole text is compared below, state line included, so the worker must have left the job
  // first.
  testsupport::waitUntilIdle(context);
  EXPECT_EQ("Ctx " + std::to_string(context.getId()) + " : quiet\nState : IDLE\n (enable profiling for more info)",
            context.getStatus());
}

TEST(ContextStatusTest, ExternalCallsMarkTheStatusAndAnswerWhySlow) {
  struct Case {
    uint32_t kind;
    const char* mark;
    const char* why;
  };
  const Case cases[] = {{Context::kCallingPlugin, "State : IDLE (PLUGIN)\n", "running a plug-in"},
                        {Context::kCallingJava, "State : IDLE (ZIVO)\n", "running ZIvo"}};
  Context context("calling out");
  runOn(context, [](Context*) {});
  testsupport::waitUntilIdle(context);
  for (const Case& c : cases) {
    context.setBlockingCallKind(c.kind);
    EXPECT_NE(std::string::npos, context.getStatus().find(c.mark)) << context.getStatus();
    EXPECT_EQ(c.why, context.whySlow(false));
  }
  // This kind has no mark: the newline straight after IDLE rules out a suffix in brackets, and
  // whySlow falls back to the base class's answer.
  context.setBlockingCallKind(Context::kCallingRoz);
  EXPECT_NE(std::string::npos, context.getStatus().find("State : IDLE\n"));
  EXPECT_EQ(context.SchedulableQueue::whySlow(false), context.whySlow(false));
}

// With the profiler on, the status ends with the profiler state and the
// call stack, outermost first, one description a line.
TEST(ContextStatusTest, TheProfilerAddsTheCallStack) {
  const unsigned outer = Profiler::addEntry("Outer", "a");
  const unsigned inner = Profiler::addEntry("Inner", nullptr);
  Context context("profiled");
  // The switch holds for every context, so it is turned off again as soon as the job is done.
  Profiler::setEnabled(true);
  std::string status;
  runOn(context, [&](Context* c) {
    c->setProfilerState(outer);
    c->addCall(outer);
    c->addCall(0);  // an unregistered call prints nothing
    c->addCall(inner);
    // Read inside the job, because the state is RUNNING only while the worker is in it.
    status = c->getStatus();
  });
  Profiler::setEnabled(false);
  EXPECT_NE(std::string::npos, status.find("State : RUNNING\n")) << status;
  // The first "Outer:a" is the profiler state, the second the outermost call. Inner was registered
  // without a second part and so prints no colon.
  const std::string tail = "\ncallstack : \nOuter:a,\nOuter:a,\nInner,\n";
  // With a shorter status the unsigned subtraction below would wrap and substr would throw.
  ASSERT_GE(status.size(), tail.size());
  EXPECT_EQ(tail, status.substr(status.size() - tail.size())) << status;
}

TEST(ContextStatusTest, SetCallStartsOnlyAnEmptyStack) {
  Context context("set call");
  std::vector<unsigned> seen;
  runOn(context, [&](Context* c) {
    c->setCall(4);
    seen.push_back(c->getProfilerState());
    // The stack already holds 4, so this call changes nothing: the state stays 4 and the depth 1.
    // Once the stack is emptied, callFinished answers 0.
    c->setCall(5);
    seen.push_back(c->getProfilerState());
    seen.push_back(c->getCallStack()->depth());
    c->allCallsFinished();
    seen.push_back(c->callFinished());
  });
  EXPECT_EQ((std::vector<unsigned>{4, 4, 1, 0}), seen);
}

// Holds a context's worker inside a job until released, so that what is
// queued behind it stays queued.
class Blocker {
 public:
  explicit Blocker(Context& context) : context_(context) {
    context.inject(new FunctionExecutor([this](Context*) {
                     started_.post();
                     release_.wait();
                   }),
                   false);
    // Returns only when the worker is inside the job, so whatever is queued from here on counts as
    // waiting.
    started_.wait();
  }
  ~Blocker() {
    // The release must precede the drain, since the queue cannot empty while the job waits. The
    // job uses this object's semaphores, so it has to end before they are destroyed.
    release_.post();
    context_.drainQueue();
  }
  void queue(unsigned n) {
    for (unsigned i = 0; i < n; ++i) context_.inject(new FunctionExecutor([](Context*) {}), false);
  }

 private:
  Context& context_;
  Semaphore started_{0};
  Semaphore release_{0};
};

TEST(ContextStatusTest, TheSlowestContextLagsMostElseHasTheLongestQueue) {
  Context shortQueue("short queue");
  Context longQueue("long queue");
  // Starting values that differ from the expected ones show that the query writes all three
  // results.
  double lag = -1;
  unsigned long size = 99;
  unsigned long total = 99;
  {
    Blocker a(shortQueue);
    Blocker b(longQueue);
    a.queue(1);
    b.queue(3);
    // Neither context lags, so the queue length decides, 3 against 1. The blocking job is already
    // running and is not counted.
    Context::ContextRef found = Context::getSlowestContext(lag, size, total);
    EXPECT_EQ(&longQueue, found.get());
    EXPECT_EQ(0, lag);
    EXPECT_EQ(3u, size);
    ASSERT_FALSE(shortQueue.receivesInput() || longQueue.receivesInput());
    EXPECT_EQ(0u, total) << "only contexts that receive input count";
    // The tick stays queued behind the blocking job, which leaves the context 5.0 behind. Its
    // queue is now 1 + 1 = 2, still shorter than the other's 3.
    shortQueue.inject(new ClockTick(5.0), false);
    found = Context::getSlowestContext(lag, size, total);
    EXPECT_EQ(&shortQueue, found.get()) << "a lag beats a longer queue";
    EXPECT_EQ(5.0, lag);
    EXPECT_EQ(2u, size);
  }
  // Both blockers are gone and their queues drained, so no context qualifies: the reference is
  // empty and lag and size are reset to 0.
  Context::ContextRef none = Context::getSlowestContext(lag, size, total);
  EXPECT_EQ(nullptr, none.get());
  EXPECT_EQ(0, lag);
  EXPECT_EQ(0u, size);
}

TEST(ContextStatusTest, ListContextsNamesEveryContext) {
  Context listed("listed");
  std::vector<NamedContextInfo> infos;
  Context::listContexts(infos);
  const NamedContextInfo* mine = nullptr;
  for (const NamedContextInfo& info : infos) {
    // Other contexts may be listed too, so the entry is picked by name.
    if (info.name == "listed") mine = &info;
  }
  ASSERT_NE(nullptr, mine);
  EXPECT_EQ(0u, mine->monitorInstanceCount);
  EXPECT_EQ(0u, mine->queueSize);
  EXPECT_TRUE(mine->channels.empty());
  EXPECT_TRUE(mine->description.empty());
}

// Status reads run on other threads than the contexts they read: a
// context's time is read while its worker moves it on.
TEST(ContextStatusTest, TheSlowestContextIsReadWhileAContextTicks) {
  Context ticking("ticking");
  std::atomic<bool> done{false};
  std::thread reader([&done] {
    double lag = 0;
    unsigned long size = 0;
    unsigned long total = 0;
    while (!done.load()) Context::getSlowestContext(lag, size, total);
  });
  constexpr int kTicks = 2000;
  for (int i = 1; i <= kTicks; ++i) ticking.inject(new ClockTick(i), false);
  Semaphore ticked{0};
  // Queued after the ticks, this job runs once they have all been handled, so the time read at the
  // end is that of the last tick, 2000.
  ticking.inject(new FunctionExecutor([&ticked](Context*) { ticked.post(); }), false);
  ticked.wait();
  done = true;
  // The reader uses the local flag, so it must have ended before the test returns.
  reader.join();
  EXPECT_EQ(static_cast<double>(kTicks), ticking.getTime());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu

