// Our JMS transport against a scratch ActiveMQ broker (Debian's package,
// started by this program on a free loopback port and stopped by its PID),
// with the real zavuvivivu server:
//
// - input: kMessages Tick texts are put on queue IN before the server starts;
//   its best-effort JMS receiver takes them through its input bridge into a
//   monitor, which prints at the first and the last; the time between the
//   two lines is the figure (a server per iteration). Baseline: a hand-written Java JMS consumer (the
//   probe's "consume") takes the same messages off the queue, timed from the
//   first to the last.
// - reliable input: the same with a reliable receiver on a server with
//   its store, which records
//   what it passes in its receive database before the engine sees it; its
//   baseline is the best-effort receiver above, run side by side in the
//   same program.
// - output: a monitor sends kMessages Tick events to channel "out", which a
//   best-effort JMS sender takes through its output bridge to queue OUT;
//   baseline: a hand-written Java producer (the probe's "produce") puts the
//   same texts on the queue. Both are timed by the same consumer on OUT,
//   from its first message to its last.
//
// Items per second is messages per second; the ratio to quote is ours over
// the baseline's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/ActiveMQBroker.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDirectory.h"

namespace {

using com::veloq::zavuvivivu::testsupport::ActiveMQBroker;
using com::veloq::zavuvivivu::testsupport::ChildProcess;
using com::veloq::zavuvivivu::testsupport::ProgramRun;
using Clock = std::chrono::steady_clock;

constexpr long kMessages = 20000;
constexpr int kTimeoutMs = 120000;
constexpr const char* kTickFormat = "Tick(\"A\",%d)";

ActiveMQBroker& broker() {
  static ActiveMQBroker instance(VQ_TEST_BROKER_SCRIPT, VQ_TEST_JAVA, VQ_TEST_PROBE_CLASSPATH);
  return instance;
}

// Nanoseconds from a probe line "<verb> N in NANOS ns".
double probeNanos(const ProgramRun& run, const std::string& verb) {
  const int at = run.find(verb + " ");
  if (run.status != 0 || at < 0) throw std::runtime_error("The JMS probe failed:\n" + run.all());
  const std::string& line = run.lines[static_cast<size_t>(at)];
  const size_t in = line.find(" in ");
  if (std::stol(line.substr(verb.size() + 1)) != kMessages) throw std::runtime_error("The probe lost messages: " + line);
  return std::stod(line.substr(in + 4));
}

void produce(const std::string& queue) {
  probeNanos(broker().probe({"produce", broker().url(), queue, std::to_string(kMessages), kTickFormat}, kTimeoutMs),
             "produced");
}

ProgramRun consume(const std::string& queue) {
  return broker().probe({"consume", broker().url(), queue, std::to_string(kMessages), "30000"}, kTimeoutMs);
}

// The server with one receiver (IN to channel c) and one sender (out to OUT) and the given monitor, started once
// beforeStart has run; a reliable receiver on a server with its store in the scratch folder.
class JmsServer {
 public:
  explicit JmsServer(const std::string& monitor, bool reliable = false,
                     const std::function<void()>& beforeStart = [] {})
      : dir_("jmsbench") {
    std::ofstream(dir_.path() + "/app.mon") << monitor;
    std::ofstream(dir_.path() + "/config.yaml")
        << "zavuvivivu:\n  initialization:\n    list:\n      - ${PARENT_DIR}/app.mon\n";
    std::filesystem::create_directories(dir_.path() + "/jms");
    std::ofstream(dir_.path() + "/jms/jms.properties")
        << "broker.url=" << broker().url()
        << "\nreceivers=r1\nreceiver.r1.destination=IN\nreceiver.r1.channel=c\n"
           "senders=s1\nsender.s1.channels=out\nsender.s1.destination=OUT\n"
        << (reliable ? "receiver.r1.reliability=RELIABLE\n" : "");
    std::vector<std::string> args{"--config", dir_.path() + "/config.yaml", "-p",
                                  std::to_string(com::veloq::zavuvivivu::testsupport::freePort()), "--jmsConfig",
                                  dir_.path() + "/jms"};
    if (reliable) {
      args.push_back("-P");
      args.push_back("-PstoreLocation=" + dir_.path());
    }
    beforeStart();
    start(args);
  }
  void wait(const std::string& text, size_t from = 0) {
    if (!server_->waitForLine(text, kTimeoutMs, from)) {
      std::string all;
      for (const std::string& line : server_->lines()) all += line + "\n";
      throw std::runtime_error("The server did not log \"" + text + "\":\n" + all);
    }
  }
  size_t lineCount() { return server_->lines().size(); }
  ChildProcess& process() { return *server_; }

 private:
  void start(const std::vector<std::string>& args) {
    server_ = std::make_unique<ChildProcess>(
        VQ_ZAVUVIVIVU_PATH, args,
        std::vector<std::string>{std::string("VELOQ_HOME=").append(VQ_TEST_BUILD_HOME),
                                 std::string("JAVA_HOME=").append(VQ_TEST_JAVA_HOME),
                                 std::string("LD_LIBRARY_PATH=").append(VQ_TEST_BUILD_HOME).append("/lib")});
    wait("Java Transport framework ready");
    wait("ready to go");
  }

  com::veloq::zavuvivivu::testsupport::ScratchDirectory dir_;
  std::unique_ptr<ChildProcess> server_;
};

// Prints "first" and "last" for each batch of kMessages Ticks on channel c.
const std::string kCountingMonitor =
    "event Tick { string sym; integer qty; }\n"
    "monitor Count {\n"
    "  import \"ChainLinkPlugin\" as chains;\n"
    "  action onload() {\n"
    "    monitor.subscribe(\"c\");\n"
    "    print \"ready to go\";\n"
    "    chains.onApplicationInitialized();\n"
    "    on all Tick() as t {\n"
    "      if t.qty = 0 { print \"first\"; }\n"
    "      if t.qty = " + std::to_string(kMessages - 1) + " { print \"last\"; }\n"
    "    }\n"
    "  }\n"
    "}\n";

// On each Go, sends kMessages Ticks to channel out.
const std::string kSendingMonitor =
    "event Tick { string sym; integer qty; }\n"
    "event Go {}\n"
    "monitor Send {\n"
    "  import \"ChainLinkPlugin\" as chains;\n"
    "  action onload() {\n"
    "    monitor.subscribe(\"c\");\n"
    "    print \"ready to go\";\n"
    "    chains.onApplicationInitialized();\n"
    "    on all Go() {\n"
    "      integer i := 0;\n"
    "      while i < " + std::to_string(kMessages) + " { send Tick(\"A\", i) to \"out\"; i := i + 1; }\n"
    "    }\n"
    "  }\n"
    "}\n";

void receive(benchmark::State& state, bool reliable) {
  for (auto _ : state) {
    // The messages wait on the queue before the receiver starts, as for the baseline.
    state.PauseTiming();
    // A reliable receiver commits to its broker once the engine's store holds what it passed and its broker has
    // nothing more for it: the server goes before that, and the broker would hand the messages to the next one. It
    // keeps no message sent without persistence across a restart.
    if (reliable) broker().restart();
    JmsServer server(kCountingMonitor, reliable, [] { produce("IN"); });
    server.wait("first");
    state.ResumeTiming();
    const auto start = Clock::now();
    server.wait("last");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_JmsInputBridge_Receive(benchmark::State& state) { receive(state, false); }
BENCHMARK(BM_JmsInputBridge_Receive)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_JmsInputBridge_ReceiveReliable(benchmark::State& state) { receive(state, true); }
BENCHMARK(BM_JmsInputBridge_ReceiveReliable)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_JavaJmsConsumer_Receive(benchmark::State& state) {
  for (auto _ : state) {
    produce("BASE.IN");
    state.SetIterationTime(probeNanos(consume("BASE.IN"), "consumed") * 1e-9);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_JavaJmsConsumer_Receive)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_JmsOutputBridge_Send(benchmark::State& state) {
  JmsServer server(kSendingMonitor);
  for (auto _ : state) {
    ProgramRun run;
    std::thread consumer([&] { run = consume("OUT"); });
    broker().send("IN", {"Go()"});
    consumer.join();
    state.SetIterationTime(probeNanos(run, "consumed") * 1e-9);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_JmsOutputBridge_Send)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_JavaJmsProducer_Send(benchmark::State& state) {
  for (auto _ : state) {
    ProgramRun run;
    std::thread consumer([&] { run = consume("BASE.OUT"); });
    produce("BASE.OUT");
    consumer.join();
    state.SetIterationTime(probeNanos(run, "consumed") * 1e-9);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_JavaJmsProducer_Send)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
