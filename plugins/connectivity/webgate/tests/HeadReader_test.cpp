// Slow and silent clients against a whole transport server over loopback,
// each from an address of its own as clients spread over a network are:
// none of them holds a worker while its head has not arrived, a head that
// does not arrive within the head time-out is answered 408, and connections
// that wait cost little memory each.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "WebgateHarness.h"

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
void expectPromptAnswers(WebgateHarness& h, const char* what) {
  LoopbackClient kept(h.port(), kPrompt);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    LoopbackClient fresh(h.port(), kPrompt);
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

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
