// The code generator against its baselines:
// - an action's code built as the rules build it, many small
//   vqtl::List<BytecodeOpInfo> joined by splicing, against appending the
//   same bytes to a std::vector<uint8_t> with a parallel line vector (each
//   rule's bytes inserted into its caller's vector);
// - the byte-code generation of a generated monitor of N actions of simple
//   statements (locals, print, log, own calls, returns) over its checked
//   tree, against parsing and checking that unit (both timed alone; the
//   other phases run outside the timing). Items are the actions.
#include <benchmark/benchmark.h>

#include <antlr3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "UnitCheckBench.h"
#include "types/BytecodeOpInfo.h"
#include "compiler/Compiler.h"
#include "compiler/TreeWalkers.h"
#include "compiler/codegen/BytecodeEmit.h"
#include "threads/AutoMutex.h"
#include "types/NameStore.h"
#include "vqtl/List.h"

namespace {

using com::veloq::zavuvivivu::BytecodeOpInfo;
using com::veloq::zavuvivivu::Compiler;
namespace cg = com::veloq::zavuvivivu::codegen;

// One statement's code: an operand load, a store and a call, as a statement
// rule returns it.
constexpr int kStatements = 64;

cg::Code statementList(int i) {
  cg::Code code;
  cg::emitOpU16(code, 59, i, i, "");
  cg::emitOpU16(code, 71, i & 0xFF, i, "");
  cg::emitOp(code, 70, i);
  cg::appendUInt16(i & 0xFF, code, i, "");
  cg::emitOp(code, 94, i);
  return code;
}

void BM_Ours_ActionCodeInLists(benchmark::State& state) {
  for (auto _ : state) {
    cg::Code body;
    for (int block = 0; block < kStatements / 8; ++block) {
      cg::Code inner;
      for (int s = 0; s < 8; ++s) {
        cg::Code statement = statementList(block * 8 + s);
        inner.append(statement);
      }
      body.append(inner);
    }
    cg::emitOp(body, 93, 1);
    benchmark::DoNotOptimize(body.count());
  }
  state.SetItemsProcessed(state.iterations() * kStatements);
}
BENCHMARK(BM_Ours_ActionCodeInLists);

struct VectorCode {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> lines;
  void op(uint8_t b, uint32_t line) {
    bytes.push_back(b);
    lines.push_back(line);
  }
  void u16(int v, uint32_t line) {
    op(static_cast<uint8_t>(v >> 8), line);
    op(static_cast<uint8_t>(v & 0xFF), line);
  }
  void append(const VectorCode& other) {
    bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
    lines.insert(lines.end(), other.lines.begin(), other.lines.end());
  }
};

VectorCode statementVector(int i) {
  VectorCode code;
  const auto line = static_cast<uint32_t>(i);
  code.op(59, line);
  code.u16(i, line);
  code.op(71, line);
  code.u16(i & 0xFF, line);
  code.op(70, line);
  code.u16(i & 0xFF, line);
  code.op(94, line);
  return code;
}

void BM_Baseline_ActionCodeInVectors(benchmark::State& state) {
  for (auto _ : state) {
    VectorCode body;
    for (int block = 0; block < kStatements / 8; ++block) {
      VectorCode inner;
      for (int s = 0; s < 8; ++s) inner.append(statementVector(block * 8 + s));
      body.append(inner);
    }
    body.op(93, 1);
    benchmark::DoNotOptimize(body.bytes.size());
  }
  state.SetItemsProcessed(state.iterations() * kStatements);
}
BENCHMARK(BM_Baseline_ActionCodeInVectors);

std::string simpleUnit(long n) {
  std::string text = "monitor Generated {\n  string g := \"g\";\n  action onload() {}\n";
  text += "  action a0(string p) returns string { return p; }\n";
  for (long i = 1; i < n; ++i) {
    const std::string k = std::to_string(i);
    text += "  action a" + k + "(string p) returns string {\n"
            "    string x := p;\n"
            "    integer count := " + k + ";\n"
            "    log x at DEBUG;\n"
            "    print g;\n"
            "    { x := \"v" + k + "\"; }\n"
            "    return a" + std::to_string(i - 1) + "(x);\n"
            "  }\n";
  }
  return text + "}\n";
}

// Parses and checks text into compiler (outside the timing); false with
// the first problem when the unit does not check cleanly.
bool checked(benchmark::State& state, Compiler& compiler, const com::veloq::zavuvivivu::CodeSource::Ref& code,
             Compiler::NameStoreLog* log) {
  compiler.parseCode(code.get());
  compiler.semanticCheckerInit();
  com::veloq::zavuvivivu::treeWalkers().rules.checkCode(compiler.getChecker(), code.get(), log);
  if (compiler.getProblems().count() == 0) return true;
  const std::string message = "the unit should check cleanly: " + compiler.getProblems()[0].prettyPrint();
  state.SkipWithError(message.c_str());
  return false;
}

void BM_Ours_UnitByteCode(benchmark::State& state) {
  using namespace com::veloq::zavuvivivu;
  NameStore::makingBuiltins = false;
  const std::string text = simpleUnit(state.range(0));
  auto code = vqbench::unitSource(text, "generated.mon");
  const TreeWalkers& walkers = treeWalkers();
  for (auto _ : state) {
    state.PauseTiming();
    auto log = std::make_unique<Compiler::NameStoreLog>(true);
    com::veloq::AutoMutex walking(&Compiler::walkMutex);
    {
      Compiler compiler(text.c_str(), nullptr);
      if (!checked(state, compiler, code, log.get())) break;
      void* generator = walkers.byteCodeGenerator.create(compiler.getNodeStream());
      ANTLR3_BASE_RECOGNIZER_struct* recognizer = walkers.byteCodeGenerator.recognizer(generator);
      recognizer->displayRecognitionError = &Compiler::handleANTLRTreeWalkingError;
      recognizer->state->userp = &compiler;
      compiler.getNodeStream()->reset(compiler.getNodeStream());
      state.ResumeTiming();
      walkers.rules.generateByteCode(generator);
      state.PauseTiming();
      if (recognizer->state->errorCount != 0) {
        state.SkipWithError("the generator could not walk the unit");
        walkers.byteCodeGenerator.free(generator);
        break;
      }
      walkers.byteCodeGenerator.free(generator);
    }
    log.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Ours_UnitByteCode)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_Baseline_UnitParseAndCheck(benchmark::State& state) {
  using namespace com::veloq::zavuvivivu;
  NameStore::makingBuiltins = false;
  const std::string text = simpleUnit(state.range(0));
  auto code = vqbench::unitSource(text, "generated.mon");
  for (auto _ : state) {
    state.PauseTiming();
    auto log = std::make_unique<Compiler::NameStoreLog>(true);
    com::veloq::AutoMutex walking(&Compiler::walkMutex);
    state.ResumeTiming();
    {
      Compiler compiler(text.c_str(), nullptr);
      if (!checked(state, compiler, code, log.get())) break;
      state.PauseTiming();
    }
    log.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Baseline_UnitParseAndCheck)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
