// The pause that a snapshot puts into a persistent monitor's events: the real
// zavuvivivu program (its store in a scratch folder) runs a persistent
// monitor that writes every Tick into a dictionary of 10,000 keys, at a
// steady rate over the client port, and every 50th Tick is sent back as Seen
// to this program's receiving connection. An event that arrives while the
// contexts are held for a snapshot waits until they run again, so the longest
// latency of the run is the longest pause the snapshots made. The baseline
// is the same monitor, not persistent, on a server without a store (no
// snapshots at all): what is left there is the road's own noise.
//
// Counters: longest_ms (the longest latency of the run), p99_ms and p50_ms
// (over the Seen events), events/s sent. The ratio to quote is
// BM_SnapshotPause_Persistent's longest_ms against
// BM_SnapshotPause_Transient's. Each iteration is one run of
// kRunSeconds; the server start is outside the timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDirectory.h"
#include "vqengineclient/EngineClient.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace ts = com::veloq::zavuvivivu::testsupport;

constexpr int kKeys = 10000;
constexpr double kRate = 40000;  // events a second
constexpr int kEvery = 50;       // every kEvery-th Tick comes back
constexpr int kRunSeconds = 20;
constexpr auto kSlice = std::chrono::milliseconds(1);

const Clock::time_point kEpoch = Clock::now();
long long nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - kEpoch).count(); }

std::string application(bool persistent) {
  return std::string(R"(event Tick { integer key; integer seq; integer stamp; }
event Seen { integer seq; integer stamp; }
)") + (persistent ? "persistent " : "") +
         R"(monitor DictionaryUpdates {
  dictionary<integer, integer> latest;
  action onload() {
    on all Tick() as t {
      latest[t.key] := t.seq;
      if t.seq % )" + std::to_string(kEvery) +
         R"( = 0 { send Seen(t.seq, t.stamp) to "pause.out"; }
    }
  }
}
)";
}

// The latencies of the Seen events, in microseconds.
class Latencies : public com::veloq::event::EventConsumer {
 public:
  void sendEvents(const com::veloq::event::Event* const* events) override {
    const long long now = nowNs();
    std::lock_guard<std::mutex> hold(mutex_);
    for (; *events != nullptr; ++events) {
      long long seq = 0, stamp = 0;
      if (std::sscanf((*events)->getText(), "Seen(%lld,%lld)", &seq, &stamp) != 2) continue;
      if (seq < 0) {
        warm_ = true;
      } else {
        latencies_.push_back(static_cast<double>(now - stamp) / 1000.0);
      }
    }
  }
  bool warm() {
    std::lock_guard<std::mutex> hold(mutex_);
    return warm_;
  }
  std::vector<double> take() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<double> all;
    all.swap(latencies_);
    return all;
  }

 private:
  std::mutex mutex_;
  bool warm_ = false;
  std::vector<double> latencies_;
};

std::string tick(long long seq) {
  return "Tick(" + std::to_string(seq % kKeys) + "," + std::to_string(seq) + "," + std::to_string(nowNs()) + ")";
}

void sendTexts(com::veloq::engine::EngineManagement* sending, const std::vector<std::string>& texts) {
  std::vector<com::veloq::event::Event*> events;
  for (const std::string& text : texts) events.push_back(com::veloq::event::createEvent(text.c_str(), ""));
  std::vector<const com::veloq::event::Event*> batch(events.begin(), events.end());
  batch.push_back(nullptr);
  sending->sendEvents(batch.data());
  for (com::veloq::event::Event* e : events) com::veloq::event::deleteEvent(e);
}

void BM_SnapshotPause(benchmark::State& state, bool persistent) {
  ts::ScratchDirectory folder("snapshotpause");
  const unsigned short port = ts::freePort();
  std::ofstream(folder.path() + "/pause.mon") << application(persistent);
  std::ofstream(folder.path() + "/config.yaml")
      << "zavuvivivu:\n  initialization:\n    list:\n      - ${PARENT_DIR}/pause.mon\n";
  std::vector<std::string> arguments{"--config", folder.path() + "/config.yaml", "-p", std::to_string(port)};
  if (persistent) {
    arguments.push_back("-P");
    arguments.push_back("-PstoreLocation=" + folder.path());
  }
  ts::ChildProcess server(VQ_ZAVUVIVIVU_PATH, arguments, {});
  if (!server.waitForLine(", running", 120000)) {
    state.SkipWithError("the server did not start");
    return;
  }
  // The client library starts once per process, for both benchmarks.
  static const bool started = (com::veloq::engine::engineInit("snapshotpause"),
                                std::atexit([] { com::veloq::engine::engineShutdown(); }), true);
  (void)started;
  Latencies latencies;
  com::veloq::engine::EngineManagement* receiving =
      com::veloq::engine::connectToEngineReceiveOnly("127.0.0.1", port, "pause receiver");
  const char* channels[] = {"pause.out", nullptr};
  com::veloq::event::EventSupplier* supplier = receiving->connectEventConsumer(&latencies, channels);
  com::veloq::engine::EngineManagement* sending =
      com::veloq::engine::connectToEngine("127.0.0.1", port, false, "pause sender");
  const auto warmUntil = Clock::now() + std::chrono::seconds(60);
  while (!latencies.warm() && Clock::now() < warmUntil) {
    sendTexts(sending, {"Tick(0,-" + std::to_string(kEvery) + ",0)"});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!latencies.warm()) state.SkipWithError("the monitor did not answer");

  long long seq = 0;
  std::vector<double> all;
  for (auto _ : state) {
    if (!latencies.warm()) break;
    const double perSlice = kRate * std::chrono::duration<double>(kSlice).count();
    double owed = 0;
    auto next = Clock::now();
    const auto end = next + std::chrono::seconds(kRunSeconds);
    std::vector<std::string> texts;
    while (Clock::now() < end) {
      texts.clear();
      for (owed += perSlice; owed >= 1; owed -= 1) texts.push_back(tick(seq++));
      sendTexts(sending, texts);
      next += kSlice;
      std::this_thread::sleep_until(next);
    }
    state.PauseTiming();
    // The last Seen back, then this run's latencies.
    const long long expected = (seq - 1) / kEvery + 1;
    const auto until = Clock::now() + std::chrono::seconds(60);
    std::vector<double> run;
    while (static_cast<long long>(all.size() + run.size()) < expected && Clock::now() < until) {
      std::vector<double> some = latencies.take();
      run.insert(run.end(), some.begin(), some.end());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    all.insert(all.end(), run.begin(), run.end());
    state.ResumeTiming();
  }
  std::sort(all.begin(), all.end());
  const auto at = [&all](double p) {
    return all.empty() ? 0.0 : all[std::min(static_cast<size_t>(static_cast<double>(all.size()) * p), all.size() - 1)];
  };
  state.counters["longest_ms"] = all.empty() ? 0.0 : all.back() / 1000;
  state.counters["p99_ms"] = at(0.99) / 1000;
  state.counters["p50_ms"] = at(0.50) / 1000;
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(seq), benchmark::Counter::kIsRate);

  com::veloq::event::deleteEventSupplier(supplier);
  com::veloq::engine::disconnectFromEngine(sending);
  com::veloq::engine::disconnectFromEngine(receiving);
  server.signal(SIGINT);
  server.waitForExit(60000);
}

void BM_SnapshotPause_Persistent(benchmark::State& state) { BM_SnapshotPause(state, true); }
void BM_SnapshotPause_Transient(benchmark::State& state) { BM_SnapshotPause(state, false); }

BENCHMARK(BM_SnapshotPause_Persistent)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SnapshotPause_Transient)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
