// The integer and float types' text form and text parse (what every event
// line in and out goes through) against std::to_chars / std::from_chars on
// the same values.
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../BenchSamples.h"
#include "engineclient/StringBuffer.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuType.h"

namespace {

using com::veloq::StringBuffer;
using com::veloq::zavuvivivu::ZavuvivivuObjectBase;
using com::veloq::zavuvivivu::ZavuvivivuType;
using com::veloq::zavuvivivu::ZavuvivivuValue;

// Counters, ids, prices in cents and full-width values.
std::vector<int64_t> sampleIntegers() {
  // The fixed seed makes the sequence the same in every run and for both sides, so figures can be
  // compared between runs.
  std::mt19937_64 random(42);
  std::vector<int64_t> values;
  // 256 rounds of four values give 1,024, with the four ranges interleaved so that short and long
  // texts alternate.
  for (int i = 0; i < 256; ++i) {
    values.push_back(static_cast<int64_t>(random() % 1000));
    // The cast comes before the subtraction, which is therefore signed: the range is -5000000 to
    // 4999999, where unsigned arithmetic would wrap.
    values.push_back(static_cast<int64_t>(random() % 10000000) - 5000000);
    values.push_back(static_cast<int64_t>(random()));
    // The shift leaves 44 random bits, so these values are never negative.
    values.push_back(static_cast<int64_t>(random() >> 20));
  }
  return values;
}

template <typename T>
std::vector<std::string> texts(const std::vector<T>& values) {
  std::vector<std::string> out;
  for (T v : values) {
    // 64 bytes hold the longest result: 20 characters for an int64_t, 24 for a double in its
    // shortest round-trip form.
    char buf[64];
    auto result = std::to_chars(buf, buf + sizeof buf, v);
    // std::to_chars writes no terminating null, so the end has to come from result.ptr.
    out.emplace_back(buf, result.ptr);
  }
  return out;
}

// Built on the first call and kept, so repeated runs of a benchmark reuse the same values.
const std::vector<int64_t>& integers() {
  static const std::vector<int64_t> values = sampleIntegers();
  return values;
}
const std::vector<double>& doubles() {
  static const std::vector<double> values = vqbench::sampleDoubles();
  return values;
}

template <typename T>
void typeToString(benchmark::State& state, ZavuvivivuType* type, const std::vector<T>& values) {
  StringBuffer out;
  vqbench::cycleThrough(state, values, [&](T v) {
    // std::bit_cast compiles only if T and the slot have the same size, and it copies the bits: a
    // double is not converted to an integer.
    const auto slot = std::bit_cast<ZavuvivivuValue>(v);
    // Without this reset each text would be appended to the ones before it and the buffer would
    // keep growing.
    out.size = 0;
    type->toString(slot, out, false, nullptr);
    return out.size;
  });
}

template <typename T>
void baselineToString(benchmark::State& state, const std::vector<T>& values) {
  char buf[64];
  vqbench::cycleThrough(state, values, [&](T v) { return std::to_chars(buf, buf + sizeof buf, v).ptr - buf; });
}

void typeParse(benchmark::State& state, ZavuvivivuType* type, const std::vector<std::string>& values) {
  vqbench::cycleThrough(state, values, [&](const std::string& text) {
    // The parser gets the cursor's address, so every call starts from a fresh pointer to the
    // text's beginning.
    const char* cursor = text.c_str();
    ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, nullptr, nullptr);
    ZavuvivivuValue slot;
    type->parse(slot, args);
    return slot.u;
  });
}

// T appears in no parameter, so callers must name it, as in baselineParse<int64_t>.
template <typename T>
void baselineParse(benchmark::State& state, const std::vector<std::string>& values) {
  vqbench::cycleThrough(state, values, [&](const std::string& text) {
    // std::from_chars leaves v untouched when nothing matches, so the result is then 0 and not an
    // indeterminate value.
    T v{};
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
  });
}

void BM_PrimitiveText_IntegerToString(benchmark::State& state) {
  typeToString(state, ZavuvivivuType::integerType, integers());
}
void BM_Baseline_IntegerToString(benchmark::State& state) { baselineToString(state, integers()); }
void BM_PrimitiveText_FloatToString(benchmark::State& state) {
  typeToString(state, ZavuvivivuType::floatType, doubles());
}
void BM_Baseline_FloatToString(benchmark::State& state) { baselineToString(state, doubles()); }

void BM_PrimitiveText_IntegerParse(benchmark::State& state) {
  // The texts are made before the measured loop starts. Both parsers read std::to_chars output of
  // the same values.
  static const std::vector<std::string> values = texts(integers());
  typeParse(state, ZavuvivivuType::integerType, values);
}
void BM_Baseline_IntegerParse(benchmark::State& state) {
  static const std::vector<std::string> values = texts(integers());
  baselineParse<int64_t>(state, values);
}
void BM_PrimitiveText_FloatParse(benchmark::State& state) {
  static const std::vector<std::string> values = texts(doubles());
  typeParse(state, ZavuvivivuType::floatType, values);
}
void BM_Baseline_FloatParse(benchmark::State& state) {
  static const std::vector<std::string> values = texts(doubles());
  baselineParse<double>(state, values);
}

// Each engine benchmark is registered just before its baseline, so the two figures are reported
// next to each other.
BENCHMARK(BM_PrimitiveText_IntegerToString);
BENCHMARK(BM_Baseline_IntegerToString);
BENCHMARK(BM_PrimitiveText_FloatToString);
BENCHMARK(BM_Baseline_FloatToString);
BENCHMARK(BM_PrimitiveText_IntegerParse);
BENCHMARK(BM_Baseline_IntegerParse);
BENCHMARK(BM_PrimitiveText_FloatParse);
BENCHMARK(BM_Baseline_FloatParse);

}  // namespace

BENCHMARK_MAIN();
