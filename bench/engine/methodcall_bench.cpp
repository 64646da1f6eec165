// A call of a built-in method from byte code (METHOD) against the call of a
// C function from Lua 5.4 (registered with lua_pushcfunction), both
// embedded in this binary: the same loop of n rounds, each calling a
// trivial method inc(x) = x + 1 on the running total. Items per second is
// calls per second, loop included on both sides.
//
// Our side is hand-assembled byte code run by the standard interpreter on
// a real InterpreterState (testsupport::InterpreterHarness) on the
// benchmark's thread; the method is a plain ZavuvivivuMethod as a type's
// built-in methods are. Both sides' results are checked.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdint>
#include <string>

#include "testsupport/InterpreterHarness.h"
#include "types/Monitor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuType.h"

#include "../BenchLua.h"

namespace com::veloq::zavuvivivu {
namespace {

constexpr int64_t kCalls = 1000000;

// --- Lua 5.4 ---

int luaInc(lua_State* lua) {
  lua_pushinteger(lua, lua_tointeger(lua, 1) + 1);
  return 1;
}

const char* const kLuaSource = R"(
function loop(n)
  local acc = 0
  local i = 0
  while i < n do
    acc = inc(acc)
    i = i + 1
  end
  return acc
end
)";

void BM_Lua_CFunctionCall(benchmark::State& state) {
  vqbench::BenchLua lua(state, kLuaSource);
  if (!lua.loaded()) return;
  // A global, looked up by loop at each call, so it may come after the load.
  lua_pushcfunction(lua.get(), luaInc);
  lua_setglobal(lua.get(), "inc");
  int64_t result = 0;
  for (auto _ : state) {
    lua_getglobal(lua.get(), "loop");
    lua_pushinteger(lua.get(), kCalls);
    result = lua_pcall(lua.get(), 1, 1, 0) == LUA_OK ? lua_tointeger(lua.get(), -1) : -1;
    lua_pop(lua.get(), 1);
  }
  if (result != kCalls) state.SkipWithError("wrong result");
  state.SetItemsProcessed(state.iterations() * kCalls);
}

// --- our byte code ---

// inc(x) = x + 1, a static built-in method of one integer.
class Inc : public ZavuvivivuMethod {
 public:
  explicit Inc(ZavuvivivuTypeDependent* owner)
      : ZavuvivivuMethod(owner, "inc", 1, ZavuvivivuType::integerType, &ZavuvivivuType::integerType, true, false,
                         ZavuvivivuRoutine::noEscapes, ZavuvivivuRoutine::noEscapes, ZavuvivivuRoutine::noEscapes,
                         true) {}
  CallResult methodImplementation(MThread*, ZavuvivivuValue* args) override {
    return {nullptr, ZavuvivivuValue::fromInt(args[0].i + 1)};
  }
};

// Locals: 0 n (the argument), 1 i, 2 acc.
std::string loopCode(unsigned inc) {
  return "LSTORE0 1; LSTORE0 2;"
         "loop: L2LOAD 1 0; ILT; IFNOT done;"
         "LLOAD 2; METHOD " + std::to_string(inc) + "; LSTORE 2;"
         "LLOADINC 1; LSTORE 1; GOTO loop;"
         "done: LLOAD 2; RETURN";
}

void BM_Interpreter_MethodCall(benchmark::State& state) {
  testsupport::InterpreterHarness harness;
  Monitor* owner = harness.monitor->monitor;
  auto* inc = new Inc(owner);
  unsigned index = 0;
  {
    NameStore::Locker locked;
    owner->addMethod(inc);
    index = owner->addPeerRoutine(inc);
  }
  ZavuvivivuAction* loop = harness.action(loopCode(index), 1, 2, 8);
  int64_t result = 0;
  for (auto _ : state) result = harness.run(loop, {ZavuvivivuValue::fromInt(kCalls)}).i;
  if (result != kCalls) state.SkipWithError("wrong result");
  state.SetItemsProcessed(state.iterations() * kCalls);
}

BENCHMARK(BM_Interpreter_MethodCall);
BENCHMARK(BM_Lua_CFunctionCall);

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
