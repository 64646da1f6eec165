// Start-up of the zavuvivivu server: from exec to its running line, against
// exec to exit of a program that links the same libraries and returns at
// once (so the loading of the libraries and their static initialisation is
// in both, and the difference is the server's own start-up sequence). Each
// iteration starts a fresh process on a free port; the server is killed
// after its running line, outside the timed part.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "testsupport/ChildProcess.h"

namespace {

using com::veloq::zavuvivivu::testsupport::ChildProcess;
using com::veloq::zavuvivivu::testsupport::freePort;
using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 60000;

void BM_Ours_Startup(benchmark::State& state) {
  for (auto _ : state) {
    const std::string port = std::to_string(freePort());
    const auto start = Clock::now();
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"-p", port, "--logQueueSizePeriod", "0"});
    if (!server.waitForLine(", running", kTimeoutMs)) {
      state.SkipWithError("the server did not reach its running line");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    server.signal(SIGKILL);
    server.waitForExit(kTimeoutMs);
  }
}
BENCHMARK(BM_Ours_Startup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Baseline_Startup(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = Clock::now();
    ChildProcess program(VQ_STARTUP_BASELINE_PATH, {});
    if (program.waitForExit(kTimeoutMs) != 0) {
      state.SkipWithError("the baseline program failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_Baseline_Startup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
