// A trivial action through the native runner against the same action in
// the byte-code interpreter, both entered the way the scheduler enters an
// action (MThread::evaluate) on the benchmark's thread.
//
// The action returns its argument plus one. No code generator produces
// native code yet, so the native side's entry point is a C++ function
// standing in for compiled code; what is measured is the runner's own cost:
// a runner from its object pool, a stack from the thread's slot, the switch
// onto the coroutine stack and back, and the bookkeeping around it. The
// interpreter side runs the byte code "LLOAD 0; ICONST1; IADD; RETURN" on a
// real InterpreterState.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "execution/MThread.h"
#include "interpreter/Interpreter.h"
#include "native/LLVMRunner.h"
#include "testsupport/InterpreterHarness.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu {
namespace {

// Compiled code's stand-in.
ZavuvivivuValue plusOne(MThread*, ZavuvivivuValue* args) { return ZavuvivivuValue::fromInt(args[0].i + 1); }

// Runs the action once per iteration through MThread::evaluate and checks
// the last result.
void runTrivialAction(benchmark::State& state, bool native) {
  MThread::ActionRunner saved = MThread::getActionRunner();
  MThread::setActionRunner(&Interpreter::runAction);
  {
    testsupport::InterpreterHarness harness;
    ZavuvivivuAction* action = harness.action("LLOAD 0; ICONST1; IADD; RETURN", 1, 0, 8);
    if (native) action->llvmEntry = &plusOne;
    ZavuvivivuValue args[1];
    int64_t i = 0;
    int64_t result = 0;
    for (auto _ : state) {
      args[0] = ZavuvivivuValue::fromInt(i);
      Result<ZavuvivivuValue> r = harness.instance->evaluate(action, args);
      result = r.value().i;
      benchmark::DoNotOptimize(result);
      ++i;
    }
    if (result != i) state.SkipWithError("the action gave a wrong result");
    if (native) LLVMRunner::threadEnded();
  }
  MThread::setActionRunner(saved);
  state.SetItemsProcessed(state.iterations());
}

void BM_Ours_TrivialActionNative(benchmark::State& state) { runTrivialAction(state, true); }
void BM_Baseline_TrivialActionInterpreted(benchmark::State& state) { runTrivialAction(state, false); }

BENCHMARK(BM_Ours_TrivialActionNative);
BENCHMARK(BM_Baseline_TrivialActionInterpreted);

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
