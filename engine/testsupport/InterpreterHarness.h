// testsupport::InterpreterHarness: runs byte code built with the
// BytecodeAssembler on a real InterpreterState, for a monitor instance that
// lives in a context of its own (not started on the scheduler: the test's
// thread runs the invocation).
//
//   testsupport::InterpreterHarness h;
//   ZavuvivivuAction* a = h.action("LLOAD 0; LLOAD 1; IADD; RETURN", 2, 0, 8);
//   EXPECT_EQ(5, h.run(a, {ZavuvivivuValue::fromInt(2), ZavuvivivuValue::fromInt(3)}).i);
//
// With globals the instance is the monitor's first instance, made from a
// globals event with those values; without, a directly built instance
// (persistent as told).
//
// Thread safety: make, use and destroy on the test's thread.
#ifndef VQENGINE_TESTSUPPORT_INTERPRETERHARNESS_H
#define VQENGINE_TESTSUPPORT_INTERPRETERHARNESS_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "execution/Continuation.h"
#include "testsupport/TestMonitor.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {
class Context;
class InterpreterState;
class MThread;
class ZavuvivivuAction;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::testsupport {

class BytecodeAssembler;

class InterpreterHarness {
 public:
  // A directly built instance, persistent as told.
  explicit InterpreterHarness(bool persistent = false);
  // The first instance of a monitor with these globals and their values.
  InterpreterHarness(const TestMonitor::Globals& globals, const std::vector<ZavuvivivuValue>& values);
  ~InterpreterHarness();
  InterpreterHarness(const InterpreterHarness&) = delete;
  InterpreterHarness& operator=(const InterpreterHarness&) = delete;

  // A new action of the monitor with params integer parameters and
  // extraLocals further integer locals, the code and frameSize.
  ZavuvivivuAction* action(const BytecodeAssembler& code, unsigned params, unsigned extraLocals,
                           uint32_t frameSize);
  ZavuvivivuAction* action(const std::string& source, unsigned params, unsigned extraLocals, uint32_t frameSize);

  // A new invocation of action with args (one per parameter), not run yet.
  std::unique_ptr<InterpreterState> start(ZavuvivivuAction* action, const std::vector<ZavuvivivuValue>& args);
  // Runs action from args to its end (resuming as long as it suspends) and
  // answers the first frame's value. Exceptions of the run propagate.
  ZavuvivivuValue run(ZavuvivivuAction* action, const std::vector<ZavuvivivuValue>& args = {});
  // One resumption of state on the harness's context.
  Continuation<ZavuvivivuValue, void>::Result resume(InterpreterState& state);

  std::unique_ptr<Context> context;
  std::unique_ptr<TestMonitor> monitor;
  std::unique_ptr<MThread> instance;

 private:
  unsigned actions_ = 0;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
