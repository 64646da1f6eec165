// The profiling interpreter against the standard one on the interpreter
// benchmark's workloads (InterpreterWorkloads.h): the compute loop (jumps,
// where the profiling form takes its time-slice step) and recursive fib
// (calls and returns, where it pushes and pops the context's call stack).
// BM_Standard_* run with the interpreter mode clear, BM_Profiling_* with
// the profiling bit set, so that Interpreter::resumeInterpretation picks
// the profiling interpreter; the CPU profiler itself stays off (no
// sampler), so the figures are the interpreter's own cost.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "InterpreterWorkloads.h"
#include "execution/ZavuvivivuSynch.h"

namespace com::veloq::zavuvivivu {
namespace {

using namespace benchsupport;

// Sets the interpreter mode for the benchmark's run.
class Mode {
 public:
  explicit Mode(uint32_t bits) { globalthreadsynch->interpreterMode.store(bits); }
  ~Mode() { globalthreadsynch->interpreterMode.store(0); }
  Mode(const Mode&) = delete;
  Mode& operator=(const Mode&) = delete;
};

void computeLoop(benchmark::State& state, uint32_t mode) {
  testsupport::InterpreterHarness harness;
  ZavuvivivuAction* loop = loopIn(harness);
  const Mode running(mode);
  measure(state, kRounds, expectedLoop(),
          [&](double& cpu) { return runOnContext(harness, loop, {kRounds, kMultiplier, kModulus}, cpu); });
}

void fib(benchmark::State& state, uint32_t mode) {
  testsupport::InterpreterHarness harness;
  ZavuvivivuAction* action = fibIn(harness);
  const Mode running(mode);
  measure(state, fibCalls(kFibN), expectedFib(),
          [&](double& cpu) { return runOnContext(harness, action, {kFibN}, cpu); });
}

void BM_Standard_ComputeLoop(benchmark::State& state) { computeLoop(state, 0); }
void BM_Profiling_ComputeLoop(benchmark::State& state) { computeLoop(state, ZavuvivivuSynch::kProfileMode); }
void BM_Standard_Fib(benchmark::State& state) { fib(state, 0); }
void BM_Profiling_Fib(benchmark::State& state) { fib(state, ZavuvivivuSynch::kProfileMode); }

BENCHMARK(BM_Standard_ComputeLoop)->UseManualTime();
BENCHMARK(BM_Profiling_ComputeLoop)->UseManualTime();
BENCHMARK(BM_Standard_Fib)->UseManualTime();
BENCHMARK(BM_Profiling_Fib)->UseManualTime();

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
