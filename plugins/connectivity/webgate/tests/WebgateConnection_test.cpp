// Clients against the servers' workers, over loopback: a request must
// arrive whole within the connection time-out from its first byte, one
// client address never holds every worker, and a connection that is not
// served is answered 503, at once or within the connection time-out.
#include <Poco/ErrorHandler.h>
#include <Poco/Exception.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <arpa/inet.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <latch>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HeadReader.h"
#include "WebgateHarness.h"
#include "connectivity/get.h"
#include "logging/CoalescedLine.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

using testing::LoopbackClient;
using testing::SlowClients;
using testing::statusOf;
using testing::WebgateHarness;
using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string bodyOf(const Message& m) {
  const buffer_t& body = get<buffer_t>(m.getPayload());
  return std::string(reinterpret_cast<const char*>(body.data()), body.size());
}

// The head of a refusal as every refused connection gets it: 503, the
// connection closed, and when to come back.
void expectRefusal(const std::string& answer) {
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 503 Service Unavailable") << answer;
  EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("\r\nRetry-After: 1\r\n"), std::string::npos) << answer;
}

// The refusals of one cause that the log counts after a summary: the line
// that names the first (written at namedAt) and the numbers of the
// summaries.
size_t refusalsLogged(WebgateHarness& h, const std::string& named, const std::string& summary,
                      trw_log_level_t namedAt = TRW_LOG_WARN, size_t atLeast = 1) {
  const auto count = [&] {
    com::veloq::logging::CoalescedLine::summariseAll();
    size_t lines = 0;
    for (const std::string& line : h.log.at(namedAt))
      if (line.find(named) != std::string::npos) ++lines;
    const std::string more = summary + ": ";
    for (const std::string& line : h.log.at(TRW_LOG_WARN)) {
      const size_t at = line.find(more);
      if (at != std::string::npos) lines += std::stoul(line.substr(at + more.size()));
    }
    return lines;
  };
  // A refusal is logged once its answer is written, a moment after its
  // client may have read it.
  testing::eventually([&] { return count() >= atLeast; });
  return count();
}

const char kShareHeld[] = "with 503: the address holds its share of the server's connections";
const char kShareHeldSummary[] =
    "Refused an HTTP connection with 503 as its address held its share of the server's connections";

// With the default options (16 workers, a 60 s time-out), sixteen slow
// clients of one address hold fifteen workers at most: a client of another
// address that sends its request at once is answered at once, and one of
// their own address is answered at once too, with a refusal it can act on
// (never a reset, never a wait for the slow ones' time-out).
TEST(WebgateConnection, SixteenSlowClientsOfOneAddressLeaveAWorkerAndAnAnswerForAPromptRequest) {
  struct Case {
    const char* name;
    const char* from;  // the prompt client's address; null: the slow ones'
    int status;
  } cases[] = {{"same address", nullptr, 503}, {"another address", "127.0.0.2", 202}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebgateHarness h("", "{allowedMethods: POST, automaticResponses: true}");
    h.start();
    h.ready();
    SlowClients slow(h.port(), 16, std::chrono::seconds(10));
    // The sixteenth is over the address's share: answered and closed.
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
    EXPECT_EQ(statusOf(answer), c.status) << answer;
    if (c.status == 503) expectRefusal(answer);
    // Far below the 60 s time-out that the slow clients would hold a worker for.
    EXPECT_LT(took, 5000);
    std::printf("%s: answered %d in %lld ms beside 16 slow clients\n", c.name, statusOf(answer), took);
    EXPECT_EQ(h.received().size(), c.status == 202 ? 1u : 0u);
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

// A share of one: while the address's connection is open, a second one is
// answered 503 and closed, and its request never reaches the host; the first
// goes on being served, another address has a share of its own, and once the
// first ends the address is served again.
TEST(WebgateConnection, AClientAtItsShareIsAnsweredWhileItsConnectionGoesOnBeingServed) {
  WebgateHarness h("maxConnectionsPerClient: 1", "{allowedMethods: POST, automaticResponses: true}");
  h.start();
  h.ready();
  auto kept = std::make_unique<LoopbackClient>(h.port());
  kept->send("POST /1 HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n1");
  EXPECT_EQ(statusOf(kept->response()), 202);
  for (int i = 0; i < 3; ++i) {
    LoopbackClient refused(h.port());
    refused.send("POST /2 HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n2");
    expectRefusal(refused.response());
    EXPECT_TRUE(refused.closedByServer());
  }
  kept->send("POST /3 HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n3");
  EXPECT_EQ(statusOf(kept->response()), 202);
  LoopbackClient other(h.port(), "127.0.0.2");
  other.send("POST /4 HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n4");
  EXPECT_EQ(statusOf(other.response()), 202);
  ASSERT_TRUE(h.waitForReceived(3));
  kept.reset();
  // Its worker sees the end a moment later.
  ASSERT_TRUE(testing::eventually([&] {
    LoopbackClient again(h.port());
    again.send("POST /5 HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n5");
    return statusOf(again.response()) == 202;
  }));
  EXPECT_GE(refusalsLogged(h, std::string("Refused an HTTP connection of 127.0.0.1 ") + kShareHeld, kShareHeldSummary,
                           TRW_LOG_WARN, 3),
            3u);
}

// Many keep-alive clients of one address, three times its share, each
// sending its numbered requests one after the other and opening a new
// connection after a refusal: every request is answered, either 202 with its
// event delivered or 503 with "Connection: close" and its event not
// delivered, and the log counts every refusal.
TEST(WebgateConnection, KeepAliveClientsOfOneAddressBeyondItsShareAreEachServedOrRefusedWithAnAnswer) {
  constexpr int kClients = 48;
  constexpr int kRequests = 40;
  WebgateHarness h("", "{allowedMethods: POST, automaticResponses: true}");
  h.start();
  h.ready();
  struct Tally {
    std::vector<int> accepted;
    std::vector<int> refused;
    std::vector<std::string> unanswered;
  };
  std::vector<Tally> tallies(kClients);
  std::vector<std::thread> clients;
  // Every client is connected before any sends: the address's share is
  // taken by the first fifteen, and the others are refused, however slowly
  // the threads start.
  std::latch connected(kClients);
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&h, &tally = tallies[c], &connected, c] {
      std::unique_ptr<LoopbackClient> connection = std::make_unique<LoopbackClient>(h.port());
      connected.arrive_and_wait();
      for (int i = 0; i < kRequests; ++i) {
        const std::string number = std::to_string(c * kRequests + i);
        std::string answer;
        try {
          if (!connection) connection = std::make_unique<LoopbackClient>(h.port());
          connection->send("POST /n HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(number.size()) +
                           "\r\n\r\n" + number);
          answer = connection->response(std::chrono::seconds(20));
        } catch (const std::runtime_error& e) {
          answer = std::string("(") + e.what() + ")";
        }
        const int status = statusOf(answer);
        if (status == 202) {
          tally.accepted.push_back(std::stoi(number));
          continue;
        }
        if (status == 503 && answer.find("\r\nConnection: close\r\n") != std::string::npos &&
            answer.find("\r\nRetry-After: 1\r\n") != std::string::npos) {
          tally.refused.push_back(std::stoi(number));
        } else {
          tally.unanswered.push_back(number + ": " + (answer.empty() ? "(closed)" : answer));
        }
        connection.reset();
      }
    });
  }
  for (std::thread& client : clients) client.join();
  std::set<int> accepted;
  size_t refused = 0;
  std::vector<std::string> unanswered;
  for (const Tally& tally : tallies) {
    accepted.insert(tally.accepted.begin(), tally.accepted.end());
    refused += tally.refused.size();
    unanswered.insert(unanswered.end(), tally.unanswered.begin(), tally.unanswered.end());
  }
  std::printf("%d requests of %d clients: %zu answered 202, %zu refused 503, %zu without an answer\n",
              kClients * kRequests, kClients, accepted.size(), refused, unanswered.size());
  EXPECT_TRUE(unanswered.empty()) << unanswered.size() << " without an answer, the first: " << unanswered.front();
  EXPECT_EQ(accepted.size() + refused, static_cast<size_t>(kClients * kRequests));
  EXPECT_GE(refused, static_cast<size_t>(kClients - 15));
  ASSERT_TRUE(h.waitForReceived(accepted.size(), std::chrono::seconds(20)));
  std::set<int> delivered;
  for (const Message& m : h.received()) delivered.insert(std::stoi(bodyOf(m)));
  EXPECT_EQ(h.received().size(), accepted.size());
  EXPECT_EQ(delivered, accepted);
  EXPECT_EQ(refusalsLogged(h, std::string("Refused an HTTP connection of 127.0.0.1 ") + kShareHeld, kShareHeldSummary,
                           TRW_LOG_WARN, refused),
            refused);
}

// Two workers, both busy with requests of one address that the host has
// not answered yet: a connection of another address waits for a worker no
// longer than the connection time-out, and is then answered 503, its request
// never reaching the host; once a worker is free the address is served.
TEST(WebgateConnection, AConnectionQueuedForAWorkerIsAnsweredWithinTheConnectionTimeout) {
  WebgateHarness h("{maxConnections: 2, maxConnectionsPerClient: 2, connectionTimeoutSecs: 1, keepAliveTimeSecs: 60}",
                   "{allowedMethods: POST, automaticResponses: false, responseTimeoutMs: 20000}");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The host answers once released, on the worker that handed it the request.
  h.setReplier([released, reflect = WebgateHarness::reflect(200)](const Message& request) {
    released.wait_for(std::chrono::seconds(20));
    return reflect(request);
  });
  h.start();
  h.ready();
  std::vector<std::unique_ptr<LoopbackClient>> holders;
  for (int i = 0; i < 2; ++i) {
    holders.push_back(std::make_unique<LoopbackClient>(h.port()));
    holders.back()->send("POST /held HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nh");
  }
  ASSERT_TRUE(h.waitForReceived(2));
  LoopbackClient queued(h.port(), "127.0.0.2");
  const auto start = Clock::now();
  queued.send("POST /queued HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nq");
  const std::string answer = queued.response(std::chrono::seconds(10));
  const long long took = msSince(start);
  std::printf("a connection queued behind two held workers: answered %d after %lld ms (time-out 1 s)\n",
              statusOf(answer), took);
  expectRefusal(answer);
  EXPECT_GE(took, 900);
  EXPECT_LT(took, 5000);
  EXPECT_TRUE(queued.closedByServer());
  EXPECT_EQ(refusalsLogged(h, "Refused an HTTP connection of 127.0.0.2 with 503: it waited 1s (connectionTimeoutSecs) "
                              "for a worker, all of them busy",
                           "Refused an HTTP connection with 503 that waited connectionTimeoutSecs for a worker"),
            1u);
  release.set_value();
  for (auto& holder : holders) EXPECT_EQ(statusOf(holder->response()), 200);
  holders.clear();
  ASSERT_TRUE(testing::eventually([&] {
    LoopbackClient again(h.port(), "127.0.0.2");
    again.send("POST /again HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\na");
    return statusOf(again.response()) == 200;
  }));
  ASSERT_TRUE(h.waitForReceived(3));
  for (const Message& m : h.received()) EXPECT_NE(bodyOf(m), "q");
}

// A client that sends its requests and never reads an answer: from
// address from, with a receive buffer of 4 KiB.
class NeverReadingClient {
 public:
  NeverReadingClient(uint16_t port, const char* from) : fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    const int small = 4096;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
      throw std::runtime_error(std::string("cannot connect from ") + from + ": " + std::strerror(errno));
    }
  }
  ~NeverReadingClient() { ::close(fd); }
  // Sends what the socket takes at once of bytes.
  void pipeline(const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL); }

 private:
  int fd;
};

std::string pathOf(const Message& request) {
  const map_t& http = get<map_t>(request.getMetadataMap().find(data_t("http"))->second);
  return get<std::string>(http.find(data_t("path"))->second);
}

// Clients that pipeline requests and never read their answers leave the
// workers once the answers no longer go out: each waits for its client to
// take them without a worker, and is closed, counted, once its client has
// taken nothing for keepAliveTimeSecs; a client of another address is
// served meanwhile.
TEST(WebgateConnection, ClientsThatNeverReadTheirAnswersHoldNoWorker) {
  WebgateHarness h("{maxConnections: 2, connectionTimeoutSecs: 5, keepAliveTimeSecs: 1}",
                   "{allowedMethods: POST, automaticResponses: false, responseTimeoutMs: 20000}");
  // Answers far longer than what the sockets hold between the server and a
  // client that reads nothing.
  const std::string longBody(65536, 'a');
  h.setReplier([&longBody](const Message& request) -> std::optional<Message> {
    return WebgateHarness::replyTo(request, map_t{{data_t("statusCode"), data_t(int64_t{200})}}, longBody);
  });
  h.start();
  h.ready();
  std::vector<std::unique_ptr<NeverReadingClient>> silent;
  std::set<std::string> paths;
  for (const char* from : {"127.0.7.1", "127.0.7.2"}) {
    const std::string path = std::string("/from/") + from;
    std::string requests;
    for (int i = 0; i < 200; ++i) requests += "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx";
    silent.push_back(std::make_unique<NeverReadingClient>(h.port(), from));
    silent.back()->pipeline(requests);
    paths.insert(path);
  }
  // Each has had a worker.
  ASSERT_TRUE(testing::eventually([&] {
    std::set<std::string> seen;
    for (const Message& m : h.received()) seen.insert(pathOf(m));
    return seen == paths;
  }));
  LoopbackClient normal(h.port(), "127.0.8.1");
  normal.send("POST /normal HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nn");
  EXPECT_EQ(statusOf(normal.response(std::chrono::seconds(20))), 200);
  EXPECT_EQ(refusalsLogged(h, "whose client did not take its answer within 1s (keepAliveTimeSecs)",
                           "Closed an HTTP connection whose client did not take its answer", TRW_LOG_WARN, 2),
            2u);
}

// The servers hold at most maxOpenConnections connections of all addresses
// together: when each of them has begun a request, one more, of an address
// of its own, is answered 503 at once, and served once one of them has gone.
TEST(WebgateConnection, AConnectionPastTheServersBoundIsAnsweredAtOnce) {
  WebgateHarness h("{maxOpenConnections: 3}", "{allowedMethods: POST, automaticResponses: true}");
  h.start();
  h.ready();
  std::vector<std::unique_ptr<LoopbackClient>> busy;
  for (const char* from : {"127.0.5.1", "127.0.5.2", "127.0.5.3"}) {
    busy.push_back(std::make_unique<LoopbackClient>(h.port(), from));
    busy.back()->send("POST /busy HTTP/1.1\r\nHost: x\r\nX-Slow: ");
  }
  ASSERT_TRUE(testing::eventually([&] { return h.manager->openConnections() == 3; }));
  const auto start = Clock::now();
  LoopbackClient refused(h.port(), "127.0.6.1");
  refused.send("POST /1 HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n1");
  expectRefusal(refused.response());
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(refusalsLogged(h,
                           "Refused an HTTP connection of 127.0.6.1 with 503: the server holds all the 3 connections "
                           "it may (maxOpenConnections)",
                           "Refused an HTTP connection with 503 as the server held all the connections it may"),
            1u);
  for (auto& client : busy) EXPECT_FALSE(client->closedByServer(std::chrono::milliseconds(20)));
  busy.pop_back();
  ASSERT_TRUE(testing::eventually([&] { return h.manager->openConnections() == 2; }));
  LoopbackClient served(h.port(), "127.0.6.1");
  served.send("POST /2 HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n2");
  EXPECT_EQ(statusOf(served.response()), 202);
  ASSERT_TRUE(h.waitForReceived(1));
}

// Clients by their addresses, as the server names them.
using Named = std::vector<std::pair<std::string, LoopbackClient*>>;

// Which of clients the server closes next, taken out of them: its address,
// with " answered" when it got an answer first, or "none" when none is
// closed within timeout.
std::string nextClosed(Named& clients, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  std::string closed = "none";
  testing::eventually(
      [&] {
        for (auto it = clients.begin(); it != clients.end(); ++it) {
          try {
            // A few milliseconds: the client counts whole ones left.
            const std::string answer = it->second->response(std::chrono::milliseconds(5));
            closed = it->first + (answer.empty() ? "" : " answered");
            clients.erase(it);
            return true;
          } catch (const std::runtime_error&) {
            // Still open.
          }
        }
        return false;
      },
      timeout);
  return closed;
}

// Idle connections give way to a new client past maxOpenConnections rather
// than have it refused: the oldest of those that have sent nothing first,
// then the oldest kept-alive one, each closed without an answer; a
// connection that has begun its request keeps its place.
TEST(WebgateConnection, IdleConnectionsGiveWayToANewClientPastTheServersBound) {
  WebgateHarness h("{maxOpenConnections: 4}", "{allowedMethods: POST, automaticResponses: true}");
  h.start();
  h.ready();
  const auto post = [](const std::string& path) {
    return "POST /" + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n1";
  };
  // The oldest is kept alive after its request, then two send nothing, and
  // the last has begun a head.
  auto keptAlive = std::make_unique<LoopbackClient>(h.port(), "127.0.7.1");
  keptAlive->send(post("kept"));
  ASSERT_EQ(statusOf(keptAlive->response()), 202);
  ASSERT_TRUE(testing::eventually([&] { return h.manager->openConnections() == 1; }));
  std::vector<std::unique_ptr<LoopbackClient>> silent;
  for (const char* from : {"127.0.7.2", "127.0.7.3"}) {
    silent.push_back(std::make_unique<LoopbackClient>(h.port(), from));
    ASSERT_TRUE(testing::eventually([&] { return h.manager->openConnections() == silent.size() + 1; }));
  }
  LoopbackClient begun(h.port(), "127.0.7.4");
  begun.send("POST /begun HTTP/1.1\r\nHost: x\r\nX-Slow: ");
  ASSERT_TRUE(testing::eventually([&] { return h.manager->openConnections() == 4; }));
  // All of them silent long enough to give way: the kept-alive one, silent
  // since its answer, longest, yet after those that have sent nothing.
  const Clock::time_point allSilent = Clock::now() + HeadReader::kQuietToGiveWay;
  ASSERT_TRUE(testing::eventually([&] { return Clock::now() > allSilent; }));

  // Those the server may close; the one it does is named.
  Named open{{"127.0.7.1", keptAlive.get()},
             {"127.0.7.2", silent[0].get()},
             {"127.0.7.3", silent[1].get()},
             {"127.0.7.4", &begun}};
  struct Step {
    const char* from;
    const char* closed;  // the idle connection that gives way
  } steps[] = {{"127.0.8.1", "127.0.7.2"}, {"127.0.8.2", "127.0.7.3"}, {"127.0.8.3", "127.0.7.1"}};
  std::vector<std::unique_ptr<LoopbackClient>> fresh;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.from);
    fresh.push_back(std::make_unique<LoopbackClient>(h.port(), step.from));
    fresh.back()->send(post(step.from));
    EXPECT_EQ(statusOf(fresh.back()->response()), 202);
    // Closed without an answer.
    EXPECT_EQ(nextClosed(open), step.closed);
    open.emplace_back(step.from, fresh.back().get());
    // The new one is kept alive in its turn, within the bound: once it is
    // back from its worker, three are idle again, and it is the youngest
    // of them.
    ASSERT_TRUE(testing::eventually(
        [&] { return h.manager->openConnections() == 4 && h.manager->idleConnections() == 3; }));
  }
  EXPECT_FALSE(begun.closedByServer(std::chrono::milliseconds(20)));
  // The first closing is named, the others counted.
  EXPECT_EQ(refusalsLogged(h,
                           "Closed the oldest idle HTTP connection (of 127.0.7.2) to make room for a new client: the "
                           "server holds all the 4 connections it may (maxOpenConnections)",
                           "Closed the oldest idle HTTP connection to make room for a new client", TRW_LOG_INFO),
            3u);
  // The new clients are kept alive in their turn: the first of them gives
  // way to the next.
  LoopbackClient next(h.port(), "127.0.8.4");
  next.send(post("next"));
  EXPECT_EQ(statusOf(next.response()), 202);
  EXPECT_EQ(nextClosed(open), "127.0.8.1");
  EXPECT_FALSE(begun.closedByServer(std::chrono::milliseconds(20)));
  ASSERT_TRUE(h.waitForReceived(5));
}

// Lowers the process's limit of open files so that a client connecting
// next takes the last descriptor and the server's accept finds none, until
// restored (at the latest when destroyed).
class LastDescriptor {
 public:
  LastDescriptor() {
    if (::getrlimit(RLIMIT_NOFILE, &saved) != 0) throw std::runtime_error("getrlimit");
    const int lowest = ::dup(0);
    if (lowest < 0) throw std::runtime_error("dup");
    ::close(lowest);
    limit = static_cast<size_t>(lowest) + 1;
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(limit);
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) throw std::runtime_error("setrlimit");
    lowers = true;
  }
  ~LastDescriptor() { restore(); }
  // The limit while lowered.
  size_t lowered() const { return limit; }
  bool restore() {
    if (!lowers) return true;
    lowers = false;
    return ::setrlimit(RLIMIT_NOFILE, &saved) == 0;
  }

 private:
  rlimit saved{};
  size_t limit = 0;
  bool lowers = false;
};

const char kNoDescriptor[] = "Unable to accept an HTTP connection for want of descriptors: ";

size_t linesWith(WebgateHarness& h, const std::string& text) {
  size_t lines = 0;
  for (const std::string& line : h.log.at(TRW_LOG_WARN)) lines += line.find(text) != std::string::npos ? 1 : 0;
  return lines;
}

// A started server whose accepts are to find no descriptor.
class WebgateConnectionWithoutDescriptors : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the undefined-behaviour checks of this build open descriptors of their own to look at the "
                    "objects they check, and the test leaves none free";
#endif
    h.start();
    h.ready();
    com::veloq::logging::CoalescedLine::summariseAll();
  }
  // One connection an address: a second is refused.
  WebgateHarness h{"{maxConnectionsPerClient: 1}", "{allowedMethods: POST, automaticResponses: true}"};
};

// An accept that finds every descriptor taken is named once with the limit
// and tried again until one is free: the connection that waited in the
// listening queue is then served.
TEST_F(WebgateConnectionWithoutDescriptors, AnAcceptIsNamedWithTheLimitAndTriedAgain) {
  auto taken = std::make_unique<LastDescriptor>();
  auto client = std::make_unique<LoopbackClient>(h.port());
  const std::string limit = "(the process may open " + std::to_string(taken->lowered()) + ", RLIMIT_NOFILE)";
  const bool logged = testing::eventually([&] {
    for (const std::string& line : h.log.at(TRW_LOG_WARN))
      if (line.find(kNoDescriptor) != std::string::npos && line.find(limit) != std::string::npos) return true;
    return false;
  });
  ASSERT_TRUE(taken->restore());
  EXPECT_TRUE(logged);
  client->send("POST /1 HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n1");
  EXPECT_EQ(statusOf(client->response()), 202);
  EXPECT_EQ(linesWith(h, kNoDescriptor), 1u);
}

// While an accept waits for a descriptor, its pause holds nothing that
// other threads need: their error reports, which the server library makes
// under one process-wide lock, go through at once, and the accept is tried
// about ten times a second.
TEST_F(WebgateConnectionWithoutDescriptors, AnAcceptWaitingForOneHoldsUpNoOtherErrorReport) {
  LastDescriptor taken;
  LoopbackClient client(h.port());
  ASSERT_TRUE(testing::eventually([&] { return linesWith(h, kNoDescriptor) == 1; }));
  com::veloq::logging::CoalescedLine::summariseAll();
  const size_t before = h.log.at(TRW_LOG_WARN).size();
  const auto start = Clock::now();
  std::vector<long long> waits;
  // A worker's report 5 ms after the last one ended, for 1.5 s.
  while (Clock::now() - start < std::chrono::milliseconds(1500)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto reported = Clock::now();
    Poco::ErrorHandler::handle(Poco::Exception("a worker's failure"));
    waits.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - reported).count());
  }
  com::veloq::logging::CoalescedLine::summariseAll();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_TRUE(taken.restore());
  // The tries since the window began: the line written in full, and the
  // repeats that the summary counts.
  size_t tries = 0;
  const std::vector<std::string> lines = h.log.at(TRW_LOG_WARN);
  for (size_t i = before; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.find(kNoDescriptor) == std::string::npos) continue;
    const auto at = line.find(" more since the last summary");
    if (at == std::string::npos) {
      ++tries;
      continue;
    }
    const auto from = line.rfind(' ', at - 1);
    tries += std::stoul(line.substr(from + 1, at - from - 1));
  }
  std::sort(waits.begin(), waits.end());
  long long waited = 0;
  for (long long wait : waits) waited += wait;
  std::printf("%zu error reports beside an accept without a descriptor: %.1f%% of the time spent waiting, longest "
              "%lld us; %zu accept tries in %.2f s\n",
              waits.size(), static_cast<double>(waited) / 1e4 / seconds, waits.back(), tries, seconds);
  EXPECT_LT(static_cast<double>(waited) / 1e6, 0.1 * seconds);
  // Ten a second, paced by the pause alone.
  EXPECT_GT(static_cast<double>(tries) / seconds, 7.5);
  client.send("POST /1 HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n1");
  EXPECT_EQ(statusOf(client.response()), 202);
}

// Connections that their clients reset while they waited in the listening
// queue (held there by an accept without a descriptor) are refused as any
// other past their address's share, and each is counted, gone as it is.
TEST_F(WebgateConnectionWithoutDescriptors, ConnectionsResetBeforeTheirAdmissionAreCounted) {
  constexpr size_t kResets = 5;
  LoopbackClient holder(h.port(), "127.0.11.1");
  holder.send("POST /held HTTP/1.1\r\nHost: x\r\nX-Slow: ");
  ASSERT_TRUE(testing::eventually([&] { return h.manager->openConnections() == 1; }));
  // Moved above the limit to come, so that closing them frees none below it.
  std::vector<int> resetting;
  for (size_t i = 0; i < kResets; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const linger abort{1, 0};
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.11.1", &source.sin_addr);
    ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source), 0);
    resetting.push_back(::fcntl(fd, F_DUPFD, 512));
    ::close(fd);
    ASSERT_GE(resetting.back(), 0);
  }
  auto taken = std::make_unique<LastDescriptor>();
  // The descriptor it leaves free, taken too.
  const int last = ::dup(0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(h.port());
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  size_t connected = 0;
  for (int fd : resetting) {
    connected += ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0 ? 1 : 0;
    ::close(fd);
  }
  const bool held = testing::eventually([&] { return linesWith(h, kNoDescriptor) == 1; });
  ::close(last);
  ASSERT_TRUE(taken->restore());
  ASSERT_EQ(connected, kResets);
  ASSERT_TRUE(held);
  EXPECT_EQ(refusalsLogged(h, "Closed a refused HTTP connection of 127.0.11.1 without its answer",
                           "Closed a refused HTTP connection without its answer, which its client did not take",
                           TRW_LOG_WARN, kResets),
            kResets);
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
