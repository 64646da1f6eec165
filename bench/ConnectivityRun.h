// ConnectivityRun: the fixture of the connectivity host's end-to-end
// benchmarks. The process's engine starts once, with the connectivity
// configuration the first caller gives (YAML text), its messaging connected,
// the application's onApplicationInitialized given, and a ROZ monitor that
// on BenchGo(channel, first, count) sends Tick(first) ... Tick(first +
// count - 1) to channel. A round of events has ROZ send count ticks and
// waits until the sink behind the chain has taken them; the baseline
// writes the same bytes to the same sink from a hand-written loop (a stream
// connection of its own, or datagrams to its port).
//
//   static bench::ConnectivityRun& run = bench::ConnectivityRun::start(yaml);
//   run.roundOfEvents("out", 1000, sink, first);     // through the chain
//   bench::HandWrittenWriter writer(sink);
//   writer.round("", 1000, first);                   // the same bytes
//
// A benchmark that waits on something other than a sink sends its ticks
// with sendTicks; one that needs ROZ of its own injects it with inject.
//
// Thread safety: the benchmark's thread.
#ifndef VQ_BENCH_CONNECTIVITYRUN_H
#define VQ_BENCH_CONNECTIVITYRUN_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/ConfigLogger.h"
#include "config/YAMLParser.h"
#include "connectivity/PluginHostClasses.h"
#include "connectivity/get.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "logging/LoggingService.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/LoopbackSink.h"

namespace com::veloq::zavuvivivu::bench {

// The text ROZ gives Tick(n) on a string chain.
inline std::string tickText(long n) { return "Tick(" + std::to_string(n) + ")"; }

class ConnectivityRun {
 public:
  // The process's run; configuration counts only on the first call.
  static ConnectivityRun& start(const std::string& configuration) {
    if (instance() == nullptr) instance() = new ConnectivityRun(configuration);
    return *instance();
  }

  // Releases the process's engine, if a run started: its chains and chain
  // managers shut down, so that none of their threads outlives what the
  // program's exit destroys (such as a broker the benchmark runs). The
  // run is not used again.
  static void stop() {
    if (instance() != nullptr) instance()->life_.release();
  }

  // ROZ sends count ticks from first to channel; true once sink has taken
  // count more lines, false after a minute.
  bool roundOfEvents(const std::string& channel, long count, testsupport::LoopbackSink& sink, long first) {
    const size_t target = sink.count() + static_cast<size_t>(count);
    sendTicks(channel, first, count);
    return sink.waitForLines(target, std::chrono::minutes(1));
  }

  // ROZ sends count ticks from first to channel; returns at once.
  void sendTicks(const std::string& channel, long first, long count) {
    const std::string go =
        "BenchGo(\"" + channel + "\"," + std::to_string(first) + "," + std::to_string(count) + ")";
    testsupport::EngineLifecycle::engine().sendEvent(sender_, go.c_str(), kGoChannel);
  }

  // Injects a benchmark's own ROZ source; returns once its monitors'
  // onload actions have run. Throws std::runtime_error with the first
  // error.
  void inject(const std::string& source) {
    std::vector<std::string> warnings, errors;
    testsupport::EngineLifecycle::engine().injectMonitor(source.c_str(), warnings, errors, nullptr);
    if (!errors.empty()) throw std::runtime_error(errors.front());
    // The monitor listens once its onload has run on the main context.
    testsupport::runOn(*Context::getMainContext(), [](Context*) {});
    testsupport::waitUntilIdle(*Context::getMainContext());
  }

 private:
  static constexpr const char* kGoChannel = "benchGo";

  // Never deleted: engine threads may use the run until the process ends.
  static ConnectivityRun*& instance() {
    static ConnectivityRun* run = nullptr;
    return run;
  }

  explicit ConnectivityRun(const std::string& configuration) : life_(logging::LoggingService::WARN) {
    ConfigLogger logger(nullptr);
    tarnwell::connectivity10_11_1::data_t parsed = YAMLParser::parseString(configuration, logger);
    life_.config().configuration = std::move(tarnwell::connectivity10_11_1::get<tarnwell::connectivity10_11_1::map_t&>(parsed));
    life_.connectMessaging();
    life_.initialize();
    life_.start();
    tarnwell::connectivity10_11_1::ConnectivityManager::getSingleton(true)->applicationInitialized();
    inject(
        "event BenchGo { string channel; integer first; integer count; }\n"
        "event Tick { integer n; }\n"
        "monitor BenchPump { action onload() { monitor.subscribe(\"benchGo\");\n"
        "  on all BenchGo() as g { integer i := g.first; integer last := g.first + g.count;\n"
        "    while i < last { send Tick(i) to g.channel; i := i + 1; } } } }");
  }

  testsupport::EngineLifecycle life_;
  const message::ComponentIDTuple sender_{11, 1};
};

// The baseline's writer: the lines a chain's transport would write, from a
// plain loop, to the same sink.
class HandWrittenWriter {
 public:
  explicit HandWrittenWriter(testsupport::LoopbackSink& sink, bool datagrams) : sink_(sink), datagrams_(datagrams) {
    fd_ = ::socket(AF_INET, datagrams ? SOCK_DGRAM : SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(sink.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("HandWrittenWriter: cannot reach the sink");
    }
  }
  ~HandWrittenWriter() { ::close(fd_); }
  HandWrittenWriter(const HandWrittenWriter&) = delete;
  HandWrittenWriter& operator=(const HandWrittenWriter&) = delete;

  // Writes prefix + text(n) for n from first, count of them (a stream ends
  // each with "\n"), each with a write of its own as a transport does;
  // true once the sink has taken them, false after a minute.
  template <typename Text>
  bool round(const std::string& prefix, long count, long first, Text text) {
    const size_t target = sink_.count() + static_cast<size_t>(count);
    for (long n = first; n < first + count; ++n) {
      const std::string line = prefix + text(n);
      if (datagrams_) {
        if (::send(fd_, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) return false;
      } else if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
                 ::write(fd_, "\n", 1) != 1) {
        return false;
      }
    }
    return sink_.waitForLines(target, std::chrono::minutes(1));
  }

 private:
  testsupport::LoopbackSink& sink_;
  const bool datagrams_;
  int fd_ = -1;
};

}  // namespace com::veloq::zavuvivivu::bench

// The main of a benchmark program over a ConnectivityRun: the run's engine
// (its threads, plug-ins and any Java virtual machine) is released before
// the program's statics go, so none of its threads outlives them.
#define VQ_CONNECTIVITY_BENCHMARK_MAIN()                              \
  int main(int argc, char** argv) {                                   \
    benchmark::Initialize(&argc, argv);                               \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
    benchmark::RunSpecifiedBenchmarks();                              \
    benchmark::Shutdown();                                            \
    ::com::veloq::zavuvivivu::bench::ConnectivityRun::stop();         \
    return 0;                                                         \
  }

#endif
