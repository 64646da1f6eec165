// The HTTP server transport in a started engine, configured as a server's
// YAML configures it: the engine's host loads libwebgate-transport's
// manager, whose chains run from the host's event-map plug-in through the
// SDK test library's buffer-event codec to an HTTP server on a free
// loopback port. A ROZ monitor answers each request event with a reply
// event sent to the channel the request names, and curl reads the answer.
// Each test runs a whole engine life in a child process of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WebgateHarness.h"
#include "YamlConfig.h"
#include "connectivity/Chain.h"
#include "connectivity/get.h"
#include "core/ZavuvivivuImplementation.h"
#include "testsupport/CPluginLibrary.h"
#include "testsupport/EngineLifecycle.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
namespace web = com::tarnwell::connectivity10_11_1::plugins::testing;
using testsupport::EngineLifecycle;

// One dynamic chain definition for the manager "web": request buffers
// become HttpRequest events on channel "httpRequests", carrying the request
// id, method, path and the chain's own reply channel; HttpReply events sent
// there become the HTTP answer.
std::string webgateConfig(uint16_t port) {
  const std::string codecs = testsupport::pluginLibraryEntry(VQ_SDK_TEST_PLUGINS);
  const std::string webgate = testsupport::pluginLibraryEntry(VQ_PLUGIN_LIBRARY);
  return "chainLinkPlugins:\n"
         "  bufferEvent: {" + codecs + ", class: BufferEventCodec}\n"
         "  http: {" + webgate + ", class: HTTPServerManager}\n"
         "dynamicChains:\n"
         "  httpChain:\n"
         "    - veloq.eventMap: {defaultChannel: httpRequests, defaultEventType: HttpRequest}\n"
         "    - bufferEvent:\n"
         "        fields: {requestId: requestId, method: http.method, path: http.path,\n"
         "                 statusCode: http.statusCode, contentType: contentType}\n"
         "        constants: {replyTo: \"@{httpServer.responseChannel}\"}\n"
         "    - http: {allowedMethods: [GET, POST], automaticResponses: false}\n"
         "dynamicChainManagers:\n"
         "  web: {transport: http, managerConfig: {port: \"" + std::to_string(port) + "\"}}\n";
}

constexpr const char* kAnsweringMonitor =
    "event HttpRequest { integer requestId; string method; string path; string body; string replyTo; }\n"
    "event HttpReply { integer requestId; integer statusCode; string contentType; string body; }\n"
    "monitor WebgateEngineM { action onload() { monitor.subscribe(\"httpRequests\");\n"
    "  on all HttpRequest() as r {\n"
    "    send HttpReply(r.requestId, 201, \"text/plain\", r.method + \" \" + r.path + \": \" + r.body) to r.replyTo;\n"
    "  } } }";

void inject(const std::string& text) {
  std::vector<std::string> warnings, errors;
  EngineLifecycle::engine().injectMonitor(text.c_str(), warnings, errors, nullptr);
  ASSERT_TRUE(errors.empty()) << errors.front();
}

struct Exchange {
  std::vector<std::string> curlArguments;  // before the URL
  std::string path;                        // as sent
  std::string body;                        // the reply's body
};

TEST(WebgateEngineTest, ROZAnswersHTTPRequestsThroughABufferEventCodecOnceTheApplicationIsInitialized) {
  VQ_ENGINE_LIFE({
    const uint16_t port = web::freePort();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    EngineLifecycle life;
    life.config().configuration = testsupport::yamlMap(webgateConfig(port));
    life.startConnected();
    if (::testing::Test::HasFatalFailure()) return;
    inject(kAnsweringMonitor);
    if (::testing::Test::HasFatalFailure()) return;

    // The server listens from the start, but no request reaches ROZ before
    // the application says it is ready.
    EXPECT_EQ(web::curl({"-i", base + "/early"}).statuses(), std::vector<int>{503});
    cx::ConnectivityManager::getSingleton(true)->applicationInitialized();
    ASSERT_TRUE(web::eventually([&] { return web::curl({"-i", base + "/ready"}).statuses() != std::vector<int>{503}; }));

    const Exchange exchanges[] = {
        {{}, "/a/./b/../c?x=1", "GET /a/c: "},
        {{"-H", "Content-Type: text/plain", "--data-binary", "hello there"}, "/post", "POST /post: hello there"},
        {{"-X", "POST", "-H", "Content-Type: text/plain"}, "/empty", "POST /empty: "},
    };
    for (const Exchange& exchange : exchanges) {
      std::vector<std::string> arguments{"-i"};
      arguments.insert(arguments.end(), exchange.curlArguments.begin(), exchange.curlArguments.end());
      arguments.push_back(base + exchange.path);
      const web::CurlResult answer = web::curl(arguments);
      EXPECT_EQ(answer.exitCode, 0) << exchange.path;
      EXPECT_EQ(answer.statuses(), std::vector<int>{201}) << exchange.path << "\n" << answer.output;
      EXPECT_EQ(answer.body(), exchange.body) << exchange.path;
      EXPECT_EQ(answer.header("Content-Type").rfind("text/plain", 0), 0u) << answer.output;
      EXPECT_EQ(answer.header("Content-Length"), std::to_string(exchange.body.size()));
    }
    // A method the chain does not allow never reaches ROZ.
    EXPECT_EQ(web::curl({"-i", "-X", "DELETE", base + "/x"}).statuses(), std::vector<int>{405});

    life.release();
    // The engine's shutdown stops the manager's servers.
    EXPECT_NE(web::curl({"-i", base + "/gone"}).exitCode, 0);
  });
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
