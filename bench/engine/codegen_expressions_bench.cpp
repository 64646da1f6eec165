// The code generator, measured two ways.
//
// Generated code (BM_Ours_GeneratedLoop / BM_Baseline_GeneratedLoop): the
// compute loop of the interpreter benchmarks, acc = (acc * m + i) % mod for
// i below n, whose body also computes a float g := f * f - f and a
// short-circuit test big := t > n or g < f into locals. Ours: the body as
// the code generator compiles it from ROZ; baseline: the same body written
// by hand with the test-support assembler. The loop control around the
// body is the same hand-written code on both sides (while loops are not
// compiled here yet). Both run on the standard interpreter on a context's
// worker, timed by that thread's CPU time; items are rounds.
//
// Walker (BM_Ours_Walk / BM_Baseline_Walk): generating the byte code of a
// monitor whose action holds N expression statements, on a tree parsed
// and checked before the timing, against a hand-written visit of the same
// tree that only matches its nodes. Items are statements.
#include <benchmark/benchmark.h>

#include <antlr3.h>

#include <memory>
#include <string>
#include <vector>

#include "InterpreterWorkloads.h"
#include "UnitCheckBench.h"
#include "EngineProgramParser.h"
#include "compiler/Compiler.h"
#include "compiler/TreeWalkers.h"
#include "types/OpcodeLookup.h"
#include "testsupport/UnitCompilation.h"
#include "threads/AutoMutex.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {
namespace {

using namespace benchsupport;

// --- generated code ---

// Locals: 0 n, 1 m, 2 mod, 3 i, 4 acc, 5 f (the arguments), 6 t, 7 g, 8 big.
const char* const kBodySource =
    "monitor GeneratedLoop {\n"
    "  action body(integer n, integer m, integer mod, integer i, integer acc, float f) returns integer {\n"
    "    integer t := (acc * m + i) % mod;\n"
    "    float g := f * f - f;\n"
    "    boolean big := t > n or g < f;\n"
    "    return t;\n"
    "  }\n"
    "  action onload() {}\n"
    "}\n";

const char* const kHandBody =
    "L2LOAD 4 1; IMUL; LLOAD 3; IADD; LLOAD 2; IMOD; LSTORE 6;"
    "L2LOAD 5 5; FMUL; LLOAD 5; FSUB; LSTORE 7;"
    "L2LOAD 6 0; IGT; DUP; IF big; POP; L2LOAD 7 5; FLT; big: LSTORE 8;"
    "LLOAD 6";

// The loop around a body that leaves the new acc on the stack.
template <typename Body>
testsupport::BytecodeAssembler loopAround(Body body) {
  testsupport::BytecodeAssembler code;
  code.text("LSTORE0 3; LSTORE0 4; loop: L2LOAD 3 0; ILT; IFNOT done;");
  body(code);
  code.text("LSTORE 4; LLOADINC 3; LSTORE 3; GOTO loop; done: LLOAD 4; RETURN");
  return code;
}

// The generated body's code without its final RETURN, empty when it did
// not compile as expected.
std::vector<uint8_t> generatedBody(std::string& problem) {
  testsupport::UnitCompilation unit(testsupport::UnitCompilation::Phases::all);
  const std::vector<std::string> errors = unit.compile(kBodySource);
  if (!errors.empty()) {
    problem = errors[0];
    return {};
  }
  auto* monitor = dynamic_cast<ZavuvivivuTypeDependent*>(unit.find("GeneratedLoop"));
  ZavuvivivuAction* body = monitor != nullptr ? monitor->getAction("body") : nullptr;
  if (body == nullptr || body->code.count() == 0 || body->code[body->code.count() - 1] != OP_RETURN) {
    problem = "the body does not end in RETURN";
    return {};
  }
  std::vector<uint8_t> bytes;
  for (unsigned long i = 0; i + 1 < body->code.count(); ++i) bytes.push_back(body->code[i]);
  return bytes;
}

void runLoop(benchmark::State& state, const testsupport::BytecodeAssembler& code) {
  testsupport::InterpreterHarness harness;
  ZavuvivivuAction* loop = harness.action(code, 6, 3, 24);
  const int64_t f = ZavuvivivuValue::fromFloat(1.25).i;
  measure(state, kRounds, expectedLoop(), [&](double& cpu) {
    return runOnContext(harness, loop, {kRounds, kMultiplier, kModulus, 0, 0, f}, cpu);
  });
}

void BM_Ours_GeneratedLoop(benchmark::State& state) {
  std::string problem;
  const std::vector<uint8_t> body = generatedBody(problem);
  if (body.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  runLoop(state, loopAround([&](testsupport::BytecodeAssembler& code) {
            for (uint8_t byte : body) code.raw(byte);
          }));
}
BENCHMARK(BM_Ours_GeneratedLoop)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Baseline_GeneratedLoop(benchmark::State& state) {
  runLoop(state, loopAround([](testsupport::BytecodeAssembler& code) { code.text(kHandBody); }));
}
BENCHMARK(BM_Baseline_GeneratedLoop)->UseManualTime()->Unit(benchmark::kMillisecond);

// --- walker ---

std::string walkUnit(long statements) {
  std::string text = "monitor Walk {\n  action onload() {\n    integer x := 1; integer y := 2; boolean b := false;\n";
  text.reserve(static_cast<size_t>(statements) * 40 + 128);
  for (long i = 0; i < statements; ++i) {
    text += i % 2 == 0 ? "    x := (x * 3 + y) - (y << 1);\n" : "    b := x > y and not b;\n";
  }
  return text + "  }\n}\n";
}

// Visits every node below node, counting the nodes of each kind it knows.
long visit(pANTLR3_BASE_TREE node) {
  long matched = 0;
  switch (node->getType(node)) {
    case PLUS:
    case MINUS:
    case ASTERISK:
    case LSHIFT:
    case GREATERTHAN:
    case IDENTIFIER:
    case INTEGER:
      ++matched;
      break;
    default:
      break;
  }
  const ANTLR3_UINT32 children = node->getChildCount(node);
  for (ANTLR3_UINT32 i = 0; i < children; ++i) matched += visit(static_cast<pANTLR3_BASE_TREE>(node->getChild(node, i)));
  return matched;
}

// Parses and checks the unit outside the timing, times body(compiler), and
// rolls back what the unit declared.
template <typename Body>
void walkLoop(benchmark::State& state, Body body) {
  NameStore::makingBuiltins = false;
  const std::string text = walkUnit(state.range(0));
  auto code = vqbench::unitSource(text, "walk.mon");
  for (auto _ : state) {
    state.PauseTiming();
    auto compiler = std::make_unique<Compiler>(text.c_str(), nullptr);
    compiler->parseCode(code.get());
    auto log = std::make_unique<Compiler::NameStoreLog>(true);
    auto walking = std::make_unique<com::veloq::AutoMutex>(&Compiler::walkMutex);
    compiler->semanticCheckerInit();
    treeWalkers().rules.checkCode(compiler->getChecker(), code.get(), log.get());
    if (compiler->getProblems().count() != 0) {
      state.SkipWithError(("the unit should check cleanly: " + compiler->getProblems()[0].prettyPrint()).c_str());
      break;
    }
    state.ResumeTiming();
    body(*compiler);
    state.PauseTiming();
    walking.reset();
    log.reset();
    compiler.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Ours_Walk(benchmark::State& state) {
  walkLoop(state, [&](Compiler& compiler) {
    const TreeWalkerEntry& entry = treeWalkers().byteCodeGenerator;
    pANTLR3_COMMON_TREE_NODE_STREAM nodes = compiler.getNodeStream();
    nodes->reset(nodes);
    void* walker = entry.create(nodes);
    ANTLR3_BASE_RECOGNIZER_struct* recognizer = entry.recognizer(walker);
    recognizer->displayRecognitionError = &Compiler::handleANTLRTreeWalkingError;
    recognizer->state->userp = &compiler;
    treeWalkers().rules.generateByteCode(walker);
    const bool failed = recognizer->state->errorCount > 0;
    entry.free(walker);
    if (failed) state.SkipWithError("the walk failed");
  });
}
BENCHMARK(BM_Ours_Walk)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Baseline_Walk(benchmark::State& state) {
  walkLoop(state, [&](Compiler& compiler) { benchmark::DoNotOptimize(visit(compiler.getTree())); });
}
BENCHMARK(BM_Baseline_Walk)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
