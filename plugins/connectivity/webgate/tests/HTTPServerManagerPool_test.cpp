// The manager at run time: binding, readiness, static files, the chain
// pool and shutdown, over loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "HTTPServerManager.h"
#include "HeadReader.h"
#include "WebgateHarness.h"
#include "threads/StopDeadline.h"
#include "connectivity/get.h"
#include "logging/CoalescedLine.h"
#include "testsupport/ports/FreePort.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

using testing::curl;
using testing::LoopbackClient;
using testing::selfSigned;
using testing::statusOf;
using testing::TempFolder;
using testing::WebgateHarness;
namespace ts = com::veloq::zavuvivivu::testsupport;

const char kAccepting[] = "{allowedMethods: [GET, POST], automaticResponses: true}";

bool logged(WebgateHarness& h, trw_log_level_t level, const std::string& text) {
  auto lines = h.log.at(level);
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Whether anything accepts a connection on address:port.
bool answersOn(const char* address, uint16_t port) {
  return curl({"-o", "/dev/null", "--connect-timeout", "5",
               "http://" + std::string(address) + ":" + std::to_string(port) + "/"})
             .exitCode != 7;
}

TEST(HTTPServerManagerPool, WithoutABindAddressOnlyLoopbackIsServed) {
  WebgateHarness h("", kAccepting);
  h.start();
  h.ready();
  EXPECT_TRUE(logged(h, TRW_LOG_INFO, "Binding to http://127.0.0.1:" + std::to_string(h.port())));
  EXPECT_FALSE(logged(h, TRW_LOG_WARN, "without TLS"));
  EXPECT_TRUE(answersOn("127.0.0.1", h.port()));
  // Another address of this machine gets nothing.
  EXPECT_FALSE(answersOn("127.0.0.2", h.port()));
}

TEST(HTTPServerManagerPool, EveryInterfaceMustBeAskedForAndWarnsWithoutTLS) {
  uint16_t port = ts::freePort();
  WebgateHarness h("bindAddress: '0.0.0.0:" + std::to_string(port) + "'", kAccepting);
  h.start();
  EXPECT_TRUE(
      logged(h, TRW_LOG_WARN, "HTTPServer manager web listens on 0.0.0.0:" + std::to_string(port) + " without TLS"));
  EXPECT_TRUE(answersOn("127.0.0.2", port));
}

// An address that is none is named as such, not by its text alone.
TEST(HTTPServerManagerPool, ABindAddressThatIsNoAddressIsNamedAsSuch) {
  const uint16_t port = ts::freePort();
  WebgateHarness h("{port: " + std::to_string(port) + ", bindAddress: '999.1.1.1'}", kAccepting);
  try {
    h.start();
    ADD_FAILURE() << "started";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("cannot listen on 999.1.1.1:" + std::to_string(port) +
                             ": 999.1.1.1 is neither an address nor a name this host resolves (",
                         0),
              0u)
        << text;
  }
}

// Bounds that cannot take effect beside another are said at start, naming
// both: a head time-out longer than the connection's, and fewer open
// connections than workers; bounds that fit say nothing.
TEST(HTTPServerManagerPool, BoundsBesideAnotherThatCannotTakeEffectAreWarnedOfAtStart) {
  const std::string shortest = std::to_string(HeadReader::shortestRequestHeld());
  const std::string belowShortest = std::to_string(HeadReader::shortestRequestHeld() - 1);
  const struct {
    std::string config;
    std::string warning;  // empty: no warning naming key
    const char* key;
    const char* transport = kAccepting;
  } cases[] = {
      {"{requestHeadTimeoutSecs: 8, connectionTimeoutSecs: 3}",
       "HTTPServer manager web: requestHeadTimeoutSecs 8 is longer than connectionTimeoutSecs 3, which ends the wait "
       "for a request's head first: heads are waited for 3 s",
       "requestHeadTimeoutSecs"},
      {"{requestHeadTimeoutSecs: 3, connectionTimeoutSecs: 3}", "", "requestHeadTimeoutSecs"},
      {"{maxOpenConnections: 1, maxConnections: 16}",
       "HTTPServer manager web: maxOpenConnections 1 is below maxConnections 16: the servers hold at most 1 "
       "connections open, so 15 of the workers never have a request to serve",
       "maxOpenConnections"},
      {"{maxOpenConnections: 16, maxConnections: 16}", "", "maxOpenConnections"},
      {"{tlsKeyFile: key.pem, tlsCertificateFile: cert.pem}",
       "HTTPServer manager web: tlsKeyFile and tlsCertificateFile are given but tls is not true: the servers serve "
       "plain HTTP",
       "tls"},
      {"{tls: false, tlsKeyFile: key.pem}",
       "HTTPServer manager web: tlsKeyFile is given but tls is not true: the servers serve plain HTTP", "tls"},
      {"{tlsCertificateFile: cert.pem}",
       "HTTPServer manager web: tlsCertificateFile is given but tls is not true: the servers serve plain HTTP", "tls"},
      {"{maxBufferedRequestBytes: 10}",
       "HTTPServer manager web: maxBufferedRequestBytes 10 is below the " + shortest +
           " bytes the shortest request is read with: every request is answered 503",
       "maxBufferedRequestBytes"},
      {"{maxBufferedRequestBytes: " + belowShortest + "}",
       "HTTPServer manager web: maxBufferedRequestBytes " + belowShortest + " is below the " + shortest +
           " bytes the shortest request is read with: every request is answered 503",
       "maxBufferedRequestBytes"},
      {"{maxBufferedRequestBytes: 1000}",
       "HTTPServer manager web: maxBufferedRequestBytes 1000 is not above maxRequestBytes 1000 of its transport: a "
       "request whose bytes pass 1000 is answered 503 before maxRequestBytes can refuse it with 413",
       "maxBufferedRequestBytes", "{allowedMethods: POST, automaticResponses: true, maxRequestBytes: 1000}"},
      {"{maxBufferedRequestBytes: 1001}", "", "maxBufferedRequestBytes",
       "{allowedMethods: POST, automaticResponses: true, maxRequestBytes: 1000}"},
      {"{maxConnectionsPerClient: 50, maxOpenConnections: 20}",
       "HTTPServer manager web: maxConnectionsPerClient 50 is not below maxOpenConnections 20: one address may hold "
       "every connection",
       "maxConnectionsPerClient"},
      {"{maxConnectionsPerClient: 19, maxOpenConnections: 20}", "", "maxConnectionsPerClient"},
      {"{maxConnectionsPerClient: 50}", "", "maxConnectionsPerClient"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    WebgateHarness h(c.config, c.transport);
    h.start();
    if (!c.warning.empty()) {
      EXPECT_TRUE(logged(h, TRW_LOG_WARN, c.warning));
    } else {
      EXPECT_FALSE(logged(h, TRW_LOG_WARN, c.key));
    }
  }
}

// The bound of the bytes being read that the start warns of: below the
// shortest request every request is refused, at it a lone one is served.
TEST(HTTPServerManagerPool, TheShortestRequestIsServedWithTheBytesItIsReadWith) {
  const size_t shortest = HeadReader::shortestRequestHeld();
  for (size_t bound : {shortest - 1, shortest}) {
    SCOPED_TRACE(bound);
    WebgateHarness h("maxBufferedRequestBytes: " + std::to_string(bound), kAccepting);
    h.start();
    h.ready();
    LoopbackClient client(h.port());
    client.send("GET / HTTP/1.0\r\n\r\n");
    const std::string answer = client.response();
    EXPECT_NE(answer.find(bound < shortest ? " 503 " : " 202 "), std::string::npos) << answer;
  }
}

TEST(HTTPServerManagerPool, ServesEveryBindAddressOnItsPort) {
  uint16_t a = ts::freePort();
  uint16_t b = ts::freePort();
  WebgateHarness h("{port: " + std::to_string(b) + ", bindAddress: ['127.0.0.1:" + std::to_string(a) + "', 127.0.0.1]}",
                   kAccepting);
  h.start();
  h.ready();
  EXPECT_EQ(h.manager->listeningPorts(), (std::vector<uint16_t>{a, b}));
  EXPECT_EQ(curl({"-i", "-d", "x", "http://127.0.0.1:" + std::to_string(a) + "/"}).statuses(), std::vector<int>{202});
  EXPECT_EQ(curl({"-i", "-d", "x", "http://127.0.0.1:" + std::to_string(b) + "/"}).statuses(), std::vector<int>{202});
}

// Whether this host can listen on the IPv6 loopback address.
bool hasIPv6Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// An IPv6 address is served, bracketed with its port or alone on the
// manager's port, and the start names it as a URL writes it.
TEST(HTTPServerManagerPool, ServesAnIPv6BindAddress) {
  if (!hasIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback address here";
  const uint16_t a = ts::freePort();
  const uint16_t b = ts::freePort();
  WebgateHarness h("{port: " + std::to_string(b) + ", bindAddress: ['[::1]:" + std::to_string(a) + "', '::1']}",
                   kAccepting);
  h.start();
  h.ready();
  EXPECT_EQ(h.manager->listeningPorts(), (std::vector<uint16_t>{a, b}));
  for (const uint16_t port : {a, b}) {
    EXPECT_TRUE(logged(h, TRW_LOG_INFO, "Binding to http://[::1]:" + std::to_string(port)));
    EXPECT_EQ(curl({"-g", "-i", "-d", "x", "http://[::1]:" + std::to_string(port) + "/"}).statuses(),
              std::vector<int>{202});
  }
}

TEST(HTTPServerManagerPool, AnIdleKeptConnectionClosesAfterTheKeepAliveTime) {
  WebgateHarness h("keepAliveTimeSecs: 1", kAccepting);
  h.start();
  h.ready();
  LoopbackClient client(h.port());
  client.send("POST /k HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nk");
  EXPECT_EQ(statusOf(client.response()), 202);
  auto kept = std::chrono::steady_clock::now();
  EXPECT_TRUE(client.closedByServer(std::chrono::seconds(10)));
  EXPECT_GE(std::chrono::steady_clock::now() - kept, std::chrono::milliseconds(900));
}

// A time-out of seconds counted in nanoseconds passes the clock's range
// from about 9.2 * 10^9 s: such a time-out means "for practical purposes
// never", and no connection that it governs is closed early, whatever the
// wait: the next request of a kept-alive connection, the first bytes of a
// new one, the rest of a begun head, the rest of a begun body, a worker for
// a whole request.
TEST(HTTPServerManagerPool, TimeOutsNearTheLimitOfTheirTypeNeverEndAWaitEarly) {
  for (const char* value : {"2147483648", "8589934592", "9300000000", "9223372036854775807"}) {
    SCOPED_TRACE(value);
    const std::string v = value;
    WebgateHarness h("{keepAliveTimeSecs: " + v + ", connectionTimeoutSecs: " + v + ", requestHeadTimeoutSecs: " + v +
                         ", requestBodyTimeoutSecs: " + v + ", maxConnections: 2, maxConnectionsPerClient: 10}",
                     "{allowedMethods: POST, automaticResponses: false, responseTimeoutMs: 3000}");
    // /answer is answered, /hold holds its worker until responseTimeoutMs.
    const WebgateHarness::Replier answer = WebgateHarness::reflect(200);
    h.setReplier([&answer](const Message& request) -> std::optional<Message> {
      const map_t& http = get<map_t>(request.getMetadataMap().find(data_t("http"))->second);
      if (get<std::string>(http.find(data_t("path"))->second) == "/hold") return std::nullopt;
      return answer(request);
    });
    h.start();
    h.ready();
    const auto post = [](const char* path) {
      return std::string("POST ") + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nok";
    };
    std::vector<std::pair<const char*, std::unique_ptr<LoopbackClient>>> watched;
    const auto client = [&](const char* wait) {
      watched.emplace_back(wait, std::make_unique<LoopbackClient>(h.port()));
      return watched.back().second.get();
    };
    LoopbackClient* kept = client("keepAliveTimeSecs: the next request");
    kept->send(post("/answer"));
    ASSERT_EQ(statusOf(kept->response()), 200);
    client("connectionTimeoutSecs: the first bytes");
    client("requestHeadTimeoutSecs: the rest of a head")->send("POST /answer HTTP/1.1\r\nHost: x\r\n");
    client("requestBodyTimeoutSecs: the rest of a body")
        ->send("POST /answer HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nab");
    std::vector<std::unique_ptr<LoopbackClient>> busy;
    for (int i = 0; i < 2; ++i) {
      busy.push_back(std::make_unique<LoopbackClient>(h.port()));
      busy.back()->send(post("/hold"));
    }
    ASSERT_TRUE(h.waitForReceived(3));
    client("connectionTimeoutSecs: a worker")->send(post("/answer"));
    // A deadline wrapped round ends its wait at the reader's next sweep, in
    // 0.1-0.3 s: each connection is watched for more than that, all at once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (auto& [wait, c] : watched) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      EXPECT_FALSE(c->closedByServer(std::max(left, std::chrono::milliseconds(0)))) << wait;
    }
  }
}

// Refused with the pool's minimum already when read, for 1 as for 0.
TEST(HTTPServerManagerPool, APoolBelowItsMinimumCannotStart) {
  for (const char* config : {"maxConnections: 1", "maxConnections: 0"}) {
    try {
      WebgateHarness h(config, kAccepting);
      h.start();
      ADD_FAILURE() << config << " started";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("HTTPServer manager configuration maxConnections must be between 2 and "
                                            "2147483647, not ",
                                            0),
                0u)
          << e.what();
    }
  }
}

// The most workers the pool can count is taken: the pool makes its threads
// as requests come, so the start neither fails nor makes them all.
TEST(HTTPServerManagerPool, TheMostWorkersThePoolCanCountStartAndServe) {
  WebgateHarness h("maxConnections: 2147483647", kAccepting);
  h.start();
  h.ready();
  LoopbackClient client(h.port());
  client.send("POST /w HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nw");
  EXPECT_EQ(statusOf(client.response()), 202);
}

// Replies 200 to each request only once count requests have arrived (or 5 s
// passed), so that count workers hold chains at the same time.
class Gathering {
 public:
  explicit Gathering(int count) : count(count) {}
  WebgateHarness::Replier replier() {
    return [this](const Message& request) -> std::optional<Message> {
      std::unique_lock<std::mutex> lock(mutex);
      ++arrived;
      all.notify_all();
      all.wait_for(lock, std::chrono::seconds(5), [&] { return arrived >= count; });
      return WebgateHarness::replyTo(request, map_t{{data_t("statusCode"), data_t(200L)}}, "ok");
    };
  }

 private:
  const int count;
  std::mutex mutex;
  std::condition_variable all;
  int arrived = 0;
};

struct StaticScope {
  StaticScope()
      : index(folder.write("index.html", "<p>index</p>")),
        big(folder.write("big.txt", std::string(20000, 'b'))),
        h("staticFiles: {/index.html: {file: " + index +
              ", contentType: text/html, charset: utf-8}, /big.txt: {file: " + big + ", contentType: text/plain}}",
          "{allowedMethods: [GET, POST], automaticResponses: true, responseCompression: ifRequested}") {
    h.start();
  }
  TempFolder folder;
  std::string index;
  std::string big;
  WebgateHarness h;
};

TEST(HTTPServerManagerPool, BeforeTheHostIsReadyStaticFilesAreServedAndTheRestIs503) {
  StaticScope s;
  auto file = curl({"-i", s.h.url("/index.html")});
  EXPECT_EQ(file.statuses(), std::vector<int>{200});
  EXPECT_EQ(file.body(), "<p>index</p>");
  EXPECT_EQ(file.header("Content-Type"), "text/html; charset=utf-8");
  for (int i = 0; i < 2; ++i) {
    // As every 503: told when to try again, and on a new connection.
    LoopbackClient early(s.h.port());
    early.send("POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nabcde");
    const std::string answer = early.response();
    EXPECT_EQ(statusOf(answer), 503);
    EXPECT_NE(answer.find("\r\nRetry-After: 1\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\nConnection: Close\r\n"), std::string::npos) << answer;
    EXPECT_TRUE(early.closedByServer());
  }
  EXPECT_TRUE(s.h.received().empty());
  EXPECT_EQ(s.h.status(".status"), "STARTING");
  s.h.ready();
  EXPECT_EQ(s.h.status(".status"), "ONLINE");
  LoopbackClient client(s.h.port());
  client.send("POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nabcde");
  EXPECT_EQ(statusOf(client.response()), 202);
  EXPECT_TRUE(logged(s.h, TRW_LOG_INFO, "HTTPServer ready to handle requests"));
}

TEST(HTTPServerManagerPool, StaticPathsAreNormalisedAndOnlyGetIsServedFromFiles) {
  StaticScope s;
  s.h.ready();
  EXPECT_EQ(curl({"-i", "--path-as-is", s.h.url("/a/../index.html")}).body(), "<p>index</p>");
  EXPECT_EQ(curl({"-i", "-X", "GET", s.h.url("/index.html")}).body(), "<p>index</p>");
  EXPECT_EQ(s.h.awaitStatus(".staticFileRequests", "2"), "2");
  // Methods are case-sensitive: "get" is no GET, and no method allowed.
  EXPECT_EQ(curl({"-i", "-X", "get", s.h.url("/index.html")}).statuses(), std::vector<int>{405});
  EXPECT_EQ(s.h.status(".staticFileRequests"), "2");
  EXPECT_EQ(curl({"-i", "-d", "x", s.h.url("/index.html")}).statuses(), std::vector<int>{202});
  ASSERT_TRUE(s.h.waitForReceived(1));
  // A body sent with the GET is read and dropped; the connection goes on.
  LoopbackClient client(s.h.port());
  client.send("GET /index.html HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nbody");
  EXPECT_NE(client.response().find("<p>index</p>"), std::string::npos);
  client.send("GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(statusOf(client.response()), 200);
  EXPECT_EQ(s.h.received().size(), 1u);
}

TEST(HTTPServerManagerPool, AnOversizedBodyOnAStaticGetClosesTheConnection) {
  StaticScope s;
  s.h.ready();
  LoopbackClient client(s.h.port());
  // In chunks: a length past maxRequestBytes is refused 413 from its head,
  // as on any path.
  client.send("GET /index.html HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n10c8e0\r\n" +
              std::string(1100000, 'z') + "\r\n");
  std::string answer = client.response();
  EXPECT_EQ(statusOf(answer), 200) << answer;
  EXPECT_TRUE(client.closedByServer());
  LoopbackClient declared(s.h.port());
  declared.send("GET /index.html HTTP/1.1\r\nHost: x\r\nContent-Length: 3000000\r\n\r\n" + std::string(1100000, 'z'));
  EXPECT_EQ(statusOf(declared.response()), 413);
  EXPECT_TRUE(declared.closedByServer());
}

TEST(HTTPServerManagerPool, StaticFilesAreCompressedWhenNegotiated) {
  StaticScope s;
  s.h.ready();
  auto raw = curl({"-i", "-H", "Accept-Encoding: gzip", s.h.url("/big.txt")});
  EXPECT_EQ(raw.header("Content-Encoding"), "gzip");
  EXPECT_LT(std::stoul(raw.header("Content-Length")), 20000u);
  EXPECT_EQ(curl({"--compressed", s.h.url("/big.txt")}).output, std::string(20000, 'b'));
  EXPECT_EQ(s.h.status(".staticFileRequests"), "0");
}

TEST(HTTPServerManagerPool, AStaticFileThatIsGoneFailsTheRequest) {
  StaticScope s;
  s.h.ready();
  std::filesystem::remove(s.index);
  EXPECT_EQ(curl({"-i", s.h.url("/index.html")}).statuses(), std::vector<int>{500});
  EXPECT_TRUE(logged(s.h, TRW_LOG_ERROR, "Exception in handling request GET for URI /index.html: "));
  EXPECT_EQ(s.h.awaitStatus(".failedRequests", "1"), "1");
}

TEST(HTTPServerManagerPool, ANewHostIsLoggedOnce) {
  StaticScope s;
  curl({s.h.url("/index.html")});
  curl({s.h.url("/index.html")});
  auto info = s.h.log.at(TRW_LOG_INFO);
  EXPECT_EQ(std::count_if(info.begin(), info.end(),
                          [](const std::string& l) {
                            return l.find("Started receiving messages from host 127.0.0.1") != std::string::npos;
                          }),
            1);
}

TEST(HTTPServerManagerPool, OneSharedChainServesEveryRequestUntilShutdown) {
  WebgateHarness h("", kAccepting);
  h.start();
  h.ready();
  for (int i = 0; i < 3; ++i) curl({"-d", "x", h.url("/s")});
  EXPECT_EQ(h.status(".numChains"), "1");
  ASSERT_EQ(h.transports().size(), 1u);
  EXPECT_EQ(h.transports().at(0)->getChainId(), "web-instance");
  EXPECT_FALSE(logged(h, TRW_LOG_DEBUG, "Housekeeper"));
  h.shutdown();
  EXPECT_EQ(h.status(".numChains"), "0");
  EXPECT_TRUE(h.transports().empty());
}

// A pool of chains (concurrentChains) whose replies wait until count
// requests arrived, so that postAtOnce keeps count workers busy together.
struct PooledScope {
  explicit PooledScope(int count)
      : count(count),
        gathering(count),
        h("concurrentChains: true", "{allowedMethods: POST, automaticResponses: false, responseTimeoutMs: 5000}") {
    h.setReplier(gathering.replier());
    h.start();
    h.ready();
  }
  // The status of each of count POSTs sent at once.
  std::vector<int> postAtOnce() {
    std::vector<int> statuses(static_cast<size_t>(count));
    std::vector<std::thread> clients;
    const std::string url = h.url("/");
    for (int i = 0; i < count; ++i) {
      clients.emplace_back([&statuses, &url, i] {
        auto answer = curl({"-i", "-d", "x", url + std::to_string(i)}).statuses();
        statuses[static_cast<size_t>(i)] = answer.empty() ? -1 : answer.back();
      });
    }
    for (std::thread& c : clients) c.join();
    return statuses;
  }
  const int count;
  Gathering gathering;
  WebgateHarness h;
};

TEST(HTTPServerManagerPool, ShutdownWaitsForTheRequestsInFlight) {
  for (const char* pooling : {"concurrentChains: false", "concurrentChains: true"}) {
    WebgateHarness h(pooling, "{allowedMethods: POST, automaticResponses: false, responseTimeoutMs: 1000}");
    h.start();
    h.ready();
    testing::CurlResult answer{0, {}};
    const std::string url = h.url("/wait");
    std::thread client([&] { answer = curl({"-i", "-d", "x", url}); });
    ASSERT_TRUE(h.waitForReceived(1)) << pooling;
    h.shutdown();
    client.join();
    EXPECT_TRUE(h.transports().empty()) << pooling;
    EXPECT_EQ(h.status(".numChains"), "0") << pooling;
    // The waiting request was answered or its connection was cut.
    EXPECT_TRUE(answer.statuses().empty() || answer.statuses().back() == 504) << answer.output;
  }
}

// The answer of a request the stop does not take: 503, the connection
// closed, and when to come back.
void expectStopRefusal(const std::string& answer) {
  EXPECT_EQ(statusOf(answer), 503) << answer;
  std::string lower = answer;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_NE(lower.find("\r\nconnection: close\r\n"), std::string::npos) << answer;
  EXPECT_NE(lower.find("\r\nretry-after: 1\r\n"), std::string::npos) << answer;
}

// A request whose reply never comes holds the stop for the answer grace
// only: then the reply it waited for (up to a minute) is no longer waited
// for, and its client is answered 503 with "Connection: close" and
// "Retry-After", as a request refused at the stop is, with one chain and
// with a pool of them.
TEST(HTTPServerManagerPool, AStopEndsAfterTheGraceWhileARequestStillWaitsForItsReply) {
  for (const char* pooling : {"concurrentChains: false", "concurrentChains: true"}) {
    SCOPED_TRACE(pooling);
    WebgateHarness h(pooling, "{allowedMethods: POST, automaticResponses: false, responseTimeoutMs: 60000}");
    h.start();
    h.ready();
    LoopbackClient client(h.port());
    client.send("POST /unanswered HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx");
    ASSERT_TRUE(h.waitForReceived(1));
    const auto start = std::chrono::steady_clock::now();
    h.shutdown();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, HTTPServerManager::kAnswerGrace - std::chrono::milliseconds(100));
    // Far below the minute the reply would be waited for, with room for a
    // loaded machine.
    EXPECT_LT(took, HTTPServerManager::kAnswerGrace + std::chrono::seconds(25))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    // The client was answered at the grace, and its connection closed.
    expectStopRefusal(client.response(std::chrono::seconds(1)));
    EXPECT_TRUE(client.closedByServer(std::chrono::seconds(1)));
    EXPECT_EQ(h.status(".failedRequests"), "1");
    EXPECT_TRUE(h.transports().empty());
  }
}

// A host whose stop ends at a fixed moment.
class StopEndingAt final : public com::veloq::StopDeadline {
 public:
  explicit StopEndingAt(std::chrono::steady_clock::time_point end) : end(end) {}
  int64_t millisLeft() const override {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return std::max<int64_t>(0, left.count());
  }

 private:
  const std::chrono::steady_clock::time_point end;
};

// The grace is bounded by what the host's stop has left, less what the
// host keeps for its own last steps: with 4 s left, a request whose reply
// never comes is answered 503 one second into the stop, not at the end of
// the 5 s grace, and the stop is over with the reserve still to come.
TEST(HTTPServerManagerPool, AShortStopShortensTheGraceAndLeavesTheHostItsReserve) {
  WebgateHarness h("", "{allowedMethods: POST, automaticResponses: false, responseTimeoutMs: 60000}");
  h.start();
  h.ready();
  LoopbackClient client(h.port());
  client.send("POST /unanswered HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx");
  ASSERT_TRUE(h.waitForReceived(1));
  const auto start = std::chrono::steady_clock::now();
  const auto stopEnd = start + std::chrono::seconds(4);
  StopEndingAt deadline(stopEnd);
  com::veloq::StopDeadline* const before = com::veloq::StopDeadline::registered();
  com::veloq::StopDeadline::registerDeadline(&deadline);
  h.shutdown();
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  com::veloq::StopDeadline::registerDeadline(before);
  std::printf("the stop with 4 s left took %lld ms\n", static_cast<long long>(tookMs));
  // Over by the host's reserve, with room for a loaded machine.
  const auto reserveFrom = std::chrono::duration_cast<std::chrono::milliseconds>(stopEnd - start) -
                           HTTPServerManager::kStopReserve;
  EXPECT_LE(tookMs, reserveFrom.count() + 500);
  EXPECT_GE(tookMs, 900);
  expectStopRefusal(client.response(std::chrono::seconds(1)));
  EXPECT_TRUE(h.transports().empty());
}

// As a stop begins, a request that has arrived whole and waits for a
// worker (both are held by requests whose replies never come) is answered
// 503 at once, while the stop still waits for the others, not closed
// without a word at the grace's end; and a client that connects during the
// stop is refused at once, not held in the listening queue.
TEST(HTTPServerManagerPool, AStopAnswersTheRequestsWaitingForAWorkerAndHoldsNoNewConnection) {
  WebgateHarness h("{maxConnections: 2}", "{allowedMethods: POST, automaticResponses: false, responseTimeoutMs: 60000}");
  h.start();
  h.ready();
  const std::string request = "POST /held HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx";
  // The servers listen no more once the stop has begun.
  const uint16_t port = h.port();
  LoopbackClient first(h.port(), "127.0.9.1");
  LoopbackClient second(h.port(), "127.0.9.2");
  first.send(request);
  second.send(request);
  ASSERT_TRUE(h.waitForReceived(2));
  LoopbackClient waiting(h.port(), "127.0.9.3");
  waiting.send(request);
  ASSERT_TRUE(testing::eventually([&] { return h.manager->queuedConnections() == 1; }));
  std::atomic<bool> stopped{false};
  // Waited for also when the test ends early.
  auto stopper = std::async(std::launch::async, [&] {
    h.shutdown();
    stopped = true;
  });
  expectStopRefusal(waiting.response(std::chrono::seconds(20)));
  EXPECT_FALSE(stopped.load());
  std::string late = "refused";
  try {
    LoopbackClient opened(port, "127.0.9.4");
    opened.send(request);
    late = opened.response(std::chrono::seconds(20));
  } catch (const std::runtime_error&) {
    // Refused at its connect, or reset.
  }
  EXPECT_FALSE(stopped.load()) << late;
  EXPECT_TRUE(late == "refused" || statusOf(late) == 503) << late;
  stopper.get();
  expectStopRefusal(first.response());
  expectStopRefusal(second.response());
  EXPECT_EQ(h.received().size(), 2u);
}

// A request handed on as the stop begins is answered before the stop closes
// its connection: the host holds it between the hand-over and the answer
// until the stop refuses new handlers.
TEST(HTTPServerManagerPool, AStopAnswersTheRequestItHandedOnBeforeClosingItsConnection) {
  WebgateHarness h("", kAccepting);
  std::atomic<bool> stopSeen{false};
  h.setReplier([&](const Message&) -> std::optional<Message> {
    stopSeen = testing::eventually([&] {
      try {
        h.manager->admitHandler();
      } catch (const std::runtime_error&) {
        return true;
      }
      h.manager->handlerDone();
      return false;
    });
    return std::nullopt;
  });
  h.start();
  h.ready();
  LoopbackClient client(h.port());
  client.send("POST /held HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx");
  ASSERT_TRUE(h.waitForReceived(1));
  std::thread stopper([&] { h.shutdown(); });
  const std::string answer = client.response();
  stopper.join();
  EXPECT_TRUE(stopSeen.load());
  EXPECT_EQ(statusOf(answer), 202) << answer;
}

TEST(HTTPServerManagerPool, ConcurrentWorkersLeaseChainsOfTheirOwn) {
  PooledScope pool(2);
  WebgateHarness& h = pool.h;
  EXPECT_EQ(pool.postAtOnce(), (std::vector<int>{200, 200}));
  EXPECT_EQ(h.status(".numChains"), "2");
  std::vector<std::string> ids;
  for (HTTPServer* t : h.transports()) ids.push_back(t->getChainId());
  EXPECT_EQ(ids, (std::vector<std::string>{"web-instance_1", "web-instance_2"}));
  auto [lent, idle] = h.manager->chainCounts();
  EXPECT_EQ(lent + idle, 2u);
  h.shutdown();
  EXPECT_EQ(h.status(".numChains"), "0");
  EXPECT_TRUE(h.transports().empty());
}

TEST(HTTPServerManagerPool, HousekeepingTrimsIdleChainsToThePoolsThreads) {
  PooledScope pool(3);
  WebgateHarness& h = pool.h;
  EXPECT_EQ(pool.postAtOnce(), (std::vector<int>{200, 200, 200}));
  EXPECT_EQ(h.status(".numChains"), "3");
  // A worker's lease comes back when its task ends: at once for the extra
  // dispatchers, while the server's last one keeps its chain.
  EXPECT_TRUE(testing::eventually([&] { return h.manager->chainCounts() == std::make_pair<size_t, size_t>(1, 2); }));
  // Once the pool has ended the threads idle for 10 s, keeping 2, one idle
  // chain is beyond its threads and goes.
  EXPECT_TRUE(testing::eventually(
      [&] {
        h.manager->collectIdleChains();
        return h.status(".numChains") == "2";
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(h.manager->chainCounts(), (std::make_pair<size_t, size_t>(1, 1)));
  EXPECT_EQ(h.transports().size(), 2u);
  // A released chain serves the next request without a new one.
  EXPECT_EQ(curl({"-i", "-d", "x", h.url("/again")}).statuses(), std::vector<int>{200});
  EXPECT_EQ(h.status(".numChains"), "2");
}

// A manager serving HTTPS with a self-signed key and certificate, made
// ready.
struct HTTPSScope {
  HTTPSScope()
      : files(selfSigned(folder)),
        h("{tls: true, tlsKeyFile: " + files.first + ", tlsCertificateFile: " + files.second + "}", kAccepting) {
    h.start();
    h.ready();
  }
  TempFolder folder;
  std::pair<std::string, std::string> files;
  WebgateHarness h;
};

TEST(HTTPServerManagerPool, ServesHTTPSWithTheConfiguredKeyAndCertificate) {
  HTTPSScope s;
  WebgateHarness& h = s.h;
  const auto& [key, certificate] = s.files;
  std::string url = "https://127.0.0.1:" + std::to_string(h.port()) + "/secure";
  EXPECT_TRUE(
      logged(h, TRW_LOG_INFO, "Binding to https://127.0.0.1:" + std::to_string(h.port()) + " using key file " + key));
  auto r = curl({"-i", "--cacert", certificate, "-d", "x", url});
  EXPECT_EQ(r.statuses(), std::vector<int>{202}) << r.output;
  // TLS 1.2 at least, and a client that does not trust the certificate is refused.
  EXPECT_NE(curl({"--tls-max", "1.1", "--cacert", certificate, url}).exitCode, 0);
  EXPECT_NE(curl({url}).exitCode, 0);
  EXPECT_NE(curl({"http://127.0.0.1:" + std::to_string(h.port()) + "/"}).statuses(), std::vector<int>{202});
}

// A head too long to read is answered over TLS too: what the client still
// sends of it is read and dropped before the connection closes, which
// would otherwise reset it under the answer.
TEST(HTTPServerManagerPool, AnHTTPSHeadTooLongToReadIsAnswered) {
  HTTPSScope s;
  const std::string header = s.folder.write("header.txt", "X-Big: " + std::string(600000, 'h') + "\n");
  auto r = curl({"-i", "--cacert", s.files.second, "-H", "@" + header, "-d", "x",
                 "https://127.0.0.1:" + std::to_string(s.h.port()) + "/secure"});
  EXPECT_EQ(r.statuses(), std::vector<int>{431}) << r.output.substr(0, 200);
  EXPECT_TRUE(s.h.received().empty());
}

// Over TLS a connection beyond its address's share is refused the same
// way: after its handshake, with 503, "Connection: close" and
// "Retry-After".
TEST(HTTPServerManagerPool, RefusesAnHTTPSConnectionBeyondItsShareWithAnAnswer) {
  TempFolder folder;
  const auto [key, certificate] = selfSigned(folder);
  WebgateHarness h("{tls: true, tlsKeyFile: " + key + ", tlsCertificateFile: " + certificate +
                       ", maxConnectionsPerClient: 1}",
                   kAccepting);
  h.start();
  h.ready();
  // Holds the address's share: a connection that has not begun its handshake.
  LoopbackClient holder(h.port());
  const std::string url = "https://127.0.0.1:" + std::to_string(h.port()) + "/secure";
  auto refused = curl({"-i", "--cacert", certificate, "-d", "x", url});
  EXPECT_EQ(refused.statuses(), std::vector<int>{503}) << refused.output;
  EXPECT_EQ(refused.header("Connection"), "close") << refused.output;
  EXPECT_EQ(refused.header("Retry-After"), "1") << refused.output;
  EXPECT_TRUE(h.received().empty());
}

// A key that OpenSSL cannot read, or one that does not belong to the
// certificate (which would fail every handshake), stops the start with an
// error that names both files and the cause, with what the library says of
// it, not only the name of its exception's class.
TEST(HTTPServerManagerPool, AKeyThatCannotServeTheCertificateStopsTheStartNamingBothFiles) {
  struct Case {
    const char* name;
    std::string (*spoil)(const TempFolder& folder, const std::string& key);
    const char* cause;
  } cases[] = {
      {"a key that cannot be read",
       [](const TempFolder&, const std::string& key) {
         std::ofstream(key) << "not a key\n";
         return key;
       },
       "Failed to load private key: "},
      {"a key made apart from the certificate",
       [](const TempFolder& folder, const std::string&) {
         TempFolder other;
         const std::string apart = folder.path() + "/apart.pem";
         std::filesystem::copy_file(selfSigned(other).first, apart);
         return apart;
       },
       "the key does not belong to the certificate: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto [made, certificate] = selfSigned(folder);
    const std::string key = c.spoil(folder, made);
    WebgateHarness h("{tls: true, tlsKeyFile: " + key + ", tlsCertificateFile: " + certificate + "}", kAccepting);
    try {
      h.start();
      ADD_FAILURE() << "started";
    } catch (const std::exception& e) {
      const std::string text = e.what();
      const std::string lead =
          "cannot use the key file " + key + " and certificate file " + certificate + ": " + c.cause;
      EXPECT_EQ(text.rfind(lead, 0), 0u) << text;
      // The library's own words follow.
      EXPECT_GT(text.size(), lead.size()) << text;
    }
  }
}

// A handshake that fails is written with its client and cause once in each
// summary period, the others counted; a connection closed before it sent
// anything made no handshake, and is not named.
TEST(HTTPServerManagerPool, AFailedHandshakeIsWrittenWithItsCauseOnceInEachSummaryPeriod) {
  HTTPSScope s;
  WebgateHarness& h = s.h;
  const std::string url = "https://127.0.0.1:" + std::to_string(h.port()) + "/secure";
  com::veloq::logging::CoalescedLine::summariseAll();
  { LoopbackClient silent(h.port()); }
  // TLS 1.1 is not spoken, and a plain request is no TLS record.
  EXPECT_NE(curl({"--tls-max", "1.1", "--cacert", s.files.second, url}).exitCode, 0);
  const std::string failed = "The TLS handshake of an HTTPS connection of 127.0.0.1 failed: ";
  EXPECT_TRUE(testing::eventually([&] { return logged(h, TRW_LOG_WARN, failed + "unsupported protocol"); }));
  LoopbackClient plain(h.port());
  plain.send("POST /secure HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
  EXPECT_TRUE(plain.closedByServer());
  com::veloq::logging::CoalescedLine::summariseAll();
  size_t written = 0;
  for (const std::string& line : h.log.at(TRW_LOG_WARN)) written += line.find(failed) != std::string::npos ? 1 : 0;
  EXPECT_EQ(written, 1u);
  EXPECT_TRUE(logged(h, TRW_LOG_WARN, "The TLS handshake of an HTTPS connection failed: 1 more since the last summary"));
  // A handshake that succeeds after them is served.
  EXPECT_EQ(curl({"-i", "--cacert", s.files.second, "-d", "x", url}).statuses(), std::vector<int>{202});
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
