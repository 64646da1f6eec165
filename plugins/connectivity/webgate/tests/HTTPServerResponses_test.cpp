// Replies from the host become HTTP responses: status, headers, cookies,
// content type, compression; no reply in time is 504.
#include <Poco/Net/HTTPResponse.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "HTTPServer.h"
#include "WebgateHarness.h"
#include "connectivity/HostWakeupDeferral.h"
#include "connectivity/get.h"
#include "connectivity/sdk/MapExtractor.h"
#include "http/HTTPClientConnector.h"
#include "http/HTTPResponse.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

using testing::curl;
using testing::LoopbackClient;
using testing::statusOf;
using testing::WebgateHarness;
using Texts = std::vector<std::string>;

// A manager waiting timeoutMs for replies, made ready.
struct Replying : WebgateHarness {
  // The transport text is spliced inside the braces after a comma, so it must be bare "key: value"
  // pairs without braces of their own. With an empty text and timeoutMs 100 the configuration ends
  // in "responseTimeoutMs: 100}". A null replier leaves each request unanswered until a test
  // replies itself or the wait runs out.
  explicit Replying(WebgateHarness::Replier reply, const std::string& transport = "", int timeoutMs = 2000)
      : WebgateHarness("", "{allowedMethods: [GET, POST], automaticResponses: false, responseTimeoutMs: " +
                               std::to_string(timeoutMs) + (transport.empty() ? std::string() : ", " + transport) +
                               "}") {
    // The replier is in place before the server starts and is made ready, so even the first
    // request finds it.
    setReplier(std::move(reply));
    start();
    ready();
  }
  // Compares whole log lines, instance prefix included. A message that merely contains the text
  // does not match, so a test has to give the full wording.
  bool warned(const std::string& text) {
    auto lines = log.at(TRW_LOG_WARN);
    return std::find(lines.begin(), lines.end(), "<connectivity.webgate.web-instance> " + text) != lines.end();
  }
  bool logged(trw_log_level_t level, const std::string& text) {
    auto lines = log.at(level);
    return std::find(lines.begin(), lines.end(), "<connectivity.webgate.web-instance> " + text) != lines.end();
  }
};

// A replier that answers with the given metadata and body.
WebgateHarness::Replier answer(std::function<map_t()> http, std::string body, std::function<void(map_t&)> top = {}) {
  // The callables and the body are captured by value, because the replier outlives the arguments
  // it was built from. http() runs once per request, so each reply gets a fresh map and nothing
  // carries over between requests.
  return [http, body, top](const Message& request) -> std::optional<Message> {
    Message reply = WebgateHarness::replyTo(request, http(), body);
    // This edits the reply's outer metadata, where contentType, charset and requestId sit, whereas
    // http() supplies the HTTP part with statusCode, headers and cookies. The test for emptiness
    // is needed because calling an empty std::function throws.
    if (top) top(reply.getMetadataMap());
    return reply;
  };
}

map_t status(int64_t code) { return map_t{{data_t("statusCode"), data_t(code)}}; }

// The content type and charset are normalised on the way out: "Application/JSON" with "UTF8"
// becomes "application/json; charset=utf-8". An uncompressed body is still labelled, as identity.
TEST(HTTPServerResponses, ARepliesStatusContentTypeAndBodyAreSent) {
  Replying h(answer([] { return status(201); }, "hello",
                    [](map_t& m) {
                      m[data_t("contentType")] = data_t("Application/JSON");
                      m[data_t("charset")] = data_t("UTF8");
                    }));
  auto r = curl({"-i", h.url("/r")});
  EXPECT_EQ(r.statuses(), std::vector<int>{201}) << r.output;
  EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(r.header("Content-Encoding"), "identity");
  EXPECT_EQ(r.header("Content-Length"), "5");
  EXPECT_EQ(r.body(), "hello");
  // rfind with position 0 can match at the very start alone, so a result of 0 means the header
  // begins with the product name; whatever follows the slash is left open.
  EXPECT_EQ(r.header("Server").rfind("Veloq/", 0), 0u) << r.header("Server");
  // One reply of 5 bytes has been sent, so the moving average and the hourly maximum both equal
  // that single sample.
  EXPECT_EQ(h.status(".responseSizeEWMAShortBytes"), "5");
  EXPECT_EQ(h.status(".responseSizeMaxInLastHourBytes"), "5");
}

TEST(HTTPServerResponses, NoReplyInTimeIs504AndTheConnectionCloses) {
  Replying h(nullptr, "", 100);
  LoopbackClient client(h.port());
  // The clock starts before the request is sent, so the measured span covers the whole wait. It is
  // checked against a lower bound alone, which a slow machine cannot break.
  auto begun = std::chrono::steady_clock::now();
  client.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string answer = client.response();
  EXPECT_EQ(statusOf(answer), 504) << answer;
  EXPECT_EQ(answer.rfind("HTTP/1.1 504 Gateway Timeout\r\n", 0), 0u) << answer;
  EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(100));
  EXPECT_TRUE(client.closedByServer());
  EXPECT_EQ(h.status(".failedRequests"), "1");
  // The late reply finds nothing to answer.
  ASSERT_TRUE(h.waitForReceived(1));
  // The reply carries the id of a request that has already been answered 504 and is no longer
  // pending. It therefore ends as an error line naming that id, not as a second response.
  h.replyFrom(0, WebgateHarness::replyTo(h.received().at(0), status(200), "late"));
  EXPECT_TRUE(
      h.logged(TRW_LOG_ERROR, "No pending response with a matching request ID: " +
                                  to_string(h.received().at(0).getMetadataMap().find(data_t("requestId"))->second)));
}

TEST(HTTPServerResponses, AReplyFromAnotherThreadWakesItsRequest) {
  Replying h(nullptr);
  // curl blocks the main thread until the answer arrives, so the reply has to come from a second
  // thread.
  std::thread host([&] {
    // If no message arrives the thread ends without replying, so the join below cannot hang; the
    // request then runs into its timeout and the status check reports it.
    if (!h.waitForReceived(1)) return;
    Message request = std::move(h.received().at(0));
    // The id as text matches too.
    Message reply = WebgateHarness::replyTo(request, status(200), "later");
    // Replaces the numeric id with its decimal text, for example 12 with "12". The waiting request
    // must still be found, so matching may not depend on the type of the id.
    reply.getMetadataMap()[data_t("requestId")] =
        data_t(std::to_string(get<long>(request.getMetadataMap().find(data_t("requestId"))->second)));
    h.replyFrom(0, std::move(reply));
  });
  auto r = curl({"-i", h.url("/t")});
  // The thread uses h by reference and a joinable std::thread may not be destroyed, so it is
  // joined before the harness goes out of scope.
  host.join();
  EXPECT_EQ(r.statuses(), std::vector<int>{200}) << r.output;
  EXPECT_EQ(r.body(), "later");
}

TEST(HTTPServerResponses, RepliedHeadersAreLowerCasedOrderedAndCleaned) {
  Replying h(answer(
      [] {
        // X-A and x-a are two separate keys in the map and collide once names are lower-cased. The
        // other entries carry line breaks in a value, a space in a name, line breaks in a name,
        // and a number as value.
        return map_t{{data_t("statusCode"), data_t(200L)},
                     {data_t("headers"), data_t(map_t{{data_t("X-A"), data_t("1")},
                                                      {data_t("x-a"), data_t("2")},
                                                      {data_t("X-Split"), data_t("a\r\nInjected: yes")},
                                                      {data_t("Bad Name"), data_t("v")},
                                                      {data_t("Evil\r\nX-Injected"), data_t("v")},
                                                      {data_t("Content-Type"), data_t("text/csv")},
                                                      {data_t("X-Number"), data_t(7L)}})},
                     {data_t("cookies"), data_t(map_t{{data_t("session"), data_t("abc\r\nSet-Cookie: x=1")}})}};
      },
      "a,b", [](map_t& m) { m[data_t("contentType")] = data_t("text/plain"); }));
  auto r = curl({"-i", h.url("/h")});
  EXPECT_EQ(r.statuses(), std::vector<int>{200}) << r.output;
  // Neither value of the colliding pair is sent; choosing one would make the result depend on map
  // order.
  EXPECT_EQ(r.header("x-a"), "");
  // CR and LF are removed from the value and the rest is joined, so "a\r\nInjected: yes" stays one
  // header and no header named Injected appears. Cookie values are treated alike.
  EXPECT_EQ(r.header("x-split"), "aInjected: yes");
  EXPECT_EQ(r.header("Injected"), "");
  EXPECT_EQ(r.header("x-injected"), "");
  // The replied header wins over the contentType set in the outer metadata, which was text/plain.
  EXPECT_EQ(r.header("content-type"), "text/csv");
  EXPECT_EQ(r.header("x-number"), "7");
  EXPECT_EQ(r.header("Set-Cookie"), "session=abcSet-Cookie: x=1");
  EXPECT_TRUE(h.warned("Ignoring HTTP header x-a because it was set multiple times (headers are case-insensitive)"));
  EXPECT_TRUE(h.warned("Ignoring HTTP header bad name: invalid name"));
  // In the log, CR and LF of the bad name are each shown as an underscore, which keeps the warning
  // on one line.
  EXPECT_TRUE(h.warned("Ignoring HTTP header evil__x-injected: invalid name"));
  size_t xa = 0;
  // The comparison adds 0 or 1 per line, so xa counts the warnings about x-a. Two colliding keys
  // must give one warning, not one for each key.
  for (const std::string& line : h.log.at(TRW_LOG_WARN)) xa += line.find("header x-a ") != std::string::npos;
  EXPECT_EQ(xa, 1u);
}

TEST(HTTPServerResponses, AReplyWithoutStatusIs500WithItsBody) {
  Replying h(answer([] { return map_t(); }, "body"));
  auto r = curl({"-i", h.url("/n")});
  EXPECT_EQ(r.statuses(), std::vector<int>{500});
  EXPECT_EQ(r.body(), "body");
  EXPECT_TRUE(h.warned("No response code provided"));
  EXPECT_EQ(h.status(".failedRequests"), "0");  // answered with a body
}

TEST(HTTPServerResponses, AnErrorStatusCountsAsFailedOnlyWithoutABody) {
  // A 404 with an empty body counts as a failed request, while the same status with the body
  // "missing" is taken as an answer the host meant to give.
  struct Case {
    const char* body;
    const char* failed;
  } cases[] = {{"", "1"}, {"missing", "0"}};
  for (const Case& c : cases) {
    Replying h(answer([] { return status(404); }, c.body));
    auto r = curl({"-i", h.url("/missing")});
    EXPECT_EQ(r.statuses(), std::vector<int>{404});
    EXPECT_EQ(r.body(), c.body);
    EXPECT_EQ(h.status(".failedRequests"), c.failed) << c.body;
    // Stays 0 even for the case with a 7-byte body: replies with an error status do not enter the
    // size average.
    EXPECT_EQ(h.status(".responseSizeEWMAShortBytes"), "0");
  }
}

TEST(HTTPServerResponses, RepliesThatCannotBeMatchedAreLoggedAndDropped) {
  Replying h(nullptr, "", 200);
  // The message has a payload but no metadata, so there is no requestId to look up.
  Message noId(data_t(buffer_t("x", 1)));
  // The batch is given as a half-open pointer range, so &noId and &noId + 1 describe exactly one
  // message.
  h.transports().at(0)->sendBatchTowardsTransport(&noId, &noId + 1);
  EXPECT_TRUE(h.logged(TRW_LOG_ERROR, "No request ID on message. Ignoring."));
  // A reply of a kind other than bytes never answers: its request ends with 504.
  h.setReplier([](const Message& request) -> std::optional<Message> {
    Message reply = WebgateHarness::replyTo(request, status(200), "");
    reply.setPayload(data_t(map_t()));
    return reply;
  });
  EXPECT_EQ(curl({"-i", h.url("/k")}).statuses(), std::vector<int>{504});
}

// The answer is sent without waiting for the host, so a reply that comes later has no use: it is
// dropped and logged as an error.
TEST(HTTPServerResponses, AutomaticResponsesAnswer202AndDropReplies) {
  WebgateHarness h("", "{allowedMethods: POST, automaticResponses: true}");
  h.start();
  h.ready();
  auto r = curl({"-i", "-d", "x", h.url("/a")});
  EXPECT_EQ(r.statuses(), std::vector<int>{202});
  EXPECT_EQ(r.output.rfind("HTTP/1.1 202 Accepted\r\n", 0), 0u) << r.output;
  EXPECT_EQ(r.header("Content-Length"), "0");
  // An answer of the normal road is no warning: under load it would be a
  // line per request.
  EXPECT_EQ(h.log.at(TRW_LOG_WARN), Texts{});
  ASSERT_TRUE(h.waitForReceived(1));
  h.replyFrom(0, WebgateHarness::replyTo(h.received().at(0), status(200), "ignored"));
  auto errors = h.log.at(TRW_LOG_ERROR);
  EXPECT_NE(std::find(errors.begin(), errors.end(),
                      "<connectivity.webgate.web-instance> HTTP response sent, but automaticResponses is true"),
            errors.end());
}

// A hand-over that throws is answered 500 with its warning, whether the
// request waits for a reply or is answered at once, and is not counted as
// an event towards the host; the next request is served as usual.
TEST(HTTPServerResponses, AFailedHandOverIs500WithItsWarningAndIsNotCounted) {
  // Both modes are run, since the hand-over happens on a different path in each, yet a failure
  // must look the same to the client.
  for (const char* automatic : {"true", "false"}) {
    WebgateHarness h("", std::string("{allowedMethods: POST, responseTimeoutMs: 2000, automaticResponses: ") +
                             automatic + "}");
    // Throwing from the replier makes the hand-over itself fail, which is why eventsTowardsHost
    // must still read 0 afterwards.
    h.setReplier([](const Message&) -> std::optional<Message> { throw std::runtime_error("host refused"); });
    h.start();
    h.ready();
    EXPECT_EQ(curl({"-i", "-d", "x", h.url("/f")}).statuses(), std::vector<int>{500}) << automatic;
    auto warnings = h.log.at(TRW_LOG_WARN);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                        "<connectivity.webgate.web-instance> Caught exception processing a request: host refused"),
              warnings.end())
        << automatic;
    EXPECT_EQ(h.status(".eventsTowardsHost"), "0") << automatic;
    h.setReplier(WebgateHarness::reflect(200));
    // After recovery the automatic mode answers with its own 202, while the waiting mode passes on
    // the 200 of the reflected reply. The event count then becomes 1, from this second request
    // alone.
    const int expected = std::string(automatic) == "true" ? 202 : 200;
    EXPECT_EQ(curl({"-i", "-d", "x", h.url("/f")}).statuses(), std::vector<int>{expected}) << automatic;
    EXPECT_EQ(h.awaitStatus(".eventsTowardsHost", "1"), "1") << automatic;
  }
}

// The host's deferral of its workers' wake-ups as a recording: whether the
// calling thread is inside a span, and how many outermost spans ended.
class RecordingDeferral final : public HostWakeupDeferral {
 public:
  void defer() override { ++depth(); }
  void make() override {
    // Zero is tested first, so a make() without a defer() neither wraps the unsigned depth nor
    // counts. With two nested defer() calls the first make() takes the depth from 2 to 1 and
    // returns; the second reaches 0 and counts one ended span.
    if (depth() == 0 || --depth() != 0) return;
    ended.fetch_add(1);
  }
  // The depth is kept per thread, so a span opened by one server thread is not seen by another,
  // nor by the test's own thread.
  static unsigned& depth() {
    thread_local unsigned open = 0;
    return open;
  }
  // Raised on the server's threads and read by the test's thread, hence atomic.
  std::atomic<int> ended{0};
};

// An automatic answer keeps the wake-ups of its hand-over until the answer
// is out, also when the hand-over fails; a request that waits for a reply
// keeps none, or the reply could wait for a worker nobody woke.
TEST(HTTPServerResponses, OnlyAnAutomaticAnswerHandsOverInsideASpanThatEndsWithTheRequest) {
  // The registry is handed a plain pointer, so the object is static and outlives every harness
  // here; the registration is taken back at the end of the test so that later tests run without
  // it.
  static RecordingDeferral deferral;
  HostWakeupDeferral::registerDeferral(&deferral);
  struct Case {
    const char* automatic;
    bool fails;
    int status;
    bool inSpan;
  };
  for (const Case& c : {Case{"true", false, 202, true}, Case{"true", true, 500, true}, Case{"false", false, 200, false}}) {
    const std::string what = std::string(c.automatic) + (c.fails ? " failing" : "");
    WebgateHarness h("", std::string("{allowedMethods: POST, responseTimeoutMs: 2000, automaticResponses: ") +
                             c.automatic + "}");
    // The start value -1 matches neither expected result, so a replier that was never called fails
    // the check instead of passing for "not in a span".
    std::atomic<int> handedOverInSpan{-1};
    h.setReplier([&](const Message& request) -> std::optional<Message> {
      handedOverInSpan = RecordingDeferral::depth() > 0 ? 1 : 0;
      if (c.fails) throw std::runtime_error("host refused");
      return WebgateHarness::reflect(200)(request);
    });
    h.start();
    h.ready();
    // The counter runs on through all the cases, so each one compares against its own starting
    // value.
    const int endedBefore = deferral.ended.load();
    EXPECT_EQ(curl({"-i", "-d", "x", h.url("/s")}).statuses(), std::vector<int>{c.status}) << what;
    // No waiting is needed here: the hand-over has finished before the answer leaves, since a
    // failing one turns that answer into a 500.
    EXPECT_EQ(handedOverInSpan.load(), c.inSpan ? 1 : 0) << what;
    // The span ends just after the answer has left.
    const int expectedEnded = endedBefore + (c.inSpan ? 1 : 0);
    testing::eventually([&] { return deferral.ended.load() == expectedEnded; }, std::chrono::seconds(10));
    EXPECT_EQ(deferral.ended.load(), expectedEnded) << what;
  }
  HostWakeupDeferral::registerDeferral(nullptr);
}

// Answered at once, the requests of several kept connections at the same
// time are each answered 202, counted once, and go towards the host with a
// request id of their own, in their connection's order.
TEST(HTTPServerResponses, AutomaticAnswersToConcurrentClientsAreEachCountedWithIdsOfTheirOwn) {
  constexpr int kClients = 6;
  constexpr int kRequests = 50;
  WebgateHarness h("", "{allowedMethods: POST, automaticResponses: true}");
  h.start();
  h.ready();
  // The outer vector gets its full size before any thread starts and each thread appends to its
  // own element, so no lock is needed.
  std::vector<std::vector<int>> statuses(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    // c is captured by value because the loop variable changes while the threads run.
    clients.emplace_back([&h, &statuses, c] {
      LoopbackClient client(h.port());
      for (int i = 0; i < kRequests; ++i) {
        const std::string body = std::to_string(c) + "-" + std::to_string(i);
        client.send("POST /c HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                    body);
        // The next request is sent after the previous answer has been read, so every client has at
        // most one request open on its connection.
        statuses[static_cast<size_t>(c)].push_back(statusOf(client.response()));
      }
    });
  }
  for (std::thread& c : clients) c.join();
  for (const auto& answered : statuses) EXPECT_EQ(answered, std::vector<int>(kRequests, 202));
  const std::string total = std::to_string(kClients * kRequests);
  EXPECT_EQ(h.awaitStatus(".eventsTowardsHost", total), total);
  ASSERT_TRUE(h.waitForReceived(static_cast<size_t>(kClients * kRequests)));
  std::set<int64_t> ids;
  std::vector<int> next(kClients, 0);
  for (const Message& m : h.received()) {
    // A set drops duplicates, so a final size of 300 for 6 clients with 50 requests each proves
    // that no id was used twice.
    ids.insert(get<long>(m.getMetadataMap().find(data_t("requestId"))->second));
    const buffer_t& bytes = get<buffer_t>(m.getPayload());
    const std::string body(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const int c = std::stoi(body.substr(0, body.find('-')));
    // Messages of different clients may interleave, but those of one client must arrive in order.
    // For the body "3-7", c is 3 and next[3] must be 7, after which it becomes 8.
    EXPECT_EQ(body, std::to_string(c) + "-" + std::to_string(next[static_cast<size_t>(c)]++));
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kClients * kRequests));
}

// Every status the transport makes itself carries its reason phrase, so
// none of them is reported as a status set without one.
TEST(HTTPServerResponses, TheTransportsOwnStatusesCarryTheirReasonAndWarnOfNone) {
  testing::UsersFile users(std::vector<std::pair<std::string, std::string>>{{"bob", "builder"}});
  struct Case {
    // Placed after "allowedMethods: POST", which is why the GET case is refused with 405.
    std::string transport;
    // When false, ready() is left out and the request is answered 503 even though automatic
    // responses are on.
    bool ready;
    bool replyThrows;
    std::string request;
    Poco::Net::HTTPResponse::HTTPStatus status;
  } cases[] = {
      {"automaticResponses: true", true, false, "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\na",
       Poco::Net::HTTPResponse::HTTP_ACCEPTED},
      {"automaticResponses: true", false, false, "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\na",
       Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE},
      {"automaticResponses: true", true, false, "GET /refused HTTP/1.1\r\nHost: x\r\n\r\n",
       Poco::Net::HTTPResponse::HTTP_METHOD_NOT_ALLOWED},
      {"automaticResponses: true", true, false,
       "POST /a HTTP/1.1\r\nHost: x\r\nContent-Encoding: br\r\nContent-Length: 1\r\n\r\na",
       Poco::Net::HTTPResponse::HTTP_UNSUPPORTEDMEDIATYPE},
      {"automaticResponses: true, maxRequestBytes: 1", true, false,
       "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nab", Poco::Net::HTTPResponse::HTTP_REQUESTENTITYTOOLARGE},
      {"automaticResponses: true", true, false,
       "POST /a HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\nContent-Length: 5\r\n\r\nxxxxx",
       Poco::Net::HTTPResponse::HTTP_BAD_REQUEST},
      {"automaticResponses: true, authentication: {authenticationType: HTTP_BASIC, allowedUsersFile: " + users.path() +
           "}",
       true, false, "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\na",
       Poco::Net::HTTPResponse::HTTP_UNAUTHORIZED},
      {"automaticResponses: false, responseTimeoutMs: 50", true, false,
       "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\na", Poco::Net::HTTPResponse::HTTP_GATEWAY_TIMEOUT},
      {"automaticResponses: true", true, true, "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\na",
       Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transport + " " + c.request.substr(0, c.request.find("\r\n")));
    // A harness of its own: the warning, were it written, would not be
    // throttled away by an earlier case.
    WebgateHarness h("", "{allowedMethods: POST, " + c.transport + "}");
    if (c.replyThrows) {
      h.setReplier([](const Message&) -> std::optional<Message> { throw std::runtime_error("host refused"); });
    }
    h.start();
    if (c.ready) h.ready();
    LoopbackClient client(h.port());
    client.send(c.request);
    std::string answer = client.response();
    // RFC 9110's phrase for 504, not the library's "Gateway Time-Out".
    const std::string reason = c.status == Poco::Net::HTTPResponse::HTTP_GATEWAY_TIMEOUT
                                   ? "Gateway Timeout"
                                   : Poco::Net::HTTPResponse::getReasonForStatus(c.status);
    // Only the status line is compared, for example "HTTP/1.1 405 Method Not Allowed", so both the
    // number and the phrase have to be right.
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")),
              "HTTP/1.1 " + std::to_string(static_cast<int>(c.status)) + " " + reason);
    for (const std::string& line : h.log.at(TRW_LOG_WARN)) {
      EXPECT_EQ(line.find("is set but no reason"), std::string::npos) << line;
    }
  }
}

TEST(HTTPServerResponses, CompressesWhenAskedAndConfigured) {
  // A run of 5000 equal characters shrinks under either coding, so a shorter Content-Length shows
  // that compression really took place.
  const std::string body(5000, 'c');
  struct Case {
    const char* accept;
    const char* coding;
  } cases[] = {{"deflate;q=0.9, gzip;q=0.5", "deflate"}, {"gzip", "gzip"}, {"gzip;q=0", "identity"}};
  for (const Case& c : cases) {
    Replying h(answer([] { return status(200); }, body), "responseCompression: ifRequested");
    // Without --compressed curl leaves the body as it was sent, so the headers and the compressed
    // length can be examined. The second call below adds --compressed, has curl decode the body,
    // and omits -i so that the output is the body alone.
    auto raw = curl({"-i", "-H", std::string("Accept-Encoding: ") + c.accept, h.url("/z")});
    EXPECT_EQ(raw.header("Content-Encoding"), c.coding) << c.accept;
    if (std::string(c.coding) == "identity") {
      EXPECT_EQ(raw.body(), body);
      EXPECT_TRUE(h.warned("Unsupported Accept-Encoding, no compression applied to the entity body"));
    } else {
      EXPECT_LT(std::stoul(raw.header("Content-Length")), body.size()) << c.accept;
      auto decoded = curl({"--compressed", "-H", std::string("Accept-Encoding: ") + c.accept, h.url("/z")});
      EXPECT_EQ(decoded.output, body) << c.accept;
    }
    // The size before compression is what counts.
    EXPECT_EQ(h.status(".responseSizeMaxInLastHourBytes"), "5000");
  }
  // Without responseCompression in the configuration nothing is compressed, even when the client
  // asks for gzip.
  Replying never(answer([] { return status(200); }, body));
  EXPECT_EQ(curl({"-i", "-H", "Accept-Encoding: gzip", never.url("/z")}).header("Content-Encoding"), "identity");
}

// Two separate faults are tried: a headers entry that is text where a map is needed, then an
// unreadable q-value. Each gives 500 and counts as a failed request.
TEST(HTTPServerResponses, ABadQValueOrReplyKindIs500) {
  Replying h(answer(
                 [] {
                   return map_t{{data_t("statusCode"), data_t(200L)}, {data_t("headers"), data_t("no map")}};
                 },
                 "x"),
             "responseCompression: ifRequested");
  EXPECT_EQ(curl({"-i", h.url("/q")}).statuses(), std::vector<int>{500});
  // A valid reply is installed before the second request, so its 500 can come from the q-value
  // alone.
  h.setReplier(answer([] { return status(200); }, "x"));
  EXPECT_EQ(curl({"-i", "-H", "Accept-Encoding: gzip;q=lots", h.url("/q")}).statuses(), std::vector<int>{500});
  EXPECT_EQ(h.status(".failedRequests"), "2");
}

TEST(HTTPServerResponses, SeveralRequestsShareOneKeptAliveConnection) {
  Replying h(WebgateHarness::reflect(200));
  std::vector<std::string> arguments;
  for (const char* body : {"one", "two", "three"}) {
    // curl's --next starts a new transfer with its options reset, so the whole option list is
    // repeated for each body.
    if (!arguments.empty()) arguments.push_back("--next");
    for (std::string a : {"-i", "-w", "connects=%{num_connects}\n", "-H", "Content-Type: text/plain", "-d", body}) {
      arguments.push_back(a);
    }
    arguments.push_back(h.url(std::string("/") + body));
  }
  auto r = curl(arguments);
  EXPECT_EQ(r.statuses(), (std::vector<int>{200, 200, 200})) << r.output;
  size_t fresh = 0;
  // "connects=" is 9 characters long, so the character at at + 9 is the number curl printed: 1 if
  // the transfer opened a connection, 0 if it reused one. Three transfers over one connection give
  // 1, 0, 0 and a sum of 1.
  for (size_t at = r.output.find("connects="); at != std::string::npos; at = r.output.find("connects=", at + 1)) {
    fresh += r.output[at + 9] == '1';
  }
  EXPECT_EQ(fresh, 1u) << r.output;
  EXPECT_NE(r.output.find("three"), std::string::npos);
}

TEST(HTTPServerResponses, TheProjectsOwnHTTPClientIsAnswered) {
  Replying h(WebgateHarness::reflect(200));
  com::veloq::HTTPClientConnector connector("127.0.0.1", h.port(), 5000);
  for (const char* body : {"first", "second"}) {
    // The connector returns a raw pointer that the caller owns. The same connector serves both
    // rounds, so a second request after a finished one is covered too.
    std::unique_ptr<com::veloq::HTTPResponse> response(
        connector.requestResponse(com::veloq::HTTPRequest::POST, "/client", body));
    EXPECT_EQ(response->getStatus(), 200u);
    EXPECT_STREQ(response->getBody(), body);
    EXPECT_EQ(response->getHeader("content-encoding"), "identity");
  }
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
