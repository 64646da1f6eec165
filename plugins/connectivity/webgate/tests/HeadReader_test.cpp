// Slow and silent clients against a whole transport server over loopback,
// each from an address of its own as clients spread over a network are:
// none of them holds a worker while its request (its TLS handshake, its
// head, its body) has not arrived, a head or body that does not arrive
// within its time-out is answered 408, connections that wait cost little
// memory each, and all of them together no more than their bound.
#include <gtest/gtest.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AcceptFailures.h"
#include "ClientShares.h"
#include "ConnectionRefuser.h"
#include "HeadReader.h"
#include "ListeningSocket.h"
#include "TlsContext.h"
#include "WebgateHarness.h"
#include "connectivity/sdk/Logger.h"
#include "http/RequestFraming.h"
#include "logging/CoalescedLine.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

using testing::curl;
using testing::LoopbackClient;
using testing::SlowClients;
using testing::statusOf;
using testing::TempFolder;
using testing::WebgateHarness;
using Clock = std::chrono::steady_clock;

const char kAccepting[] = "{allowedMethods: POST, automaticResponses: true}";
// The prompt client's address, which no slow or idle client shares.
const char kPrompt[] = "127.0.9.9";

long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// count loopback addresses 127.0.<net>.1 onwards, each repeated times.
std::vector<std::string> addresses(int net, int count, int times = 1) {
  std::vector<std::string> all;
  for (int i = 1; i <= count; ++i)
    for (int k = 0; k < times; ++k) all.push_back("127.0." + std::to_string(net) + "." + std::to_string(i));
  return all;
}

// Requests of a client of another address, on new connections and on one
// kept alive: each answered 202 well within a second.
void expectPromptAnswers(WebgateHarness& h, const char* what, bool tls = false) {
  LoopbackClient kept(h.port(), kPrompt, tls);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    LoopbackClient fresh(h.port(), kPrompt, tls);
    for (LoopbackClient* client : {&fresh, &kept}) {
      const auto start = Clock::now();
      client->send("POST /prompt HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nok");
      const std::string answer = client->response(std::chrono::seconds(30));
      const long long took = msSince(start);
      EXPECT_EQ(statusOf(answer), 202) << what << ": " << answer;
      EXPECT_LT(took, 1000) << what;
      if (i == 0 && client == &fresh) std::printf("%s: a prompt request answered %d in %lld ms\n", what,
                                                  statusOf(answer), took);
    }
  }
}

// With the defaults (16 workers, 15 connections an address, 60 s
// time-out), slow clients of many addresses, as many as the workers and far
// more, leave every worker to requests whose heads have arrived.
TEST(HeadReader, SlowClientsOfManyAddressesLeaveTheWorkersToPromptRequests) {
  struct Case {
    const char* name;
    int net;
    int count;
    std::chrono::milliseconds interval;
  } cases[] = {
      {"16 slow clients of 16 addresses", 1, 16, std::chrono::milliseconds(500)},
      {"200 slow clients of 200 addresses", 2, 200, std::chrono::milliseconds(200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebgateHarness h("", kAccepting);
    h.start();
    h.ready();
    SlowClients slow(h.port(), c.count, c.interval, addresses(c.net, c.count));
    ASSERT_TRUE(testing::eventually(
        [&] { return h.manager->openConnections() == static_cast<size_t>(c.count); }));
    expectPromptAnswers(h, c.name);
    // The slow ones are still open, and none reached the host.
    EXPECT_EQ(slow.closed(), 0u);
    EXPECT_EQ(h.received().size(), 20u);
  }
}

// Raises the soft limit of open files to what count connections at both
// ends need; false when the hard limit is lower.
bool allowOpenFiles(rlim_t count) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= count) return true;
  if (limit.rlim_max < count) return false;
  limit.rlim_cur = count;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// The process's resident memory in bytes.
long long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long long pages = 0;
  long long resident = 0;
  statm >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

// 2,000 connections of 250 addresses that open and say nothing: a client of
// a fresh address is served at once beside them, and each of them costs the
// server a few kilobytes at most.
TEST(HeadReader, TwoThousandIdleConnectionsOfManyAddressesCostLittleAndLeaveTheServerToOthers) {
  constexpr int kIdle = 2000;
  if (!allowOpenFiles(2 * kIdle + 512)) GTEST_SKIP() << "the hard limit of open files is below " << 2 * kIdle + 512;
  WebgateHarness h("", kAccepting);
  h.start();
  h.ready();
  const std::vector<std::string> from = addresses(3, 250, kIdle / 250);
  // Every path a connection takes has run once before the count starts.
  {
    LoopbackClient warm(h.port(), from.front().c_str());
    warm.send("POST /warm HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nw");
    ASSERT_EQ(statusOf(warm.response()), 202);
  }
  ASSERT_TRUE(testing::eventually([&] { return h.manager->openConnections() == 0; }));
  std::vector<std::unique_ptr<LoopbackClient>> idle(from.size());
  const long long before = residentBytes();
  // Connected from a few threads: a connection that finds the listening
  // queue full waits a second for the kernel to try again, and the others
  // go on meanwhile.
  std::vector<std::thread> connecting;
  constexpr size_t kThreads = 8;
  for (size_t t = 0; t < kThreads; ++t) {
    connecting.emplace_back([&, t] {
      for (size_t i = t; i < from.size(); i += kThreads) {
        try {
          idle[i] = std::make_unique<LoopbackClient>(h.port(), from[i].c_str());
        } catch (const std::runtime_error&) {
          // Counted below.
        }
      }
    });
  }
  for (std::thread& thread : connecting) thread.join();
  ASSERT_EQ(std::count(idle.begin(), idle.end(), nullptr), 0) << "connections that could not be made";
  ASSERT_TRUE(testing::eventually([&] { return h.manager->openConnections() == from.size(); }))
      << h.manager->openConnections() << " of " << from.size() << " held";
  const long long perConnection = (residentBytes() - before) / static_cast<long long>(from.size());
  std::printf("%zu idle connections: %lld bytes each\n", from.size(), perConnection);
  // A worker's stack or a head buffer each would be ten times as much.
  EXPECT_LT(perConnection, 16 * 1024);
  expectPromptAnswers(h, "2,000 idle connections of 250 addresses");
  size_t closed = 0;
  for (auto& connection : idle) closed += connection->closedByServer(std::chrono::milliseconds(0)) ? 1 : 0;
  EXPECT_EQ(closed, 0u);
}

// A head that has begun must arrive whole within requestHeadTimeoutSecs:
// else the connection is answered 408 with "Connection: close" and closed,
// whether the client trickles its head or has gone silent, on a new
// connection or on one kept alive, and nothing of it reaches the host.
TEST(HeadReader, AHeadNotWholeWithinTheHeadTimeoutIsAnswered408AndClosed) {
  struct Case {
    const char* name;
    bool keptAlive;      // a first request served before
    bool trickles;       // one byte every 100 ms, else silent
  } cases[] = {
      {"a trickling head", false, true},
      {"a head begun and silent", false, false},
      {"a kept-alive connection's second head, begun and silent", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebgateHarness h("{requestHeadTimeoutSecs: 1}", kAccepting);
    h.start();
    h.ready();
    std::unique_ptr<SlowClients> slow;
    std::unique_ptr<LoopbackClient> silent;
    LoopbackClient* client = nullptr;
    if (c.trickles) {
      slow = std::make_unique<SlowClients>(h.port(), 1, std::chrono::milliseconds(100),
                                           std::vector<std::string>{"127.0.5.1"});
      client = &slow->at(0);
    } else {
      silent = std::make_unique<LoopbackClient>(h.port(), "127.0.5.1");
      client = silent.get();
      if (c.keptAlive) {
        client->send("POST /first HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n1");
        ASSERT_EQ(statusOf(client->response()), 202);
      }
      client->send("POST /late HTTP/1.1\r\nHost: x\r\n");
    }
    const auto start = Clock::now();
    const std::string answer = client->response(std::chrono::seconds(20));
    const long long took = msSince(start);
    std::printf("%s: answered %d after %lld ms (head time-out 1 s)\n", c.name, statusOf(answer), took);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 408 Request Timeout") << answer;
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
    EXPECT_GE(took, 800);
    EXPECT_LT(took, 5000);
    EXPECT_TRUE(client->closedByServer());
    EXPECT_EQ(h.received().size(), c.keptAlive ? 1u : 0u);
    const auto warnings = h.log.at(TRW_LOG_WARN);
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& line) {
      return line.find("Answered an HTTP connection of 127.0.5.1 with 408: its request head did not arrive whole "
                       "within 1s (requestHeadTimeoutSecs)") != std::string::npos;
    }));
  }
}

// Over TLS the handshake and the head are read by a worker, and cut off at
// the head time-out: clients that begin a handshake and go silent hold the
// two workers no longer, and an HTTPS request is served behind them.
TEST(HeadReader, HandshakesThatStallHoldTheWorkersNoLongerThanTheHeadTimeout) {
  TempFolder folder;
  const std::string key = folder.path() + "/key.pem";
  const std::string certificate = folder.path() + "/cert.pem";
  ASSERT_TRUE(testing::runCommand("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key + " -out " + certificate +
                                  " -days 1 -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1 2>/dev/null"));
  WebgateHarness h("{tls: true, tlsKeyFile: " + key + ", tlsCertificateFile: " + certificate +
                       ", maxConnections: 2, requestHeadTimeoutSecs: 1}",
                   kAccepting);
  h.start();
  h.ready();
  // The first bytes of a TLS record, and nothing more.
  SlowClients stalled(h.port(), 4, std::chrono::hours(1), addresses(6, 4), std::string("\x16\x03\x01", 3));
  const auto start = Clock::now();
  const auto served = curl({"-i", "-m", "20", "--cacert", certificate, "-d", "x",
                            "https://127.0.0.1:" + std::to_string(h.port()) + "/secure"});
  const long long took = msSince(start);
  std::printf("an HTTPS request behind 4 stalled handshakes: %d after %lld ms (head time-out 1 s)\n",
              served.statuses().empty() ? -1 : served.statuses().front(), took);
  EXPECT_EQ(served.statuses(), std::vector<int>{202}) << served.output;
  EXPECT_LT(took, 8000);
  EXPECT_TRUE(testing::eventually([&] { return stalled.closed(std::chrono::milliseconds(10)) == 4; }));
}

// The manager options of a TLS server with a fresh key and certificate.
class TlsServer {
 public:
  explicit TlsServer(const std::string& options = "") {
    const auto [key, certificate] = testing::selfSigned(folder);
    config = "{tls: true, tlsKeyFile: " + key + ", tlsCertificateFile: " + certificate +
             (options.empty() ? "" : ", " + options) + "}";
  }
  const std::string& managerConfig() const { return config; }

 private:
  TempFolder folder;
  std::string config;
};

// The bytes of a TLS client's first flight (its ClientHello), as a client
// sends them on connecting.
std::string clientHello() {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(context);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, in, out);
  SSL_connect(ssl);
  char* data = nullptr;
  const long size = BIO_get_mem_data(out, &data);
  std::string hello(data, static_cast<size_t>(size > 0 ? size : 0));
  SSL_free(ssl);
  SSL_CTX_free(context);
  return hello;
}

// Sends each client its own bytes, one byte every interval, from a thread,
// until destroyed.
class Trickle {
 public:
  Trickle(std::vector<std::pair<LoopbackClient*, std::string>> sent, std::chrono::milliseconds interval)
      : sent(std::move(sent)), thread([this, interval] {
          for (size_t at = 0; !stopping.load(); ++at) {
            for (auto& [client, bytes] : this->sent) {
              if (at >= bytes.size()) continue;
              try {
                client->send(bytes.substr(at, 1));
              } catch (const std::runtime_error&) {
                // Closed by the server.
              }
            }
            for (auto waited = std::chrono::milliseconds(0); waited < interval && !stopping.load();
                 waited += std::chrono::milliseconds(20))
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~Trickle() {
    stopping = true;
    thread.join();
  }

 private:
  std::vector<std::pair<LoopbackClient*, std::string>> sent;
  std::atomic<bool> stopping{false};
  std::thread thread;
};

// Clients of many addresses that send a whole head and then their body a
// byte at a time, by its length or in a chunk, over plain HTTP or TLS, as
// many as the workers and more: the bodies are read without a worker, a
// client of another address is served at once beside them, and none of the
// slow requests reaches the host.
TEST(HeadReader, SlowBodiesOfManyAddressesLeaveTheWorkersToPromptRequests) {
  struct Case {
    const char* name;
    bool tls;
    const char* start;
  } cases[] = {
      {"20 slow bodies by length", false, "POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n"},
      {"20 slow chunked bodies", false, "POST /slow HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nf4240\r\n"},
      {"20 slow bodies by length over TLS", true,
       "POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n"},
      {"20 slow chunked bodies over TLS", true,
       "POST /slow HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nf4240\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsServer tls;
    WebgateHarness h(c.tls ? tls.managerConfig() : "", kAccepting);
    h.start();
    h.ready();
    SlowClients slow(h.port(), 20, std::chrono::milliseconds(300), addresses(7, 20), c.start, c.tls);
    ASSERT_TRUE(testing::eventually([&] { return h.manager->openConnections() == 20u; }));
    expectPromptAnswers(h, c.name, c.tls);
    // The slow ones are still open, and none reached the host.
    slow.stop();
    EXPECT_EQ(slow.closed(), 0u);
    EXPECT_EQ(h.received().size(), 20u);
  }
}

// A body that does not arrive whole within requestBodyTimeoutSecs of its
// head is answered 408 and closed, over plain HTTP and TLS, and the first
// is named in a line that says which time it was.
TEST(HeadReader, ABodyNotWholeWithinTheBodyTimeoutIsAnswered408) {
  for (const bool overTls : {false, true}) {
    SCOPED_TRACE(overTls ? "over TLS" : "plain");
    TlsServer tls("requestBodyTimeoutSecs: 1");
    WebgateHarness h(overTls ? tls.managerConfig() : "{requestBodyTimeoutSecs: 1}", kAccepting);
    h.start();
    h.ready();
    LoopbackClient client(h.port(), "127.0.8.1", overTls);
    client.send("POST /late HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc");
    const auto start = Clock::now();
    const std::string answer = client.response(std::chrono::seconds(20));
    const long long took = msSince(start);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 408 Request Timeout") << answer;
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
    EXPECT_GE(took, 800);
    EXPECT_LT(took, 5000);
    EXPECT_TRUE(client.closedByServer());
    EXPECT_TRUE(h.received().empty());
    const auto warnings = h.log.at(TRW_LOG_WARN);
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& line) {
      return line.find("Answered an HTTP connection of 127.0.8.1 with 408: its request body did not arrive whole "
                       "within 1s (requestBodyTimeoutSecs)") != std::string::npos;
    }));
  }
}

// A head whose Content-Length is past maxRequestBytes is answered as soon
// as it is whole, over plain HTTP and TLS alike: 413 (400 for a length past
// any this server counts), with "Expect: 100-continue" the final answer
// instead of an invitation to send the body; its body is neither awaited
// nor held, and its connection closes after the answer.
TEST(HeadReader, ALengthPastTheLimitIsAnsweredFromItsHeadWithoutWaitingForItsBody) {
  struct Case {
    const char* length;
    int status;
    bool expect;
  } cases[] = {
      {"2000000", 413, false},
      {"1000000000000", 413, false},
      {"9223372036854775808", 400, false},
      {"18446744073709551621", 400, false},
      {"2000000", 413, true},
  };
  for (const bool overTls : {false, true}) {
    SCOPED_TRACE(overTls ? "over TLS" : "plain");
    TlsServer tls;
    WebgateHarness h(overTls ? tls.managerConfig() : "{}", kAccepting);
    h.start();
    h.ready();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.length) + (c.expect ? " behind Expect" : ""));
      LoopbackClient client(h.port(), "127.0.8.2", overTls);
      const auto start = Clock::now();
      client.send(std::string("POST /big HTTP/1.1\r\nHost: x\r\n") + (c.expect ? "Expect: 100-continue\r\n" : "") +
                  "Content-Length: " + c.length + "\r\n\r\n" + (c.expect ? "" : "hello"));
      const std::string answer = client.response(std::chrono::seconds(20));
      EXPECT_EQ(statusOf(answer), c.status) << answer;
      // Long before the body time-out (60 s) that a wait for the body would end at.
      EXPECT_LT(msSince(start), 10000);
      EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
      EXPECT_TRUE(client.closedByServer());
    }
    EXPECT_TRUE(h.received().empty());
  }
}

// Every 4xx and 5xx the transport answers counts once in failedRequests,
// whichever part of it answered: the refuser (a body cut short, a body
// late, a client past its share), a worker refusing a head, and the
// transport itself.
TEST(HeadReader, EveryRefusalAnsweredIsCountedAsAFailedRequest) {
  WebgateHarness h("{requestBodyTimeoutSecs: 1, maxConnectionsPerClient: 1}", kAccepting);
  h.start();
  h.ready();
  const std::string post = "POST /r HTTP/1.1\r\nHost: x\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    bool endSending;
    int status;
    bool closes;
  } cases[] = {
      {"a body cut short", post + "Content-Length: 100\r\n\r\nonly this", true, 400, true},
      {"a body late", post + "Content-Length: 100\r\n\r\nonly this", false, 408, true},
      {"a length past the limit", post + "Content-Length: 2000000\r\n\r\n", false, 413, true},
      {"a head refused for its framing", post + "Content-Length: +5\r\n\r\nhello", false, 400, true},
      {"a method not allowed", "GET /r HTTP/1.1\r\nHost: x\r\n\r\n", false, 405, false},
  };
  int refused = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackClient client(h.port(), ("127.0.14." + std::to_string(refused + 1)).c_str());
    client.send(c.bytes);
    if (c.endSending) client.shutdownSending();
    EXPECT_EQ(statusOf(client.response(std::chrono::seconds(20))), c.status);
    ++refused;
    if (c.closes) {
      EXPECT_TRUE(client.closedByServer());
    }
  }
  {
    SCOPED_TRACE("a client past its share");
    LoopbackClient held(h.port(), "127.0.8.4");
    ASSERT_TRUE(testing::eventually([&] { return h.manager->openConnections() == 1; }));
    LoopbackClient past(h.port(), "127.0.8.4");
    EXPECT_EQ(statusOf(past.response()), 503);
    ++refused;
  }
  EXPECT_EQ(h.awaitStatus(".failedRequests", std::to_string(refused)), std::to_string(refused));
}

// A head too long to read (a request line, a field line, too many field
// lines) is answered 414 or 431 where it is read, as soon as the bytes
// past its limit have come: with every worker taken by requests whose
// replies wait, it is answered at once all the same (through a worker it
// would wait for one), warned of as a worker warns of a refused head, and
// counted as a failed request; plain and over TLS.
TEST(HeadReader, AHeadTooLongToReadIsAnsweredWithoutAWorker) {
  std::string manyFields;
  for (int i = 0; i <= com::veloq::RequestFraming::kMaxFields; ++i) manyFields += "X-F" + std::to_string(i) + ": f\r\n";
  const struct {
    const char* name;
    std::string head;
    int status;
    const char* fault;
  } cases[] = {
      {"a request line of 17000 bytes", "GET /" + std::string(17000, 't') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414,
       "request target too long"},
      {"a field line of 9000 bytes", "POST /r HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'h') + "\r\n\r\n",
       431, "Request header fields too large"},
      {"a field line still coming", "POST /r HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'h'), 431,
       "Request header fields too large"},
      {"101 field lines", "POST /r HTTP/1.1\r\nHost: x\r\n" + manyFields + "\r\n", 431,
       "Request header fields too large"},
  };
  for (const bool overTls : {false, true}) {
    SCOPED_TRACE(overTls ? "over TLS" : "plain");
    // Both workers wait for replies that the test sends at its end.
    TlsServer tls("maxConnections: 2");
    WebgateHarness h(overTls ? tls.managerConfig() : "{maxConnections: 2}",
                     "{allowedMethods: [GET, POST], automaticResponses: false, responseTimeoutMs: 60000}");
    h.start();
    h.ready();
    std::vector<std::unique_ptr<LoopbackClient>> holders;
    for (int i = 0; i < 2; ++i) {
      const std::string from = "127.0.15." + std::to_string(10 + i);
      holders.push_back(std::make_unique<LoopbackClient>(h.port(), from.c_str(), overTls));
      holders.back()->send("POST /held HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx");
    }
    ASSERT_TRUE(h.waitForReceived(2));
    int refused = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      LoopbackClient client(h.port(), "127.0.15.2", overTls);
      const auto start = Clock::now();
      client.send(c.head);
      std::string answer;
      // Through a worker it would wait for one until the 60 s connection
      // time-out.
      EXPECT_NO_THROW(answer = client.response(std::chrono::seconds(20)));
      const long long took = msSince(start);
      EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 " + std::to_string(c.status) + " " + c.fault);
      EXPECT_NE(answer.find("\r\nConnection: Close\r\n"), std::string::npos) << answer;
      EXPECT_LT(took, 5000);
      EXPECT_TRUE(client.closedByServer());
      std::printf("%s%s: %d in %lld ms with every worker taken\n", c.name, overTls ? " over TLS" : "",
                  statusOf(answer), took);
      ++refused;
    }
    EXPECT_EQ(h.awaitStatus(".failedRequests", std::to_string(refused)), std::to_string(refused));
    // Each fault's first refusal is written as a worker writes it.
    const auto warnings = h.log.at(TRW_LOG_WARN);
    for (const char* fault : {"request target too long", "Request header fields too large"}) {
      EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                              [&](const std::string& line) {
                                return line.find("HTTP request from 127.0.15.2:") != std::string::npos &&
                                       line.find(std::string(" refused: ") + fault) != std::string::npos;
                              }),
                1)
          << fault;
    }
    for (const Message& request : h.received()) {
      h.replyFrom(0, WebgateHarness::replyTo(request, map_t{{data_t("statusCode"), data_t(200L)}}, "ok"));
    }
    for (auto& holder : holders) EXPECT_EQ(statusOf(holder->response()), 200);
    EXPECT_EQ(h.received().size(), 2u);
  }
}

// With the servers nearly full of begun heads, crowds of new clients that
// each send a whole request (over TLS, their handshake) as soon as they
// connect, as far off as a network's round trip: room is made only of
// connections that have sent nothing for a while, so none of them is cut
// off, each is served or answered 503 with its Retry-After; plain and over
// TLS, in rounds.
TEST(HeadReader, ClientsThatSendAtOnceAreServedOrAnsweredWhenRoomIsScarce) {
  constexpr int kHeld = 17;
  constexpr int kCrowd = 40;
  constexpr std::chrono::milliseconds kLag{20};
  for (const bool overTls : {false, true}) {
    SCOPED_TRACE(overTls ? "over TLS" : "plain");
    TlsServer tls("maxOpenConnections: 20, requestHeadTimeoutSecs: 60");
    WebgateHarness h(overTls ? tls.managerConfig() : "{maxOpenConnections: 20, requestHeadTimeoutSecs: 60}",
                     kAccepting);
    h.start();
    h.ready();
    SlowClients held(h.port(), kHeld, std::chrono::milliseconds(1000), addresses(30, kHeld),
                     "POST /slow HTTP/1.1\r\nHost: x\r\nX-Slow: ", overTls);
    ASSERT_TRUE(testing::eventually([&] { return h.manager->openConnections() == kHeld; }));
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      std::vector<std::string> outcomes(kCrowd);
      std::vector<std::thread> crowd;
      for (int i = 0; i < kCrowd; ++i) {
        const std::string from = "127.0." + std::to_string(31 + round) + "." + std::to_string(i + 1);
        crowd.emplace_back([&, from, i] {
          std::string& outcome = outcomes[static_cast<size_t>(i)];
          try {
            LoopbackClient client(h.port(), from.c_str(), overTls, kLag);
            client.send("POST /crowd HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nok");
            const std::string answer = client.response(std::chrono::seconds(20));
            const int status = statusOf(answer);
            outcome = status == 202 ? "served"
                      : status == 503 && answer.find("\r\nRetry-After: 1\r\n") != std::string::npos
                          ? "refused"
                          : "answered " + std::to_string(status) + ": " + answer;
          } catch (const std::exception& e) {
            outcome = std::string("cut: ") + e.what();
          }
        });
      }
      for (std::thread& client : crowd) client.join();
      std::map<std::string, int> seen;
      for (const std::string& outcome : outcomes) ++seen[outcome];
      for (const auto& [outcome, count] : seen) {
        EXPECT_TRUE(outcome == "served" || outcome == "refused") << count << " " << outcome;
      }
      std::printf("%s, round %d: %d served, %d refused of %d\n", overTls ? "TLS" : "plain", round, seen["served"],
                  seen["refused"], kCrowd);
      // The crowd is gone: the begun heads are left.
      ASSERT_TRUE(testing::eventually([&] { return h.manager->openConnections() == kHeld; }));
    }
    held.stop();
    EXPECT_EQ(held.closed(), 0u);
  }
}

// Over TLS a connection that has ended its handshake and said nothing
// since is as silent as one that never began it: when the servers hold all
// they may, the one silent longest gives way to a new client, half a
// second into its silence, while one that has begun its head is never cut
// off.
TEST(HeadReader, TlsConnectionsSilentAfterTheirHandshakesGiveWayToNewClients) {
  constexpr int kBound = 4;
  TlsServer tls("maxOpenConnections: " + std::to_string(kBound) + ", requestHeadTimeoutSecs: 60");
  WebgateHarness h(tls.managerConfig(), kAccepting);
  h.start();
  h.ready();
  // One has begun its head; the others end their handshakes and say nothing.
  LoopbackClient begun(h.port(), "127.0.16.1", true);
  begun.send("POST /begun HTTP/1.1\r\nHost: x\r\n");
  std::vector<std::unique_ptr<LoopbackClient>> silent;
  for (int i = 1; i < kBound; ++i) {
    silent.push_back(std::make_unique<LoopbackClient>(h.port(), ("127.0.16." + std::to_string(1 + i)).c_str(), true));
  }
  ASSERT_TRUE(testing::eventually([&] { return h.manager->openConnections() == kBound; }));
  // Each new client stays, kept alive: the next needs room again.
  std::vector<std::unique_ptr<LoopbackClient>> fresh;
  for (int round = 0; round < kBound - 1; ++round) {
    SCOPED_TRACE(round);
    fresh.push_back(std::make_unique<LoopbackClient>(h.port(), ("127.0.17." + std::to_string(1 + round)).c_str(), true));
    fresh.back()->send("POST /fresh HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nok");
    EXPECT_EQ(statusOf(fresh.back()->response(std::chrono::seconds(20))), 202);
  }
  // Every silent one gave way, the oldest first; the begun one is served.
  for (auto& client : silent) EXPECT_TRUE(client->closedByServer(std::chrono::seconds(5)));
  begun.send("Content-Length: 2\r\n\r\nok");
  EXPECT_EQ(statusOf(begun.response()), 202);
  const auto infos = h.log.at(TRW_LOG_INFO);
  EXPECT_EQ(std::count_if(infos.begin(), infos.end(),
                          [](const std::string& line) {
                            return line.find("Closed the oldest idle HTTP connection (of 127.0.16.2)") !=
                                   std::string::npos;
                          }),
            1);
}

// A refusal answered without a worker counts once its answer is written,
// also when its client reads it and closes at once, which over TLS makes
// the server's close_notify and shutdown after the answer fail: many such
// clients at once, of each kind of refusal, plain and over TLS.
TEST(HeadReader, RefusalsWhoseClientsCloseAtOnceAreEachCountedAsAFailedRequest) {
  const std::string post = "POST /r HTTP/1.1\r\nHost: x\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  } cases[] = {
      {"a late head", post, 408},
      {"a late body", post + "Content-Length: 100\r\n\r\nonly this", 408},
      {"a length past the limit", post + "Content-Length: 2000000\r\n\r\n", 413},
      {"a length past any", post + "Content-Length: 9223372036854775808\r\n\r\n", 400},
  };
  constexpr int kClients = 50;
  for (const bool overTls : {false, true}) {
    SCOPED_TRACE(overTls ? "over TLS" : "plain");
    TlsServer tls("requestHeadTimeoutSecs: 1, requestBodyTimeoutSecs: 1");
    WebgateHarness h(overTls ? tls.managerConfig() : "{requestHeadTimeoutSecs: 1, requestBodyTimeoutSecs: 1}",
                     kAccepting);
    h.start();
    h.ready();
    int refused = 0;
    for (size_t k = 0; k < std::size(cases); ++k) {
      const Case& c = cases[k];
      SCOPED_TRACE(c.name);
      std::vector<int> statuses(kClients, 0);
      std::vector<std::thread> clients;
      for (int i = 0; i < kClients; ++i) {
        const std::string from = "127.0." + std::to_string(20 + k) + "." + std::to_string(i + 1);
        clients.emplace_back([&, from, i] {
          try {
            LoopbackClient client(h.port(), from.c_str(), overTls);
            client.send(c.bytes);
            statuses[static_cast<size_t>(i)] = statusOf(client.response(std::chrono::seconds(20)));
          } catch (const std::exception&) {
            statuses[static_cast<size_t>(i)] = -1;
          }
          // Closed here, at once, with the server's close still to come.
        });
      }
      for (std::thread& client : clients) client.join();
      EXPECT_EQ(std::count(statuses.begin(), statuses.end(), c.status), kClients);
      refused += kClients;
    }
    EXPECT_EQ(h.awaitStatus(".failedRequests", std::to_string(refused)), std::to_string(refused));
  }
}

// Clients that close inside their bodies get 400 (should they still read),
// their requests never reach the host, and they cost the log one line in
// all, not one each.
TEST(HeadReader, BodiesCutShortByTheirClientsAreCountedInOneLine) {
  WebgateHarness h("", kAccepting);
  h.start();
  h.ready();
  for (int i = 1; i <= 5; ++i) {
    LoopbackClient client(h.port(), ("127.0.10." + std::to_string(i)).c_str());
    client.send("POST /cut HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nonly this");
  }
  ASSERT_TRUE(testing::eventually([&] { return h.manager->openConnections() == 0; }));
  expectPromptAnswers(h, "after 5 cut bodies");
  const auto warnings = h.log.at(TRW_LOG_WARN);
  const auto count = [&](const char* text) {
    return std::count_if(warnings.begin(), warnings.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_EQ(count("with 400: its client ended it inside its request body"), 1);
  EXPECT_EQ(count("Error occurred reading request stream"), 0);
  EXPECT_EQ(count("payload is less than Content-Length"), 0);
}

// TLS connections of many addresses that stall at each stage of their
// handshake, or after it, leave every worker free: an HTTPS client of
// another address is served at once beside them; and each is cut off at
// the head time-out from its first byte.
TEST(HeadReader, StalledTlsHandshakesOfManyAddressesHoldNoWorkerAndEndAtTheHeadTimeout) {
  TlsServer tls("maxConnections: 4, requestHeadTimeoutSecs: 4");
  WebgateHarness h(tls.managerConfig(), kAccepting);
  h.start();
  h.ready();
  const std::string hello = clientHello();
  ASSERT_GT(hello.size(), 10u);
  const std::vector<std::string> from = addresses(11, 20);
  std::vector<std::unique_ptr<LoopbackClient>> stalled;
  std::vector<std::pair<LoopbackClient*, std::string>> trickled;
  const auto start = Clock::now();
  for (size_t i = 0; i < from.size(); ++i) {
    switch (i % 5) {
      case 0:  // one byte of the ClientHello
        stalled.push_back(std::make_unique<LoopbackClient>(h.port(), from[i].c_str()));
        stalled.back()->send(hello.substr(0, 1));
        break;
      case 1:  // the whole ClientHello, then silent
        stalled.push_back(std::make_unique<LoopbackClient>(h.port(), from[i].c_str()));
        stalled.back()->send(hello);
        break;
      case 2:  // the ClientHello a byte at a time
        stalled.push_back(std::make_unique<LoopbackClient>(h.port(), from[i].c_str()));
        trickled.emplace_back(stalled.back().get(), hello);
        break;
      case 3:  // the handshake made, and nothing sent
        stalled.push_back(std::make_unique<LoopbackClient>(h.port(), from[i].c_str(), true));
        break;
      default:  // the handshake made, and a head sent a byte at a time
        stalled.push_back(std::make_unique<LoopbackClient>(h.port(), from[i].c_str(), true));
        trickled.emplace_back(stalled.back().get(), std::string("POST /slow HTTP/1.1\r\nHost: x\r\nX-Slow: ") +
                                                        std::string(200, 's'));
        break;
    }
  }
  {
    Trickle trickle(trickled, std::chrono::milliseconds(200));
    ASSERT_TRUE(testing::eventually([&] { return h.manager->openConnections() == from.size(); }));
    expectPromptAnswers(h, "20 stalled TLS connections of 20 addresses", true);
    EXPECT_LT(msSince(start), 3500) << "the prompt requests took until the stalled ones were cut";
    ASSERT_TRUE(testing::eventually([&] { return h.manager->openConnections() == 0; }, std::chrono::seconds(20)));
  }
  const long long took = msSince(start);
  std::printf("20 stalled TLS connections all cut after %lld ms (head time-out 4 s)\n", took);
  EXPECT_GE(took, 3500);
  EXPECT_LT(took, 9000);
  EXPECT_TRUE(h.received().size() == 20u);
  const auto warnings = h.log.at(TRW_LOG_WARN);
  EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& line) {
    return line.find("its TLS handshake did not end within 4s (requestHeadTimeoutSecs)") != std::string::npos;
  }));
}

// The descriptors the process holds open.
size_t openDescriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

// A request over TLS from address whose length is past maxRequestBytes: its
// 413 and how long it took from the connect (-1: no answer within 20 s).
std::pair<int, long long> timedTooLarge(uint16_t port, const std::string& address) {
  const auto start = Clock::now();
  try {
    LoopbackClient client(port, address.c_str(), true);
    client.send("POST /big HTTP/1.1\r\nHost: x\r\nContent-Length: 2000000\r\n\r\n");
    return {statusOf(client.response(std::chrono::seconds(20))), msSince(start)};
  } catch (const std::runtime_error&) {
    return {-1, msSince(start)};
  }
}

// TLS connections of one address past its share, silent or trickling their
// ClientHellos, hold no thread of the server: requests of other addresses
// refused meanwhile are answered at once; the refused connections that do
// not make their handshakes are closed within a second or two, bounded in
// number (the server holds no descriptor for most of them meanwhile); and
// a refused client of that address that makes its handshake gets its 503.
TEST(HeadReader, TlsConnectionsRefusedToOneAddressHoldNoRefusalOfAnother) {
  struct Case {
    const char* name;
    int net;
    const char* options;
    int silent;        // connections of the held address that send nothing
    bool trickles;     // and one more that trickles its ClientHello
  } cases[] = {
      {"135 silent TLS connections of one address", 40, "", 135, false},
      {"a refused connection trickling its ClientHello", 41, "maxConnectionsPerClient: 1", 1, true},
  };
  const std::string hello = clientHello();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsServer tls(c.options);
    WebgateHarness h(tls.managerConfig(), kAccepting);
    h.start();
    h.ready();
    const size_t before = openDescriptors();
    const std::string held = "127.0." + std::to_string(c.net) + ".1";
    std::vector<std::unique_ptr<LoopbackClient>> silent;
    for (int i = 0; i < c.silent; ++i) silent.push_back(std::make_unique<LoopbackClient>(h.port(), held.c_str()));
    std::unique_ptr<LoopbackClient> trickling;
    std::vector<std::pair<LoopbackClient*, std::string>> trickled;
    if (c.trickles) {
      ASSERT_TRUE(testing::eventually([&] { return h.manager->openConnections() == 1; }));
      trickling = std::make_unique<LoopbackClient>(h.port(), held.c_str());
      trickled.emplace_back(trickling.get(), hello);
    }
    Trickle trickle(trickled, std::chrono::milliseconds(800));
    for (int i = 2; i <= 5; ++i) {
      const auto [status, took] = timedTooLarge(h.port(), "127.0." + std::to_string(c.net) + "." + std::to_string(i));
      std::printf("%s: a request of another address answered %d after %lld ms\n", c.name, status, took);
      EXPECT_EQ(status, 413);
      EXPECT_LT(took, 3000);
    }
    // The server's ends of the refused connections are closed, while the
    // test's ends stay open.
    const size_t clients = silent.size() + (trickling ? 1 : 0);
    const size_t heldByServer = static_cast<size_t>(std::min(c.silent, 15));
    EXPECT_TRUE(testing::eventually([&] { return openDescriptors() <= before + clients + heldByServer + 2; },
                                    std::chrono::seconds(5)))
        << openDescriptors() - before << " descriptors for " << clients << " clients";
    if (trickling) {
      EXPECT_TRUE(trickling->closedByServer(std::chrono::seconds(3)));
    }
    // Once they are gone, a client of that address that makes its handshake
    // gets its refusal.
    {
      const auto start = Clock::now();
      std::string answer;
      try {
        LoopbackClient refused(h.port(), held.c_str(), true);
        answer = refused.response(std::chrono::seconds(20));
      } catch (const std::runtime_error& e) {
        answer = e.what();
      }
      EXPECT_EQ(statusOf(answer), 503) << answer;
      EXPECT_LT(msSince(start), 3000);
    }
  }
}

// Connects from address, sends bytes and waits at most wait for the
// server's first answer (its part of a handshake made) before it closes;
// true when an answer came.
bool replay(uint16_t port, const std::string& from, const std::string& bytes, std::chrono::milliseconds wait) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool answered = false;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0 &&
      ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
    pollfd entry{fd, POLLIN, 0};
    char block[4096];
    answered = ::poll(&entry, 1, static_cast<int>(wait.count())) > 0 && ::recv(fd, block, sizeof block, 0) > 0;
  }
  ::close(fd);
  return answered;
}

// The CPU time (in clock ticks) that each thread of the process has used,
// by thread id.
std::map<std::string, long long> threadTimes() {
  std::map<std::string, long long> times;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the name, which ends at the last ')': utime and
    // stime are the 12th and 13th of them.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i)
      if (i >= 12) ticks += std::stoll(field);
    times[task.path().filename().string()] = ticks;
  }
  return times;
}

// Clients that replay a recorded ClientHello (no crypto of their own, each
// costing the server its private-key operation), read the answer and
// close, as fast as they can from 16 addresses: the handshakes' work is
// spread over several threads, none of them carrying most of it, and an
// HTTPS client of another address is served at once beside them.
TEST(HeadReader, ReplayedClientHellosAreAnsweredOnSeveralThreadsAndLeavePromptRequestsServed) {
  TlsServer tls;
  WebgateHarness h(tls.managerConfig(), kAccepting);
  h.start();
  h.ready();
  const std::string hello = clientHello();
  const std::vector<std::string> from = addresses(12, 16);
  const std::map<std::string, long long> before = threadTimes();
  std::atomic<bool> stopping{false};
  std::atomic<size_t> answered{0};
  std::vector<std::thread> flood;
  for (const std::string& address : from) {
    flood.emplace_back([&, address] {
      while (!stopping.load())
        if (replay(h.port(), address, hello, std::chrono::seconds(5))) ++answered;
    });
  }
  ASSERT_TRUE(testing::eventually([&] { return answered.load() >= 300; }, std::chrono::seconds(60)));
  expectPromptAnswers(h, "16 clients of 16 addresses replaying ClientHellos", true);
  stopping = true;
  for (std::thread& thread : flood) thread.join();
  long long total = 0;
  long long busiest = 0;
  for (const auto& [thread, ticks] : threadTimes()) {
    const auto was = before.find(thread);
    const long long used = ticks - (was == before.end() ? 0 : was->second);
    total += used;
    busiest = std::max(busiest, used);
  }
  std::printf("%zu ClientHellos answered: the busiest thread used %lld of the process's %lld ticks\n",
              answered.load(), busiest, total);
  EXPECT_LT(static_cast<double>(busiest), 0.7 * static_cast<double>(total));
}

// A TLS client of version (TLS1_2_VERSION, TLS1_3_VERSION) over a socket
// of its own, whose records it writes when it pleases: once its handshake
// has ended, request, a close_notify with closeNotify and the end of its
// sending go out in one segment (with TLS 1.3, its Finished with them).
// The answer it read before the server closed (empty: none), or a text
// naming the step that failed.
std::string requestWithTheHalfClose(uint16_t port, const char* from, int version, const std::string& request,
                                    bool closeNotify) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "no socket";
  timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    ::close(fd);
    return "cannot connect";
  }
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(context, version);
  SSL_CTX_set_max_proto_version(context, version);
  SSL* ssl = SSL_new(context);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, in, out);
  SSL_set_connect_state(ssl);
  // What the client has written and not yet sent.
  const auto written = [&] {
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    std::string bytes(data, static_cast<size_t>(size > 0 ? size : 0));
    (void)BIO_reset(out);
    return bytes;
  };
  const auto received = [&] {
    char block[16384];
    const ssize_t n = ::recv(fd, block, sizeof block, 0);
    if (n > 0) BIO_write(in, block, static_cast<int>(n));
    return n > 0;
  };
  std::string outcome;
  for (;;) {
    if (SSL_connect(ssl) == 1) break;
    if (SSL_get_error(ssl, -1) != SSL_ERROR_WANT_READ) {
      outcome = "the client's handshake failed";
      break;
    }
    const std::string flight = written();
    if (::send(fd, flight.data(), flight.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(flight.size()) ||
        !received()) {
      outcome = "the server ended the handshake";
      break;
    }
  }
  if (outcome.empty()) {
    SSL_write(ssl, request.data(), static_cast<int>(request.size()));
    if (closeNotify) SSL_shutdown(ssl);
    const std::string last = written();
    int cork = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &cork, sizeof cork);
    ::send(fd, last.data(), last.size(), MSG_NOSIGNAL);
    // The end of the sending flushes what the cork held, with the FIN.
    ::shutdown(fd, SHUT_WR);
    while (received()) {
    }
    char block[16384];
    for (int n; (n = SSL_read(ssl, block, sizeof block)) > 0;) outcome.append(block, static_cast<size_t>(n));
  }
  SSL_free(ssl);
  SSL_CTX_free(context);
  ::close(fd);
  return outcome;
}

// A client may end its sending once its request has gone, over TLS as over
// plain HTTP: one whose Finished, request and FIN come in one segment, with
// or without its close_notify before the FIN, is answered and its request
// taken, as one whose request follows the handshake is.
TEST(HeadReader, ATlsRequestSentWithTheHandshakesEndAndAHalfCloseIsAnswered) {
  struct Case {
    const char* name;
    int version;
    bool closeNotify;
  } cases[] = {
      {"TLS 1.3, the FIN after the request", TLS1_3_VERSION, false},
      {"TLS 1.3, a close_notify and the FIN after the request", TLS1_3_VERSION, true},
      {"TLS 1.2, the FIN after the request", TLS1_2_VERSION, false},
      {"TLS 1.2, a close_notify and the FIN after the request", TLS1_2_VERSION, true},
  };
  TlsServer tls;
  WebgateHarness h(tls.managerConfig(), kAccepting);
  h.start();
  h.ready();
  constexpr int kRounds = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(round);
      const size_t before = h.received().size();
      const std::string answer = requestWithTheHalfClose(
          h.port(), "127.0.20.2", c.version,
          "POST /halfclosed HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", c.closeNotify);
      EXPECT_EQ(statusOf(answer), 202) << answer;
      EXPECT_TRUE(h.waitForReceived(before + 1, std::chrono::seconds(2)));
    }
  }
  EXPECT_EQ(h.received().size(), std::size(cases) * kRounds);
}

// A client's renegotiation would have the reader make a handshake's
// private-key work at the client's will: it is refused.
TEST(HeadReader, AClientsRenegotiationIsRefused) {
  TlsServer tls;
  WebgateHarness h(tls.managerConfig(), kAccepting);
  h.start();
  h.ready();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(h.port());
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  // Renegotiation exists up to TLS 1.2.
  SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  ASSERT_EQ(SSL_connect(ssl), 1);
  ASSERT_EQ(SSL_renegotiate(ssl), 1);
  EXPECT_NE(SSL_do_handshake(ssl), 1) << "renegotiated";
  SSL_free(ssl);
  SSL_CTX_free(context);
  ::close(fd);
}

// Over TLS as over plain HTTP, a connection whose head has not arrived
// whole within the head time-out of its first byte (its handshake's) is
// answered 408 and closed: idle after its handshake, its head begun and
// silent, or trickled.
TEST(HeadReader, ATlsHeadNotWholeWithinTheHeadTimeoutIsAnswered408) {
  struct Case {
    const char* name;
    const char* begun;
    bool trickles;
  } cases[] = {
      {"idle after its handshake", "", false},
      {"a head begun and silent", "POST /late HTTP/1.1\r\nHost: x\r\n", false},
      {"a trickling head", "POST /late HTTP/1.1\r\nHost: x\r\nX-Slow: ", true},
  };
  TlsServer tls("requestHeadTimeoutSecs: 1");
  WebgateHarness h(tls.managerConfig(), kAccepting);
  h.start();
  h.ready();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = Clock::now();
    LoopbackClient client(h.port(), "127.0.12.1", true);
    if (*c.begun != '\0') client.send(c.begun);
    std::string answer;
    while (answer.empty() && msSince(start) < 20000) {
      try {
        answer = client.response(std::chrono::milliseconds(c.trickles ? 100 : 20000));
      } catch (const std::runtime_error&) {
        if (!c.trickles) break;
        try {
          client.send("s");
        } catch (const std::runtime_error&) {
          break;
        }
      }
    }
    const long long took = msSince(start);
    std::printf("TLS, %s: answered %d after %lld ms (head time-out 1 s)\n", c.name, statusOf(answer), took);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 408 Request Timeout") << answer;
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
    EXPECT_GE(took, 800);
    EXPECT_LT(took, 5000);
    EXPECT_TRUE(client.closedByServer());
  }
  EXPECT_TRUE(h.received().empty());
}

// Heads that grow without end from many connections of many addresses hold
// no more than maxBufferedRequestBytes together: a connection whose bytes
// would pass it is answered 503 at once and closed, with one line naming the
// bound, while the others go on waiting and a client of another address is
// served beside them; the server's memory grows by the bound, not by what
// all of them sent.
TEST(HeadReader, GrowingHeadsOfManyConnectionsStayWithinTheirBoundInSum) {
  constexpr size_t kBound = 4 * 1048576;
  constexpr int kConnections = 100;
  constexpr size_t kLine = 256 * 1024;
  WebgateHarness h("{maxBufferedRequestBytes: " + std::to_string(kBound) + "}", kAccepting);
  h.start();
  h.ready();
  {
    LoopbackClient warm(h.port(), kPrompt);
    warm.send("POST /warm HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nw");
    ASSERT_EQ(statusOf(warm.response()), 202);
  }
  const long long before = residentBytes();
  const std::vector<std::string> from = addresses(13, kConnections / 10, 10);
  std::vector<std::unique_ptr<LoopbackClient>> growing;
  for (const std::string& address : from) {
    growing.push_back(std::make_unique<LoopbackClient>(h.port(), address.c_str()));
    growing.back()->send("POST /big HTTP/1.1\r\nHost: x\r\n");
  }
  ASSERT_TRUE(testing::eventually([&] { return h.manager->openConnections() == from.size(); }));
  // Field lines within their limit, two to a piece: a head grows so by
  // 256 KiB in 32 of them.
  const std::string field = "X-B: " + std::string(8185, 'b') + "\r\n";
  const std::string piece = field + field;
  std::vector<bool> refused(growing.size(), false);
  for (size_t sent = 0; sent < kLine; sent += piece.size()) {
    for (size_t i = 0; i < growing.size(); ++i) {
      if (refused[i]) continue;
      try {
        growing[i]->send(piece);
      } catch (const std::runtime_error&) {
        refused[i] = true;
      }
    }
  }
  size_t answered = 0;
  size_t waiting = 0;
  for (size_t i = 0; i < growing.size(); ++i) {
    std::string answer;
    try {
      answer = growing[i]->response(std::chrono::milliseconds(refused[i] ? 2000 : 200));
    } catch (const std::runtime_error&) {
      ++waiting;  // nothing to read: still waiting for its head
      continue;
    }
    if (statusOf(answer) == 503) ++answered;
  }
  const long long grown = residentBytes() - before;
  std::printf("%d growing heads of %zu KiB: %zu answered 503, %zu waiting, the server grew by %lld KiB\n",
              kConnections, kLine / 1024, answered, waiting, grown / 1024);
  EXPECT_GT(answered, 0u);
  EXPECT_EQ(answered + waiting, growing.size());
  // What the waiting ones hold is within the bound.
  EXPECT_LE(waiting * kLine, kBound);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // All of them whole would be 25 MiB, and twice that as their buffers grow.
  // (A sanitizer's shadow and quarantine of the bytes read count in the
  // size too.)
  EXPECT_LT(grown, static_cast<long long>(3 * kBound));
#endif
  expectPromptAnswers(h, "beside heads at their bound");
  const auto warnings = h.log.at(TRW_LOG_WARN);
  EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                          [](const std::string& line) {
                            return line.find("(maxBufferedRequestBytes)") != std::string::npos;
                          }),
            1);
}

// Heads that grow to the bound of their bytes and then go: the server's
// memory comes back near where it was, not held by the allocator for a
// burst that has ended.
TEST(HeadReader, TheMemoryOfHeadsAtTheirBoundIsGivenBackOnceTheyAreGone) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps freed memory back on purpose";
#endif
  constexpr size_t kBound = 64 * 1048576;
  constexpr size_t kLine = 512 * 1024;
  WebgateHarness h("", kAccepting);
  h.start();
  h.ready();
  {
    LoopbackClient warm(h.port(), kPrompt);
    warm.send("POST /warm HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nw");
    ASSERT_EQ(statusOf(warm.response()), 202);
  }
  const long long before = residentBytes();
  long long during = 0;
  // Twice: the allocator keeps what the first burst freed for the second.
  for (int burst = 0; burst < 2; ++burst) {
    const std::vector<std::string> from = addresses(14 + burst, 16, 10);
    std::vector<std::unique_ptr<LoopbackClient>> growing;
    for (const std::string& address : from) {
      growing.push_back(std::make_unique<LoopbackClient>(h.port(), address.c_str()));
      growing.back()->send("POST /big HTTP/1.1\r\nHost: x\r\n");
    }
    // Field lines within their limit, two to a piece: 64 of them make a
    // head of 512 KiB.
    const std::string field = "X-B: " + std::string(8185, 'b') + "\r\n";
    const std::string piece = field + field;
    for (size_t sent = 0; sent < kLine; sent += piece.size()) {
      for (auto& client : growing) {
        try {
          client->send(piece);
        } catch (const std::runtime_error&) {
          // Refused at the bound.
        }
      }
    }
    ASSERT_TRUE(testing::eventually([&] {
      during = std::max(during, residentBytes());
      return h.manager->openConnections() <= kBound / kLine;
    }));
    growing.clear();
    ASSERT_TRUE(testing::eventually([&] { return h.manager->openConnections() == 0; }));
  }
  const auto settled = [&] { return residentBytes() - before < static_cast<long long>(kBound / 4); };
  const bool givenBack = testing::eventually(settled, std::chrono::seconds(5));
  std::printf("heads at their bound of %zu MiB: the server grew by %lld MiB, and by %lld MiB once they were gone\n",
              kBound / 1048576, (during - before) / 1048576, (residentBytes() - before) / 1048576);
  EXPECT_TRUE(givenBack);
}

// Workers that take no request: the connections here only wait.
class NoWorkers final : public HeadReader::Workers {
 public:
  bool dispatch(const Poco::Net::StreamSocket&) override { return false; }
  void warnRefused(const std::string&, const com::veloq::FramingFault&) override {}
};

// The head reader of the kept-alive tests: two workers' shares, no workers,
// its refuser and a listening socket whose clients are admitted as they
// connect.
struct KeptAliveRig {
  KeptAliveRig() {
    refuser.start();
    reader.start();
  }
  // A client of from, connected, and its connection admitted in the shares.
  std::pair<std::unique_ptr<LoopbackClient>, Poco::Net::StreamSocket> connect(const char* from, bool pastBound) {
    auto client = std::make_unique<LoopbackClient>(listening.address().port(), from);
    Poco::Net::StreamSocket accepted = listening.acceptConnection();
    EXPECT_EQ(shares.admit(from, accepted, pastBound), ClientShares::Admission::kAdmitted) << from;
    return std::make_pair(std::move(client), accepted);
  }

  const Logger log{"HeadReaderTest"};
  ClientShares shares{8, 2, 8};
  ConnectionRefuser refuser{shares, std::chrono::seconds(1), log, [] {}};
  HeadReader reader{shares, refuser, {std::chrono::seconds(10), std::chrono::seconds(10), 1025, 1 << 20}, log};
  Poco::Net::ServerSocket listening{Poco::Net::SocketAddress("127.0.0.1", 0)};
  NoWorkers workers;
};

// A kept-alive connection is idle from the moment its answer went out, not
// from when its worker hands it back: on a busy machine the worker of the
// older one may hand it back after a younger one's, and the older one still
// gives way first to a client past the bound.
TEST(HeadReader, AKeptAliveConnectionHandedBackLateStillGivesWayFirst) {
  KeptAliveRig rig;
  ClientShares& shares = rig.shares;
  ConnectionRefuser& refuser = rig.refuser;
  HeadReader& reader = rig.reader;
  NoWorkers& workers = rig.workers;
  const auto connect = [&rig](const char* from, bool pastBound) { return rig.connect(from, pastBound); };
  auto [older, olderSocket] = connect("127.0.10.1", false);
  auto [younger, youngerSocket] = connect("127.0.10.2", false);
  {
    HeadReader::Returning olderWorker(reader);
    HeadReader::Returning youngerWorker(reader);
    olderWorker.answered();
    youngerWorker.answered();
    reader.watch(youngerSocket, "127.0.10.2", 0, {}, workers, std::chrono::seconds(10),
                 HeadReader::Arrival::kKeptAlive, &youngerWorker);
    reader.watch(olderSocket, "127.0.10.1", 0, {}, workers, std::chrono::seconds(10),
                 HeadReader::Arrival::kKeptAlive, &olderWorker);
  }
  ASSERT_TRUE(testing::eventually([&] { return reader.idleConnections() == 2; }));
  auto [fresh, freshSocket] = connect("127.0.10.3", true);
  reader.watch(freshSocket, "127.0.10.3", 0, {}, workers, std::chrono::seconds(10), HeadReader::Arrival::kPastBound);
  ASSERT_TRUE(testing::eventually([&] { return shares.held() == 2; }));
  EXPECT_TRUE(older->closedByServer(std::chrono::seconds(1))) << "the older kept-alive connection gave no way";
  EXPECT_FALSE(younger->closedByServer(std::chrono::milliseconds(20))) << "the younger one was closed";
  reader.stop();
  refuser.stop();
}

// A refusal is logged as what was done: a connection whose client is gone
// before its answer could be written is counted as closed without it, not
// as refused with its status, and only a written answer counts as a failed
// request.
TEST(HeadReader, ARefusalWhoseClientIsGoneIsLoggedAsClosedWithoutItsAnswer) {
  testing::ts::PluginLogScope logs(TRW_LOG_DEBUG);
  const Logger log("connectivity.web.webgate");
  ClientShares shares(8, 2, 8);
  std::atomic<int> answered{0};
  ConnectionRefuser refuser(shares, std::chrono::seconds(1), log, [&] { ++answered; });
  refuser.start();
  Poco::Net::ServerSocket listening(Poco::Net::SocketAddress("127.0.0.1", 0));
  const uint16_t port = listening.address().port();
  constexpr int kGone = 3;
  for (int i = 0; i < kGone; ++i) {
    // A client that resets its connection; refused once the reset is in.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    Poco::Net::StreamSocket accepted = listening.acceptConnection();
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    ASSERT_TRUE(testing::eventually([&] {
      pollfd polled{accepted.impl()->sockfd(), POLLIN, 0};
      return ::poll(&polled, 1, 0) > 0 && (polled.revents & (POLLERR | POLLHUP)) != 0;
    }));
    refuser.refuse(accepted, "127.0.18.1", ClientShares::Admission::kShareHeld);
  }
  LoopbackClient live(port, "127.0.18.2");
  refuser.refuse(listening.acceptConnection(), "127.0.18.2", ClientShares::Admission::kShareHeld);
  EXPECT_EQ(statusOf(live.response()), 503);
  EXPECT_TRUE(live.closedByServer());
  const std::string unanswered = "Closed a refused HTTP connection of 127.0.18.1 without its answer";
  ASSERT_TRUE(testing::eventually([&] {
    const auto warnings = logs.at(TRW_LOG_WARN);
    return std::any_of(warnings.begin(), warnings.end(),
                       [&](const std::string& line) { return line.find(unanswered) != std::string::npos; });
  }));
  refuser.stop();
  com::veloq::logging::CoalescedLine::summariseAll();
  // Each named once, the rest counted in its summary.
  const auto counted = [&](const std::string& named, const std::string& summary) {
    size_t count = 0;
    for (const std::string& line : logs.at(TRW_LOG_WARN)) {
      if (line.find(named) != std::string::npos) ++count;
      const size_t at = line.find(summary + ": ");
      if (at != std::string::npos) count += std::stoul(line.substr(at + summary.size() + 2));
    }
    return count;
  };
  EXPECT_EQ(counted("Refused an HTTP connection of 127.0.18.", "Refused an HTTP connection with 503 as its address "
                                                            "held its share of the server's connections"),
            1u);
  EXPECT_EQ(counted(unanswered, "Closed a refused HTTP connection without its answer, which its client did not take"),
            static_cast<size_t>(kGone));
  EXPECT_EQ(answered.load(), 1);
  for (const std::string& line : logs.at(TRW_LOG_WARN)) std::printf("%s\n", line.c_str());
}

// Workers that take no request and keep the refused heads they are told of.
class RefusalsKept final : public HeadReader::Workers {
 public:
  bool dispatch(const Poco::Net::StreamSocket&) override { return false; }
  void warnRefused(const std::string& client, const com::veloq::FramingFault& fault) override {
    std::lock_guard<std::mutex> lock(mutex);
    told.push_back(client + " " + fault.what);
  }
  std::vector<std::string> refused() {
    std::lock_guard<std::mutex> lock(mutex);
    return told;
  }

 private:
  std::mutex mutex;
  std::vector<std::string> told;
};

// A head too long to read is warned of as refused once its answer has gone
// out, naming its client with its port, as the other refusals are: one
// whose client sent it and reset at once is only counted as closed without
// its answer, not also as refused.
TEST(HeadReader, AHeadTooLongIsWarnedOfOnceItsAnswerHasGoneOut) {
  using com::veloq::RequestFraming;
  const struct {
    const char* name;
    std::string head;
    const com::veloq::FramingFault* fault;
  } cases[] = {
      {"414", "GET /" + std::string(RequestFraming::kMaxRequestLine, 't') + " HTTP/1.1\r\nHost: x\r\n\r\n",
       RequestFraming::requestLineTooLong()},
      {"431", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(RequestFraming::kMaxFieldLine, 'b') + "\r\n\r\n",
       RequestFraming::headTooLarge()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ts::PluginLogScope logs(TRW_LOG_DEBUG);
    const Logger log("connectivity.web.webgate");
    ClientShares shares(8, 2, 8);
    ConnectionRefuser refuser(shares, std::chrono::seconds(1), log, [] {});
    HeadReader reader(shares, refuser, {std::chrono::seconds(10), std::chrono::seconds(10), 1025, 1 << 20}, log);
    refuser.start();
    reader.start();
    RefusalsKept workers;
    Poco::Net::ServerSocket listening(Poco::Net::SocketAddress("127.0.0.1", 0));
    const uint16_t port = listening.address().port();
    // A client that sends its head and resets; watched once the reset is in.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    Poco::Net::StreamSocket gone = listening.acceptConnection();
    ASSERT_EQ(::send(fd, c.head.data(), c.head.size(), 0), static_cast<ssize_t>(c.head.size()));
    ASSERT_TRUE(testing::eventually([&] { return gone.available() == static_cast<int>(c.head.size()); }));
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    ASSERT_TRUE(testing::eventually([&] {
      pollfd polled{gone.impl()->sockfd(), POLLIN, 0};
      return ::poll(&polled, 1, 0) > 0 && (polled.revents & (POLLERR | POLLHUP)) != 0;
    }));
    ASSERT_EQ(shares.admit("127.0.0.1", gone), ClientShares::Admission::kAdmitted);
    reader.watch(gone, "127.0.0.1", 40001, {}, workers, std::chrono::seconds(10), HeadReader::Arrival::kNew);
    const std::string unanswered = "Closed a refused HTTP connection of 127.0.0.1 without its answer";
    EXPECT_TRUE(testing::eventually([&] {
      const auto warnings = logs.at(TRW_LOG_WARN);
      return std::any_of(warnings.begin(), warnings.end(),
                         [&](const std::string& line) { return line.find(unanswered) != std::string::npos; });
    }));
    // A client that reads its answer is warned of, with its port.
    LoopbackClient live(port);
    Poco::Net::StreamSocket served = listening.acceptConnection();
    const uint16_t livePort = served.peerAddress().port();
    ASSERT_EQ(shares.admit("127.0.0.1", served), ClientShares::Admission::kAdmitted);
    reader.watch(served, "127.0.0.1", livePort, {}, workers, std::chrono::seconds(10), HeadReader::Arrival::kNew);
    live.send(c.head);
    EXPECT_EQ(statusOf(live.response()), static_cast<int>(c.fault->status));
    ASSERT_TRUE(testing::eventually([&] { return !workers.refused().empty(); }));
    reader.stop();
    refuser.stop();
    EXPECT_EQ(workers.refused(),
              std::vector<std::string>{"127.0.0.1:" + std::to_string(livePort) + " " + c.fault->what});
  }
}

// A kept-alive connection handed back late is silent from its answer: at
// the front of the idle ones (its answer went out first), it gives way at
// once when its answer is older than the silence asked for, and neither
// holds up the room asked for until it has been back so long nor makes the
// scan pass over the silent ones behind it.
TEST(HeadReader, AKeptAliveConnectionHandedBackLateIsSilentFromItsAnswer) {
  KeptAliveRig rig;
  ClientShares& shares = rig.shares;
  ConnectionRefuser& refuser = rig.refuser;
  HeadReader& reader = rig.reader;
  NoWorkers& workers = rig.workers;
  const auto connect = [&rig](const char* from, bool pastBound) { return rig.connect(from, pastBound); };
  auto [late, lateSocket] = connect("127.0.10.1", false);
  auto [behind, behindSocket] = connect("127.0.10.2", false);
  HeadReader::Returning lateWorker(reader);
  lateWorker.answered();
  const Clock::time_point answered = Clock::now();
  {
    HeadReader::Returning behindWorker(reader);
    behindWorker.answered();
    reader.watch(behindSocket, "127.0.10.2", 0, {}, workers, std::chrono::seconds(10),
                 HeadReader::Arrival::kKeptAlive, &behindWorker);
  }
  // Both answers are older than the silence that gives way.
  ASSERT_TRUE(testing::eventually([&] { return Clock::now() - answered > 2 * HeadReader::kQuietToGiveWay; },
                                  std::chrono::seconds(5)));
  const Clock::time_point handedBack = Clock::now();
  reader.watch(lateSocket, "127.0.10.1", 0, {}, workers, std::chrono::seconds(10), HeadReader::Arrival::kKeptAlive,
               &lateWorker);
  auto [fresh, freshSocket] = connect("127.0.10.3", true);
  reader.watch(freshSocket, "127.0.10.3", 0, {}, workers, std::chrono::seconds(10), HeadReader::Arrival::kPastBound);
  EXPECT_TRUE(late->closedByServer(std::chrono::seconds(2))) << "the connection answered first gave no way";
  // Timed from its hand-back, it would have waited so long.
  EXPECT_LT(Clock::now() - handedBack, HeadReader::kQuietToGiveWay);
  EXPECT_FALSE(behind->closedByServer(std::chrono::milliseconds(20))) << "the one answered after it was closed";
  EXPECT_EQ(shares.held(), 2u);
  reader.stop();
  refuser.stop();
}

// Handshakes made at once by clients on several cores: each step the pool
// ends wakes the reader, none waits for its sweep (a wake taken by the
// reader along with another step's, its step left for the next round).
TEST(HeadReader, HandshakesOfClientsOnSeveralCoresWaitForNoSweep) {
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores < 2) GTEST_SKIP() << "one core";
  const Logger log("HeadReaderTest");
  TempFolder folder;
  const auto [key, certificate] = testing::selfSigned(folder);
  const TlsContext context(key, certificate);
  AcceptFailures failures(log);
  ListeningSocket listening(&context, failures);
  listening.bind(Poco::Net::SocketAddress("127.0.0.1", 0), true);
  listening.listen(256);
  const uint16_t port = listening.address().port();
  ClientShares shares(1000, 1000, 8);
  ConnectionRefuser refuser(shares, std::chrono::seconds(1), log, [] {});
  refuser.start();
  HeadReader reader(shares, refuser, {std::chrono::seconds(10), std::chrono::seconds(10), 1025, 1 << 20}, log);
  reader.start();
  NoWorkers workers;
  std::atomic<bool> stopping{false};
  std::thread acceptor([&] {
    while (!stopping.load()) {
      if (!listening.poll(Poco::Timespan(0, 20000), Poco::Net::Socket::SELECT_READ)) continue;
      Poco::Net::StreamSocket accepted = listening.acceptConnection();
      const std::string address = accepted.peerAddress().host().toString();
      EXPECT_EQ(shares.admit(address, accepted), ClientShares::Admission::kAdmitted);
      reader.watch(accepted, address, 0, {}, workers, std::chrono::seconds(10), HeadReader::Arrival::kNew);
    }
  });
  const size_t clients = std::min<unsigned>(cores, 4);
  constexpr int kHandshakes = 100;
  std::vector<std::vector<long long>> took(clients);
  std::vector<std::thread> running;
  for (size_t c = 0; c < clients; ++c) {
    running.emplace_back([&, c] {
      const std::string from = "127.0.21." + std::to_string(c + 1);
      for (int i = 0; i < kHandshakes; ++i) {
        const auto start = Clock::now();
        try {
          LoopbackClient client(port, from.c_str(), true);
          took[c].push_back(msSince(start));
        } catch (const std::runtime_error&) {
          took[c].push_back(-1);
        }
      }
    });
  }
  for (std::thread& thread : running) thread.join();
  stopping = true;
  acceptor.join();
  std::vector<long long> all;
  for (const auto& times : took) all.insert(all.end(), times.begin(), times.end());
  std::sort(all.begin(), all.end());
  std::printf("%zu handshakes from %zu clients: median %lld ms, slowest %lld ms; %zu wakes lost\n",
              all.size(), clients, all[all.size() / 2], all.back(), reader.wakesLost());
  EXPECT_EQ(std::count(all.begin(), all.end(), -1), 0) << "handshakes that failed";
  EXPECT_EQ(reader.wakesLost(), 0u);
  reader.stop();
  refuser.stop();
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
