// An ROZ exception raised by a run-time check and caught five native frames
// up, against a C++ exception thrown and caught at the same depth.
//
// Ours: ROZ compiled to native code through the whole pipeline: f1 divides
// by zero, f2 to f4 each call the one below, and f5 catches what f4 lets
// through; each raise probes the stack for its trace, has the worker build
// the ROZ exception value and unwinds to f5's handler. A driver action of
// the same monitor calls f5 kRaises times, entered the way the scheduler
// enters an action (MThread::evaluate) on its context's worker. Baseline:
// five C++ frames compiled by g++ -O2, the innermost throwing the engine's
// MethodRuntimeError and the outermost catching it. Both sides are timed by
// the CPU time of the thread that runs them; items are raises.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "InterpreterWorkloads.h"
#include "LiveMonitor.h"
#include "runtime/MethodRuntimeError.h"

namespace {

using namespace com::veloq::zavuvivivu;
using benchsupport::measure;
using benchsupport::timedOnThisThread;

constexpr int64_t kRaises = 100;

const char* const kSource =
    "event Never { }\n"
    "monitor Bench {\n"
    "  integer zero := 0;\n"
    "  action f1(integer n) returns integer { return n / zero; }\n"
    "  action f2(integer n) returns integer { return f1(n) + 1; }\n"
    "  action f3(integer n) returns integer { return f2(n) + 1; }\n"
    "  action f4(integer n) returns integer { return f3(n) + 1; }\n"
    "  action f5(integer n) returns integer {\n"
    "    try { return f4(n) + 1; } catch (com.veloq.exceptions.Exception e) { return -1; }\n"
    "  }\n"
    "  action raises(integer k) returns integer {\n"
    "    integer i := 0; integer caught := 0;\n"
    "    while i < k { if f5(i) = -1 { caught := caught + 1; } i := i + 1; }\n"
    "    return caught;\n"
    "  }\n"
    "  action onload() { on all Never() { } }\n"
    "}\n";

__attribute__((noinline)) void cxxFrame1() { throw MethodRuntimeError("Integer divide by zero", "ArithmeticException"); }
__attribute__((noinline)) void cxxFrame2() { cxxFrame1(); benchmark::ClobberMemory(); }
__attribute__((noinline)) void cxxFrame3() { cxxFrame2(); benchmark::ClobberMemory(); }
__attribute__((noinline)) void cxxFrame4() { cxxFrame3(); benchmark::ClobberMemory(); }
__attribute__((noinline)) bool cxxFrame5() {
  try {
    cxxFrame4();
  } catch (const MethodRuntimeError&) {
    return true;
  }
  return false;
}

void BM_Ours_ROZExceptionFiveNativeFramesUp(benchmark::State& state) {
  benchsupport::LiveMonitor bench(state, kSource, "Bench", "raises", true);
  if (bench.action() == nullptr) return;
  measure(state, kRaises, kRaises, [&](double& cpu) { return bench.evaluate(kRaises, cpu); });
}
BENCHMARK(BM_Ours_ROZExceptionFiveNativeFramesUp)->UseManualTime();

void BM_Baseline_CxxExceptionFiveFramesUp(benchmark::State& state) {
  measure(state, kRaises, kRaises, [](double& cpu) {
    return timedOnThisThread(cpu, [] {
      int64_t caught = 0;
      for (int64_t i = 0; i < kRaises; ++i) caught += cxxFrame5() ? 1 : 0;
      return caught;
    });
  });
}
BENCHMARK(BM_Baseline_CxxExceptionFiveFramesUp)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
