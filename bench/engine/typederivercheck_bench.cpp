// The semantic check of a big type-derivation request against its parse:
// a call of one action value with N integer expressions as arguments
// ("i * 3 + i - 7", about 25 bytes each: 5 MB at 200,000), checked by the
// checker's `typeDeriver` entry as TypeDeriver runs it, against the lexer
// and parser building that request's tree. Items are the arguments, so the
// per-element times of the two sizes compare directly.
#include <benchmark/benchmark.h>

#include <string>

#include "compiler/Compiler.h"
#include "compiler/TreeWalkers.h"
#include "threads/AutoMutex.h"
#include "types/NameStore.h"

namespace {

using com::veloq::zavuvivivu::Compiler;
using com::veloq::zavuvivivu::treeWalkers;

std::string request(long n) {
  std::string text = "action<integer> returns integer f; {f(";
  text.reserve(static_cast<size_t>(n) * 26 + 64);
  for (long i = 0; i < n; ++i) {
    if (i != 0) text += ", ";
    const std::string k = std::to_string(i);
    text += k + " * 3 + " + k + " - 7";
  }
  return text + ")}";
}

void BM_Baseline_TypeDeriverParse(benchmark::State& state) {
  const std::string text = request(state.range(0));
  for (auto _ : state) {
    Compiler compiler(text.c_str(), nullptr);
    benchmark::DoNotOptimize(compiler.parseEntry(Compiler::Entry::typeDeriver));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Baseline_TypeDeriverParse)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The check, with its name-store log (made and rolled back) and walk lock,
// of a tree parsed before the timing.
void BM_Ours_TypeDeriverCheck(benchmark::State& state) {
  com::veloq::zavuvivivu::NameStore::makingBuiltins = false;
  const std::string text = request(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Compiler compiler(text.c_str(), nullptr);
    compiler.parseEntry(Compiler::Entry::typeDeriver);
    state.ResumeTiming();
    {
      Compiler::NameStoreLog log(true);
      com::veloq::AutoMutex walking(&Compiler::walkMutex);
      compiler.semanticCheckerInit();
      benchmark::DoNotOptimize(treeWalkers().rules.checkTypeDeriver(compiler.getChecker(), &log).type);
    }
    state.PauseTiming();
    if (compiler.getProblems().count() != 1) state.SkipWithError("the request should give exactly one error");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Ours_TypeDeriverCheck)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
