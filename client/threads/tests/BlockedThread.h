// Test help for checking that a thread is blocked in a lock or wait: the
// kernel's scheduler state of a thread, read from /proc.
#ifndef VQCLIENT_THREADS_TESTS_BLOCKEDTHREAD_H
#define VQCLIENT_THREADS_TESTS_BLOCKEDTHREAD_H

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace com::veloq::testing_blocked {

inline pid_t currentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// The state letter of the thread's stat line ('S' asleep, 'R' running), or
// '?' when it cannot be read.
inline char schedulerState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// Waits until the thread whose id tid publishes is asleep in the kernel (seen
// twice, 10 ms apart), that is blocked in a lock or wait. Fails the test after
// 10 s.
inline void waitUntilBlocked(const std::atomic<pid_t>& tid) {
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (tid.load() == 0) std::this_thread::yield();
  int sleepingSeen = 0;
  while (sleepingSeen < 2) {
    ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "thread never blocked";
    sleepingSeen = schedulerState(tid.load()) == 'S' ? sleepingSeen + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace com::veloq::testing_blocked

#endif
