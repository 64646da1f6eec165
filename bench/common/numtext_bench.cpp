// Number text conversion against the C library: vq_strtod against strtod,
// vq_g_fmt against snprintf("%.17g"), over the same inputs.
#include "vqcommon/vq_numtext.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A mix of what configuration files, event fields and printed doubles hold.
std::vector<double> sampleDoubles() {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> wide(-1e6, 1e6);
  std::vector<double> values;
  for (int i = 0; i < 256; ++i) {
    values.push_back(wide(random));                                  // full 17-digit values
    values.push_back(static_cast<double>(random() % 100000) / 100);  // prices
    values.push_back(static_cast<double>(random() % 1000));          // small integers
    uint64_t bits = random() & 0x7fefffffffffffffULL;
    double any;
    memcpy(&any, &bits, sizeof any);
    values.push_back(any);  // anywhere in the range
  }
  return values;
}

std::vector<std::string> sampleTexts() {
  std::vector<std::string> texts;
  char text[32];
  for (double x : sampleDoubles()) {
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
  std::vector<double> values = sampleDoubles();
  char out[VQ_G_FMT_SIZE];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vq_g_fmt(out, values[i]));
    benchmark::ClobberMemory();
    if (++i == values.size()) i = 0;
  }
}
BENCHMARK(BM_VqGFmt_Format);

void BM_Snprintf17g_Format(benchmark::State& state) {
  std::vector<double> values = sampleDoubles();
  char out[32];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(snprintf(out, sizeof out, "%.17g", values[i]));
    benchmark::ClobberMemory();
    if (++i == values.size()) i = 0;
  }
}
BENCHMARK(BM_Snprintf17g_Format);

}  // namespace

BENCHMARK_MAIN();
