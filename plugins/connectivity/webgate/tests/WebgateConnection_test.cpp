// Slow clients against the servers' workers, over loopback: a request must
// arrive whole within the connection time-out from its first byte, and one
// client address never holds every worker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "WebgateHarness.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

using testing::LoopbackClient;
using testing::statusOf;
using testing::WebgateHarness;
using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Clients that each began a request and go on sending one byte of it every
// interval, until the end of the test or until the server closes them.
class SlowClients {
 public:
  SlowClients(uint16_t port, int count, std::chrono::milliseconds interval) {
    for (int i = 0; i < count; ++i) {
      clients.push_back(std::make_unique<LoopbackClient>(port));
      clients.back()->send("POST /slow HTTP/1.1\r\nHost: x\r\nX-Slow: ");
    }
    trickler = std::thread([this, interval] {
      while (!stopping.load()) {
        for (auto& client : clients) {
          try {
            client->send("s");
          } catch (const std::runtime_error&) {
            // Closed by the server.
          }
        }
        for (auto waited = std::chrono::milliseconds(0); waited < interval && !stopping.load();
             waited += std::chrono::milliseconds(50))
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }
  ~SlowClients() {
    stopping = true;
    trickler.join();
  }
  LoopbackClient& at(size_t i) { return *clients.at(i); }
  size_t size() const { return clients.size(); }

 private:
  std::vector<std::unique_ptr<LoopbackClient>> clients;
  std::atomic<bool> stopping{false};
  std::thread trickler;
};

// With the default options (16 workers, a 60 s time-out), sixteen slow
// clients of one address hold fifteen workers at most: a client that sends
// its request at once is answered at once, whether it shares their address
// or not.
TEST(WebgateConnection, SixteenSlowClientsLeaveAWorkerForAPromptRequest) {
  struct Case {
    const char* name;
    const char* from;  // the prompt client's address; null: the slow ones'
  } cases[] = {{"same address", nullptr}, {"another address", "127.0.0.2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebgateHarness h("", "{allowedMethods: POST, automaticResponses: true}");
    h.start();
    h.ready();
    SlowClients slow(h.port(), 16, std::chrono::seconds(10));
    // The sixteenth on a worker makes the oldest of them yield.
    ASSERT_TRUE(testing::eventually(
        [&] {
          for (size_t i = 0; i < slow.size(); ++i)
            if (slow.at(i).closedByServer(std::chrono::milliseconds(20))) return true;
          return false;
        },
        std::chrono::seconds(20)));
    LoopbackClient prompt(h.port(), c.from);
    const auto start = Clock::now();
    prompt.send("POST /prompt HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nok");
    const std::string answer = prompt.response(std::chrono::seconds(20));
    const long long took = msSince(start);
    EXPECT_EQ(statusOf(answer), 202) << answer;
    // Far below the 60 s time-out that the slow clients would hold a worker for.
    EXPECT_LT(took, 5000);
    std::printf("%s: answered %d in %lld ms beside 16 slow clients\n", c.name, statusOf(answer), took);
  }
}

// A request that trickles in, each byte well within the time-out, is still
// cut off when its time from the first byte is over.
TEST(WebgateConnection, ARequestMustArriveWholeWithinTheTimeoutFromItsFirstByte) {
  WebgateHarness h("connectionTimeoutSecs: 2", "{allowedMethods: POST, automaticResponses: true}");
  h.start();
  h.ready();
  struct Case {
    const char* name;
    std::string start;  // then one byte every 300 ms
  } cases[] = {
      {"head", "POST /h HTTP/1.1\r\nHost: x\r\nX-Slow: "},
      {"body", "POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackClient client(h.port());
    const auto start = Clock::now();
    client.send(c.start);
    std::string answer;
    while (answer.empty() && msSince(start) < 20000) {
      try {
        answer = client.response(std::chrono::milliseconds(300));
      } catch (const std::runtime_error&) {
        // Nothing yet: one more byte.
        try {
          client.send("x");
        } catch (const std::runtime_error&) {
          break;
        }
      }
    }
    const long long took = msSince(start);
    EXPECT_EQ(statusOf(answer), 408) << answer;
    EXPECT_GE(took, 1900);
    EXPECT_LT(took, 10000);
    std::printf("%s trickling: answered %d after %lld ms (time-out 2 s)\n", c.name, statusOf(answer), took);
    EXPECT_TRUE(client.closedByServer());
  }
  EXPECT_TRUE(h.received().empty());
}

// A share of one: a second connection of the address makes the first, idle
// on its kept connection, yield; with nothing to yield it is refused 503.
TEST(WebgateConnection, AClientAtItsShareMakesItsIdleConnectionYieldOrIsRefused) {
  WebgateHarness h("maxConnectionsPerClient: 1",
                   "{allowedMethods: POST, automaticResponses: false, responseTimeoutMs: 10000}");
  h.setReplier([](const Message& request) -> std::optional<Message> {
    return WebgateHarness::replyTo(request, map_t{{data_t("statusCode"), data_t(int64_t{200})}}, "done");
  });
  h.start();
  h.ready();
  LoopbackClient kept(h.port());
  kept.send("POST /1 HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n1");
  EXPECT_EQ(statusOf(kept.response()), 200);
  // The first yields once its worker waits for it again, which follows its
  // answer closely: until then the newcomer is refused.
  std::unique_ptr<LoopbackClient> second;
  ASSERT_TRUE(testing::eventually([&] {
    second = std::make_unique<LoopbackClient>(h.port());
    second->send("POST /2 HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n2");
    return statusOf(second->response()) == 200;
  }));
  EXPECT_TRUE(kept.closedByServer());
  // Another address has a share of its own.
  LoopbackClient other(h.port(), "127.0.0.2");
  other.send("POST /3 HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n3");
  EXPECT_EQ(statusOf(other.response()), 200);

  // While the address's one connection waits for its reply, nothing of it
  // can yield.
  h.setReplier(nullptr);
  second->send("POST /4 HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n4");
  ASSERT_TRUE(h.waitForReceived(4));
  LoopbackClient refused(h.port());
  refused.send("POST /5 HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n5");
  const std::string answer = refused.response();
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 503 Service Unavailable");
  h.replyFrom(0, WebgateHarness::replyTo(h.received().back(), map_t{{data_t("statusCode"), data_t(int64_t{200})}},
                                         "late"));
  EXPECT_EQ(statusOf(second->response()), 200);
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
