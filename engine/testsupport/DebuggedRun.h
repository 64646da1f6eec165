// testsupport::DebuggedRun: one invocation of an InterpreterHarness action
// run to its end on a thread of its own (resumed while it suspends), as a
// context's worker would run it, while the test's thread plays the
// debugger (waits for its stops, inspects them, posts commands).
//
//   testsupport::DebuggedRun run(h, action);
//   run.state->stepMode = STEP_IN;  // stop at the first instruction
//   run.start();
//   ... globalthreadsynch->wait_break(...), debugger_request(...) ...
//   run.join();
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
#include "types/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu::testsupport {

class DebuggedRun {
 public:
  DebuggedRun(InterpreterHarness& h, ZavuvivivuAction* action, const std::vector<ZavuvivivuValue>& args = {})
      : h_(h), state(h.start(action, args)) {}
  ~DebuggedRun() { join(); }
  DebuggedRun(const DebuggedRun&) = delete;
  DebuggedRun& operator=(const DebuggedRun&) = delete;

  // Starts the thread.
  void start();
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
