// The byte-code interpreter against the interpreters a user might embed
// instead: Lua 5.4 and CPython 3.11, both embedded in this binary, and the
// same work compiled by the C++ compiler.
//
// Compute loop (BM_*_ComputeLoop): acc = (acc * m + i) % mod for i below n:
// a multiply, a modulo, a compare and a jump per round, over arguments so
// that no side folds constants. Items per second is rounds per second.
//
// Recursive fib (BM_*_Fib): fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2),
// two calls per call (SELFCALL in byte code). Items per second is calls per
// second.
//
// Our side is hand-assembled byte code (as the code generator would emit
// it, macro instructions included) run on a real InterpreterState by a
// context's worker: each iteration queues one job on the context and waits
// for it. Every side is timed by the CPU time of the thread that runs the
// code (manual time), so that the figures hold on a loaded machine and our
// side's hop to the worker is left out. Each side's result is checked
// against the C++ one.
#include <Python.h>  // first, as Python asks
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "execution/Context.h"
#include "testsupport/BytecodeAssembler.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/InterpreterHarness.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu {
namespace {

constexpr int64_t kRounds = 1000000;
constexpr int64_t kMultiplier = 31;
constexpr int64_t kModulus = 1000003;
constexpr int64_t kFibN = 25;

// Calls fib(kFibN) makes, itself included.
int64_t fibCalls(int64_t n) { return n < 2 ? 1 : 1 + fibCalls(n - 1) + fibCalls(n - 2); }

// CPU seconds the calling thread has used.
double threadCpuSeconds() {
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

__attribute__((noinline)) int64_t cppLoop(int64_t n, int64_t m, int64_t mod) {
  int64_t acc = 0;
  for (int64_t i = 0; i < n; ++i) acc = (acc * m + i) % mod;
  return acc;
}

__attribute__((noinline)) int64_t cppFib(int64_t n) { return n < 2 ? n : cppFib(n - 1) + cppFib(n - 2); }

int64_t expectedLoop() {
  static const int64_t value = cppLoop(kRounds, kMultiplier, kModulus);
  return value;
}

int64_t expectedFib() {
  static const int64_t value = cppFib(kFibN);
  return value;
}

// The C++ functions are pure, so the compiler may move a call across the
// clock reads: the arguments and the result pass through DoNotOptimize
// inside the timed body.
template <typename Function>
int64_t timedCall(double& cpu, Function function, int64_t n, int64_t m = 0, int64_t mod = 0) {
  return timedOnThisThread(cpu, [&] {
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(m);
    benchmark::DoNotOptimize(mod);
    int64_t result = function(n, m, mod);
    benchmark::DoNotOptimize(result);
    return result;
  });
}

void BM_Cpp_ComputeLoop(benchmark::State& state) {
  measure(state, kRounds, expectedLoop(), [&](double& cpu) {
    return timedCall(cpu, [](int64_t n, int64_t m, int64_t mod) { return cppLoop(n, m, mod); }, kRounds, kMultiplier,
                     kModulus);
  });
}

void BM_Cpp_Fib(benchmark::State& state) {
  measure(state, fibCalls(kFibN), expectedFib(), [&](double& cpu) {
    return timedCall(cpu, [](int64_t n, int64_t, int64_t) { return cppFib(n); }, kFibN);
  });
}

// --- Lua 5.4 ---

const char* const kLuaSource = R"(
function loop(n, m, mod)
  local acc = 0
  local i = 0
  while i < n do
    acc = (acc * m + i) % mod
    i = i + 1
  end
  return acc
end
function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
)";

class Lua {
 public:
  // A source that does not load leaves the functions undefined: every
  // call then fails.
  Lua() : state_(luaL_newstate()) {
    luaL_openlibs(state_);
    if (luaL_dostring(state_, kLuaSource) != LUA_OK) lua_pop(state_, 1);
  }
  ~Lua() { lua_close(state_); }
  Lua(const Lua&) = delete;
  Lua& operator=(const Lua&) = delete;

  // function(args...) as an integer; -1 on a Lua error.
  template <typename... Args>
  int64_t call(const char* function, Args... args) {
    lua_getglobal(state_, function);
    (lua_pushinteger(state_, args), ...);
    if (lua_pcall(state_, sizeof...(Args), 1, 0) != LUA_OK) {
      lua_pop(state_, 1);
      return -1;
    }
    int64_t result = lua_tointeger(state_, -1);
    lua_pop(state_, 1);
    return result;
  }

 private:
  lua_State* state_;
};

void BM_Lua_ComputeLoop(benchmark::State& state) {
  Lua lua;
  measure(state, kRounds, expectedLoop(), [&](double& cpu) {
    return timedOnThisThread(cpu, [&] { return lua.call("loop", kRounds, kMultiplier, kModulus); });
  });
}

void BM_Lua_Fib(benchmark::State& state) {
  Lua lua;
  measure(state, fibCalls(kFibN), expectedFib(),
          [&](double& cpu) { return timedOnThisThread(cpu, [&] { return lua.call("fib", kFibN); }); });
}

// --- CPython 3.11 ---

const char* const kPythonSource = R"(
def loop(n, m, mod):
    acc = 0
    i = 0
    while i < n:
        acc = (acc * m + i) % mod
        i = i + 1
    return acc

def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)
)";

// The embedded interpreter, started once for the process and never
// finalised (benchmarks run on the main thread, which holds the GIL).
class Python {
 public:
  static Python& instance() {
    static Python* python = new Python();
    return *python;
  }
  // function(args...) as an integer; -1 on a Python error (also when the
  // source did not load).
  template <typename... Args>
  int64_t call(const char* function, Args... args) {
    if (globals_ == nullptr) return -1;
    PyObject* callable = PyDict_GetItemString(globals_, function);  // borrowed
    if (callable == nullptr) return -1;
    PyObject* result = PyObject_CallFunction(callable, formatOf(sizeof...(Args)), static_cast<long long>(args)...);
    if (result == nullptr) {
      PyErr_Clear();
      return -1;
    }
    int64_t value = PyLong_AsLongLong(result);
    Py_DECREF(result);
    return value;
  }

 private:
  Python() {
    Py_InitializeEx(0);
    PyObject* globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject* ran = PyRun_String(kPythonSource, Py_file_input, globals, globals);
    if (ran == nullptr) {
      PyErr_Clear();
      Py_DECREF(globals);
      return;
    }
    Py_DECREF(ran);
    globals_ = globals;
  }
  static const char* formatOf(size_t arguments) { return arguments == 1 ? "L" : "LLL"; }

  PyObject* globals_ = nullptr;
};

void BM_Python_ComputeLoop(benchmark::State& state) {
  Python& python = Python::instance();
  measure(state, kRounds, expectedLoop(), [&](double& cpu) {
    return timedOnThisThread(cpu, [&] { return python.call("loop", kRounds, kMultiplier, kModulus); });
  });
}

void BM_Python_Fib(benchmark::State& state) {
  Python& python = Python::instance();
  measure(state, fibCalls(kFibN), expectedFib(),
          [&](double& cpu) { return timedOnThisThread(cpu, [&] { return python.call("fib", kFibN); }); });
}

// --- our byte code ---

// Locals: 0 n, 1 m, 2 mod (the arguments), 3 i, 4 acc.
const char* const kLoopCode =
    "LSTORE0 3; LSTORE0 4;"
    "loop: L2LOAD 3 0; ILT; IFNOT done;"
    "L2LOAD 4 1; IMUL; LLOAD 3; IADD; LLOAD 2; IMOD; LSTORE 4;"
    "LLOADINC 3; LSTORE 3; GOTO loop;"
    "done: LLOAD 4; RETURN";

// fib's own index in its monitor's constants is its SELFCALL operand.
std::string fibCode(const ZavuvivivuAction* fib) {
  const std::string self = std::to_string(fib->constantIndex);
  return "LLOAD 0; ICONST1; IGT; IF rec; LLOAD 0; RETURN;"
         "rec: LLOAD 0; ICONST1; ISUB; SELFCALL " + self + ";"
         "LLOAD 0; ICONST1; ISUB; ICONST1; ISUB; SELFCALL " + self + "; IADD; RETURN";
}

// Runs action with args on the harness's context, on one of the
// scheduler's workers, and answers its integer result; cpu becomes the
// worker's CPU time for the run.
int64_t runOnContext(testsupport::InterpreterHarness& harness, ZavuvivivuAction* action,
                     const std::vector<int64_t>& args, double& cpu) {
  std::vector<ZavuvivivuValue> values;
  for (int64_t a : args) values.push_back(ZavuvivivuValue::fromInt(a));
  int64_t result = 0;
  testsupport::runOn(*harness.context, [&](Context*) {
    result = timedOnThisThread(cpu, [&] { return harness.run(action, values).i; });
  });
  return result;
}

void BM_Interpreter_ComputeLoop(benchmark::State& state) {
  testsupport::InterpreterHarness harness;
  ZavuvivivuAction* loop = harness.action(kLoopCode, 3, 2, 8);
  measure(state, kRounds, expectedLoop(),
          [&](double& cpu) { return runOnContext(harness, loop, {kRounds, kMultiplier, kModulus}, cpu); });
}

void BM_Interpreter_Fib(benchmark::State& state) {
  testsupport::InterpreterHarness harness;
  ZavuvivivuAction* fib = harness.action("RETURNVOID", 1, 0, 8);
  testsupport::BytecodeAssembler code;
  code.text(fibCode(fib));
  code.install(*fib, 8);
  measure(state, fibCalls(kFibN), expectedFib(), [&](double& cpu) { return runOnContext(harness, fib, {kFibN}, cpu); });
}

BENCHMARK(BM_Cpp_ComputeLoop)->UseManualTime();
BENCHMARK(BM_Interpreter_ComputeLoop)->UseManualTime();
BENCHMARK(BM_Lua_ComputeLoop)->UseManualTime();
BENCHMARK(BM_Python_ComputeLoop)->UseManualTime();
BENCHMARK(BM_Cpp_Fib)->UseManualTime();
BENCHMARK(BM_Interpreter_Fib)->UseManualTime();
BENCHMARK(BM_Lua_Fib)->UseManualTime();
BENCHMARK(BM_Python_Fib)->UseManualTime();

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
