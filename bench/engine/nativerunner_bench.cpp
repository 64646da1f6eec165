// A trivial ROZ action compiled to native code and run through the native
// runner, against the same action's byte code in the interpreter. Both are
// the same source compiled through the whole pipeline, the action of a live
// monitor instance entered the way the scheduler enters an action
// (MThread::evaluate) on its context's worker.
//
// The action returns its argument plus one, so what is measured is the
// cost of entering and leaving an action: for native code a runner from its
// object pool, a stack from the thread's slot, the switch onto the
// coroutine stack and back, and the bookkeeping around it; for byte code an
// interpreter state and its frame. Each iteration runs the action kCalls
// times, timed by the CPU time of the worker; items are calls.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "InterpreterWorkloads.h"
#include "LiveMonitor.h"

namespace {

using namespace com::veloq::zavuvivivu;
using benchsupport::measure;

constexpr int64_t kCalls = 1000;

const char* const kSource =
    "event Never { }\n"
    "monitor Bench {\n"
    "  action plusOne(integer n) returns integer { return n + 1; }\n"
    "  action onload() { on all Never() { } }\n"
    "}\n";

// Calls plusOne kCalls times on its instance, each on the last result.
void runTrivialAction(benchmark::State& state, bool native) {
  benchsupport::LiveMonitor bench(state, kSource, "Bench", "plusOne", native);
  const ZavuvivivuAction* plusOne = bench.action();
  if (plusOne == nullptr) return;
  measure(state, kCalls, kCalls, [&](double& cpu) {
    return bench.onInstance(cpu, [&](MThread* instance) {
      ZavuvivivuValue args[1] = {ZavuvivivuValue::fromInt(0)};
      for (int64_t i = 0; i < kCalls; ++i) args[0] = instance->evaluate(plusOne, args).value();
      return args[0].i;
    });
  });
}

void BM_Ours_TrivialActionNative(benchmark::State& state) { runTrivialAction(state, true); }
void BM_Baseline_TrivialActionInterpreted(benchmark::State& state) { runTrivialAction(state, false); }

BENCHMARK(BM_Ours_TrivialActionNative)->UseManualTime();
BENCHMARK(BM_Baseline_TrivialActionInterpreted)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
