// HTTPClientConnector::requestResponse (request built with its default
// headers and written, answer read and parsed into a response, connection
// taken from and returned to its endpoint's stack) against a hand-written
// client that sends the same request bytes on one kept socket and reads each
// answer by its Content-Length. Both talk to the same minimal responder in
// this process, which answers like our server's GET /ping.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "../HTTPBenchPeers.h"
#include "http/HTTPClientConnector.h"
#include "http/HTTPResponse.h"

namespace {

using namespace com::veloq;

const std::string kAnswer =
    "HTTP/1.1 200 OK\r\ncache-control: no-cache, must-revalidate\r\ncontent-length: 117\r\n"
    "content-type: text/xml; charset=utf-8\r\ndate: Tue, 01 Jan 2008 13:00:00 GMT\r\nserver: bench\r\n\r\n"
    "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"/resources/transform.xslt\"?>"
    "<map name=\"veloq-response\"/>";

vqbench::MinimalResponder& responder() {
  static auto* const running = new vqbench::MinimalResponder(kAnswer);  // kept for the whole run
  return *running;
}

// The bytes our connector sends for GET /ping.
std::string clientRequest() {
  HTTPRequest request;
  request.setURI("/ping");
  request.setHostHeader(("127.0.0.1:" + std::to_string(responder().port())).c_str());
  std::string text = "GET /ping HTTP/1.1\r\n";
  for (const auto& [name, value] : request.getHeaders()) text += name + ": " + value + "\r\n";
  return text + "\r\n";
}

void BM_Ours_HTTPClientRequestResponse(benchmark::State& state) {
  HTTPClientConnector connector("127.0.0.1", responder().port(), 5000);
  for (auto _ : state) {
    std::unique_ptr<HTTPResponse> response(connector.requestResponse(HTTPRequest::GET, "/ping", nullptr));
    benchmark::DoNotOptimize(response->getStatus());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Baseline_HTTPClientRequestResponse(benchmark::State& state) {
  vqbench::MinimalClient client(responder().port());
  const std::string request = clientRequest();
  for (auto _ : state) benchmark::DoNotOptimize(client.roundTrip(request));
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Ours_HTTPClientRequestResponse)->UseRealTime();
BENCHMARK(BM_Baseline_HTTPClientRequestResponse)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
