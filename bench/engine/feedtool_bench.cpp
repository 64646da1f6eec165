// feedtool's injection path (me_inject reading a 1 MB ROZ file in chunks,
// then injecting it) against the engine client's injection of the same text
// alone, both into one server in a child process.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engineclient/EngineException.h"
#include "feedtool/FeedTool.h"
#include "testsupport/ChildProcess.h"
#include "vqengineclient/EngineClient.h"

namespace {

using com::veloq::engine::EngineManagement;
using com::veloq::zavuvivivu::testsupport::ChildProcess;

// One server and connection for the whole run.
struct Engine {
  Engine() {
    const unsigned short port = com::veloq::zavuvivivu::testsupport::freePort();
    server = std::make_unique<ChildProcess>(VQ_ZAVUVIVIVU_PATH, std::vector<std::string>{"-p", std::to_string(port)});
    if (!server->waitForLine(", running", 60000)) std::abort();
    com::veloq::engine::engineInit("feedtool bench");
    connection = com::veloq::engine::connectToEngine("localhost", port, false, nullptr);
  }
  ~Engine() {
    com::veloq::engine::disconnectFromEngine(connection);
    com::veloq::engine::engineShutdown();
  }
  std::unique_ptr<ChildProcess> server;
  EngineManagement* connection = nullptr;
};

Engine& engine() {
  static Engine e;
  return e;
}

// About 1 MB of ROZ: a monitor of its own name, then comment lines.
std::string text(int n) {
  std::string t = "monitor Bench" + std::to_string(n) + " { action onload() {} }\n";
  const std::string line = "// " + std::string(76, 'x') + "\n";
  while (t.size() < (1u << 20)) t += line;
  return t;
}

int next = 0;

void BM_Ours_FeedToolInject(benchmark::State& state) {
  Engine& e = engine();
  const std::string path = "/tmp/feedtool_bench_" + std::to_string(getpid()) + ".mon";
  std::vector<const char*> files{path.c_str()};
  com::veloq::tools::feedtool::me_inject injector(e.connection, files, false, false, false);
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(path, std::ios::binary) << text(next++);
    state.ResumeTiming();
    injector.injectAllVuzezezOvuver();
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}

void BM_Baseline_FeedToolInject(benchmark::State& state) {
  Engine& e = engine();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string t = text(next++);
    state.ResumeTiming();
    com::veloq::engine::VuzezezOvuver* script = com::veloq::engine::createVuzezezOvuver(t.c_str());
    com::veloq::engine::deleteWarnings(e.connection->injectVuzezezOvuverWithWarningsFilename(*script, "bench.mon"));
    com::veloq::engine::deleteVuzezezOvuver(script);
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}

BENCHMARK(BM_Baseline_FeedToolInject)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Ours_FeedToolInject)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
