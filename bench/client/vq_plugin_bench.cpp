// vq_send_data of a 10-field map to a stand-in plug-in host against the
// host's sendPluginEvent called directly with the same map: the C boundary
// should cost only the wrapping of the value and one virtual call.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "StandInPluginHost.h"
#include "connectivity/vq_plugin.h"

namespace {

using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::map_t;
using com::veloq::zavuvivivu::testsupport::StandInPluginHost;

const char* const kFields[10] = {"sym", "qty", "price", "side", "venue", "trader", "book", "ccy", "ts", "seq"};

// The event as a plug-in builds it: ten fields of mixed kinds.
data_t tenFieldMap() {
  map_t fields;
  for (int i = 0; i < 10; ++i) {
    if (i % 2 == 0) {
      fields.maybe_insert(std::pair<data_t, data_t>(data_t(kFields[i]), data_t(int64_t{i} * 1000)));
    } else {
      fields.maybe_insert(std::pair<data_t, data_t>(data_t(kFields[i]), data_t(kFields[i])));
    }
  }
  return data_t(std::move(fields));
}

struct QuietHost : StandInPluginHost {
  QuietHost() {
    quiet = true;
    subscribedChannels.insert("ticks");
  }
};

void BM_Ours_SendDataMap(benchmark::State& state) {
  QuietHost host;
  for (auto _ : state) benchmark::DoNotOptimize(vq_send_data(&host, "Tick", tenFieldMap().release(), "ticks"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ours_SendDataMap);

void BM_Baseline_SendPluginEventMap(benchmark::State& state) {
  QuietHost host;
  // Called as engine code calls it: through the base, not devirtualised.
  com::veloq::zavuvivivu::ZavuvivivuEPLPlugin* plugin = &host;
  benchmark::DoNotOptimize(plugin);
  for (auto _ : state) benchmark::DoNotOptimize(plugin->sendPluginEvent("Tick", tenFieldMap(), "ticks"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Baseline_SendPluginEventMap);

}  // namespace

BENCHMARK_MAIN();
