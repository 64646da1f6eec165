// The semantic check of a whole generated unit against its parse: one
// monitor of N actions (no monitor variables: past 65,536 member names a
// monitor takes no more), each with locals, an if/else, a for loop,
// assignments, a send and a call of another action, checked by the
// checker's `code` entry as an injection runs it (with its name-store log,
// rolled back after each run outside the timing), against the lexer and
// parser building that unit's tree. Items are the actions, so the
// per-action times of the three sizes compare directly.
#include <benchmark/benchmark.h>

#include <string>

#include "UnitCheckBench.h"

namespace {

std::string unit(long n) {
  std::string text = "event Tick { integer v; }\nmonitor Generated {\n  action onload() {}\n";
  text += "  action a0(integer p) returns integer { return p; }\n";
  text.reserve(static_cast<size_t>(n) * 340 + 256);
  for (long i = 1; i < n; ++i) {
    const std::string k = std::to_string(i);
    text += "  action a" + k + "(integer p) returns integer {\n"
            "    integer x := p + " + k + ";\n"
            "    sequence<integer> s := new sequence<integer>;\n"
            "    if x > 10 { x := x - 1; } else { x := x * 2; }\n"
            "    integer v;\n"
            "    integer t := 0;\n"
            "    for v in s { t := t + v; }\n"
            "    send Tick(x) to \"out\";\n"
            "    return a" + std::to_string(i - 1) + "(x);\n"
            "  }\n";
  }
  return text + "}\n";
}

void BM_Baseline_UnitParse(benchmark::State& state) {
  const std::string text = unit(state.range(0));
  vqbench::parseUnitLoop(state, text, "generated.mon");
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Baseline_UnitParse)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The check of a tree parsed before the timing; the monitor it declares is
// rolled back (the log destroyed) after the timing.
void BM_Ours_UnitCheck(benchmark::State& state) {
  vqbench::checkUnitLoop(state, unit(state.range(0)), "generated.mon");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Ours_UnitCheck)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
