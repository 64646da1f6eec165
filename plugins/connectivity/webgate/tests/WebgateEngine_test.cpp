// The HTTP server transport in a started engine, configured as a server's
// YAML configures it: the engine's host loads libwebgate-transport's
// manager, whose chains run from the host's event-map plug-in through the
// SDK test library's buffer-event codec to an HTTP server on a free
// loopback port. A ROZ monitor answers each request event with a reply
// event sent to the channel the request names, and curl reads the answer.
// Each test runs a whole engine life in a child process of its own. Also a
// whole persistent server with an HTTP chain, restarted on its store.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LingeringClose.h"
#include "WebgateHarness.h"
#include "YamlConfig.h"
#include "connectivity/Chain.h"
#include "connectivity/get.h"
#include "core/ZavuvivivuImplementation.h"
#include "http/tests/FramingCases.h"
#include "testsupport/CPluginLibrary.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/ScratchDirectory.h"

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
    const uint16_t port = testsupport::freePort();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    EngineLifecycle life;
    life.config().configuration = testsupport::yamlMap(webgateConfig(port));
    life.startConnected();
    if (::testing::Test::HasFatalFailure()) return;
    inject(kAnsweringMonitor);
    if (::testing::Test::HasFatalFailure()) return;

    // The server listens from the start, but no request reaches ROZ before
    // the application says it is ready: its client is told to try again,
    // on a new connection, as by every 503.
    const web::CurlResult early = web::curl({"-i", base + "/early"});
    EXPECT_EQ(early.statuses(), std::vector<int>{503});
    EXPECT_EQ(early.header("Retry-After"), "1") << early.output;
    EXPECT_EQ(early.header("Connection"), "Close") << early.output;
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

using testsupport::ChildProcess;

constexpr int kServerTimeoutMs = 60000;

// A monitor that is not persistent signals that the application is ready
// from its onload, which recovery runs again after every restart.
constexpr const char* kSignallingMonitor =
    "event HttpRequest { string method; string path; string body; }\n"
    "monitor WebgateServerM {\n"
    "  import \"ChainLinkPlugin\" as cl;\n"
    "  action onload() {\n"
    "    monitor.subscribe(\"httpRequests\");\n"
    "    on all HttpRequest() as r { print \"request \" + r.method + \" \" + r.path + \" \" + r.body; }\n"
    "    cl.onApplicationInitialized();\n"
    "    print \"initialized\";\n"
    "  } }\n";

// The statuses of the POST of body to path.
std::vector<int> post(uint16_t port, const std::string& path, const std::string& body) {
  return web::curl({"-i", "-H", "Content-Type: text/plain", "--data-binary", body,
                    "http://127.0.0.1:" + std::to_string(port) + path})
      .statuses();
}

// Once the chains have had hostReady the chain's automatic response
// accepts a request (503 before).
bool acceptsRequests(uint16_t port) {
  return web::eventually([&] { return post(port, "/probe", "") == std::vector<int>{202}; },
                         std::chrono::milliseconds(kServerTimeoutMs));
}

TEST(WebgateServerTest, ARestartedPersistentServerDeliversRequestsToAMonitorThatSignalsInItsOnload) {
  testsupport::ScratchDirectory dir("webgaterestart");
  const uint16_t port = testsupport::freePort();
  std::ofstream(dir.path() + "/web.mon") << kSignallingMonitor;
  std::ofstream(dir.path() + "/config.yaml")
      << "zavuvivivu:\n  initialization:\n    list:\n      - ${PARENT_DIR}/web.mon\n"
      << "chainLinkPlugins:\n"
      << "  bufferEvent: {" << testsupport::pluginLibraryEntry(VQ_SDK_TEST_PLUGINS) << ", class: BufferEventCodec}\n"
      << "  http: {" << testsupport::pluginLibraryEntry(VQ_PLUGIN_LIBRARY) << ", class: HTTPServerManager}\n"
      << "dynamicChains:\n"
      << "  httpChain:\n"
      << "    - veloq.eventMap: {defaultChannel: httpRequests, defaultEventType: HttpRequest}\n"
      << "    - bufferEvent: {fields: {method: http.method, path: http.path}}\n"
      << "    - http: {allowedMethods: [POST], automaticResponses: true}\n"
      << "dynamicChainManagers:\n"
      << "  web: {transport: http, managerConfig: {port: \"" << port << "\"}}\n";
  const std::vector<std::string> args{"--config", dir.path() + "/config.yaml", "-p", std::to_string(testsupport::freePort()),
                                      "-P", "-PstoreLocation=" + dir.path(), "-v", "DEBUG"};
  const std::vector<std::string> env{"LD_LIBRARY_PATH=" VQ_CHAINLINK_PLUGIN_DIRECTORY};
  {
    ChildProcess first(VQ_ZAVUVIVIVU_PATH, args, env);
    ASSERT_TRUE(first.waitForLine("initialized", kServerTimeoutMs)) << first.all();
    ASSERT_TRUE(acceptsRequests(port)) << first.all();
    EXPECT_EQ(post(port, "/before", "one"), std::vector<int>{202});
    ASSERT_TRUE(testsupport::waitForSnapshotAfter(first, "request POST /before one", kServerTimeoutMs)) << first.all();
    first.signal(SIGINT);
    ASSERT_EQ(first.waitForExit(kServerTimeoutMs), 0) << first.all();
  }
  ChildProcess second(VQ_ZAVUVIVIVU_PATH, args, env);
  // Recovery runs the onload again: its call stands for the recovered signal.
  ASSERT_TRUE(second.waitForLine("initialized", kServerTimeoutMs)) << second.all();
  EXPECT_NE(second.find("onApplicationInitialized called again after recovery"), -1) << second.all();
  ASSERT_TRUE(acceptsRequests(port)) << second.all();
  EXPECT_EQ(post(port, "/after", "two"), std::vector<int>{202});
  EXPECT_TRUE(second.waitForLine("request POST /after two", kServerTimeoutMs)) << second.all();
  second.signal(SIGINT);
  EXPECT_EQ(second.waitForExit(kServerTimeoutMs), 0) << second.all();
  EXPECT_EQ(second.find("called more than once"), -1) << second.all();
}

// A server whose HTTP chain on port takes event text from request bodies to
// the channel "orders", started on the files of dir that initialization
// names, in order, with the arguments more after its own.
ChildProcess textServer(const testsupport::ScratchDirectory& dir, uint16_t port,
                        const std::vector<std::string>& initialization, const std::vector<std::string>& more = {},
                        const std::string& answering = "automaticResponses: true") {
  std::ofstream config(dir.path() + "/config.yaml");
  config << "zavuvivivu:\n  initialization:\n    list:\n";
  for (const std::string& file : initialization) config << "      - ${PARENT_DIR}/" << file << "\n";
  config << "chainLinkPlugins:\n"
         << "  text: {" << testsupport::pluginLibraryEntry(VQ_STRING_CODEC_LIBRARY) << ", class: OVStringCodec}\n"
         << "  http: {" << testsupport::pluginLibraryEntry(VQ_PLUGIN_LIBRARY) << ", class: HTTPServerManager}\n"
         << "dynamicChains:\n"
         << "  httpText:\n"
         << "    - veloq.eventString: {defaultChannel: orders}\n"
         << "    - text\n"
         << "    - http: {allowedMethods: [POST], " << answering << "}\n"
         << "dynamicChainManagers:\n"
         << "  web: {transport: http, managerConfig: {port: \"" << port << "\"}}\n";
  config.close();
  std::vector<std::string> args{"--config", dir.path() + "/config.yaml", "-p", std::to_string(testsupport::freePort())};
  args.insert(args.end(), more.begin(), more.end());
  return ChildProcess(VQ_ZAVUVIVIVU_PATH, args, {"LD_LIBRARY_PATH=" VQ_CHAINLINK_PLUGIN_DIRECTORY});
}

// The road of events as text: request bodies through the string codec to
// the event-text side of the chain, and an event file of the initialization
// list. An event with more text after it in its message or on its line is
// taken and the rest is named in the log; a form body, which the codec
// cannot read as text, is dropped with a line that says how to send text,
// and the drops after it are counted in the log's summary lines.
TEST(WebgateServerTest, TheEventTextRoadSaysWhatItLeavesOutAndWhy) {
  testsupport::ScratchDirectory dir("webgatetext");
  const uint16_t port = testsupport::freePort();
  std::ofstream(dir.path() + "/orders.mon")
      << "event Order { string id; string sym; integer qty; }\n"
         "event Tick { string id; integer n; }\n"
         "monitor Orders {\n"
         "  import \"ChainLinkPlugin\" as cl;\n"
         "  action onload() {\n"
         "    monitor.subscribe(\"orders\");\n"
         "    on all Order() as o { print \"order \" + o.id; }\n"
         "    on all Tick() as t { print \"tick \" + t.id; }\n"
         "    cl.onApplicationInitialized();\n"
         "  } }\n";
  std::ofstream(dir.path() + "/ticks.evt") << "Tick(\"f1\",1)Tick(\"f2\",2)\nTick(\"f3\",3)\n";
  ChildProcess server = textServer(dir, port, {"orders.mon", "ticks.evt"});
  ASSERT_TRUE(server.waitForLine("tick f3", kServerTimeoutMs)) << server.all();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/orders";
  const auto text = [&](const std::string& body) {
    return web::curl({"-i", "-H", "Content-Type: text/plain", "--data-binary", body, url}).statuses();
  };
  ASSERT_TRUE(web::eventually([&] { return text("Order(\"h0\",\"A\",0)") == std::vector<int>{202}; },
                              std::chrono::milliseconds(kServerTimeoutMs)))
      << server.all();
  EXPECT_EQ(text("Order(\"h1\",\"A\",1)\nOrder(\"h2\",\"A\",2)"), std::vector<int>{202});
  // curl's default for --data: a form, three in a row.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(web::curl({"-i", "--data", "Order(\"h3\",\"A\",3)", url}).statuses(), std::vector<int>{202});
  }
  EXPECT_EQ(text("Order(\"h4\",\"A\",4)"), std::vector<int>{202});
  // One chain, in order: once h4 is seen, whatever came before it was.
  ASSERT_TRUE(server.waitForLine("order h4", kServerTimeoutMs)) << server.all();
  EXPECT_NE(server.find("order h1"), -1) << server.all();
  for (const char* dropped : {"tick f2", "order h2", "order h3"}) EXPECT_EQ(server.find(dropped), -1) << dropped;
  EXPECT_NE(server.find("Ignored 12 bytes after the event \"Tick(\"f1\",1)\" from ticks.evt, line 1: \"Tick(\"f2\",2)\"; a "
                        "line or message carries one event"),
            -1)
      << server.all();
  EXPECT_NE(server.find("Ignored 17 bytes after the event \"Order(\"h1\",\"A\",1)\" from web-instance: "
                        "\"Order(\"h2\",\"A\",2)\"; a line or message carries one event"),
            -1)
      << server.all();
  EXPECT_NE(server.find("<connectivity.text.web-instance> Dropped a body that came form-encoded (Content-Type: "
                        "application/x-www-form-urlencoded), which arrives as a map of its fields, where this codec "
                        "expects text; send the body as text, with the header Content-Type: text/plain"),
            -1)
      << server.all();
  EXPECT_EQ(server.find("Incorrect type in get"), -1) << server.all();
  EXPECT_EQ(server.find("GetVisitor"), -1) << server.all();
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kServerTimeoutMs), 0) << server.all();
  // Each dropped form is either named or counted in a summary line, by the
  // end of the run.
  size_t named = 0;
  size_t counted = 0;
  std::istringstream lines(server.all());
  const std::string summary = "Dropped a body that came form-encoded: ";
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Dropped a body that came form-encoded (Content-Type: ") != std::string::npos) ++named;
    if (const size_t at = line.find(summary); at != std::string::npos) {
      counted += std::stoul(line.substr(at + summary.size()));
    }
  }
  EXPECT_EQ(named + counted, 3u) << server.all();
}

// The request of one order, Order("<id>"), to the "orders" chain; with
// close, asking for the connection to end after its answer.
std::string orderRequest(const std::string& id, bool close = false) {
  const std::string body = "Order(\"" + id + "\")";
  return std::string("POST /orders HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n") +
         (close ? "Connection: close\r\n" : "") + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

// Once the chain hands on orders: an order whose answer is 202 has gone
// through; its id when one did.
std::string firstAcceptedOrder(uint16_t port, const std::string& prefix) {
  int tries = 0;
  std::string accepted;
  web::eventually(
      [&] {
        const std::string id = prefix + std::to_string(++tries);
        try {
          web::LoopbackClient probe(port);
          probe.send(orderRequest(id, true));
          if (web::statusOf(probe.response()) != 202) return false;
        } catch (const std::runtime_error&) {
          return false;
        }
        accepted = id;
        return true;
      },
      std::chrono::milliseconds(kServerTimeoutMs));
  return accepted;
}

// Clients posting numbered orders ("<client>-<n>") to a server on port
// until it is gone, each one after another: on connections kept alive
// (opening another when one ends), or one order a connection. Each order
// is counted by what it got: 202, another answer, or none (the connection
// closed or reset first).
class OrderClients {
 public:
  OrderClients(uint16_t port, int count, bool keepAlive) {
    for (int c = 0; c < count; ++c) {
      threads.emplace_back([this, port, keepAlive, c] { post(port, keepAlive, std::to_string(c) + "-"); });
    }
  }
  ~OrderClients() { join(); }

  // Ends the clients (once the server is gone, nothing more comes in).
  void join() {
    done = true;
    for (std::thread& thread : threads) {
      if (thread.joinable()) thread.join();
    }
  }
  size_t acceptedCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return accepted.size();
  }

  // Read after join.
  std::vector<std::string> accepted;
  std::vector<std::string> refusals;
  std::vector<std::string> unanswered;

 private:
  void post(uint16_t port, bool keepAlive, const std::string& prefix) {
    int sent = 0;
    while (!done) {
      std::string id;
      try {
        web::LoopbackClient client(port);
        for (;;) {
          id = prefix + std::to_string(++sent);
          client.send(orderRequest(id, !keepAlive));
          const std::string answer = client.response(std::chrono::seconds(30));
          std::lock_guard<std::mutex> lock(mutex);
          if (answer.empty()) {
            unanswered.push_back(id);
          } else if (web::statusOf(answer) == 202) {
            accepted.push_back(id);
            if (keepAlive) continue;
          } else {
            refusals.push_back(answer);
          }
          break;
        }
      } catch (const std::runtime_error&) {
        // Refused or reset: the next connection tries again.
        std::lock_guard<std::mutex> lock(mutex);
        if (!id.empty()) unanswered.push_back(id);
      }
    }
  }

  std::mutex mutex;
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
};

// The ids of the orders that a server's "order <id>" lines name.
std::set<std::string> ordersSeen(ChildProcess& server) {
  std::set<std::string> seen;
  for (const std::string& line : server.lines()) {
    if (const size_t at = line.find("order "); at != std::string::npos) seen.insert(line.substr(at + 6));
  }
  return seen;
}

// The stop tests' application: it prints each order that comes in on
// channel "orders", once the chain is in.
constexpr const char* kOrdersMonitor =
    "event Order { string id; }\n"
    "monitor Orders {\n"
    "  import \"ChainLinkPlugin\" as cl;\n"
    "  action onload() {\n"
    "    monitor.subscribe(\"orders\");\n"
    "    on all Order() as o { print \"order \" + o.id; }\n"
    "    cl.onApplicationInitialized();\n"
    "  } }\n";

// A server stopped while keep-alive clients post numbered orders: every
// order it answered 202 reaches the monitor before the server ends, and
// every order that reaches it was answered 202; the others are refused
// (503 with Retry-After) or their connections closed before they are read.
TEST(WebgateServerTest, AStopHandsOnEveryRequestItAnswered202) {
  testsupport::ScratchDirectory dir("webgatestop");
  const uint16_t port = testsupport::freePort();
  std::ofstream(dir.path() + "/orders.mon") << kOrdersMonitor;
  ChildProcess server = textServer(dir, port, {"orders.mon"});
  const std::string probe = firstAcceptedOrder(port, "probe");
  ASSERT_FALSE(probe.empty()) << server.all();

  OrderClients clients(port, 16, true);
  EXPECT_TRUE(
      web::eventually([&] { return clients.acceptedCount() >= 2000; }, std::chrono::milliseconds(kServerTimeoutMs)));
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kServerTimeoutMs), 0) << server.all();
  clients.join();

  std::set<std::string> seen = ordersSeen(server);
  size_t lost = 0;
  for (const std::string& id : clients.accepted) {
    if (seen.count(id) == 0 && ++lost <= 5) ADD_FAILURE() << "order " << id << " was answered 202 and never arrived";
  }
  EXPECT_EQ(lost, 0u) << "of " << clients.accepted.size() << " answered 202";
  for (const std::string& id : clients.unanswered) {
    EXPECT_EQ(seen.count(id), 0u) << "order " << id << " arrived, but its connection closed without an answer";
  }
  for (const std::string& answer : clients.refusals) {
    EXPECT_EQ(web::statusOf(answer), 503) << answer;
    EXPECT_NE(answer.find("Retry-After: 1\r\n"), std::string::npos) << answer;
  }
  std::printf("%zu orders answered 202 before the stop, %zu refused with 503, %zu unanswered\n",
              clients.accepted.size(), clients.refusals.size(), clients.unanswered.size());
}

// A stop whose time-out is shorter than the HTTP grace: a request whose
// reply never comes is answered 503 within what the stop leaves the HTTP
// servers, and the stop ends in its time with status 0, its last steps
// not cut by the time-out.
TEST(WebgateServerTest, AShortStopEndsInItsTimeThoughARequestStillWaitsForItsReply) {
  testsupport::ScratchDirectory dir("webgateshortstop");
  const uint16_t port = testsupport::freePort();
  std::ofstream(dir.path() + "/orders.mon") << kOrdersMonitor;
  ChildProcess server = textServer(dir, port, {"orders.mon"}, {"--shutdownTimeoutSecs", "5"},
                                   "automaticResponses: false, responseTimeoutMs: 60000");
  // Until the chain hands on requests they are answered 503; then one is
  // held, its reply awaited.
  std::unique_ptr<web::LoopbackClient> held;
  int tries = 0;
  ASSERT_TRUE(web::eventually(
      [&] {
        const std::string id = "held" + std::to_string(++tries);
        std::unique_ptr<web::LoopbackClient> client;
        try {
          client = std::make_unique<web::LoopbackClient>(port);
          client->send(orderRequest(id));
        } catch (const std::runtime_error&) {
          return false;  // the port not open yet
        }
        if (!server.waitForLine("order " + id, 1000)) return false;
        held = std::move(client);
        return true;
      },
      std::chrono::milliseconds(kServerTimeoutMs)))
      << server.all();
  const auto stopped = std::chrono::steady_clock::now();
  server.signal(SIGTERM);
  EXPECT_EQ(server.waitForExit(kServerTimeoutMs), 0) << server.all();
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped).count();
  std::printf("the stop with --shutdownTimeoutSecs 5 and a reply awaited took %lld ms\n",
              static_cast<long long>(tookMs));
  EXPECT_EQ(server.find("Shutdown timeout"), -1) << server.all();
  const std::string answer = held->response(std::chrono::seconds(10));
  EXPECT_EQ(web::statusOf(answer), 503) << answer;
}

// A persistent server fed one order a connection and stopped cleanly: its
// last snapshot holds every order it answered 202 and no other, so that
// the restart counts exactly them.
TEST(WebgateServerTest, AStoppedPersistentServerKeepsEveryRequestItAnswered202) {
  testsupport::ScratchDirectory dir("webgatepersiststop");
  const uint16_t port = testsupport::freePort();
  std::ofstream(dir.path() + "/totals.mon")
      << "event Order { string id; }\n"
         "event Report { }\n"
         "persistent monitor Totals {\n"
         "  integer count;\n"
         "  action onload() {\n"
         "    monitor.subscribe(\"orders\");\n"
         "    on all Order() { count := count + 1; }\n"
         "    on all Report() { print \"counted \" + count.toString(); }\n"
         "  } }\n";
  // Not persistent, and kept by the store for the type it declares: recovery
  // runs its onload again, which lets requests in.
  std::ofstream(dir.path() + "/gate.mon")
      << "event Opened { }\n"
         "monitor Gate {\n"
         "  import \"ChainLinkPlugin\" as cl;\n"
         "  action onload() {\n"
         "    on all Opened() { }\n"
         "    cl.onApplicationInitialized();\n"
         "    print \"initialized\";\n"
         "  } }\n";
  const std::vector<std::string> persistent{"-P", "-PstoreLocation=" + dir.path()};
  size_t accepted = 0;
  {
    ChildProcess first = textServer(dir, port, {"totals.mon", "gate.mon"}, persistent);
    ASSERT_FALSE(firstAcceptedOrder(port, "probe").empty()) << first.all();
    OrderClients clients(port, 8, false);
    EXPECT_TRUE(web::eventually([&] { return clients.acceptedCount() >= 3000; },
                                std::chrono::milliseconds(kServerTimeoutMs)));
    first.signal(SIGTERM);
    ASSERT_EQ(first.waitForExit(kServerTimeoutMs), 0) << first.all();
    clients.join();
    accepted = clients.accepted.size() + 1;
  }

  ChildProcess second = textServer(dir, port, {"totals.mon", "gate.mon"}, persistent);
  ASSERT_TRUE(second.waitForLine("initialized", kServerTimeoutMs)) << second.all();
  // Behind the recovered queue, if any: the count once every kept order ran.
  ASSERT_TRUE(web::eventually(
      [&] {
        try {
          web::LoopbackClient report(port);
          const std::string body = "Report()";
          report.send("POST /orders HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nConnection: close\r\n"
                      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
          return web::statusOf(report.response()) == 202;
        } catch (const std::runtime_error&) {
          return false;
        }
      },
      std::chrono::milliseconds(kServerTimeoutMs)))
      << second.all();
  ASSERT_TRUE(second.waitForLine("counted ", kServerTimeoutMs)) << second.all();
  const std::string line = second.lines()[static_cast<size_t>(second.find("counted "))];
  EXPECT_EQ(line.substr(line.find("counted ") + 8), std::to_string(accepted)) << "answered 202: " << accepted << "\n" << second.all();
  second.signal(SIGINT);
  EXPECT_EQ(second.waitForExit(kServerTimeoutMs), 0) << second.all();
}

// What came back on one connection for a request followed by a sound one.
struct Outcome {
  int status = 0;      // of the first answer, 0 for none
  int nextStatus = 0;  // of an answer to the request behind it, 0 for none
  bool closed = false;
  std::string reason;  // of the first answer
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << o.status << " " << o.reason
             << (o.nextStatus != 0 ? " then " + std::to_string(o.nextStatus) : std::string())
             << (o.closed ? ", closed" : ", left open");
}

// The reason phrase of a raw response's status line.
std::string reasonOf(const std::string& response) {
  const size_t code = response.find(' ');
  const size_t text = code == std::string::npos ? code : response.find(' ', code + 1);
  return text == std::string::npos ? std::string() : response.substr(text + 1, response.find("\r\n") - text - 1);
}

// A refused connection ends once the client has read its answer and sent
// nothing more: well before a linger for a client that goes on sending
// would run out.
constexpr auto kPromptClose = cx::plugins::kLingerTime * 3 / 4;

Outcome exchange(uint16_t port, bool tls, const std::string& bytes) {
  const std::string next = "POST /orders HTTP/1.1\r\nHost: x\r\nContent-Length: 22\r\n\r\nOrder(\"second\",\"B\",2)";
  web::LoopbackClient client(port, nullptr, tls);
  try {
    client.send(bytes + next);
  } catch (const std::runtime_error&) {
    // Refused before it was all sent: the answer is read below.
  }
  Outcome outcome;
  const std::string first = client.response();
  if (first.empty()) return {0, 0, true, ""};
  outcome.status = web::statusOf(first);
  outcome.reason = reasonOf(first);
  try {
    const std::string second = client.response(kPromptClose);
    outcome.nextStatus = second.empty() ? 0 : web::statusOf(second);
    outcome.closed = second.empty() || client.closedByServer(kPromptClose);
  } catch (const std::runtime_error&) {
    outcome.closed = false;
  }
  return outcome;
}

// A server started from the HTTP sample's configuration (a copy beside its
// monitor with TLS added, when certificate is given), its management port
// and its HTTP port, accepting events.
struct SampleServer {
  SampleServer(const testsupport::ScratchDirectory& dir, const std::pair<std::string, std::string>* certificate)
      : management(testsupport::freePort()), http(testsupport::freePort()), tls(certificate != nullptr) {
    std::string config = std::string(VQ_HTTP_SAMPLE_DIRECTORY) + "/config.yaml";
    if (tls) {
      std::ifstream in(config);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const std::string port = "      port: \"${HTTP_PORT}\"\n";
      const size_t at = text.find(port);
      EXPECT_NE(at, std::string::npos) << text;
      text.insert(at + port.size(), "      tls: true\n      tlsKeyFile: " + certificate->first +
                                        "\n      tlsCertificateFile: " + certificate->second + "\n");
      std::filesystem::copy_file(std::string(VQ_HTTP_SAMPLE_DIRECTORY) + "/endpoint.mon", dir.path() + "/endpoint.mon");
      config = dir.path() + "/config.yaml";
      std::ofstream(config) << text;
    }
    process = std::make_unique<ChildProcess>(
        VQ_ZAVUVIVIVU_PATH,
        std::vector<std::string>{"--config", config, "-p", std::to_string(management), "-DHTTP_PORT=" + std::to_string(http)},
        std::vector<std::string>{"LD_LIBRARY_PATH=" VQ_CHAINLINK_PLUGIN_DIRECTORY});
  }
  // An order posted by curl is answered status.
  int post(const std::string& order) const {
    const std::string scheme = tls ? "https" : "http";
    const auto statuses = web::curl({"-i", "-k", "-H", "Content-Type: text/plain", "--data-binary", order,
                                     scheme + "://127.0.0.1:" + std::to_string(http) + "/orders"})
                              .statuses();
    return statuses.empty() ? 0 : statuses.back();
  }
  bool accepting() const {
    return web::eventually([&] { return post("Order(\"ready\",\"A\",0)") == 202; },
                           std::chrono::milliseconds(kServerTimeoutMs));
  }
  const uint16_t management;
  const uint16_t http;
  const bool tls;
  std::unique_ptr<ChildProcess> process;
};

// The shared table of framings, sent to a server started from the HTTP
// sample as it stands, on its HTTP port over TCP and over TLS and on its
// management port, each with a sound request behind it on its connection:
// every refusal has the same status and reason (the fault) on all three,
// the connection ends at once after each (refused or told to close), over
// TLS as over TCP, the request behind is never answered, and the
// application sees exactly the events of the requests not refused. The one
// difference meant: a method HTTP does not define is 405 where the
// transport's allowedMethods leave it out, 501 on the management port.
TEST(WebgateServerTest, TheSampleServerFramesRequestsAlikeOverTCPAndTLSAndOnItsManagementPort) {
  testsupport::ScratchDirectory dir("webgatesample");
  web::TempFolder keys;
  const auto certificate = web::selfSigned(keys);
  SampleServer plain(dir, nullptr);
  SampleServer secure(dir, &certificate);
  ASSERT_TRUE(plain.accepting()) << plain.process->all();
  ASSERT_TRUE(secure.accepting()) << secure.process->all();

  const std::string event = "Order(\"first\",\"A\",1)";
  struct Case {
    std::string bytes;
    int status;  // on every port, with the fault as its reason; 0 for one served
    std::string reason;
  };
  std::vector<Case> cases;
  for (const auto& c : com::veloq::testing::framingCases("POST", "/orders", event.size()))
    cases.push_back({c.head + "\r\n" + event, c.status, c.fault});
  for (const std::string& body : com::veloq::testing::badChunks(event))
    cases.push_back({com::veloq::testing::chunkedHead("POST", "/orders") + "\r\n" + body, 400, "bad chunk"});
  const auto closing = com::veloq::testing::closingHeads("POST", "/orders", event.size());
  for (const std::string& head : closing) cases.push_back({head + "\r\n" + event, 0, ""});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 200));
    const Outcome overTcp = exchange(plain.http, false, c.bytes);
    const Outcome overTls = exchange(secure.http, true, c.bytes);
    const Outcome managed = exchange(plain.management, false, c.bytes);
    EXPECT_EQ(overTls, overTcp);
    EXPECT_EQ(overTcp, (Outcome{c.status == 0 ? 202 : c.status, 0, true, c.status == 0 ? "Accepted" : c.reason}));
    // The management port has no /orders: a request it serves is 404.
    EXPECT_EQ(managed, (Outcome{c.status == 0 ? 404 : c.status, 0, true, c.status == 0 ? "Not found" : c.reason}));
  }
  const std::string unknown = "FOO /orders HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(exchange(plain.http, false, unknown).status, 405);
  EXPECT_EQ(exchange(secure.http, true, unknown).status, 405);
  EXPECT_EQ(exchange(plain.management, false, unknown).status, 501);

  // Each server's one chain delivers in order: once the last order is seen,
  // every event before it has been.
  for (SampleServer* server : {&plain, &secure}) {
    ASSERT_EQ(server->post("Order(\"last\",\"A\",0)"), 202);
    ASSERT_TRUE(server->process->waitForLine("order last over HTTP", kServerTimeoutMs)) << server->process->all();
    size_t firsts = 0;
    for (const std::string& line : server->process->lines()) {
      if (line.find("order first over HTTP") != std::string::npos) ++firsts;
      EXPECT_EQ(line.find("order second"), std::string::npos) << line;
    }
    EXPECT_EQ(firsts, closing.size()) << server->process->all();
    server->process->signal(SIGINT);
    EXPECT_EQ(server->process->waitForExit(kServerTimeoutMs), 0) << server->process->all();
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
