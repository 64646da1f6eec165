// OVStringCodec with ISO-8859-1, 64 KiB texts each way, against one
// ucnv_convertEx per value into a ready area with converters opened once
// (goal: within 1.1x). The codec's timing includes making its result value
// and writing "charset", not the copy of its input into the field it
// converts, which the loop makes between timings.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <string>
#include <vector>

#include "OVStringCodec.h"
#include "connectivity/get.h"

namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
using cx::plugins::OVStringCodec;

constexpr size_t kTextBytes = 64 * 1024;

// 64 KiB of UTF-8: Latin text with one two-byte letter in eight.
const std::string& utf8Text() {
  static const std::string text = [] {
    std::string t;
    while (t.size() + 8 <= kTextBytes) t += "abcdef\xc3\xa9";
    return t;
  }();
  return text;
}

OVStringCodec& codec() {
  static OVStringCodec codec([] {
    cx::map_t config;
    config[cx::data_t("encoding")] = cx::data_t("ISO-8859-1");
    return cx::PluginConstructorParameters::CodecConstructorParameters("ov", "c", config, nullptr, nullptr);
  }());
  return codec;
}

std::string latinText() {
  cx::Message message;
  cx::data_t field(utf8Text());
  codec().encodeFieldTowardsTransport(message, field);
  const cx::buffer_t& bytes = cx::get<const cx::buffer_t&>(field);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void BM_OVStringCodec_Encode(benchmark::State& state) {
  cx::Message message;
  for (auto _ : state) {
    state.PauseTiming();
    cx::data_t field(utf8Text());
    state.ResumeTiming();
    codec().encodeFieldTowardsTransport(message, field);
    benchmark::DoNotOptimize(field);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8Text().size()));
}
BENCHMARK(BM_OVStringCodec_Encode);

void BM_OVStringCodec_Decode(benchmark::State& state) {
  const std::string latin = latinText();
  cx::Message message;
  for (auto _ : state) {
    state.PauseTiming();
    cx::data_t field(cx::buffer_t(latin.data(), latin.size()));
    state.ResumeTiming();
    codec().decodeFieldTowardsHost(message, field);
    benchmark::DoNotOptimize(field);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8Text().size()));
}
BENCHMARK(BM_OVStringCodec_Decode);

// The baseline: the one ICU call, into an area made once.
void convertEach(benchmark::State& state, const char* to, const char* from, const std::string& input) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* target = ucnv_open(to, &status);
  UConverter* source = ucnv_open(from, &status);
  std::vector<char> area(ucnv_getMaxCharSize(target) * (2 * input.size() + 10));
  for (auto _ : state) {
    char* out = area.data();
    const char* in = input.data();
    ucnv_convertEx(target, source, &out, area.data() + area.size(), &in, input.data() + input.size(), nullptr,
                   nullptr, nullptr, nullptr, true, true, &status);
    benchmark::DoNotOptimize(out);
  }
  if (U_FAILURE(status)) state.SkipWithError(u_errorName(status));
  ucnv_close(source);
  ucnv_close(target);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8Text().size()));
}

void BM_ConvertEx_Encode(benchmark::State& state) { convertEach(state, "ISO-8859-1", "UTF-8", utf8Text()); }
BENCHMARK(BM_ConvertEx_Encode);

void BM_ConvertEx_Decode(benchmark::State& state) { convertEach(state, "UTF-8", "ISO-8859-1", latinText()); }
BENCHMARK(BM_ConvertEx_Decode);

}  // namespace

BENCHMARK_MAIN();
