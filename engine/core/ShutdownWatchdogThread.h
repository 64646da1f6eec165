// ShutdownWatchdogThread: ends the process when the engine's teardown takes
// too long. The engine's release starts one while its connectivity servers
// stop taking requests and the engine's queues take what they handed over,
// and another, with what that left of the time-out, before it stops
// anything else that could hang, which it stops as its last step; when the
// time-out passes first
// the thread logs at WARN "Shutdown timeout(<n>s) reached. Forcibly
// shutting down zavuvivivu.", then what the stop's step under way loses by
// it when the step noted that (noteStep), and ends the process at once with
// exit code 1, without destructors or further teardown.
//
// Thread safety: stop() (from the releasing thread) wakes the thread's wait
// through the Thread base's mutex and condition.
#ifndef VQENGINE_CORE_SHUTDOWNWATCHDOGTHREAD_H
#define VQENGINE_CORE_SHUTDOWNWATCHDOGTHREAD_H

#include <atomic>
#include <cstdint>

#include "logging/LoggingService.h"
#include "threads/Thread.h"

namespace com::veloq::zavuvivivu {

class ShutdownWatchdogThread : public Thread {
 public:
  // Ends the process when still running timeoutSecs seconds after start,
  // or leftSecs when given (what an earlier step of the shutdown left of
  // the time-out timeoutSecs, which the line names); logger (may be null)
  // gets the WARN line.
  ShutdownWatchdogThread(int64_t timeoutSecs, logging::LoggingService* logger, int64_t leftSecs = -1);

  void* run() override;

  // What the watchdog does when its time-out passes; tests replace it to
  // watch a firing without ending the test program. Not thread-safe: set
  // before a watchdog starts.
  static void (*expire)(int code);

  // The line a firing writes after its own while the step that set it runs
  // (what is kept when the time-out cuts it); null for none. note must
  // live as long as the process. Any thread.
  static void noteStep(const char* note) { stepNote_.store(note); }

 private:
  int64_t timeoutSecs_;
  logging::LoggingService* logger_;
  int64_t waitSecs_;
  static std::atomic<const char*> stepNote_;
};

}  // namespace com::veloq::zavuvivivu

#endif
