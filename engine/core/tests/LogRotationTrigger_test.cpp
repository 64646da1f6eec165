// A hang-up signal only notes that a rotation is due; the trigger's thread
// rotates.
#include "core/LogRotationTrigger.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace com::veloq::zavuvivivu {
namespace {

// Counts finished rotations and remembers the thread of the latest, all under one mutex, as the
// trigger's thread writes while the test reads. Each test declares it before the trigger, whose
// callback refers to it, so that it is destroyed after the trigger.
class Rotations {
 public:
  void rotate() {
    std::lock_guard<std::mutex> held(mutex_);
    ++count_;
    thread_ = std::this_thread::get_id();
    changed_.notify_all();
  }
  bool waitFor(int count) {
    std::unique_lock<std::mutex> held(mutex_);
    // The count is tested before any wait, so a rotation that came earlier is not missed; false
    // means ten seconds passed short of the count.
    return changed_.wait_for(held, std::chrono::seconds(10), [&] { return count_ >= count; });
  }
  int count() {
    std::lock_guard<std::mutex> held(mutex_);
    return count_;
  }
  std::thread::id thread() {
    std::lock_guard<std::mutex> held(mutex_);
    return thread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
  std::thread::id thread_;
};

// A signal handler receives no context of its own, so it finds the trigger here. Set before the
// handler is installed and cleared only after the former one is back.
LogRotationTrigger* hangUpTarget = nullptr;

void onHangUp(int) { hangUpTarget->notify(); }

TEST(LogRotationTriggerTest, HangUpSignalsRotateOnTheTriggersThread) {
  Rotations rotations;
  LogRotationTrigger trigger([&] { rotations.rotate(); });
  hangUpTarget = &trigger;
  struct sigaction action = {};
  struct sigaction previous = {};
  action.sa_handler = onHangUp;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGHUP, &action, &previous), 0);
  raise(SIGHUP);
  raise(SIGHUP);
  EXPECT_TRUE(rotations.waitFor(1));
  // The second signal may join a rotation still pending or bring its own, so one or two are right.
  EXPECT_LE(rotations.count(), 2);
  EXPECT_NE(rotations.thread(), std::this_thread::get_id());
  sigaction(SIGHUP, &previous, nullptr);
  hangUpTarget = nullptr;
}

TEST(LogRotationTriggerTest, ANoticeDuringARotationBringsAnother) {
  std::atomic<bool> release{false};
  std::atomic<int> started{0};
  Rotations rotations;
  LogRotationTrigger trigger([&] {
    ++started;
    while (!release) std::this_thread::yield();
    rotations.rotate();
  });
  trigger.notify();
  while (started == 0) std::this_thread::yield();
  // The first rotation is held until release is set, so all hundred arrive while it runs: 1
  // running + 1 pending = 2.
  for (int i = 0; i < 100; ++i) trigger.notify();
  release = true;
  EXPECT_TRUE(rotations.waitFor(2));
  // The hundred notices met one pending rotation.
  EXPECT_LE(rotations.count(), 2);
}

TEST(LogRotationTriggerTest, ManyNoticesNeverBlockTheNotifier) {
  Rotations rotations;
  LogRotationTrigger trigger([&] { rotations.rotate(); });
  for (int i = 0; i < 100000; ++i) trigger.notify();
  EXPECT_TRUE(rotations.waitFor(1));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
