// Snapshots under a full queue: the real zavuvivivu program (its store in a
// scratch folder, the default snapshot interval) runs a slow persistent
// monitor while feedtool plays a packed burst that holds the main context's
// queue full, and each iteration is the time from one committed snapshot
// to the next (the persistence snapshots metric, read every 5 ms). The
// baseline is a queue of events whose fields are all held by value (an
// integer): each snapshot writes a queue row per queued event and a row per
// event queued since the last one. Ours is the same queue of events whose
// fields hold objects (a sequence, a dictionary, an optional, a nested
// event, a location and an any): each such event queued since the last
// snapshot is written with the rows of every object its fields hold, and
// each one run since is deleted with them.
//
// The _3Contexts pair runs the same bursts through a chain of three
// contexts (main forwards each event to w1, w1 to w2, each slower than the
// one before), whose queues are all full: each snapshot writes the three
// queues and the sends that wait for room between them.
//
// Counters: queued (the executors queued when the commit came), events/s
// run, first and last (the milliseconds between the first two commits
// timed and the last two: a last far above the first is an interval that
// grows round after round), commit (the server's smoothed milliseconds of
// a commit) and rows (its smoothed row changes per commit) at the end. The ratios to quote are BM_QueueSnapshot_ObjectFields's time against
// BM_QueueSnapshot_PlainFields's, the same for the _3Contexts pair, and
// each _3Contexts case against its one-context case. The server start and
// the packing of the burst are outside the timing.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDirectory.h"
#include "testsupport/ServerMetric.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace ts = com::veloq::zavuvivivu::testsupport;

constexpr int kTimeoutMs = 120000;
// Enough to keep the queue full for every iteration at the slower rate.
constexpr int kBurst = 150000;
// The queue counts as full from here on (its capacity is 20,000).
constexpr long long kFull = 15000;
constexpr int kCommits = 10;

const std::string kSnapshots = "trw_veloq_zavuvivivu_persistence_snapshots_total";
const std::string kQueued = "trw_veloq_zavuvivivu_queued_input_total";
const std::string kProcessed = "trw_veloq_zavuvivivu_processed_total";
// Milliseconds, whatever the name says.
const std::string kCommitTime = "trw_veloq_zavuvivivu_persistence_commit_time_ewma_seconds";
const std::string kRows = "trw_veloq_zavuvivivu_persistence_snapshot_rows_changed_ewma_total";

// The event type of a burst, its declarations and its text for number n.
struct Burst {
  const char* declarations;
  std::string (*text)(int n);
};

const Burst kPlain = {"event Note { integer n; integer f; }\n",
                      [](int n) { return "Note(" + std::to_string(n) + "," + std::to_string(2 * n) + ")"; }};

const Burst kObjects = {
    "event Inner { integer m; sequence<string> tags; }\n"
    "event Note { integer n; sequence<integer> s; dictionary<string,integer> d; optional<integer> o; Inner e; "
    "location l; any a; }\n",
    [](int n) {
      const std::string v = std::to_string(n);
      return "Note(" + v + ",[" + v + "," + v + "],{\"k\":" + v + "},optional(" + v + "),Inner(" + v + ",[\"t" + v +
             "\"]),(" + v + ".0,0.0,1.0,1.0),any(integer," + v + "))";
    }};

// One instance per context of the chain; the last one counts only.
std::string application(const Burst& burst, int contexts) {
  std::string stages = "    context after := context.current();\n";
  for (int i = contexts - 1; i >= 0; --i) {
    // The last context runs at the pace of the one-context case.
    const int spin = contexts == 1 ? 10000 : 10000 * i / (contexts - 1);
    stages += "    spin := " + std::to_string(spin) + "; forwards := " + (i + 1 < contexts ? "true" : "false") +
              "; next := after;\n";
    if (i > 0) stages += "    after := context(\"w" + std::to_string(i) + "\");\n    spawn serve() to after;\n";
  }
  return std::string(burst.declarations) +
         "persistent monitor Slow {\n"
         "  integer count;\n"
         "  integer spin;\n"
         "  boolean forwards;\n"
         "  context next;\n"
         "  action onload() {\n" +
         stages +
         "    serve();\n"
         "  }\n"
         "  action serve() {\n"
         "    on all Note() as e {\n"
         "      integer i := 0; while i < spin { i := i + 1; }\n"
         "      count := count + 1;\n"
         "      if forwards { send e to next; }\n"
         "    }\n"
         "  }\n"
         "}\n";
}

void BM_QueueSnapshot(benchmark::State& state, const Burst& burst, int contexts) {
  // Every queue of the chain counts as full from the same depth on; a
  // chain holds twice the burst per context, its commits coming slower.
  const long long full = contexts * kFull;
  const int events = contexts == 1 ? kBurst : 2 * contexts * kBurst;
  ts::ScratchDirectory folder("queuesnapshot");
  std::ofstream(folder.path() + "/slow.mon") << application(burst, contexts);
  std::ofstream(folder.path() + "/config.yaml")
      << "zavuvivivu:\n  initialization:\n    list:\n      - ${PARENT_DIR}/slow.mon\n";
  {
    std::ofstream text(folder.path() + "/burst.evt");
    for (int n = 1; n <= events; ++n) text << burst.text(n) << "\n";
  }
  const ts::ProgramRun packed = ts::runProgram(
      VQ_VIZPACK_PATH, {folder.path() + "/burst.viz", "EVENT", folder.path() + "/burst.evt"}, kTimeoutMs);
  if (packed.status != 0) {
    state.SkipWithError("vizpack failed");
    return;
  }
  const unsigned short port = ts::freePort();
  ts::ChildProcess server(VQ_ZAVUVIVIVU_PATH,
                          {"--config", folder.path() + "/config.yaml", "-p", std::to_string(port), "-P",
                           "-PstoreLocation=" + folder.path()});
  if (!server.waitForLine(", running", kTimeoutMs)) {
    state.SkipWithError("the server did not start");
    return;
  }
  ts::ChildProcess feeder(VQ_FEEDTOOL_PATH, {"-p", std::to_string(port), "-c", folder.path() + "/burst.viz"});
  const auto fillUntil = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
  while (ts::serverMetric(port, kQueued) < full && Clock::now() < fillUntil) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Timing starts at a commit.
  long long commits = ts::serverMetric(port, kSnapshots);
  while (ts::serverMetric(port, kSnapshots) == commits && Clock::now() < fillUntil) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  commits = ts::serverMetric(port, kSnapshots);
  auto last = Clock::now();
  const long long processedBefore = ts::serverMetric(port, kProcessed);
  const auto started = last;
  double queued = 0;
  double first = 0;
  double interval = 0;
  for (auto _ : state) {
    const auto until = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    long long now = commits;
    while ((now = ts::serverMetric(port, kSnapshots)) == commits && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto committed = Clock::now();
    const long long deep = ts::serverMetric(port, kQueued);
    if (now == commits || deep < full) {
      const std::string why = now == commits ? "no snapshot was committed"
                                              : "the burst no longer fills the queues (" + std::to_string(deep) +
                                                    " queued)";
      state.SkipWithError(why.c_str());
      break;
    }
    interval = std::chrono::duration<double>(committed - last).count() / static_cast<double>(now - commits);
    if (first == 0) first = interval;
    state.SetIterationTime(interval);
    queued += static_cast<double>(deep);
    commits = now;
    last = committed;
  }
  const double seconds = std::chrono::duration<double>(last - started).count();
  state.counters["queued"] = queued / static_cast<double>(state.iterations() == 0 ? 1 : state.iterations());
  state.counters["events/s"] =
      seconds > 0 ? static_cast<double>(ts::serverMetric(port, kProcessed) - processedBefore) / seconds : 0;
  state.counters["first"] = first * 1000;
  state.counters["last"] = interval * 1000;
  state.counters["commit"] = static_cast<double>(ts::serverMetric(port, kCommitTime));
  state.counters["rows"] = static_cast<double>(ts::serverMetric(port, kRows));
  feeder.signal(SIGKILL);
  feeder.waitForExit(kTimeoutMs);
  server.signal(SIGKILL);
  server.waitForExit(kTimeoutMs);
}

void BM_QueueSnapshot_PlainFields(benchmark::State& state) { BM_QueueSnapshot(state, kPlain, 1); }
void BM_QueueSnapshot_ObjectFields(benchmark::State& state) { BM_QueueSnapshot(state, kObjects, 1); }
void BM_QueueSnapshot_PlainFields_3Contexts(benchmark::State& state) { BM_QueueSnapshot(state, kPlain, 3); }
void BM_QueueSnapshot_ObjectFields_3Contexts(benchmark::State& state) { BM_QueueSnapshot(state, kObjects, 3); }

BENCHMARK(BM_QueueSnapshot_PlainFields)->Iterations(kCommits)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueueSnapshot_ObjectFields)->Iterations(kCommits)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueueSnapshot_PlainFields_3Contexts)->Iterations(kCommits)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueueSnapshot_ObjectFields_3Contexts)->Iterations(kCommits)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
