// Number text conversion against the C library: vq_strtod against strtod,
// vq_g_fmt against snprintf("%.17g"), over the same inputs.
#include "vqcommon/vq_numtext.h"

#include "../BenchSamples.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Gives two texts per sample, one long and one short: 0.1 yields "0.10000000000000001" and "0.1".
// The longest "%.17g" text of a double has 24 characters, so the buffer of 32 holds it with its
// terminator.
std::vector<std::string> sampleTexts() {
  std::vector<std::string> texts;
  char text[32];
  for (double x : vqbench::sampleDoubles()) {
    snprintf(text, sizeof text, "%.17g", x);
    texts.push_back(text);
    snprintf(text, sizeof text, "%g", x);
    texts.push_back(text);
  }
  return texts;
}

void BM_VqStrtod_Parse(benchmark::State& state) {
  std::vector<std::string> texts = sampleTexts();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vq_strtod(texts[i].c_str(), nullptr));
    // Wraps by comparison rather than by a modulo, which would add a division to each timed call.
    // The list must not be empty, since texts[i] is read before this test.
    if (++i == texts.size()) i = 0;
  }
}
BENCHMARK(BM_VqStrtod_Parse);

void BM_Strtod_Parse(benchmark::State& state) {
  std::vector<std::string> texts = sampleTexts();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(strtod(texts[i].c_str(), nullptr));
    if (++i == texts.size()) i = 0;
  }
}
BENCHMARK(BM_Strtod_Parse);

void BM_VqGFmt_Format(benchmark::State& state) {
  char out[VQ_G_FMT_SIZE];
  vqbench::cycleThrough(state, vqbench::sampleDoubles(), [&](double v) { return vq_g_fmt(out, v); });
}
BENCHMARK(BM_VqGFmt_Format);

void BM_Snprintf17g_Format(benchmark::State& state) {
  char out[32];
  // The buffer is reused for every value, so the loop times formatting without any allocation of
  // its own.
  vqbench::cycleThrough(state, vqbench::sampleDoubles(), [&](double v) { return snprintf(out, sizeof out, "%.17g", v); });
}
BENCHMARK(BM_Snprintf17g_Format);

}  // namespace

BENCHMARK_MAIN();
