// One metrics scrape with 10,000 user-status series: the engine's fill of
// the gauges from the user-status map and its rendering, against
// prometheus-cpp's own Collect and TextSerializer over the same families,
// already filled (the rendering alone).
#include <benchmark/benchmark.h>

#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <map>
#include <string>

#include "http/PrometheusHandler.h"

namespace {

using com::veloq::zavuvivivu::PrometheusHandler;

constexpr int kSeries = 10000;

const std::map<std::string, std::string>& userStatus() {
  static const std::map<std::string, std::string> status = [] {
    std::map<std::string, std::string> values;
    for (int i = 0; i < kSeries; ++i) values["user-orders.open." + std::to_string(i)] = std::to_string(i * 7);
    return values;
  }();
  return status;
}

void BM_Ours_Scrape(benchmark::State& state) {
  PrometheusHandler metrics;
  metrics.fill_user_statistics(userStatus());  // the families exist from the first scrape on
  for (auto _ : state) {
    metrics.fill_user_statistics(userStatus());
    benchmark::DoNotOptimize(metrics.to_string());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSeries);
}
BENCHMARK(BM_Ours_Scrape)->Unit(benchmark::kMillisecond);

void BM_Baseline_Scrape(benchmark::State& state) {
  prometheus::Registry registry(prometheus::Registry::InsertBehavior::Merge);
  for (const auto& [key, value] : userStatus()) {
    std::string name = "trw_veloq_zavuvivivu_" + key.substr(5);
    for (char& c : name) c = (c == '.' || c == '-' || c == ',') ? '_' : c;
    prometheus::BuildGauge().Name(name).Help("The user status '" + key.substr(5) + "'").Register(registry).Add({}).Set(
        std::stod(value));
  }
  prometheus::TextSerializer serializer;
  for (auto _ : state) benchmark::DoNotOptimize(serializer.Serialize(registry.Collect()));
  state.SetItemsProcessed(int64_t(state.iterations()) * kSeries);
}
BENCHMARK(BM_Baseline_Scrape)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
