/*
 * Checks that a ThreadLifetimeManager ends its thread and gives up its reference, by destructor or
 * by reset(), using a thread whose run() returns only once m_running is false.
 */
#include "threads/ThreadLifetimeManager.h"

#include <gtest/gtest.h>

#include <atomic>

#include "threads/AutoMutex.h"

namespace com::veloq {
namespace {

// Loops until stopped; counts its objects so the test sees the last
// reference go.
class LoopingThread : public Thread {
 public:
  explicit LoopingThread(std::atomic<int>& alive) : Thread("LoopingThread", false), m_alive(alive) { ++m_alive; }
  ~LoopingThread() override { --m_alive; }
  void* run() override {
    // Taken before m_running is tested, so a stop that changes it under this mutex cannot slip in
    // between the test and the wait.
    AutoMutex held(&m_threadMutex);
    while (m_running) m_threadCondition.wait();
    return nullptr;
  }

 private:
  std::atomic<int>& m_alive;
};

TEST(ThreadLifetimeManagerTest, DestructionStopsTheThreadAndDropsTheReference) {
  std::atomic<int> alive{0};
  {
    auto* thread = new LoopingThread(alive);
    ThreadLifetimeManager manager(thread);
    thread->start();
    EXPECT_EQ(manager.get(), thread);
    EXPECT_EQ(alive.load(), 1);
  }
  // Read with no polling: the count must already be back from 1 to 0 when the manager's destructor
  // returns.
  EXPECT_EQ(alive.load(), 0);
}

TEST(ThreadLifetimeManagerTest, ResetStopsAtOnceAndLeavesNothingToStop) {
  std::atomic<int> alive{0};
  ThreadLifetimeManager manager(new LoopingThread(alive));
  manager.get()->start();
  manager.reset();
  EXPECT_EQ(manager.get(), nullptr);
  EXPECT_EQ(alive.load(), 0);
  manager.reset();  // nothing held: no effect
}

TEST(ThreadLifetimeManagerTest, ThreadNeverStartedIsReleased) {
  std::atomic<int> alive{0};
  { ThreadLifetimeManager manager(new LoopingThread(alive)); }
  // run() never ran here, so the count falls without any loop to end.
  EXPECT_EQ(alive.load(), 0);
}

}  // namespace
}  // namespace com::veloq
