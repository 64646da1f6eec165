// What a restart of a persistent server costs as its declarations grow:
// from exec to the running line of a server started (-P) on a store that a
// clean stop left after one injection of
// - Restart_Types/<n>: n declarations `event Big<i> { integer a; string b; }`,
// - Restart_Monitors/<n>: n persistent monitors of one listener each
//   (`persistent monitor M<i> { integer c; action onload() { on all Tick()
//   as t { c := c + t.n; } } }`),
// each injected in one file by feedtool. The baseline in the same run,
// Restart_EmptyStore, starts on a store a clean stop left with nothing
// injected: what opening and recovering any store costs. The figure to
// quote is the ratio of the times of 4,000 and 1,000 (less the baseline's),
// which is 4 when a restart costs what reading the store costs, and
// us_per_item, the time each declaration adds. Making the store (a start,
// the injection, the clean stop) is not timed; each iteration is one restart
// on the same store, stopped cleanly outside the timed part.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDirectory.h"

namespace {

using com::veloq::zavuvivivu::testsupport::ChildProcess;
using com::veloq::zavuvivivu::testsupport::freePort;
using com::veloq::zavuvivivu::testsupport::runProgram;
using com::veloq::zavuvivivu::testsupport::ScratchDirectory;
using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 600000;

std::vector<std::string> serverArgs(const std::string& store) {
  return {"-p", std::to_string(freePort()), "--logQueueSizePeriod", "0", "-P", "-PstoreLocation=" + store};
}

// The port of args as serverArgs made them.
const std::string& portOf(const std::vector<std::string>& args) { return args[1]; }

// The application of n declarations of one kind ("types", "monitors";
// none for 0).
std::string application(const std::string& kind, int64_t n) {
  std::string text = kind == "monitors" && n > 0 ? "event Tick { integer n; }\n" : "";
  for (int64_t i = 0; i < n; ++i) {
    const std::string index = std::to_string(i);
    text += kind == "types" ? "event Big" + index + " { integer a; string b; }\n"
                            : "persistent monitor M" + index +
                                  " { integer c; action onload() { on all Tick() as t { c := c + t.n; } } }\n";
  }
  return text;
}

// Starts a server on the store, injects the application (if any) and stops
// the server cleanly, whose last snapshot holds it all. An empty text when
// done, else what went wrong.
std::string makeStore(const ScratchDirectory& store, const std::string& text) {
  const std::vector<std::string> args = serverArgs(store.path());
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, args);
  if (!server.waitForLine(", running", kTimeoutMs)) return "the first server did not reach its running line";
  if (!text.empty()) {
    const std::string file = store.path() + "/app.mon";
    std::ofstream(file) << text;
    const auto injected = runProgram(VQ_FEEDTOOL_PATH, {"-p", portOf(args), file}, kTimeoutMs);
    if (injected.status != 0) return "feedtool failed: " + injected.all();
  }
  server.signal(SIGINT);
  if (server.waitForExit(kTimeoutMs) != 0) return "the first server did not stop cleanly";
  return "";
}

void restart(benchmark::State& state, const std::string& kind) {
  const int64_t n = state.range(0);
  ScratchDirectory store("persistentrestart");
  const std::string problem = makeStore(store, application(kind, n));
  if (!problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, serverArgs(store.path()));
    if (!server.waitForLine(", running", kTimeoutMs)) {
      state.SkipWithError("the restarted server did not reach its running line");
      break;
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(took);
    seconds += took;
    server.signal(SIGINT);
    if (server.waitForExit(kTimeoutMs) != 0) {
      state.SkipWithError("the restarted server did not stop cleanly");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
  if (n > 0 && state.iterations() > 0) {
    state.counters["us_per_item"] = seconds * 1e6 / static_cast<double>(state.iterations() * n);
  }
}

void BM_Ours_Restart_Types(benchmark::State& state) { restart(state, "types"); }
BENCHMARK(BM_Ours_Restart_Types)->Arg(1000)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Ours_Restart_Monitors(benchmark::State& state) { restart(state, "monitors"); }
BENCHMARK(BM_Ours_Restart_Monitors)
    ->Arg(1000)
    ->Arg(4000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_Baseline_Restart_EmptyStore(benchmark::State& state) { restart(state, "types"); }
BENCHMARK(BM_Baseline_Restart_EmptyStore)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
