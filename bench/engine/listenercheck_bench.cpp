// The semantic check of a unit full of listeners against its parse: one
// monitor whose N listeners (in actions of 100 each) use positional and
// named constraints, ranges, coassignments with ':' and 'as', 'within' and
// 'at' timers, blocks and named actions, checked by the checker's `code`
// entry as an injection runs it, against the lexer and parser building the
// same unit's tree. Items are the listeners, so the per-listener times of
// the two compare directly.
#include <benchmark/benchmark.h>

#include <string>

#include "UnitCheckBench.h"
#include "events/ZavuvivivuEventType.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"

namespace {

using com::veloq::zavuvivivu::NameStore;
using com::veloq::zavuvivivu::ZavuvivivuEventType;
using com::veloq::zavuvivivu::ZavuvivivuMember;
using com::veloq::zavuvivivu::ZavuvivivuType;

constexpr long kPerAction = 100;

// The event type the listeners wait for, made once for the process.
void makeTick() {
  static bool made = false;
  if (made) return;
  made = true;
  NameStore::makingBuiltins = false;
  NameStore::Locker lock;
  auto* tick = new ZavuvivivuEventType("BenchTick", NameStore::root);
  tick->addMember(new ZavuvivivuMember("a", ZavuvivivuType::integerType));
  tick->addMember(new ZavuvivivuMember("b", ZavuvivivuType::floatType));
  tick->addMember(new ZavuvivivuMember("c", ZavuvivivuType::stringType));
  tick->activate();
}

std::string listener(long i) {
  const std::string k = std::to_string(i);
  switch (i % 4) {
    case 0:
      return "    on BenchTick(a = " + k + ", b > 1.5):t within(5.0) { print t.c; }\n";
    case 1:
      return "    on BenchTick(" + k + ", 2.0, \"x\") as u -> BenchTick(a in [1 : " + k + "), c = \"y\"):held { print u.c; }\n";
    case 2:
      return "    on at(*/15, 9:17, [1, 15], *, [1:5], 30) and not BenchTick(a < " + k + "):t { count := count + 1; }\n";
    default:
      return "    on BenchTick(c = \"z\"):held or wait(1.0) ready;\n";
  }
}

std::string unit(long n) {
  std::string text = "monitor BenchListeners {\n  BenchTick held;\n  integer count;\n  action ready() {}\n"
                     "  action onload() {}\n";
  text.reserve(static_cast<size_t>(n) * 90 + 256);
  for (long i = 0; i < n; ++i) {
    if (i % kPerAction == 0) text += "  action listen" + std::to_string(i / kPerAction) + "() {\n    BenchTick t;\n";
    text += listener(i);
    if (i % kPerAction == kPerAction - 1 || i == n - 1) text += "  }\n";
  }
  return text + "}\n";
}

void BM_Baseline_ListenerUnitParse(benchmark::State& state) {
  const std::string text = unit(state.range(0));
  vqbench::parseUnitLoop(state, text, "listeners.mon");
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Baseline_ListenerUnitParse)->Arg(10000)->Unit(benchmark::kMillisecond);

// The check of a tree parsed before the timing (UnitCheckBench.h).
void BM_Ours_ListenerUnitCheck(benchmark::State& state) {
  makeTick();
  vqbench::checkUnitLoop(state, unit(state.range(0)), "listeners.mon");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Ours_ListenerUnitCheck)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
