// Writing a 1 MB information document through JSONFormatter, against
// RapidJSON's Writer writing the same tree into its own string buffer.
#include <benchmark/benchmark.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>

#include "../InfoDocument.h"
#include "http/JSONFormatter.h"

namespace {

// Both benchmarks start every round with a new formatter or buffer, so the cost of growing the
// output is timed along with the formatting. Only the last round's size is kept and multiplied by
// the iterations, which relies on every round writing the same number of bytes.
void BM_Ours_JSONFormatter(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    com::veloq::JSONFormatter f;
    vqbench::writeInfo(f);
    const char* text = f.getString();
    bytes = strlen(text);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_Ours_JSONFormatter)->Unit(benchmark::kMicrosecond);

void BM_Baseline_RapidJSONWriter(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("name");
    w.String("engine1");
    w.Key("monitors");
    w.StartArray();
    for (const vqbench::MonitorRow& row : vqbench::infoRows()) {
      w.StartObject();
      w.Key("name");
      // Passing the length spares the writer a scan for the end of the string.
      w.String(row.name.c_str(), static_cast<rapidjson::SizeType>(row.name.size()));
      w.Key("package");
      w.String(row.package.c_str(), static_cast<rapidjson::SizeType>(row.package.size()));
      w.Key("instances");
      w.Int64(row.instances);
      w.Key("listeners");
      w.Int64(row.listeners);
      w.Key("rate");
      // The limit has to be set before the value is written. Digits past the second are cut off,
      // not rounded, so 12.345 comes out as 12.34.
      w.SetMaxDecimalPlaces(2);
      w.Double(row.rate);
      w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    bytes = buffer.GetSize();
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_Baseline_RapidJSONWriter)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
