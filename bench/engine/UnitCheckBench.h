// The timing loops the checker benchmarks share: the baseline parses a whole
// ROZ unit; ours checks a tree parsed before the timing, with the walk lock
// held, the name-store log made and rolled back (undoing what the unit
// declares) outside the timing. A unit that does not check cleanly ends the
// benchmark with its first problem.
#ifndef VQ_BENCH_ENGINE_UNITCHECKBENCH_H
#define VQ_BENCH_ENGINE_UNITCHECKBENCH_H

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "types/CodeSource.h"
#include "compiler/Compiler.h"
#include "compiler/TreeWalkers.h"
#include "threads/AutoMutex.h"
#include "types/NameStore.h"

namespace vqbench {

inline com::veloq::zavuvivivu::CodeSource::Ref unitSource(const std::string& text, const char* file) {
  using com::veloq::zavuvivivu::CodeSource;
  return CodeSource::Ref(new CodeSource(CodeSource::VUZEZEZOVUVER, file, text), "bench");
}

inline void parseUnitLoop(benchmark::State& state, const std::string& text, const char* file) {
  using com::veloq::zavuvivivu::Compiler;
  auto code = unitSource(text, file);
  for (auto _ : state) {
    Compiler compiler(text.c_str(), nullptr);
    benchmark::DoNotOptimize(compiler.parseCode(code.get()));
  }
}

inline void checkUnitLoop(benchmark::State& state, const std::string& text, const char* file) {
  using com::veloq::zavuvivivu::Compiler;
  com::veloq::zavuvivivu::NameStore::makingBuiltins = false;
  auto code = unitSource(text, file);
  for (auto _ : state) {
    state.PauseTiming();
    Compiler compiler(text.c_str(), nullptr);
    compiler.parseCode(code.get());
    auto log = std::make_unique<Compiler::NameStoreLog>(true);
    state.ResumeTiming();
    {
      com::veloq::AutoMutex walking(&Compiler::walkMutex);
      compiler.semanticCheckerInit();
      com::veloq::zavuvivivu::treeWalkers().rules.checkCode(compiler.getChecker(), code.get(), log.get());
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
}

}  // namespace vqbench

#endif
