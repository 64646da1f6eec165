// InterpreterWorkloads: the two byte-code workloads that the interpreter
// benchmarks share, with their C++ reference results and the timing
// helpers they are measured with.
//
// Compute loop: acc = (acc * m + i) % mod for i below n: a multiply, a
// modulo, a compare and a jump per round, over arguments so that nothing
// folds constants. Items per second is rounds per second.
//
// Recursive fib: fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2), two calls per
// call (SELFCALL in byte code). Items per second is calls per second.
//
// Every side is timed by the CPU time of the thread that runs the code
// (manual time), so that the figures hold on a loaded machine; byte code
// runs on a real InterpreterState by the harness context's worker, whose
// hop is left out.
#ifndef VQBENCH_ENGINE_INTERPRETERWORKLOADS_H
#define VQBENCH_ENGINE_INTERPRETERWORKLOADS_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "execution/Context.h"
#include "testsupport/BytecodeAssembler.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/InterpreterHarness.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu::benchsupport {

inline constexpr int64_t kRounds = 1000000;
inline constexpr int64_t kMultiplier = 31;
inline constexpr int64_t kModulus = 1000003;
inline constexpr int64_t kFibN = 25;

// Calls fib(kFibN) makes, itself included.
inline int64_t fibCalls(int64_t n) { return n < 2 ? 1 : 1 + fibCalls(n - 1) + fibCalls(n - 2); }

// CPU seconds the calling thread has used.
inline double threadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs body on the calling thread; cpu becomes the CPU time it took.
template <typename Body>
int64_t timedOnThisThread(double& cpu, Body body) {
  const double start = threadCpuSeconds();
  const int64_t result = body();
  cpu = threadCpuSeconds() - start;
  return result;
}

// One iteration per run(cpu), which answers the code's result and sets cpu
// to the CPU time the code took (the iteration's time); items are counted
// per iteration and the last result must be expected.
template <typename Run>
void measure(benchmark::State& state, int64_t items, int64_t expected, Run run) {
  int64_t result = 0;
  for (auto _ : state) {
    double cpu = 0;
    result = run(cpu);
    state.SetIterationTime(cpu);
  }
  if (result != expected) state.SkipWithError("the result differs from the C++ one");
  state.SetItemsProcessed(state.iterations() * items);
}

// --- C++ ---

__attribute__((noinline)) inline int64_t cppLoop(int64_t n, int64_t m, int64_t mod) {
  int64_t acc = 0;
  for (int64_t i = 0; i < n; ++i) acc = (acc * m + i) % mod;
  return acc;
}

__attribute__((noinline)) inline int64_t cppFib(int64_t n) { return n < 2 ? n : cppFib(n - 1) + cppFib(n - 2); }

inline int64_t expectedLoop() {
  static const int64_t value = cppLoop(kRounds, kMultiplier, kModulus);
  return value;
}

inline int64_t expectedFib() {
  static const int64_t value = cppFib(kFibN);
  return value;
}

// --- our byte code ---

// Locals: 0 n, 1 m, 2 mod (the arguments), 3 i, 4 acc.
inline const char* const kLoopCode =
    "LSTORE0 3; LSTORE0 4;"
    "loop: L2LOAD 3 0; ILT; IFNOT done;"
    "L2LOAD 4 1; IMUL; LLOAD 3; IADD; LLOAD 2; IMOD; LSTORE 4;"
    "LLOADINC 3; LSTORE 3; GOTO loop;"
    "done: LLOAD 4; RETURN";

// fib's own index in its monitor's constants is its SELFCALL operand.
inline std::string fibCode(const ZavuvivivuAction* fib) {
  const std::string self = std::to_string(fib->constantIndex);
  return "LLOAD 0; ICONST1; IGT; IF rec; LLOAD 0; RETURN;"
         "rec: LLOAD 0; ICONST1; ISUB; SELFCALL " + self + ";"
         "LLOAD 0; ICONST1; ISUB; ICONST1; ISUB; SELFCALL " + self + "; IADD; RETURN";
}

// The compute loop and fib as actions of harness's monitor.
inline ZavuvivivuAction* loopIn(testsupport::InterpreterHarness& harness) {
  return harness.action(kLoopCode, 3, 2, 8);
}
inline ZavuvivivuAction* fibIn(testsupport::InterpreterHarness& harness) {
  ZavuvivivuAction* fib = harness.action("RETURNVOID", 1, 0, 8);
  testsupport::BytecodeAssembler code;
  code.text(fibCode(fib));
  code.install(*fib, 8);
  return fib;
}

// Runs action with args on the harness's context, on one of the
// scheduler's workers, and answers its integer result; cpu becomes the
// worker's CPU time for the run.
inline int64_t runOnContext(testsupport::InterpreterHarness& harness, ZavuvivivuAction* action,
                            const std::vector<int64_t>& args, double& cpu) {
  std::vector<ZavuvivivuValue> values;
  for (int64_t a : args) values.push_back(ZavuvivivuValue::fromInt(a));
  int64_t result = 0;
  testsupport::runOn(*harness.context, [&](Context*) {
    result = timedOnThisThread(cpu, [&] { return harness.run(action, values).i; });
  });
  return result;
}

}  // namespace com::veloq::zavuvivivu::benchsupport

#endif
