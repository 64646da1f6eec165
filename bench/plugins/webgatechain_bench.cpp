// The HTTP chain manager's library in the engine's host, on the whole road
// of a request, against the same server answering a static page, in one
// run, each with 1 and 8 keep-alive clients on 127.0.0.1:
// - BM_WebgateServer_PostEvent: a POST whose text body is one event,
//   answered 202 at once and delivered through the chain ("veloq.eventString",
//   the string codec, the HTTP server) to a ROZ monitor that sums it;
// - BM_WebgateServer_StaticPage: a GET of a configured static file of the
//   same length as that body, answered by the same server's manager itself.
// The ratio of their requests per second is the figure to quote. Items are
// requests.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "../ConnectivityRun.h"
#include "../HTTPBenchPeers.h"
#include "testsupport/CPluginLibrary.h"
#include "testsupport/ChildProcess.h"

namespace com::veloq::zavuvivivu {
namespace {

const std::string kEvent = "Order(\"o7\",\"A\",20)";

struct Setup {
  Setup() : port(testsupport::freePort()), page(writePage()), run(bench::ConnectivityRun::start(configuration())) {
    run.inject(
        "event Order { string id; string sym; integer qty; }\n"
        "monitor BenchIntake { integer total;\n"
        "  action onload() { monitor.subscribe(\"orders\"); on all Order() as o { total := total + o.qty; } } }");
    post = "POST /orders HTTP/1.1\r\nHost: bench\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(kEvent.size()) + "\r\n\r\n" + kEvent;
    get = "GET /page HTTP/1.1\r\nHost: bench\r\n\r\n";
    // The chain answers 503 until the application is ready for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
      try {
        vqbench::MinimalClient client(port);
        if (client.roundTrip(post).rfind("HTTP/1.1 202", 0) == 0) break;
      } catch (const std::runtime_error&) {
        // Not listening yet.
      }
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the HTTP chain accepts no POST");
    }
    vqbench::MinimalClient client(port);
    if (client.roundTrip(get).rfind("HTTP/1.1 200", 0) != 0) throw std::runtime_error("the static page is not served");
  }
  ~Setup() { std::remove(page.c_str()); }

  // A page as long as the POST's body.
  static std::string writePage() {
    char name[] = "/tmp/vq-webgatechain-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) throw std::runtime_error("no page file");
    ::close(fd);
    std::ofstream(name) << std::string(kEvent.size(), 'x');
    return name;
  }

  std::string configuration() const {
    return "chainLinkPlugins:\n"
           "  text: {" + testsupport::pluginLibraryEntry(VQ_OV_LIBRARY) + ", class: OVStringCodec}\n"
           "  http: {" + testsupport::pluginLibraryEntry(VQ_WEBGATE_LIBRARY) + ", class: HTTPServerManager}\n"
           "dynamicChains:\n"
           "  httpText:\n"
           "    - veloq.eventString: {defaultChannel: orders}\n"
           "    - text\n"
           "    - http: {allowedMethods: [POST], automaticResponses: true}\n"
           "dynamicChainManagers:\n"
           "  web:\n"
           "    transport: http\n"
           "    managerConfig:\n"
           "      port: " + std::to_string(port) + "\n"
           "      bindAddress: 127.0.0.1\n"
           "      staticFiles: {/page: {file: " + page + ", contentType: text/plain}}\n";
  }

  const unsigned short port;
  const std::string page;
  bench::ConnectivityRun& run;
  std::string post;
  std::string get;
};

Setup& setup() {
  static Setup* made = new Setup();
  return *made;
}

void requests(benchmark::State& state, const std::string& request, const char* status) {
  vqbench::MinimalClient client(setup().port);
  for (auto _ : state) {
    const std::string answer = client.roundTrip(request);
    if (answer.compare(0, 12, status) != 0) {
      state.SkipWithError(("unexpected answer: " + answer.substr(0, 40)).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_WebgateServer_PostEvent(benchmark::State& state) { requests(state, setup().post, "HTTP/1.1 202"); }
void BM_WebgateServer_StaticPage(benchmark::State& state) { requests(state, setup().get, "HTTP/1.1 200"); }

BENCHMARK(BM_WebgateServer_PostEvent)->Threads(1)->Threads(8)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_WebgateServer_StaticPage)->Threads(1)->Threads(8)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly();

}  // namespace
}  // namespace com::veloq::zavuvivivu

VQ_CONNECTIVITY_BENCHMARK_MAIN()
