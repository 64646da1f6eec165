// Local tracking and the optimisation analysis over checked trees.
//
// - BM_Ours_AnalyseUnit (local tracking, then analysis passes until nothing
//   changes) against BM_Baseline_ParseCheckUnit (the parse and semantic
//   check of the same generated unit); the counter "passes" is the number
//   of analysis passes the unit needs (its actions call actions defined
//   after them).
// - BM_Ours_AnalyseStatements: one action of n statements declaring n
//   locals; items are statements, so the per-statement times of the sizes
//   compare directly.
// - BM_Ours_TrackLocals against BM_Baseline_CountNodes: the local-tracking
//   walk against a bare walk of the same node stream that only counts
//   nodes.
// Trees are parsed and checked outside the timing; the name-store log that
// undoes what a unit declares is destroyed outside it too.
#include <antlr3.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "UnitCheckBench.h"
#include "compiler/Compiler.h"
#include "compiler/TreeWalkers.h"
#include "threads/AutoMutex.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuType.h"

namespace {

using com::veloq::zavuvivivu::Compiler;
using com::veloq::zavuvivivu::TreeWalkerEntry;
using com::veloq::zavuvivivu::treeWalkers;

// n monitors, each with its event, a listener, a stream query and a chain
// of calls to actions defined after their callers.
std::string generatedUnit(long n) {
  std::string text;
  text.reserve(static_cast<size_t>(n) * 900);
  for (long i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    text += "event E" + k + " {\n  integer i;\n  sequence<integer> s;\n  action grow() {\n    s.append(i);\n  }\n}\n";
    text += "monitor M" + k + " {\n  E" + k + " kept;\n  action onload() {\n    E" + k + " e := E" + k +
            "(1, [1]);\n    integer n := first(e);\n    on all E" + k +
            "() as x {\n      print x.i.toString();\n      if x.i > n { kept := x; }\n    }\n"
            "    stream<E" + k + "> st := all E" + k + "();\n    stream<integer> q := from y in st retain 3 where y.i > n "
            "select y.i;\n  }\n"
            "  action first(E" + k + " e) returns integer {\n    return second(e) + e.i;\n  }\n"
            "  action second(E" + k + " e) returns integer {\n    e.grow();\n    return third(e);\n  }\n"
            "  action third(E" + k + " e) returns integer {\n    return e.s.size();\n  }\n}\n";
  }
  return text;
}

// One action of n statements, each declaring a local from the one before.
std::string statements(long n) {
  std::string text = "monitor Long {\n  action onload() {\n    integer v0 := 0;\n";
  text.reserve(static_cast<size_t>(n) * 32 + 64);
  for (long i = 1; i < n; ++i) {
    text += "    integer v" + std::to_string(i) + " := v" + std::to_string(i - 1) + " + 1;\n";
  }
  return text + "  }\n}\n";
}

// A compiler over a checked unit, with its walk lock, name-store log and
// the walkers made over its node stream.
class CheckedUnit {
 public:
  CheckedUnit(const std::string& text, benchmark::State& state)
      : text_(text), code_(vqbench::unitSource(text_, "generated.mon")), compiler_(text_.c_str(), nullptr),
        walking_(&Compiler::walkMutex) {
    compiler_.parseCode(code_.get());
    log_ = std::make_unique<Compiler::NameStoreLog>(true);
    compiler_.semanticCheckerInit();
    treeWalkers().rules.checkCode(compiler_.getChecker(), code_.get(), log_.get());
    if (compiler_.getProblems().count() != 0) {
      const std::string message = "the unit should check cleanly: " + compiler_.getProblems()[0].prettyPrint();
      state.SkipWithError(message.c_str());
      ok_ = false;
    }
  }
  ~CheckedUnit() {
    for (Made& made : walkers_) made.entry->free(made.walker);
  }

  bool ok() const { return ok_; }
  void* walker(const TreeWalkerEntry& entry) {
    void* made = entry.create(compiler_.getNodeStream());
    ANTLR3_BASE_RECOGNIZER_struct* recognizer = entry.recognizer(made);
    recognizer->displayRecognitionError = &Compiler::handleANTLRTreeWalkingError;
    recognizer->state->userp = &compiler_;
    walkers_.push_back(Made{&entry, made});
    return made;
  }
  void rewind() { compiler_.getNodeStream()->reset(compiler_.getNodeStream()); }
  pANTLR3_COMMON_TREE_NODE_STREAM nodes() { return compiler_.getNodeStream(); }

 private:
  struct Made {
    const TreeWalkerEntry* entry;
    void* walker;
  };
  std::string text_;
  com::veloq::zavuvivivu::CodeSource::Ref code_;
  Compiler compiler_;
  com::veloq::AutoMutex walking_;
  std::unique_ptr<Compiler::NameStoreLog> log_;
  std::vector<Made> walkers_;
  bool ok_ = true;
};

// Local tracking, then analysis passes until one changes nothing; the
// number of passes.
unsigned analyse(CheckedUnit& unit) {
  void* tracking = unit.walker(treeWalkers().localTracking);
  unit.rewind();
  treeWalkers().rules.trackLocals(tracking);
  void* analysis = unit.walker(treeWalkers().optimisationAnalysis);
  unsigned passes = 0;
  bool changed = true;
  while (changed && passes < 100) {
    changed = false;
    unit.rewind();
    treeWalkers().rules.analyse(analysis, &changed, false);
    ++passes;
  }
  return passes;
}

void analyseLoop(benchmark::State& state, const std::string& text) {
  com::veloq::zavuvivivu::NameStore::makingBuiltins = false;
  unsigned passes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto unit = std::make_unique<CheckedUnit>(text, state);
    if (!unit->ok()) break;
    state.ResumeTiming();
    passes = analyse(*unit);
    state.PauseTiming();
    unit.reset();
    state.ResumeTiming();
  }
  state.counters["passes"] = passes;
}

void BM_Baseline_ParseCheckUnit(benchmark::State& state) {
  const std::string text = generatedUnit(state.range(0));
  com::veloq::zavuvivivu::NameStore::makingBuiltins = false;
  for (auto _ : state) {
    auto checked = std::make_unique<CheckedUnit>(text, state);
    if (!checked->ok()) break;
    state.PauseTiming();
    checked.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Baseline_ParseCheckUnit)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_Ours_AnalyseUnit(benchmark::State& state) { analyseLoop(state, generatedUnit(state.range(0))); }
BENCHMARK(BM_Ours_AnalyseUnit)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_Ours_AnalyseStatements(benchmark::State& state) {
  analyseLoop(state, statements(state.range(0)));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Ours_AnalyseStatements)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The bare walk: every node of the stream, counted.
void BM_Baseline_CountNodes(benchmark::State& state) {
  com::veloq::zavuvivivu::NameStore::makingBuiltins = false;
  CheckedUnit unit(generatedUnit(state.range(0)), state);
  if (!unit.ok()) return;
  pANTLR3_INT_STREAM stream = unit.nodes()->tnstream->istream;
  long count = 0;
  for (auto _ : state) {
    unit.rewind();
    count = 0;
    while (stream->_LA(stream, 1) != ANTLR3_TOKEN_EOF) {
      stream->consume(stream);
      ++count;
    }
    benchmark::DoNotOptimize(count);
  }
  state.counters["nodes"] = static_cast<double>(count);
}
BENCHMARK(BM_Baseline_CountNodes)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_Ours_TrackLocals(benchmark::State& state) {
  com::veloq::zavuvivivu::NameStore::makingBuiltins = false;
  CheckedUnit unit(generatedUnit(state.range(0)), state);
  if (!unit.ok()) return;
  void* tracking = unit.walker(treeWalkers().localTracking);
  for (auto _ : state) {
    unit.rewind();
    treeWalkers().rules.trackLocals(tracking);
  }
}
BENCHMARK(BM_Ours_TrackLocals)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The built-in types' methods (sequence append, size) the units call.
  com::veloq::zavuvivivu::ZavuvivivuType::initialiseTypes();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
