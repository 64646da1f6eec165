// LogRotationTrigger: lets a signal handler ask for a log rotation that an
// ordinary thread then carries out. notify() only writes one byte to a
// pipe, which is safe inside a signal handler (it neither allocates nor
// locks); the trigger's own thread waits on the pipe and runs the rotation.
// Every notify is followed by at least one rotation; notifications that
// arrive before a pending rotation has started share it.
//
// Thread safety: notify may be called from any thread or signal handler
// while the trigger exists; construction and destruction are not
// concurrent with it.
#ifndef VQENGINE_CORE_LOGROTATIONTRIGGER_H
#define VQENGINE_CORE_LOGROTATIONTRIGGER_H

#include <atomic>
#include <functional>
#include <thread>

namespace com::veloq::zavuvivivu {

class LogRotationTrigger {
 public:
  // Starts the thread "LogRotation", which calls rotate once per due
  // rotation. rotate must not throw.
  explicit LogRotationTrigger(std::function<void()> rotate);
  // Stops the thread after a rotation in progress has ended.
  ~LogRotationTrigger();
  LogRotationTrigger(const LogRotationTrigger&) = delete;
  LogRotationTrigger& operator=(const LogRotationTrigger&) = delete;

  // Records that a rotation is due. Async-signal-safe.
  void notify();

 private:
  void run();

  std::function<void()> rotate_;
  int readFd_ = -1;
  int writeFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace com::veloq::zavuvivivu

#endif
