// testsupport::DebuggedRun: one invocation of an InterpreterHarness action
// run to its end on a thread of its own (resumed while it suspends), as a
// context's worker would run it, while the test's thread plays the
// debugger (waits for its stops, inspects them, posts commands).
//
//   testsupport::DebuggedRun run(h, DebuggedRun::twoLineAction(h));
//   ASSERT_TRUE(run.stopAtFirstInstruction());
//   ... inspect the stop, globalthreadsynch->debugger_request(...) ...
//   run.resumeToEnd();
//
// Thread safety: make, start, join and destroy on the test's thread; the
// flags are read from it after join (finished also before).
#ifndef VQENGINE_TESTSUPPORT_DEBUGGEDRUN_H
#define VQENGINE_TESTSUPPORT_DEBUGGEDRUN_H

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "interpreter/InterpreterState.h"
#include "testsupport/InterpreterHarness.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu::testsupport {

class DebuggedRun {
 public:
  DebuggedRun(InterpreterHarness& h, ZavuvivivuAction* action, const std::vector<ZavuvivivuValue>& args = {})
      : h_(h), state(h.start(action, args)) {}
  ~DebuggedRun() { join(); }
  DebuggedRun(const DebuggedRun&) = delete;
  DebuggedRun& operator=(const DebuggedRun&) = delete;

  // An action of two lines: NOP at line 7, RETURNVOID at line 8.
  static ZavuvivivuAction* twoLineAction(InterpreterHarness& h);

  // Starts the thread.
  void start();
  // Starts the run stepping, so that it stops at its first instruction, and
  // waits up to 10 s for the stop; false when none came.
  bool stopAtFirstInstruction();
  // Lets a stopped run go on and waits for its end.
  void resumeToEnd();
  void join() {
    if (thread_.joinable()) thread_.join();
  }

  InterpreterHarness& h_;
  std::unique_ptr<InterpreterState> state;
  std::atomic<bool> finished{false};
  // The first frame's value; whether the run died (DIE) or threw.
  ZavuvivivuValue value;
  bool died = false;
  bool threw = false;

 private:
  std::thread thread_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
