// ROZ throw caught in the same action against the C++ and Lua ways of
// raising and catching an error, all in this binary.
//
// Each side raises and catches kThrows errors per iteration in a loop of
// its own language; items per second is throws per second.
//  - C++ (BM_Cpp_ThrowCatch): a non-inlined function throws a small
//    std::exception subclass that the loop catches.
//  - Lua 5.4 (BM_Lua_ErrorPcall): error("boom") under pcall.
//  - Our byte code, run by the standard interpreter on the benchmark's
//    thread (testsupport::InterpreterHarness):
//    BM_Interpreter_ThrowCaught throws one exception value again and again
//    (TRY, LLOAD, THROW, the handler): the cost of the throw and its catch;
//    BM_Interpreter_ThrowNewCaught makes a new exception value each round
//    (a built-in method, as `new Exception(...)` is) and throws it, which
//    adds the ROZ stack trace at the THROW; the instance's collector runs
//    between iterations, untimed.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "../BenchLua.h"
#include "execution/MThread.h"
#include "testsupport/FakeCallables.h"
#include "testsupport/InterpreterHarness.h"
#include "types/Monitor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuEPLException.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

constexpr int64_t kThrows = 100000;
// Rounds that make new exception values: few enough that the values of one
// iteration fit the instance's pile, which the collector empties between
// iterations.
constexpr int64_t kNewThrows = 1000;

// Counts the throws caught; the last count must be throws.
template <typename Run>
void measure(benchmark::State& state, Run run, int64_t throws = kThrows) {
  int64_t caught = 0;
  for (auto _ : state) caught = run();
  if (caught != throws) state.SkipWithError("not every throw was caught");
  state.SetItemsProcessed(state.iterations() * throws);
}

// --- C++ ---

class BenchError : public std::exception {
 public:
  explicit BenchError(int64_t code) : code_(code) {}
  const char* what() const noexcept override { return "boom"; }
  int64_t code() const { return code_; }

 private:
  int64_t code_;
};

__attribute__((noinline)) void cppThrow(int64_t code) { throw BenchError(code); }

void BM_Cpp_ThrowCatch(benchmark::State& state) {
  measure(state, [] {
    int64_t caught = 0;
    for (int64_t i = 0; i < kThrows; ++i) {
      try {
        cppThrow(i);
      } catch (const BenchError& e) {
        caught += e.code() == i ? 1 : 0;
      }
    }
    return caught;
  });
}

// --- Lua 5.4 ---

const char* const kLuaSource = R"(
local function boom() error("boom") end
function loop(n)
  local caught = 0
  for _ = 1, n do caught = caught + (pcall(boom) and 0 or 1) end
  return caught
end
)";

void BM_Lua_ErrorPcall(benchmark::State& state) {
  vqbench::BenchLua lua(state, kLuaSource);
  if (!lua.loaded()) return;
  measure(state, [&lua] {
    lua_getglobal(lua.get(), "loop");
    lua_pushinteger(lua.get(), kThrows);
    int64_t caught = -1;
    if (lua_pcall(lua.get(), 1, 1, 0) == LUA_OK) caught = lua_tointeger(lua.get(), -1);
    lua_pop(lua.get(), 1);
    return caught;
  });
}

// --- our byte code ---

// Locals: 0 the count of rounds (argument), 1 caught, 2 the exception
// value (argument 1 in the rethrow form), 3 the catch variable.
// ROUND is the code that leaves the value to throw on the stack.
std::string throwLoop(const std::string& round, unsigned anyType) {
  const std::string t = std::to_string(anyType);
  return "ICONST0; LSTORE 1;"
         "loop: LLOAD 1; LLOAD 0; ILT; IFNOT done;"
         "TRY caught " + t + " 3; " + round + "; THROW;"
         "caught: LLOAD 1; ICONST1; IADD; LSTORE 1; GOTO loop;"
         "done: LLOAD 1; RETURN";
}

// The catch type operand of the loop's TRY (recorded, never compared).
unsigned anyPeerType(testsupport::InterpreterHarness& harness) {
  return harness.monitor->monitor->addPeerType(ZavuvivivuType::integerType);
}

void BM_Interpreter_ThrowCaught(benchmark::State& state) {
  testsupport::InterpreterHarness harness;
  ZavuvivivuAction* loop = harness.action(throwLoop("LLOAD 2", anyPeerType(harness)), 3, 1, 8);
  ZavuvivivuEPLException* thrown =
      ZavuvivivuEPLException::factory("boom", "BenchException", nullptr, harness.instance.get());
  measure(state, [&] {
    return harness.run(loop, {ZavuvivivuValue::fromInt(kThrows), ZavuvivivuValue(), ZavuvivivuValue::fromObject(thrown)})
        .i;
  });
}

void BM_Interpreter_ThrowNewCaught(benchmark::State& state) {
  testsupport::InterpreterHarness harness;
  Monitor* owner = harness.monitor->monitor;
  // new Exception("boom", "BenchException"): the texts are made once.
  ZavuvivivuEPLException* texts =
      ZavuvivivuEPLException::factory("boom", "BenchException", nullptr, harness.instance.get());
  auto* make = new testsupport::FunctionMethod(
      owner, "makeException", ZavuvivivuType::exceptionType, {}, true, true,
      [texts](MThread* thread, ZavuvivivuValue*) {
        return testsupport::FunctionMethod::CallResult{
            nullptr, ZavuvivivuValue::fromObject(ZavuvivivuEPLException::factory(
                         texts->field(ZavuvivivuEPLException::kMessage), texts->field(ZavuvivivuEPLException::kType),
                         thread))};
      });
  unsigned makeIndex;
  {
    NameStore::Locker locked;
    owner->addMethod(make);
    makeIndex = owner->addPeerRoutine(make);
  }
  ZavuvivivuAction* loop =
      harness.action(throwLoop("METHOD " + std::to_string(makeIndex), anyPeerType(harness)), 1, 3, 8);
  measure(
      state,
      [&] {
        const int64_t caught = harness.run(loop, {ZavuvivivuValue::fromInt(kNewThrows)}).i;
        state.PauseTiming();
        harness.instance->gc(true);
        state.ResumeTiming();
        return caught;
      },
      kNewThrows);
}

BENCHMARK(BM_Cpp_ThrowCatch);
BENCHMARK(BM_Interpreter_ThrowCaught);
BENCHMARK(BM_Interpreter_ThrowNewCaught);
BENCHMARK(BM_Lua_ErrorPcall);

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
