// The semantic check of a whole generated unit against its parse: one
// monitor of N actions (no monitor variables: past 65,536 member names a
// monitor takes no more), each with locals, an if/else, a for loop,
// assignments, a send and a call of another action, checked by the
// checker's `code` entry as an injection runs it (with its name-store log,
// rolled back after each run outside the timing), against the lexer and
// parser building that unit's tree. Items are the actions, so the
// per-action times of the three sizes compare directly.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "compiler/CodeSource.h"
#include "compiler/Compiler.h"
#include "compiler/TreeWalkers.h"
#include "threads/AutoMutex.h"
#include "types/NameStore.h"

namespace {

using com::veloq::zavuvivivu::CodeSource;
using com::veloq::zavuvivivu::Compiler;
using com::veloq::zavuvivivu::treeWalkers;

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

CodeSource::Ref source(const std::string& text) {
  return CodeSource::Ref(new CodeSource(CodeSource::VUZEZEZOVUVER, "generated.mon", text), "bench");
}

void BM_Baseline_UnitParse(benchmark::State& state) {
  const std::string text = unit(state.range(0));
  CodeSource::Ref code = source(text);
  for (auto _ : state) {
    Compiler compiler(text.c_str(), nullptr);
    benchmark::DoNotOptimize(compiler.parseCode(code.get()));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Baseline_UnitParse)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The check of a tree parsed before the timing; the monitor it declares is
// rolled back (the log destroyed) after the timing.
void BM_Ours_UnitCheck(benchmark::State& state) {
  com::veloq::zavuvivivu::NameStore::makingBuiltins = false;
  const std::string text = unit(state.range(0));
  CodeSource::Ref code = source(text);
  for (auto _ : state) {
    state.PauseTiming();
    Compiler compiler(text.c_str(), nullptr);
    compiler.parseCode(code.get());
    auto log = std::make_unique<Compiler::NameStoreLog>(true);
    state.ResumeTiming();
    {
      com::veloq::AutoMutex walking(&Compiler::walkMutex);
      compiler.semanticCheckerInit();
      treeWalkers().rules.checkCode(compiler.getChecker(), code.get(), log.get());
    }
    state.PauseTiming();
    log.reset();
    if (compiler.getProblems().count() != 0) {
      const std::string message = "the unit should check cleanly: " + compiler.getProblems()[0].prettyPrint();
      state.SkipWithError(message.c_str());
      break;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Ours_UnitCheck)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
