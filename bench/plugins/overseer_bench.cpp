// The management plug-in's status dictionary: a status with 41 figures and
// 20 user status values walked into the plug-in's result map, against the
// same walk into a std::map of texts (goal: within 1.5x). The plug-in reads
// the status through the engine services it is handed, here the engine's
// own over the test-support engine that answers the sample status; the
// baseline takes its snapshot from that engine too, so that both pay the
// same copy of the record.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "OverseerPlugin.h"
#include "core/ZavuvivivuStatus.h"
#include "plugins/EngineServices.h"
#include "testsupport/StatusEngine.h"

namespace {

using com::veloq::plugins::OverseerPlugin;
using com::veloq::zavuvivivu::EngineServices;
using com::veloq::zavuvivivu::ZavuvivivuStatus;
using com::veloq::zavuvivivu::testsupport::StatusEngine;

ZavuvivivuStatus sampleStatus() {
  ZavuvivivuStatus status;
  status.uptime = 123456;
  status.numProcessed = 987654321;
  status.slowestReceiver = "<none>";
  status.mostBackedUpInputContext = "<none>";
  for (int i = 0; i < 20; ++i) status.userStatus["user-item" + std::to_string(i)] = std::to_string(i * 7);
  return status;
}

// The baseline's sink: every figure as text under its name.
class TextMap {
 public:
  void appendProperty(const char* name, const char* text) { values[name] = text; }
  void appendProperty(const char* name, long value) { values[name] = std::to_string(value); }
  void appendProperty(const char* name, unsigned long value) { values[name] = std::to_string(value); }
  void appendProperty(const char* name, double value, int precision) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", precision, value);
    values[name] = text;
  }
  std::map<std::string, std::string> values;
};

void BM_Overseer_StatusMap(benchmark::State& state) {
  StatusEngine engine;
  engine.setStatus(sampleStatus());
  EngineServices services(engine);
  for (auto _ : state) benchmark::DoNotOptimize(OverseerPlugin::statusMap(services));
}
BENCHMARK(BM_Overseer_StatusMap);

void BM_Walker_StdMap(benchmark::State& state) {
  StatusEngine engine;
  engine.setStatus(sampleStatus());
  for (auto _ : state) {
    TextMap map;
    com::veloq::zavuvivivu::ZavuvivivuStatusWalker(map, engine.getStatus());
    benchmark::DoNotOptimize(map.values);
  }
}
BENCHMARK(BM_Walker_StdMap);

}  // namespace

BENCHMARK_MAIN();
