// An ROZ exception raised by a run-time check and caught five native frames
// up, against a C++ exception thrown and caught at the same depth.
//
// Ours: the five frames are IR compiled position-independent by llc
// (NativeExceptionFrames.ll) with the engine's personality routine, running
// on a real native runner; each raise probes the stack for its trace, has
// the worker build the ROZ exception value and unwinds to the catching
// frame. Baseline: five C++ frames compiled by g++ -O2, the innermost
// throwing the engine's MethodRuntimeError and the outermost catching it.
#include <benchmark/benchmark.h>

#include "execution/MThread.h"
#include "native/NativeExceptions.h"
#include "runtime/MethodRuntimeError.h"
#include "testsupport/NativeRun.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuValue.h"

using com::veloq::VeloqException_t;
using com::veloq::zavuvivivu::MThread;

extern "C" {
extern const VeloqException_t* frameTrace;
extern const VeloqException_t* frameCatch;
void* benchFrame5(MThread* thread);

void benchRaise(MThread* thread) {
  com::veloq::throwRuntimeErrorImpl(thread, "Integer divide by zero", "ArithmeticException", nullptr);
}
}  // extern "C"

namespace {

using com::veloq::zavuvivivu::MethodRuntimeError;
using com::veloq::zavuvivivu::ZavuvivivuValue;

// Each raise leaves an exception value with its trace on the instance until
// the instance is collected: the run is kept short enough for that.
constexpr benchmark::IterationCount kRaises = 20000;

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
  com::veloq::zavuvivivu::testsupport::NativeRun native;
  VeloqException_t trace{};
  trace.kind = VeloqException_t::kStackTrace;
  trace.action = native.action;
  trace.line = 7;
  VeloqException_t caught{};
  caught.kind = VeloqException_t::kCatch;
  caught.value = 1;
  frameTrace = &trace;
  frameCatch = &caught;
  // A first raise reads the frames' exception tables before timing starts.
  com::veloq::forceReadExceptionTables();
  native.run([&](MThread* thread) {
    benchmark::DoNotOptimize(benchFrame5(thread));
    for (auto _ : state) benchmark::DoNotOptimize(benchFrame5(thread));
    return ZavuvivivuValue();
  });
}
BENCHMARK(BM_Ours_ROZExceptionFiveNativeFramesUp)->Iterations(kRaises);

void BM_Baseline_CxxExceptionFiveFramesUp(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(cxxFrame5());
}
BENCHMARK(BM_Baseline_CxxExceptionFiveFramesUp)->Iterations(kRaises);

}  // namespace

BENCHMARK_MAIN();
