// testsupport::Meeting: shows that calls made from several threads are
// inside one place at the same time, not one after the other:
//
//   testsupport::Meeting meeting(2);
//   engine.onUnit = [&] { meeting.enter(); };
//   ... hand over from two threads ...
//   EXPECT_EQ(meeting.met(), 2);
//
// enter() waits, at most patience, until expected callers are inside at
// once; met() counts the callers that saw them all.
//
// Thread safety: enter() from any thread; met() once the callers are done.
#ifndef VQENGINE_TESTSUPPORT_MEETING_H
#define VQENGINE_TESTSUPPORT_MEETING_H

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace com::veloq::zavuvivivu::testsupport {

class Meeting {
 public:
  explicit Meeting(int expected, std::chrono::steady_clock::duration patience = std::chrono::seconds(10))
      : expected_(expected), patience_(patience) {}

  void enter() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++inside_;
    arrived_.notify_all();
    if (arrived_.wait_for(lock, patience_, [&] { return inside_ >= expected_; })) ++met_;
  }

  int met() {
    std::lock_guard<std::mutex> lock(mutex_);
    return met_;
  }

 private:
  const int expected_;
  const std::chrono::steady_clock::duration patience_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  int inside_ = 0;
  int met_ = 0;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
