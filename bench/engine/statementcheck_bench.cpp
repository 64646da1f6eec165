// The semantic check of one long action body against its parse: a monitor
// whose onload declares N locals, each initialised, tested by an if/else
// that assigns it on both branches and read after the merge by a send (six
// statements a local: the declaration, its initialiser, the if, its two
// assignments, the send), checked by the checker's `code` entry as
// an injection runs it, against the lexer and parser building the same
// tree. Items are statements, so the per-statement times of a body of 200
// locals and of one of 20,000 compare directly: the sets of initialised
// locals that every if copies and merges grow with the body.
#include <benchmark/benchmark.h>

#include <string>

#include "UnitCheckBench.h"

namespace {

constexpr long kStatementsPerLocal = 6;

std::string unit(long locals) {
  std::string text = "event Tick { integer v; }\nmonitor LongBody {\n  action onload() {\n";
  text.reserve(static_cast<size_t>(locals) * 160 + 128);
  for (long i = 0; i < locals; ++i) {
    const std::string x = "x" + std::to_string(i);
    text += "    integer " + x + " := " + std::to_string(i) + ";\n"
            "    if " + x + " > 5 { " + x + " := " + x + " - 1; } else { " + x + " := 0; }\n"
            "    send Tick(" + x + ") to \"out\";\n";
  }
  return text + "  }\n}\n";
}

void BM_Baseline_LongBody(benchmark::State& state) {
  const std::string text = unit(state.range(0));
  vqbench::parseUnitLoop(state, text, "longbody.mon");
  state.SetItemsProcessed(state.iterations() * state.range(0) * kStatementsPerLocal);
}
BENCHMARK(BM_Baseline_LongBody)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond);

// The check of a tree parsed before the timing; what it declares is rolled
// back (the log destroyed) outside the timing.
void BM_Ours_LongBody(benchmark::State& state) {
  vqbench::checkUnitLoop(state, unit(state.range(0)), "longbody.mon");
  state.SetItemsProcessed(state.iterations() * state.range(0) * kStatementsPerLocal);
}
BENCHMARK(BM_Ours_LongBody)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
