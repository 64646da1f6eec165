// The debugging interpreter against the standard one on the interpreter
// benchmark's workloads (InterpreterWorkloads.h), with no breakpoint set
// and nobody stepping: the compute loop (the per-instruction hook and the
// jumps) and recursive fib (calls and returns, with the call log test and
// the call tracking). BM_Standard_* run with the interpreter mode clear;
// BM_Debug_* with the debugging bit set in an engine run unoptimised, as
// the debugger sets it; BM_DebugCoverage_* also with coverage recorded, a
// record on every instruction of the workload, measured after a first run
// has reported each of them (the steady state of a long coverage run).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "InterpreterWorkloads.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/ZavuvivivuSynch.h"
#include "interpreter/Coverage.h"
#include "interpreter/CoverageReport.h"
#include "types/DebugInfo.h"

namespace com::veloq::zavuvivivu {
namespace {

using namespace benchsupport;

enum class Kind { Standard, Debug, DebugCoverage };

// Sets the engine up for the kind of run, and back at the end.
class Mode {
 public:
  explicit Mode(Kind kind) : kind_(kind) {
    if (kind_ == Kind::Standard) return;
    ZavuvivivuImplementation::nooptimize.store(true);
    globalthreadsynch->interpreterMode.store(ZavuvivivuSynch::kDebugMode);
    if (kind_ == Kind::DebugCoverage) CoverageReport::coverageReport.setCoverageEnabled(true);
  }
  ~Mode() {
    if (kind_ == Kind::DebugCoverage) CoverageReport::coverageReport.setCoverageEnabled(false);
    globalthreadsynch->interpreterMode.store(0);
    ZavuvivivuImplementation::nooptimize.store(false);
  }
  Mode(const Mode&) = delete;
  Mode& operator=(const Mode&) = delete;

 private:
  Kind kind_;
};

// Gives every position of action's code a coverage record of its line.
void recordCoverage(ZavuvivivuAction* action) {
  for (unsigned long i = 0; i < action->debugInfo.count(); ++i) {
    DebugInfo& info = action->debugInfo[i];
    info.coverage = std::make_shared<Coverage>();
    info.coverage->set("bench.mon", info.line, CoverageReport::CODE);
  }
}

void run(benchmark::State& state, Kind kind, ZavuvivivuAction* (*make)(testsupport::InterpreterHarness&),
         const std::vector<int64_t>& args, int64_t items, int64_t expected) {
  testsupport::InterpreterHarness harness;
  ZavuvivivuAction* action = make(harness);
  const Mode running(kind);
  if (kind == Kind::DebugCoverage) {
    recordCoverage(action);
    double cpu = 0;
    runOnContext(harness, action, args, cpu);
  }
  measure(state, items, expected, [&](double& cpu) { return runOnContext(harness, action, args, cpu); });
}

void computeLoop(benchmark::State& state, Kind kind) {
  run(state, kind, &loopIn, {kRounds, kMultiplier, kModulus}, kRounds, expectedLoop());
}
void fib(benchmark::State& state, Kind kind) { run(state, kind, &fibIn, {kFibN}, fibCalls(kFibN), expectedFib()); }

void BM_Standard_ComputeLoop(benchmark::State& state) { computeLoop(state, Kind::Standard); }
void BM_Debug_ComputeLoop(benchmark::State& state) { computeLoop(state, Kind::Debug); }
void BM_DebugCoverage_ComputeLoop(benchmark::State& state) { computeLoop(state, Kind::DebugCoverage); }
void BM_Standard_Fib(benchmark::State& state) { fib(state, Kind::Standard); }
void BM_Debug_Fib(benchmark::State& state) { fib(state, Kind::Debug); }
void BM_DebugCoverage_Fib(benchmark::State& state) { fib(state, Kind::DebugCoverage); }

BENCHMARK(BM_Standard_ComputeLoop)->UseManualTime();
BENCHMARK(BM_Debug_ComputeLoop)->UseManualTime();
BENCHMARK(BM_DebugCoverage_ComputeLoop)->UseManualTime();
BENCHMARK(BM_Standard_Fib)->UseManualTime();
BENCHMARK(BM_Debug_Fib)->UseManualTime();
BENCHMARK(BM_DebugCoverage_Fib)->UseManualTime();

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
