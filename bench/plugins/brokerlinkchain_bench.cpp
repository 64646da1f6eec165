// The MQTT chain manager's library in the engine's host, on the whole road
// of an event, against a hand-written Paho client in the same run, with a
// mosquitto broker started on 127.0.0.1 by the benchmark. The chains are
// "veloq.eventMap", the SDK test library's buffer-event codec (the event's
// "n" field as the payload) and the manager's transport.
// - BM_BrokerlinkChain_ROZToBroker against BM_Paho_PublishToBroker: a ROZ
//   monitor sends rounds of 1000 ticks to "mqtt:bench/out", each published
//   by the ToMQTT chain as the tick's number; a Paho subscriber of
//   bench/out counts them. The baseline publishes the same payloads to the
//   same topic from a hand-written Paho publisher.
// - BM_BrokerlinkChain_BrokerToROZ against BM_Paho_SubscribeFromBroker: a
//   Paho publisher publishes rounds of 1000 numbers on bench/in, which a
//   FromMQTT chain hands to a ROZ monitor that counts them and, at each
//   1000th, sends a reply that a Paho subscriber counts. The baseline is a
//   Paho subscriber counting the same publications on a topic of its own.
// - BM_BrokerlinkChain_RoundTrip against BM_MosquittoRelay_RoundTrip: a
//   mosquitto_pub -l process publishes rounds of 1000 numbers (and, as a
//   stream measuring the road's throughput, of 100,000) on bench/rt/in, which a FromMQTT chain of a second manager (channel prefix
//   "rt:") hands to a ROZ monitor that sends each straight back to
//   "rt:bench/rt/out", published by that manager's ToMQTT chain; a
//   mosquitto_sub process of bench/rt/out counts them. The baseline relays
//   the same payloads from bench/relay/in to bench/relay/out through
//   mosquitto_sub piped into mosquitto_pub, between a feeder and a counter
//   of their own. Far ends outside this process leave the client library's
//   threads to the server. Their counter cpu_us is the CPU time per message
//   of what relays: this process's threads but the benchmark's own (the
//   server), or the relay's two processes. The benchmark's thread waits
//   for a round's end asleep, leaving the cores to the roads.
// Items are events (publications).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../ConnectivityRun.h"
#include "../PahoBenchClient.h"
#include "MosquittoBroker.h"
#include "testsupport/CPluginLibrary.h"

namespace com::veloq::zavuvivivu {
namespace {

using bench::PahoBenchClient;
using bench::waitForCount;
using testsupport::MosquittoBroker;

constexpr int kRound = 1000;
// The round trip's long rounds: a stream whose pace is the road's
// throughput rather than its latency.
constexpr int kStream = 100000;

// Stopped, by its process id, when the program ends.
MosquittoBroker& broker() {
  static MosquittoBroker running;
  return running;
}

// The CPU time this process's threads but the calling one have used, in
// microseconds: the benchmark's own thread waits by spinning.
double otherThreadsCpuMicros() {
  timespec process{}, thread{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process);
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread);
  return (process.tv_sec - thread.tv_sec) * 1e6 + (process.tv_nsec - thread.tv_nsec) / 1e3;
}

// The CPU time the child pid has used, in microseconds (0 once it is gone).
double childCpuMicros(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command's name, which ends at the last ")":
  // utime and stime are the 12th and 13th of them.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i >= 12) ticks += std::stod(field);
  }
  return ticks * 1e6 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Runs args with its standard input from input and its output into output
// (-1: this process's own); the child keeps no other descriptor.
pid_t spawn(const std::vector<std::string>& args, int input, int output) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (input >= 0) ::dup2(input, STDIN_FILENO);
    if (output >= 0) ::dup2(output, STDOUT_FILENO);
    ::close_range(3, ~0U, 0);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

void stopChild(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

std::string portOf(const std::string& url) { return url.substr(url.rfind(':') + 1); }

// mosquitto_pub -l publishing each line written to it on topic.
class MosquittoFeeder {
 public:
  MosquittoFeeder(const std::string& url, const std::string& topic) {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("MosquittoFeeder: no pipe");
    pid_ = spawn({"mosquitto_pub", "-h", "127.0.0.1", "-p", portOf(url), "-t", topic, "-l"}, ends[0], -1);
    ::close(ends[0]);
    input_ = ends[1];
    if (pid_ < 0) throw std::runtime_error("MosquittoFeeder: cannot start mosquitto_pub");
  }
  ~MosquittoFeeder() {
    ::close(input_);
    stopChild(pid_);
  }
  MosquittoFeeder(const MosquittoFeeder&) = delete;
  MosquittoFeeder& operator=(const MosquittoFeeder&) = delete;

  void publish(const std::string& lines) {
    for (size_t done = 0; done < lines.size();) {
      const ssize_t n = ::write(input_, lines.data() + done, lines.size() - done);
      if (n <= 0) throw std::runtime_error("MosquittoFeeder: mosquitto_pub is gone");
      done += static_cast<size_t>(n);
    }
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

// mosquitto_sub of topic, counting the messages it prints.
class MosquittoCounter {
 public:
  MosquittoCounter(const std::string& url, const std::string& topic) {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("MosquittoCounter: no pipe");
    pid_ = spawn({"mosquitto_sub", "-h", "127.0.0.1", "-p", portOf(url), "-t", topic}, -1, ends[1]);
    ::close(ends[1]);
    if (pid_ < 0) {
      ::close(ends[0]);
      throw std::runtime_error("MosquittoCounter: cannot start mosquitto_sub");
    }
    reader_ = std::thread([this, output = ends[0]] {
      char block[4096];
      for (ssize_t n; (n = ::read(output, block, sizeof block)) > 0;) {
        std::lock_guard<std::mutex> lock(mutex_);
        received_ += static_cast<int>(std::count(block, block + n, '\n'));
        counted_.notify_all();
      }
      ::close(output);
    });
  }
  ~MosquittoCounter() {
    stopChild(pid_);
    reader_.join();
  }
  MosquittoCounter(const MosquittoCounter&) = delete;
  MosquittoCounter& operator=(const MosquittoCounter&) = delete;

  int received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  // Waits, asleep, until target messages have been counted; false after
  // patience.
  bool waitFor(int target, std::chrono::steady_clock::duration patience = std::chrono::minutes(1)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return counted_.wait_for(lock, patience, [&] { return received_ >= target; });
  }

 private:
  pid_t pid_ = -1;
  std::mutex mutex_;
  std::condition_variable counted_;
  int received_ = 0;
  std::thread reader_;
};

// mosquitto_sub of one topic piped into mosquitto_pub -l to another: the
// relay an operator would write by hand.
class MosquittoRelay {
 public:
  MosquittoRelay(const std::string& url, const std::string& from, const std::string& to) {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("MosquittoRelay: no pipe");
    sub_ = spawn({"mosquitto_sub", "-h", "127.0.0.1", "-p", portOf(url), "-t", from}, -1, ends[1]);
    pub_ = spawn({"mosquitto_pub", "-h", "127.0.0.1", "-p", portOf(url), "-t", to, "-l"}, ends[0], -1);
    ::close(ends[0]);
    ::close(ends[1]);
    if (sub_ < 0 || pub_ < 0) {
      stopChild(sub_);
      stopChild(pub_);
      throw std::runtime_error("MosquittoRelay: cannot start mosquitto_sub | mosquitto_pub");
    }
  }
  ~MosquittoRelay() {
    stopChild(sub_);
    stopChild(pub_);
  }
  MosquittoRelay(const MosquittoRelay&) = delete;
  MosquittoRelay& operator=(const MosquittoRelay&) = delete;

  double cpuMicros() const { return childCpuMicros(sub_) + childCpuMicros(pub_); }

 private:
  pid_t sub_ = -1;
  pid_t pub_ = -1;
};

// A road measured from the outside: what feeds it and what counts its end.
struct Road {
  Road(const std::string& in, const std::string& out) : feeder(broker().plainURL(), in), counter(broker().plainURL(), out) {}
  MosquittoFeeder feeder;
  MosquittoCounter counter;
};

// Publishes "warm" until the road's end has counted one; throws after a
// minute. Subscriptions are made asynchronously on every road measured,
// and QoS 0 publications before them go nowhere.
void warmUp(Road& road, const char* name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  do {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error(std::string(name) + " relays nothing");
    road.feeder.publish("warm\n");
  } while (!road.counter.waitFor(1, std::chrono::milliseconds(200)));
}

struct Setup {
  Setup()
      : run(bench::ConnectivityRun::start(configuration())),
        publisher(broker().plainURL(), "bench-publisher"),
        out(broker().plainURL(), "bench-out", "bench/out"),
        ready(broker().plainURL(), "bench-ready", "bench/ready"),
        rounds(broker().plainURL(), "bench-rounds", "bench/rounds") {
    // Every note on mqtt:bench/in is counted; "reset" starts a count afresh
    // and answers on bench/ready, each 1000th note answers on bench/rounds.
    run.inject(
        "event Note { string n; }\n"
        "monitor BenchCount { integer count := 0;\n"
        "  action onload() { monitor.subscribe(\"mqtt:bench/in\");\n"
        "    on all Note() as note {\n"
        "      if note.n = \"reset\" { count := 0; send Note(\"ready\") to \"mqtt:bench/ready\"; }\n"
        "      else { count := count + 1;\n"
        "        if count = " + std::to_string(kRound) + " { count := 0; send Note(\"round\") to \"mqtt:bench/rounds\"; } } } } }");
    // The FromMQTT chain subscribes once connected and given hostReady;
    // publications before that go nowhere (QoS 0). One publisher keeps its
    // publications in order, so every reset arrives before the first round.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    do {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the FromMQTT chain hears nothing");
      publisher.publish("bench/in", "reset");
    } while (!waitForCount(ready.received, 1, std::chrono::milliseconds(200)));
    // The first tick makes the ToMQTT chain, whose first send waits for the
    // connection.
    run.sendTicks("mqtt:bench/out", 0, 1);
    if (!waitForCount(out.received, 1)) throw std::runtime_error("the ToMQTT chain publishes nothing");
    // Each Echo that arrives on rt:bench/rt/in goes straight back out.
    run.inject(
        "event Echo { string n; }\n"
        "monitor BenchEcho { action onload() { monitor.subscribe(\"rt:bench/rt/in\");\n"
        "  on all Echo() as e { send e to \"rt:bench/rt/out\"; } } }");
    roundTrip = std::make_unique<Road>("bench/rt/in", "bench/rt/out");
    warmUp(*roundTrip, "the round trip through the server");
  }

  std::string configuration() {
    const std::string codecs = testsupport::pluginLibraryEntry(VQ_SDK_TEST_PLUGINS);
    const std::string mqtt = testsupport::pluginLibraryEntry(VQ_BROKERLINK_LIBRARY);
    return "chainLinkPlugins:\n"
           "  events: {" + codecs + ", class: BufferEventCodec}\n"
           "  mqtt: {" + mqtt + ", class: MQTTManager}\n"
           "  rt: {" + mqtt + ", class: MQTTManager}\n"
           "dynamicChains:\n"
           "  perTopic: [{veloq.eventMap: {defaultEventType: Note}}, {events: {bodyField: n}}, mqtt]\n"
           "  roundTrip: [{veloq.eventMap: {defaultEventType: Echo}}, {events: {bodyField: n}}, rt]\n"
           "dynamicChainManagers:\n"
           "  m: {transport: mqtt, managerConfig: {brokerURL: '" + broker().plainURL() + "'}}\n"
           "  r: {transport: rt, managerConfig: {brokerURL: '" + broker().plainURL() + "', channelPrefix: 'rt:'}}\n";
  }

  bench::ConnectivityRun& run;
  PahoBenchClient publisher;
  PahoBenchClient out;     // counts what the ToMQTT chain and the baseline publish
  PahoBenchClient ready;   // counts the monitor's answers to "reset"
  PahoBenchClient rounds;  // counts the monitor's whole rounds
  std::unique_ptr<Road> roundTrip;  // through BenchEcho
  std::unique_ptr<Road> relayed;    // through relay
  std::unique_ptr<MosquittoRelay> relay;
  long first = 1;
};

std::unique_ptr<Setup>& made() {
  static std::unique_ptr<Setup> instance;
  return instance;
}

Setup& setup() {
  if (!made()) made() = std::make_unique<Setup>();
  return *made();
}

void BM_BrokerlinkChain_ROZToBroker(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    const int target = s.out.received.load() + kRound;
    s.run.sendTicks("mqtt:bench/out", s.first, kRound);
    if (!waitForCount(s.out.received, target)) state.SkipWithError("publications went missing");
    s.first += kRound;
  }
  state.SetItemsProcessed(state.iterations() * kRound);
}

void BM_Paho_PublishToBroker(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    const int target = s.out.received.load() + kRound;
    for (long n = s.first; n < s.first + kRound; ++n) s.publisher.publish("bench/out", std::to_string(n));
    if (!waitForCount(s.out.received, target)) state.SkipWithError("publications went missing");
    s.first += kRound;
  }
  state.SetItemsProcessed(state.iterations() * kRound);
}

void BM_BrokerlinkChain_BrokerToROZ(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    const int target = s.rounds.received.load() + 1;
    for (long n = s.first; n < s.first + kRound; ++n) s.publisher.publish("bench/in", std::to_string(n));
    if (!waitForCount(s.rounds.received, target)) state.SkipWithError("publications went missing");
    s.first += kRound;
  }
  state.SetItemsProcessed(state.iterations() * kRound);
}

void BM_Paho_SubscribeFromBroker(benchmark::State& state) {
  Setup& s = setup();
  PahoBenchClient subscriber(broker().plainURL(), "bench-in-baseline", "bench/baseline");
  for (auto _ : state) {
    const int target = subscriber.received.load() + kRound;
    for (long n = s.first; n < s.first + kRound; ++n) s.publisher.publish("bench/baseline", std::to_string(n));
    if (!waitForCount(subscriber.received, target)) state.SkipWithError("publications went missing");
    s.first += kRound;
  }
  state.SetItemsProcessed(state.iterations() * kRound);
}

// Feeds rounds of state.range(0) into road and waits for each to reach its
// end.
template <typename Cpu>
void roundTrip(benchmark::State& state, Road& road, Cpu cpuMicros) {
  Setup& s = setup();
  const int round = static_cast<int>(state.range(0));
  const double cpuBefore = cpuMicros();
  for (auto _ : state) {
    const int target = road.counter.received() + round;
    std::string lines;
    for (long n = s.first; n < s.first + round; ++n) lines += std::to_string(n) + "\n";
    road.feeder.publish(lines);
    if (!road.counter.waitFor(target)) state.SkipWithError("publications went missing");
    s.first += round;
  }
  state.SetItemsProcessed(state.iterations() * round);
  state.counters["cpu_us"] = (cpuMicros() - cpuBefore) / static_cast<double>(state.iterations() * round);
}

void BM_BrokerlinkChain_RoundTrip(benchmark::State& state) {
  roundTrip(state, *setup().roundTrip, otherThreadsCpuMicros);
}

void BM_MosquittoRelay_RoundTrip(benchmark::State& state) {
  Setup& s = setup();
  if (!s.relay) {
    s.relay = std::make_unique<MosquittoRelay>(broker().plainURL(), "bench/relay/in", "bench/relay/out");
    s.relayed = std::make_unique<Road>("bench/relay/in", "bench/relay/out");
    warmUp(*s.relayed, "mosquitto_sub | mosquitto_pub");
  }
  roundTrip(state, *s.relayed, [&s] { return s.relay->cpuMicros(); });
}

BENCHMARK(BM_BrokerlinkChain_ROZToBroker)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_Paho_PublishToBroker)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_BrokerlinkChain_BrokerToROZ)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_Paho_SubscribeFromBroker)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_BrokerlinkChain_RoundTrip)->Arg(kRound)->Arg(kStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_MosquittoRelay_RoundTrip)->Arg(kRound)->Arg(kStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

// The engine's MQTT manager and the benchmark's own clients leave the
// broker before the program's exit stops it.
void tearDown() {
  made().reset();
  bench::ConnectivityRun::stop();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  com::veloq::zavuvivivu::tearDown();
  return 0;
}
