// One ROZ compute loop three ways: compiled to native code through LLVM
// (BM_Ours_ComputeNative), as the code generator's byte code on the
// interpreter (BM_Baseline_ComputeByteCode) and hand-written in C++ at -O2
// (BM_Baseline_ComputeCpp). Goals: native within 1.5x of C++ and 10x ahead
// of byte code.
//
// The loop mixes integer and float arithmetic over a while loop:
//   acc := (acc * 31 + i) % 1000003;  f := f * 0.5 + 1.0;
// and returns acc + f.floor(), which each side checks against C++'s, so
// that nothing is optimised away. Both ROZ sides are the same source
// compiled through the whole pipeline, each the action of a live monitor
// instance entered the way the scheduler enters one (MThread::evaluate) on
// its context's worker; every side is timed by the CPU time of the thread
// that runs it. Items are rounds of the loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "InterpreterWorkloads.h"
#include "LiveMonitor.h"

namespace {

using namespace com::veloq::zavuvivivu;
using benchsupport::measure;
using benchsupport::timedOnThisThread;

constexpr int64_t kRounds = 1000000;

// The monitor's instance stays alive on its listener for the benchmark.
const char* const kSource =
    "event Never { }\n"
    "monitor Bench {\n"
    "  action compute(integer n) returns integer {\n"
    "    integer i := 0; integer acc := 1; float f := 0.0;\n"
    "    while i < n {\n"
    "      acc := (acc * 31 + i) % 1000003;\n"
    "      f := f * 0.5 + 1.0;\n"
    "      i := i + 1;\n"
    "    }\n"
    "    return acc + f.floor();\n"
    "  }\n"
    "  action onload() { on all Never() { } }\n"
    "}\n";

// Kept out of every inter-procedural analysis: known to be pure, its call
// would be moved out of the timed stretch or folded for the constant count.
__attribute__((noipa)) int64_t cppCompute(int64_t n) {
  int64_t acc = 1;
  double f = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    acc = (acc * 31 + i) % 1000003;
    f = f * 0.5 + 1.0;
  }
  return acc + static_cast<int64_t>(std::floor(f));
}

int64_t expected() {
  static const int64_t value = cppCompute(kRounds);
  return value;
}

void runCompute(benchmark::State& state, bool native) {
  benchsupport::LiveMonitor bench(state, kSource, "Bench", "compute", native);
  if (bench.action() == nullptr) return;
  measure(state, kRounds, expected(), [&](double& cpu) { return bench.evaluate(kRounds, cpu); });
}

void BM_Ours_ComputeNative(benchmark::State& state) { runCompute(state, true); }
BENCHMARK(BM_Ours_ComputeNative)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Baseline_ComputeByteCode(benchmark::State& state) { runCompute(state, false); }
BENCHMARK(BM_Baseline_ComputeByteCode)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Baseline_ComputeCpp(benchmark::State& state) {
  measure(state, kRounds, expected(), [](double& cpu) {
    return timedOnThisThread(cpu, [] { return cppCompute(kRounds); });
  });
}
BENCHMARK(BM_Baseline_ComputeCpp)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
