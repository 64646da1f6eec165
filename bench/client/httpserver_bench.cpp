// GET /ping on kept connections through the dispatcher and the HTTP server
// (request read and parsed, handler looked up, an empty POX document written
// with its default headers) against a minimal hand-written responder in the
// same process that sends the very bytes our server sent. The same minimal
// client drives both; 1 and 4 clients, each on its own connection.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "../HTTPBenchPeers.h"
#include "http/HTTPRequestHandler.h"
#include "http/HTTPResponses.h"
#include "net/HTTPConnectionHandler.h"
#include "net/SocketConnectionDispatcher.h"
#include "testsupport/ports/FreePort.h"

namespace {

using namespace com::veloq;

const std::string kRequest =
    "GET /ping HTTP/1.1\r\nhost: 127.0.0.1\r\nuser-agent: bench\r\naccept: text/xml,application/xml\r\n\r\n";

class PingHandler : public HTTPRequestHandler {
 public:
  HTTPResponse* handleGet(HTTPRequest*) override { return new HTTPEmptyResponse(); }
};

// Our server, started once for the run, and the minimal responder replaying
// one of its answers.
struct Servers {
  Servers() {
    HTTPConnectionHandler::getSingleton()->registerRequestHandler("/ping", &handler, false);
    ours = com::veloq::zavuvivivu::testsupport::freePort();
    SocketConnectionDispatcher::getSingleton()->start(ours);
    const std::string answer = vqbench::MinimalClient(ours).roundTrip(kRequest);
    baseline = std::make_unique<vqbench::MinimalResponder>(answer);
  }
  PingHandler handler;
  unsigned short ours = 0;
  std::unique_ptr<vqbench::MinimalResponder> baseline;
};

Servers& servers() {
  static Servers* const running = new Servers();  // kept for the whole run
  return *running;
}

void pingLoop(benchmark::State& state, unsigned short port) {
  vqbench::MinimalClient client(port);
  for (auto _ : state) benchmark::DoNotOptimize(client.roundTrip(kRequest));
  state.SetItemsProcessed(state.iterations());
}

void BM_Ours_HTTPPing(benchmark::State& state) { pingLoop(state, servers().ours); }
void BM_Baseline_HTTPPing(benchmark::State& state) { pingLoop(state, servers().baseline->port()); }

BENCHMARK(BM_Ours_HTTPPing)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Baseline_HTTPPing)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
