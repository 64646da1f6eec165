// Start-up of the zavuvivivu server with persistence on and an empty store
// (-P, the store in a fresh folder for every iteration), from exec to its
// running line, against the same start-up without -P. The difference is
// what opening, creating and recovering an empty store costs. Each
// iteration starts a fresh process on a free port; the server is killed
// after its running line, outside the timed part.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDirectory.h"

namespace {

using com::veloq::zavuvivivu::testsupport::ChildProcess;
using com::veloq::zavuvivivu::testsupport::freePort;
using com::veloq::zavuvivivu::testsupport::ScratchDirectory;
using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 60000;

void startToRunning(benchmark::State& state, bool persistent) {
  for (auto _ : state) {
    ScratchDirectory store("persistentstartup");
    std::vector<std::string> args{"-p", std::to_string(freePort()), "--logQueueSizePeriod", "0"};
    if (persistent) {
      args.push_back("-P");
      args.push_back("-PstoreLocation=" + store.path());
    }
    const auto start = Clock::now();
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, args);
    if (!server.waitForLine(", running", kTimeoutMs)) {
      state.SkipWithError("the server did not reach its running line");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    server.signal(SIGKILL);
    server.waitForExit(kTimeoutMs);
  }
}

void BM_Ours_PersistentStartup(benchmark::State& state) { startToRunning(state, true); }
BENCHMARK(BM_Ours_PersistentStartup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Baseline_PersistentStartup(benchmark::State& state) { startToRunning(state, false); }
BENCHMARK(BM_Baseline_PersistentStartup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
