// What the first snapshot after a large injection of persistent monitors
// costs the events beside it: the real zavuvivivu program (its store in a
// scratch folder) runs a plain forwarder (`on all Tick() as t { send t to
// "out"; }`, not persistent) fed Ticks at kRate a second over the client
// port, every one sent back to this program's receiving connection. First
// kPaceMonitors monitors of one listener each (for an event that never
// comes) are injected and a snapshot committed after them, which gives the
// server the pace at which its store writes rows; after kWarmSeconds more,
// feedtool injects one file of n such monitors. The snapshot that follows
// makes their tables in the store, which SQLite does at a cost that grows
// with the tables the store already holds.
//
// - InjectionSnapshot_Commit: the time from the injection's start until a
//   snapshot asked for at its end (`opsdesk -r doPersistNow`) is committed
//   (commit_s), and the longest wait of a Tick from the injection's start
//   to a second after that commit (longest_ms).
// - InjectionSnapshot_Stop: a SIGINT kStopAfterMs after the injection's end
//   (the Ticks end there: a stopping server takes no more); the time until
//   the server has exited (stop_s), its exit status (status: 0 for a clean
//   stop that kept its last snapshot) and the longest wait of a Tick until
//   the signal.
//
// The baseline in the same run is the same injection of monitors that are
// not persistent (/0), which make no table. Each iteration is one server
// run. The figures quoted on docs/persistence.md come from /1 at 4,500,
// the whole program pinned to two cores (`taskset -c 0,1`).
// VQ_BENCH_ZAVUVIVIVU names another build's server to measure instead
// (the same run against an older build).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDirectory.h"
#include "vqengineclient/EngineClient.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace ts = com::veloq::zavuvivivu::testsupport;

constexpr double kRate = 10000;  // Ticks a second
constexpr int64_t kPaceMonitors = 500;
constexpr int kWarmSeconds = 2;
constexpr int kStopAfterMs = 1000;
constexpr int kTimeoutMs = 600000;
constexpr auto kSlice = std::chrono::milliseconds(1);

const Clock::time_point kEpoch = Clock::now();
long long nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - kEpoch).count(); }

const char* serverPath() {
  const char* other = std::getenv("VQ_BENCH_ZAVUVIVIVU");
  return other != nullptr && *other != '\0' ? other : VQ_ZAVUVIVIVU_PATH;
}

const char* const kForwarder = R"(event Tick { integer seq; integer stamp; }
monitor Forwarder {
  action onload() {
    on all Tick() as t { send t to "out"; }
  }
}
)";

// n monitors named prefix<i>, with the event they wait for when declared.
std::string monitors(int64_t n, bool persistent, const std::string& prefix, bool declared) {
  std::string text = declared ? "event Never { integer n; }\n" : "";
  for (int64_t i = 0; i < n; ++i) {
    text += std::string(persistent ? "persistent " : "") + "monitor " + prefix + std::to_string(i) +
            " { integer c; action onload() { on all Never() as e { c := c + e.n; } } }\n";
  }
  return text;
}

// The waits of the Ticks sent back, in microseconds.
class Waits : public com::veloq::event::EventConsumer {
 public:
  void sendEvents(const com::veloq::event::Event* const* events) override {
    const long long now = nowNs();
    std::lock_guard<std::mutex> hold(mutex_);
    for (; *events != nullptr; ++events) {
      long long seq = 0, stamp = 0;
      if (std::sscanf((*events)->getText(), "Tick(%lld,%lld)", &seq, &stamp) != 2) continue;
      if (seq < 0) {
        warm_ = true;
      } else if (counting_) {
        longest_ = std::max(longest_, static_cast<double>(now - stamp) / 1000.0);
      }
    }
  }
  bool warm() {
    std::lock_guard<std::mutex> hold(mutex_);
    return warm_;
  }
  void count(bool on) {
    std::lock_guard<std::mutex> hold(mutex_);
    counting_ = on;
  }
  double longest() {
    std::lock_guard<std::mutex> hold(mutex_);
    return longest_;
  }

 private:
  std::mutex mutex_;
  bool warm_ = false;
  bool counting_ = false;
  double longest_ = 0;
};

void sendTick(com::veloq::engine::EngineManagement* sending, long long seq) {
  const std::string text = "Tick(" + std::to_string(seq) + "," + std::to_string(nowNs()) + ")";
  com::veloq::event::Event* e = com::veloq::event::createEvent(text.c_str(), "");
  const com::veloq::event::Event* batch[] = {e, nullptr};
  sending->sendEvents(batch);
  com::veloq::event::deleteEvent(e);
}

// Sends Ticks at kRate from its own thread until stopped.
class Ticker {
 public:
  explicit Ticker(com::veloq::engine::EngineManagement* sending)
      : thread_([this, sending] {
          const double perSlice = kRate * std::chrono::duration<double>(kSlice).count();
          double owed = 0;
          long long seq = 0;
          auto next = Clock::now();
          while (!stop_.load()) {
            for (owed += perSlice; owed >= 1; owed -= 1) sendTick(sending, seq++);
            next += kSlice;
            std::this_thread::sleep_until(next);
          }
        }) {}
  ~Ticker() {
    stop_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_InjectionSnapshot(benchmark::State& state, bool stop) {
  const int64_t n = state.range(0);
  const bool persistent = state.range(1) != 0;
  for (auto _ : state) {
    ts::ScratchDirectory folder("injectionsnapshot");
    const std::string port = std::to_string(ts::freePort());
    std::ofstream(folder.path() + "/forwarder.mon") << kForwarder;
    std::ofstream(folder.path() + "/pace.mon") << monitors(kPaceMonitors, persistent, "P", true);
    std::ofstream(folder.path() + "/monitors.mon") << monitors(n, persistent, "M", false);
    ts::ChildProcess server(serverPath(), {"-p", port, "-P", "-PstoreLocation=" + folder.path()}, {});
    if (!server.waitForLine(", running", kTimeoutMs)) {
      state.SkipWithError("the server did not start");
      return;
    }
    if (ts::runProgram(VQ_FEEDTOOL_PATH, {"-p", port, folder.path() + "/forwarder.mon", folder.path() + "/pace.mon"},
                       kTimeoutMs)
                .status != 0 ||
        ts::runProgram(VQ_OPSDESK_PATH, {"--timeout", "600", "-p", port, "-r", "doPersistNow"}, kTimeoutMs).status !=
            0) {
      state.SkipWithError("the forwarder and the first monitors were not injected and committed");
      return;
    }
    // The client library starts once per process.
    static const bool started = (com::veloq::engine::engineInit("injectionsnapshot"),
                                 std::atexit([] { com::veloq::engine::engineShutdown(); }), true);
    (void)started;
    Waits waits;
    auto* receiving = com::veloq::engine::connectToEngineReceiveOnly("127.0.0.1", std::stoi(port), "receiver");
    const char* channels[] = {"out", nullptr};
    com::veloq::event::EventSupplier* supplier = receiving->connectEventConsumer(&waits, channels);
    auto* sending = com::veloq::engine::connectToEngine("127.0.0.1", std::stoi(port), false, "sender");
    const auto warmUntil = Clock::now() + std::chrono::seconds(60);
    while (!waits.warm() && Clock::now() < warmUntil) {
      sendTick(sending, -1);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!waits.warm()) {
      state.SkipWithError("the forwarder did not answer");
      return;
    }
    double seconds = 0;
    int status = -1;
    {
      std::optional<Ticker> ticks(std::in_place, sending);
      std::this_thread::sleep_for(std::chrono::seconds(kWarmSeconds));
      waits.count(true);
      const auto injecting = Clock::now();
      const auto injected =
          ts::runProgram(VQ_FEEDTOOL_PATH, {"--timeout", "600", "-p", port, folder.path() + "/monitors.mon"}, kTimeoutMs);
      if (injected.status != 0) {
        state.SkipWithError(("feedtool failed: " + injected.all()).c_str());
        return;
      }
      if (stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopAfterMs));
        // A stopping server takes no more events.
        ticks.reset();
        const auto signalled = Clock::now();
        server.signal(SIGINT);
        status = server.waitForExit(kTimeoutMs);
        seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
      } else {
        const auto asked = ts::runProgram(VQ_OPSDESK_PATH, {"--timeout", "600", "-p", port, "-r", "doPersistNow"},
                                          kTimeoutMs);
        seconds = std::chrono::duration<double>(Clock::now() - injecting).count();
        status = asked.status;
        std::this_thread::sleep_for(std::chrono::seconds(1));
      }
      waits.count(false);
    }
    state.counters[stop ? "stop_s" : "commit_s"] = seconds;
    state.counters["status"] = status;
    state.counters["longest_ms"] = waits.longest() / 1000;
    com::veloq::event::deleteEventSupplier(supplier);
    com::veloq::engine::disconnectFromEngine(sending);
    com::veloq::engine::disconnectFromEngine(receiving);
    server.signal(SIGINT);
    server.waitForExit(kTimeoutMs);
  }
}

void BM_InjectionSnapshot_Commit(benchmark::State& state) { BM_InjectionSnapshot(state, false); }
void BM_InjectionSnapshot_Stop(benchmark::State& state) { BM_InjectionSnapshot(state, true); }

// Arguments: monitors injected, whether they are persistent.
BENCHMARK(BM_InjectionSnapshot_Commit)
    ->Args({4500, 0})
    ->Args({4500, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_InjectionSnapshot_Stop)
    ->Args({4500, 0})
    ->Args({4500, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
