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

CodeSource::Ref source(const std::string& text) {
  return CodeSource::Ref(new CodeSource(CodeSource::VUZEZEZOVUVER, "longbody.mon", text), "bench");
}

void BM_Baseline_LongBody(benchmark::State& state) {
  const std::string text = unit(state.range(0));
  CodeSource::Ref code = source(text);
  for (auto _ : state) {
    Compiler compiler(text.c_str(), nullptr);
    benchmark::DoNotOptimize(compiler.parseCode(code.get()));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * kStatementsPerLocal);
}
BENCHMARK(BM_Baseline_LongBody)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond);

// The check of a tree parsed before the timing; what it declares is rolled
// back (the log destroyed) outside the timing.
void BM_Ours_LongBody(benchmark::State& state) {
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
      const std::string message = "the body should check cleanly: " + compiler.getProblems()[0].prettyPrint();
      state.SkipWithError(message.c_str());
      break;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * kStatementsPerLocal);
}
BENCHMARK(BM_Ours_LongBody)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
