// The byte-code interpreter against the interpreters a user might embed
// instead: Lua 5.4 and CPython 3.11, both embedded in this binary, and the
// same work compiled by the C++ compiler.
//
// Compute loop (BM_*_ComputeLoop): acc = (acc * m + i) % mod for i below n:
// a multiply, a modulo, a compare and a jump per round, over arguments so
// that no side folds constants. Items per second is rounds per second.
//
// Literal loop (BM_*_LiteralLoop): s := s + (i * 7) % 13 for i below n,
// the loop written in ROZ with its literals in place. Our sides are that
// ROZ source compiled through the whole pipeline, as byte code on the
// interpreter (BM_Interpreter_LiteralLoop) and as native code through LLVM
// (BM_Native_LiteralLoop), each the action of a live monitor instance
// entered the way the scheduler enters one; the baselines are the same
// loop in Lua, Python and C++. ROZ integers wrap on overflow, so i * 7 may
// be negative and its remainder is a signed one; plain C++ takes signed
// overflow for impossible and divides unsigned. BM_CppWrapping_LiteralLoop
// is the C++ loop with ROZ's wrapping multiply, the like-for-like baseline
// of native code. Items per second is rounds per second.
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

#include "InterpreterWorkloads.h"
#include "LiveMonitor.h"

namespace com::veloq::zavuvivivu {
namespace {

using namespace benchsupport;

// --- C++ ---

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

// Kept out of every inter-procedural analysis: known to be pure, its call
// would be moved out of the timed stretch or folded for the constant count.
__attribute__((noipa)) int64_t cppLiteralLoop(int64_t n) {
  int64_t s = 0;
  for (int64_t i = 0; i < n; ++i) s += (i * 7) % 13;
  return s;
}

__attribute__((noipa)) int64_t cppWrappingLiteralLoop(int64_t n) {
  int64_t s = 0;
  for (int64_t i = 0; i < n; ++i) s += static_cast<int64_t>(static_cast<uint64_t>(i) * 7u) % 13;
  return s;
}

int64_t expectedLiteralLoop() {
  static const int64_t value = cppLiteralLoop(kRounds);
  return value;
}

void BM_Cpp_LiteralLoop(benchmark::State& state) {
  measure(state, kRounds, expectedLiteralLoop(), [&](double& cpu) {
    return timedCall(cpu, [](int64_t n, int64_t, int64_t) { return cppLiteralLoop(n); }, kRounds);
  });
}

void BM_CppWrapping_LiteralLoop(benchmark::State& state) {
  measure(state, kRounds, expectedLiteralLoop(), [&](double& cpu) {
    return timedCall(cpu, [](int64_t n, int64_t, int64_t) { return cppWrappingLiteralLoop(n); }, kRounds);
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
function literals(n)
  local s = 0
  local i = 0
  while i < n do
    s = s + (i * 7) % 13
    i = i + 1
  end
  return s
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

void BM_Lua_LiteralLoop(benchmark::State& state) {
  Lua lua;
  measure(state, kRounds, expectedLiteralLoop(), [&](double& cpu) {
    return timedOnThisThread(cpu, [&] { return lua.call("literals", kRounds); });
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

def literals(n):
    s = 0
    i = 0
    while i < n:
        s = s + (i * 7) % 13
        i = i + 1
    return s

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

void BM_Python_LiteralLoop(benchmark::State& state) {
  Python& python = Python::instance();
  measure(state, kRounds, expectedLiteralLoop(), [&](double& cpu) {
    return timedOnThisThread(cpu, [&] { return python.call("literals", kRounds); });
  });
}

void BM_Python_Fib(benchmark::State& state) {
  Python& python = Python::instance();
  measure(state, fibCalls(kFibN), expectedFib(),
          [&](double& cpu) { return timedOnThisThread(cpu, [&] { return python.call("fib", kFibN); }); });
}

// --- our byte code ---

void BM_Interpreter_ComputeLoop(benchmark::State& state) {
  testsupport::InterpreterHarness harness;
  ZavuvivivuAction* loop = loopIn(harness);
  measure(state, kRounds, expectedLoop(),
          [&](double& cpu) { return runOnContext(harness, loop, {kRounds, kMultiplier, kModulus}, cpu); });
}

// The monitor's instance stays alive on its listener for the benchmark.
const char* const kLiteralSource =
    "event Never { }\n"
    "monitor Bench {\n"
    "  action literals(integer n) returns integer {\n"
    "    integer i := 0; integer s := 0;\n"
    "    while i < n { s := s + (i * 7) % 13; i := i + 1; }\n"
    "    return s;\n"
    "  }\n"
    "  action onload() { on all Never() { } }\n"
    "}\n";

void runLiteralLoop(benchmark::State& state, bool native) {
  LiveMonitor bench(state, kLiteralSource, "Bench", "literals", native);
  if (bench.action() == nullptr) return;
  measure(state, kRounds, expectedLiteralLoop(), [&](double& cpu) { return bench.evaluate(kRounds, cpu); });
}

void BM_Interpreter_LiteralLoop(benchmark::State& state) { runLiteralLoop(state, false); }
void BM_Native_LiteralLoop(benchmark::State& state) { runLiteralLoop(state, true); }

void BM_Interpreter_Fib(benchmark::State& state) {
  testsupport::InterpreterHarness harness;
  ZavuvivivuAction* fib = fibIn(harness);
  measure(state, fibCalls(kFibN), expectedFib(), [&](double& cpu) { return runOnContext(harness, fib, {kFibN}, cpu); });
}

BENCHMARK(BM_Cpp_ComputeLoop)->UseManualTime();
BENCHMARK(BM_Interpreter_ComputeLoop)->UseManualTime();
BENCHMARK(BM_Lua_ComputeLoop)->UseManualTime();
BENCHMARK(BM_Python_ComputeLoop)->UseManualTime();
BENCHMARK(BM_Cpp_LiteralLoop)->UseManualTime();
BENCHMARK(BM_CppWrapping_LiteralLoop)->UseManualTime();
BENCHMARK(BM_Native_LiteralLoop)->UseManualTime();
BENCHMARK(BM_Interpreter_LiteralLoop)->UseManualTime();
BENCHMARK(BM_Lua_LiteralLoop)->UseManualTime();
BENCHMARK(BM_Python_LiteralLoop)->UseManualTime();
BENCHMARK(BM_Cpp_Fib)->UseManualTime();
BENCHMARK(BM_Interpreter_Fib)->UseManualTime();
BENCHMARK(BM_Lua_Fib)->UseManualTime();
BENCHMARK(BM_Python_Fib)->UseManualTime();

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
