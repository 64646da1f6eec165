// A Lua 5.4 state for the baselines that embed Lua: the standard libraries
// opened and one source loaded, closed when it goes out of scope.
//
//   vqbench::BenchLua lua(state, kLuaSource);
//   if (!lua.loaded()) return;  // the benchmark is marked skipped
//   lua_getglobal(lua.get(), "loop");
#ifndef VQ_BENCH_BENCHLUA_H
#define VQ_BENCH_BENCHLUA_H

#include <benchmark/benchmark.h>
#include <lua.hpp>

namespace vqbench {

class BenchLua {
 public:
  // A source that does not load marks the benchmark as skipped with an
  // error; loaded() then answers false.
  BenchLua(benchmark::State& state, const char* source) : lua_(luaL_newstate()) {
    luaL_openlibs(lua_);
    loaded_ = luaL_dostring(lua_, source) == LUA_OK;
    if (!loaded_) state.SkipWithError("the Lua source does not load");
  }
  ~BenchLua() { lua_close(lua_); }
  BenchLua(const BenchLua&) = delete;
  BenchLua& operator=(const BenchLua&) = delete;

  lua_State* get() const { return lua_; }
  bool loaded() const { return loaded_; }

 private:
  lua_State* lua_;
  bool loaded_;
};

}  // namespace vqbench

#endif
