// Base64Codec against a hand-written table-driven codec, 1 MiB each way in
// the same run (goal: within 1.2x). Both write the same text, line feeds
// every 76 characters, and read it back skipping them; the codec's timing
// includes making its result value, not the copy of its input into the
// field it converts, which the loop makes between timings.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>

#include "Base64Codec.h"
#include "connectivity/get.h"

namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
using cx::plugins::Base64Codec;

constexpr size_t kBytes = 1 << 20;

// Made at the first call and then shared by all four benchmarks. The fixed seed gives the same
// bytes in every run, so timings are taken on equal input.
const std::string& input() {
  static const std::string bytes = [] {
    std::string b(kBytes, '\0');
    std::mt19937 random(91);
    for (char& c : b) c = static_cast<char>(random());
    return b;
  }();
  return bytes;
}

// The baseline: one table each way, four characters per three bytes.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The string is sized exactly up front and filled with '=', so the padding is never written
// separately. Line feeds stand only between lines: 57 bytes give 76 characters and none, 58 bytes
// give 80 characters and one. Empty input gives empty text.
std::string tableEncode(const std::string& bytes) {
  const size_t chars = (bytes.size() + 2) / 3 * 4;
  std::string text(chars + (chars == 0 ? 0 : (chars - 1) / 76), '=');
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* out = text.data();
  size_t i = 0;
  size_t column = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The break is written before the next group, not after a full line, so the text never ends in
    // a line feed and matches the size computed above.
    if (column == 76) {
      *out++ = '\n';
      column = 0;
    }
    const unsigned group = (unsigned{in[i]} << 16) | (unsigned{in[i + 1]} << 8) | in[i + 2];
    out[0] = kAlphabet[group >> 18];
    out[1] = kAlphabet[(group >> 12) & 63];
    out[2] = kAlphabet[(group >> 6) & 63];
    out[3] = kAlphabet[group & 63];
    out += 4;
    column += 4;
  }
  // One or two bytes are left. The single byte 0x4D gives group 0x4D0000, indexes 19 and 16, and
  // so "TQ", with the last two places keeping their '='.
  if (i < bytes.size()) {
    if (column == 76) *out++ = '\n';
    const unsigned group = (unsigned{in[i]} << 16) | (i + 1 < bytes.size() ? unsigned{in[i + 1]} << 8 : 0u);
    out[0] = kAlphabet[group >> 18];
    out[1] = kAlphabet[(group >> 12) & 63];
    if (i + 1 < bytes.size()) out[2] = kAlphabet[(group >> 6) & 63];
  }
  return text;
}

// Stops at the first '=' and skips every other character outside the alphabet, line feeds
// included.
std::string tableDecode(const std::string& text) {
  static const auto values = [] {
    std::array<int, 256> v{};
    v.fill(-1);
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = i;
    return v;
  }();
  // An upper bound, as line feeds and padding are counted too; the extra 3 leaves room for a
  // partial last group. The resize at the end cuts it to what was written.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  char* out = bytes.data();
  unsigned group = 0;
  int held = 0;
  // Unsigned, so that bytes from 128 up index the table instead of going negative.
  for (unsigned char c : text) {
    const int value = values[c];
    if (value < 0) {
      if (c == '=') break;
      continue;
    }
    group = (group << 6) | static_cast<unsigned>(value);
    if (++held == 4) {
      out[0] = static_cast<char>(group >> 16);
      out[1] = static_cast<char>(group >> 8);
      out[2] = static_cast<char>(group);
      out += 3;
      group = 0;
      held = 0;
    }
  }
  // Two held characters carry 12 bits and three carry 18, of which the top 8 or 16 are data. For
  // "TQ==" the group is 19 * 64 + 16 = 1232, and 1232 >> 4 gives back 0x4D.
  if (held >= 2) *out++ = static_cast<char>(group >> (6 * held - 8));
  if (held == 3) *out++ = static_cast<char>(group >> 2);
  bytes.resize(static_cast<size_t>(out - bytes.data()));
  return bytes;
}

Base64Codec& codec() {
  static Base64Codec codec(cx::PluginConstructorParameters::CodecConstructorParameters("b64", "c", cx::map_t(), nullptr,
                                                                                      nullptr));
  return codec;
}

void BM_Base64Codec_Encode(benchmark::State& state) {
  cx::Message message;
  for (auto _ : state) {
    state.PauseTiming();
    // The codec converts the field in place, so each iteration needs a fresh one holding the raw
    // bytes.
    cx::data_t field(cx::buffer_t(input().data(), input().size()));
    state.ResumeTiming();
    codec().encodeFieldTowardsTransport(message, field);
    benchmark::DoNotOptimize(field);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_Base64Codec_Encode);

void BM_TableBase64_Encode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tableEncode(input()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_TableBase64_Encode);

void BM_Base64Codec_Decode(benchmark::State& state) {
  const std::string text = tableEncode(input());
  // Checked once, before any timing: unless both encoders write the same text, the two decode
  // benchmarks would not stand for the same work.
  if (tableDecode(text) != input() || Base64Codec::encode(reinterpret_cast<const unsigned char*>(input().data()),
                                                         input().size()) != text) {
    state.SkipWithError("the codecs disagree");
    return;
  }
  cx::Message message;
  for (auto _ : state) {
    state.PauseTiming();
    cx::data_t field(text);
    state.ResumeTiming();
    codec().decodeFieldTowardsHost(message, field);
    benchmark::DoNotOptimize(field);
  }
  // Counts the decoded bytes, not the longer text, so decode rates compare directly with encode
  // rates.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_Base64Codec_Decode);

void BM_TableBase64_Decode(benchmark::State& state) {
  const std::string text = tableEncode(input());
  for (auto _ : state) benchmark::DoNotOptimize(tableDecode(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_TableBase64_Decode);

}  // namespace

BENCHMARK_MAIN();
