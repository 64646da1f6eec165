// The code generator over generated units, each timed by itself against
// its baseline in the same run:
//
// - Statements: one monitor of N actions that use every statement kind the
//   generator compiles (if/else, ifpresent, while with break and continue,
//   for, switch with a default, try/catch/throw, spawn, emit, route,
//   enqueue, send, literals, returns): byte-code generation of the checked
//   tree (BM_Ours_CodegenStatements) against parse plus check of the same
//   text (BM_Baseline_ParseCheckStatements). Goal: generation no slower.
// - Nesting: 100 actions whose 50 statements nest 50 deep
//   (BM_Ours_CodegenNested) against the same statements one after another
//   (BM_Baseline_CodegenFlat). Goal: at most twice the flat time, although
//   each construct merges its stretch again.
//
// Each generation runs on a tree parsed and checked outside the timing,
// with the walk lock held; the name-store log is rolled back after it
// (undoing what the unit declares and the code installed), also outside.
// Items are actions.
#include <antlr3.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>


#include "UnitCheckBench.h"
#include "compiler/Compiler.h"
#include "compiler/TreeWalkers.h"
#include "threads/AutoMutex.h"
#include "types/NameStore.h"

namespace {

using com::veloq::zavuvivivu::Compiler;
using com::veloq::zavuvivivu::treeWalkers;

std::string statementsUnit(long n) {
  std::string text =
      "event Tick { integer v; }\nmonitor Generated {\n  context c; Tick tick;\n  action onload() {}\n"
      "  action helper(integer p) {}\n";
  text.reserve(static_cast<size_t>(n) * 900 + 256);
  for (long i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    text += "  action a" + k + "(integer p, any a) returns any {\n"
            "    integer x := p + " + k + ";\n"
            "    if x > 10 { x := x + 1; } else if x < 3 { x := x + 2; } else { x := 0; }\n"
            "    ifpresent a as v { x := x + 1; } else { x := x + 2; }\n"
            "    while x < 20 { x := x + 1; if x = 15 { break; } if x = 12 { continue; } }\n"
            "    sequence<integer> s := [1, 2, x];\n"
            "    integer e;\n"
            "    for e in s { x := x + e; }\n"
            "    dictionary<string, integer> d := {\"a\": 1, \"b\": x};\n"
            "    switch (a) { case integer: { x := x + a; } case string: { emit a; } default: { x := 0; } }\n"
            "    try { route tick; } catch (com.veloq.exceptions.Exception ex) { throw ex; }\n"
            "    spawn helper(x);\n"
            "    spawn helper(x) to c;\n"
            "    emit tick to \"out\";\n"
            "    enqueue tick to c;\n"
            "    send tick to \"chan\";\n"
            "    return x;\n"
            "  }\n";
  }
  return text + "}\n";
}

// 100 actions; in each, depth statements `if b { x := x + 1; ... }` and
// `while x < k { x := x + 1; ... }` alternating, nested or one after another.
std::string nestingUnit(bool nested, int depth) {
  std::string text = "monitor Generated {\n  action onload() {}\n";
  for (int a = 0; a < 100; ++a) {
    text += "  action a" + std::to_string(a) + "(boolean b) {\n    integer x := 0;\n";
    std::string close;
    for (int i = 0; i < depth; ++i) {
      text += i % 2 == 0 ? "    if b { x := x + 1; " : "    while x < " + std::to_string(i) + " { x := x + 1; ";
      if (nested) {
        close += "}";
      } else {
        text += "}";
      }
      text += "\n";
    }
    text += "    " + close + "\n  }\n";
  }
  return text + "}\n";
}

// Parse plus check, timed.
void parseCheckLoop(benchmark::State& state, const std::string& text) {
  com::veloq::zavuvivivu::NameStore::makingBuiltins = false;
  auto code = vqbench::unitSource(text, "generated.mon");
  for (auto _ : state) {
    Compiler compiler(text.c_str(), nullptr);
    compiler.parseCode(code.get());
    auto log = std::make_unique<Compiler::NameStoreLog>(true);
    {
      com::veloq::AutoMutex walking(&Compiler::walkMutex);
      compiler.semanticCheckerInit();
      treeWalkers().rules.checkCode(compiler.getChecker(), code.get(), log.get());
    }
    state.PauseTiming();
    log.reset();
    state.ResumeTiming();
  }
}

// Byte-code generation of the checked tree, timed alone.
void codegenLoop(benchmark::State& state, const std::string& text) {
  com::veloq::zavuvivivu::NameStore::makingBuiltins = false;
  auto code = vqbench::unitSource(text, "generated.mon");
  const auto& walkers = treeWalkers();
  for (auto _ : state) {
    state.PauseTiming();
    Compiler compiler(text.c_str(), nullptr);
    compiler.parseCode(code.get());
    auto log = std::make_unique<Compiler::NameStoreLog>(true);
    {
      com::veloq::AutoMutex walking(&Compiler::walkMutex);
      compiler.semanticCheckerInit();
      walkers.rules.checkCode(compiler.getChecker(), code.get(), log.get());
      if (compiler.getProblems().count() != 0) {
        const std::string message = "the unit should check cleanly: " + compiler.getProblems()[0].prettyPrint();
        state.SkipWithError(message.c_str());
        break;
      }
      ANTLR3_COMMON_TREE_NODE_STREAM_struct* nodes = compiler.getNodeStream();
      nodes->reset(nodes);
      void* generator = walkers.byteCodeGenerator.create(nodes);
      ANTLR3_BASE_RECOGNIZER_struct* recognizer = walkers.byteCodeGenerator.recognizer(generator);
      recognizer->displayRecognitionError = &Compiler::handleANTLRTreeWalkingError;
      recognizer->state->userp = &compiler;
      state.ResumeTiming();
      walkers.rules.generateByteCode(generator);
      state.PauseTiming();
      const bool failed = recognizer->state->errorCount > 0;
      walkers.byteCodeGenerator.free(generator);
      if (failed) {
        state.SkipWithError("the unit's code should generate cleanly");
        break;
      }
    }
    log.reset();
    state.ResumeTiming();
  }
}

void BM_Baseline_ParseCheckStatements(benchmark::State& state) {
  parseCheckLoop(state, statementsUnit(state.range(0)));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Baseline_ParseCheckStatements)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_Ours_CodegenStatements(benchmark::State& state) {
  codegenLoop(state, statementsUnit(state.range(0)));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Ours_CodegenStatements)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_Baseline_CodegenFlat(benchmark::State& state) {
  codegenLoop(state, nestingUnit(false, 50));
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Baseline_CodegenFlat)->Unit(benchmark::kMillisecond);

void BM_Ours_CodegenNested(benchmark::State& state) {
  codegenLoop(state, nestingUnit(true, 50));
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Ours_CodegenNested)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
