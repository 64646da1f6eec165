// Every wait that a stop, a snapshot or an injection can meet, in one
// table: each is a BoundedWait, and ends when the calling thread's give-up
// passes and when the stop's deadline passes, though what it waits for
// never comes. A wait added to the engine belongs in this table.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "execution/Context.h"
#include "execution/PersistenceThread.h"
#include "execution/QueueSchedulerSpinThreshold.h"
#include "execution/SchedulableQueue.h"
#include "execution/SnapshotNameStoreLocks.h"
#include "execution/StallWatch.h"
#include "execution/ThreadScheduler.h"
#include "platform/IntrusivePtr.h"
#include "testsupport/ContextBlocker.h"
#include "testsupport/ScopedEnvironmentVariable.h"
#include "testsupport/TemporaryPersistence.h"
#include "threads/BoundedWait.h"
#include "threads/StopDeadline.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {
namespace {

using persistence::PersistenceThread;
using std::chrono::milliseconds;

// A stop whose deadline has passed.
class PassedStop final : public StopDeadline {
 public:
  int64_t millisLeft() const override { return 0; }
};

// Sets the shared pause state, as a pass does.
class PausingThread : public PersistenceThread {
 public:
  using PersistenceThread::notifyState;
};

// One wait, and what keeps its state from coming for as long as the case
// lives. run() waits, and answers whether the state came.
struct Wait {
  const char* name;
  std::function<bool()> run;
};

// Runs run on a thread of its own, under a give-up of giveUp from its start
// when there is one, and answers what it answers. Ends the process when run
// does not return within a minute: a wait that never ends is the fault this
// test looks for.
bool endsWithin(const std::function<bool()>& run, std::optional<milliseconds> giveUp) {
  auto ended = std::async(std::launch::async, [&] {
    // The give-up holds for the thread that makes it, and ends with it.
    std::optional<BoundedWait::GiveUp> bound;
    if (giveUp) bound.emplace(BoundedWait::Clock::now() + *giveUp);
    return run();
  });
  if (ended.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    ADD_FAILURE() << "the wait did not end";
    std::abort();
  }
  return ended.get();
}

class EngineWaitsTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = StopDeadline::registered(); }
  void TearDown() override { StopDeadline::registerDeadline(previous_); }

  // Runs wait under each bound in turn: its thread's give-up, and the
  // stop's deadline.
  void endsByEachBound(const Wait& wait) {
    SCOPED_TRACE(wait.name);
    EXPECT_FALSE(endsWithin(wait.run, milliseconds(200))) << "given up";
    PassedStop stop;
    StopDeadline::registerDeadline(&stop);
    EXPECT_FALSE(endsWithin(wait.run, std::nullopt)) << "at the stop's deadline";
    StopDeadline::registerDeadline(previous_);
  }

  StopDeadline* previous_ = nullptr;
};

TEST_F(EngineWaitsTest, EachWaitThatAStopASnapshotOrAnInjectionMeetsEndsByItsGiveUpAndByTheStop) {
  // The snapshot request needs a context held and another worker to run
  // the pass's contexts, also on one core.
  testsupport::ScopedEnvironmentVariable workers("VQ_CPUS", "2");
  testsupport::TemporaryPersistence store;
  Context held("held");

  {
    // A deletion in flight that never ends.
    NameStore::ScopedPersistenceDisabler deleting;
    endsByEachBound({"the wait for deleters", [] { return NameStore::blockUntilNoDeleters(); }});
    endsByEachBound({"a snapshot's wait for deleters", [] { return SnapshotNameStoreLocks::waitUntilNoDeleters(); }});
  }
  {
    // A pause that never ends.
    PausingThread::notifyState(PersistenceThread::SUSPENDING);
    endsByEachBound({"a sender's wait for the pause", [] {
                       PersistenceThread::waitUntilNotPausing();
                       return !PersistenceThread::isPausing();
                     }});
    PausingThread::notifyState(PersistenceThread::IDLE);
  }
  {
    // A unit of work that never gives way: a reader of the contexts' lock.
    Context::mrsw.readLock(false, false);
    endsByEachBound({"the stop-the-world lock", [] {
                       Context::RetryLockingFunctor world("test", false);
                       try {
                         world(10);
                       } catch (const Context::RetryException&) {
                       }
                       return world.isLocked();
                     }});
    Context::mrsw.readUnlock();
  }
  {
    // A context whose unit of work never gives way.
    testsupport::ContextBlocker blocker(held);
    endsByEachBound({"an injection's drain of main", [&] {
                       return StallWatch(std::chrono::hours(1), &held).take(*held.queueDrainMarker());
                     }});
    blocker.release();
  }
  {
    // A snapshot whose pass cannot suspend a held context within an hour.
    testsupport::ContextBlocker blocker(held);
    IntrusivePtr<PersistenceThread> thread(new PersistenceThread(600000, false, std::chrono::hours(1)), "test");
    thread->start();
    endsByEachBound({"a snapshot request", [&] { return thread->signalAndWaitForPersist().empty(); }});
    blocker.release();
    thread->preShutdown();
    thread->stop();
  }
  Context::flushDeadQueue();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
