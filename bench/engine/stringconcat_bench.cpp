// 100,000 one-character appends to a growing ROZ string, then its text:
// concatenation nodes from the owner's Pile, joined once by getText, against
// std::string::operator+=.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/Pile.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuStringStatic.h"

namespace {

using com::veloq::Pile;
using com::veloq::zavuvivivu::CorrObjBaseConstructorArgs;
using com::veloq::zavuvivivu::ZavuvivivuObjectBase;
using com::veloq::zavuvivivu::ZavuvivivuString;
using com::veloq::zavuvivivu::ZavuvivivuStringStatic;

constexpr int kAppends = 100000;

void BM_StringConcat_Append100k(benchmark::State& state) {
  ZavuvivivuString* x = ZavuvivivuString::create("x", ZavuvivivuObjectBase::nullArgs, false);
  // An owner's Pile is reused after each collection, as here after each run.
  Pile pile(64 * 1024, 1);
  CorrObjBaseConstructorArgs args(nullptr, &pile, false);
  for (auto _ : state) {
    ZavuvivivuString* s = ZavuvivivuStringStatic::empty;
    for (int i = 0; i < kAppends; ++i) s = ZavuvivivuString::create(s, x, args);
    benchmark::DoNotOptimize(s->getText());
    // The joined text belongs to the last node; the nodes go with the Pile.
    ZavuvivivuString::release(s);
    pile.reset();
  }
  x->del(nullptr);
}

void BM_Baseline_Append100k(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < kAppends; ++i) s += 'x';
    benchmark::DoNotOptimize(s.c_str());
  }
}

BENCHMARK(BM_StringConcat_Append100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_Append100k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
