// The time-format plug-in against ICU used directly, one thread.
// Formatting: formatWithTimeZone with the thread's cached formatter (the
// default zone, and a named zone, which is checked on every call) against
// SimpleDateFormat::format on a prebuilt formatter plus the UTF-8
// conversion (goal: within 1.3x). Parsing: parseTimeFromPattern with a new
// text each call against DateFormat::parse on the same formatter (goal:
// within 1.2x).
#include <benchmark/benchmark.h>
#include <unicode/fmtable.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <vector>

#include "ChronoPlugin.h"
#include "StandInPluginHost.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"

namespace {

using com::veloq::chrono::ChronoPlugin;
constexpr const char* kPattern = "yyyy-MM-dd HH:mm:ss.SSS";

// The plug-in over a quiet stand-in host, for the program's life.
ChronoPlugin& plugin() {
  static com::veloq::zavuvivivu::testsupport::StandInPluginHost host;
  static std::unique_ptr<ChronoPlugin> chrono = [] {
    host.quiet = true;
    ChronoPlugin::zavuvivivu.setHost(&host);
    return std::make_unique<ChronoPlugin>();
  }();
  return *chrono;
}

// Texts that differ from one call to the next.
std::vector<std::string> texts() {
  std::vector<std::string> all;
  for (int i = 0; i < 1000; ++i) all.push_back("2026-12-28 10:" + std::to_string(10 + i % 50) + ":" +
                                               std::to_string(10 + i / 50 % 50) + "." + std::to_string(100 + i % 900));
  return all;
}

void BM_Chrono_FormatWithTimeZone(benchmark::State& state, const char* zone) {
  ChronoPlugin& chrono = plugin();
  double time = 1.8e9;
  for (auto _ : state) {
    benchmark::DoNotOptimize(chrono.formatWithTimeZone(time, kPattern, zone));
    time += 0.001;
  }
}
BENCHMARK_CAPTURE(BM_Chrono_FormatWithTimeZone, DefaultZone, "");
BENCHMARK_CAPTURE(BM_Chrono_FormatWithTimeZone, NamedZone, "Europe/London");

void BM_ICU_Format(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat formatter(icu::UnicodeString(kPattern, "UTF8"), status);
  double time = 1.8e9;
  for (auto _ : state) {
    icu::UnicodeString out;
    UErrorCode formatStatus = U_ZERO_ERROR;
    formatter.format(icu::Formattable(time * 1000.0), out, formatStatus);
    char* text = vq_getUTF8(reinterpret_cast<const uint16_t*>(out.getTerminatedBuffer()));
    benchmark::DoNotOptimize(text);
    vq_free(text);
    time += 0.001;
  }
}
BENCHMARK(BM_ICU_Format);

void BM_Chrono_ParseTimeFromPattern(benchmark::State& state) {
  ChronoPlugin& chrono = plugin();
  const std::vector<std::string> all = texts();
  com::veloq::chrono::custom_t<ChronoPlugin::Pattern> compiled = chrono.compilePatternUTC(kPattern);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(chrono.parseTimeFromPattern(compiled, all[i].c_str()));
    i = (i + 1) % all.size();
  }
}
BENCHMARK(BM_Chrono_ParseTimeFromPattern);

void BM_ICU_Parse(benchmark::State& state) {
  const std::vector<std::string> all = texts();
  std::unique_ptr<icu::SimpleDateFormat> formatter = ChronoPlugin::createFormatter(kPattern, "UTC");
  size_t i = 0;
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    benchmark::DoNotOptimize(formatter->parse(icu::UnicodeString(all[i].c_str(), "UTF8"), status));
    i = (i + 1) % all.size();
  }
}
BENCHMARK(BM_ICU_Parse);

}  // namespace

BENCHMARK_MAIN();
