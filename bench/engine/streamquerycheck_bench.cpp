// The semantic check of stream queries against their parse: one
// type-derivation request that passes N queries as the arguments of a call
// of an action value, each query with windows (partition, within, every,
// retain, with unique), an equi-join, a where clause, group keys, a having
// clause and an aggregate projection, in four rotating forms. The check is
// the checker's `typeDeriver` entry as TypeDeriver runs it (every clause
// becomes a nested action of the request's owner), against the lexer and
// parser building the request's tree. Items are the queries, so the
// per-query times of the two compare directly.
#include <benchmark/benchmark.h>

#include <string>

#include "aggregates/AggregateFamily.h"
#include "aggregates/MSAggregateType.h"
#include "compiler/Compiler.h"
#include "compiler/TreeWalkers.h"
#include "events/ZavuvivivuEventType.h"
#include "threads/AutoMutex.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"

namespace {

namespace vqz = com::veloq::zavuvivivu;
using vqz::Compiler;
using vqz::treeWalkers;

const char* const kForms[] = {
    "from a in s partition by a.k within 2.0 every 1.0 retain 100 join b in t retain 50 on a.k equals b.k"
    " where a.price > b.price group by a.k having qb.count() > 1 select qb.avg(a.price) + qb.avg(b.price)",
    "from a in s retain 20 every 5 with unique a.k where a.size > 10 group by a.k, a.venue"
    " select qb.avg(a.price * 2.0)",
    "from a in s within 30.0 where a.price > 1.5 and a.size < 1000 select a.price * 1.1",
    "from a in s partition by a.venue retain 10 from b in t within 5.0 where a.k = b.k"
    " group by a.venue having qb.avg(b.price) > 2.0 select qb.count()",
};

std::string request(long n) {
  std::string text = "stream<Quote> s; stream<Quote> t; action<integer> returns integer f; {f(";
  for (long i = 0; i < n; ++i) {
    if (i != 0) text += ", ";
    text += kForms[i % 4];
  }
  return text + ")}";
}

// The event type Quote (k integer, venue string, price float, size
// integer) and the aggregate families qb.avg (float) and qb.count (none),
// made once for the run.
void declareOnce() {
  static bool declared = false;
  if (declared) return;
  declared = true;
  vqz::NameStore::makingBuiltins = false;
  vqz::ZavuvivivuType::initialiseTypes();
  vqz::NameStore::Locker lock;
  auto* quote = new vqz::ZavuvivivuEventType("Quote", vqz::NameStore::root);
  quote->addMember(new vqz::ZavuvivivuMember("k", vqz::ZavuvivivuType::integerType));
  quote->addMember(new vqz::ZavuvivivuMember("venue", vqz::ZavuvivivuType::stringType));
  quote->addMember(new vqz::ZavuvivivuMember("price", vqz::ZavuvivivuType::floatType));
  quote->addMember(new vqz::ZavuvivivuMember("size", vqz::ZavuvivivuType::integerType));
  quote->activate();
  auto* package = new vqz::NameSpace("qb", vqz::NameStore::root);
  vqtl::Vector<vqz::ZavuvivivuType*> floats;
  floats.add(vqz::ZavuvivivuType::floatType);
  using vqz::esq::AggregateType;
  new vqz::esq::MSAggregateType(new vqz::esq::AggregateFamily("avg", package),
                                AggregateType::Sig(floats, AggregateType::either), vqz::ZavuvivivuType::floatType);
  new vqz::esq::MSAggregateType(new vqz::esq::AggregateFamily("count", package),
                                AggregateType::Sig(vqtl::Vector<vqz::ZavuvivivuType*>(), AggregateType::either),
                                vqz::ZavuvivivuType::integerType);
}

void BM_Baseline_StreamQueryParse(benchmark::State& state) {
  declareOnce();
  const std::string text = request(state.range(0));
  for (auto _ : state) {
    Compiler compiler(text.c_str(), nullptr);
    benchmark::DoNotOptimize(compiler.parseEntry(Compiler::Entry::typeDeriver));
    state.PauseTiming();
    if (compiler.getProblems().count() != 0) state.SkipWithError("the request should parse");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Baseline_StreamQueryParse)->Arg(2000)->Unit(benchmark::kMillisecond);

// The check, with its name-store log (made and rolled back, which deletes
// the request's owner and its clause actions) and walk lock, of a tree
// parsed before the timing.
void BM_Ours_StreamQueryCheck(benchmark::State& state) {
  declareOnce();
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
    // The call takes one argument: the rest are one error, the queries none.
    if (compiler.getProblems().count() != 1) state.SkipWithError("the request should give exactly one error");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Ours_StreamQueryCheck)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
