// Requests over loopback become messages towards the host: their metadata,
// their bodies and the refusals before anything reaches the host.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "HTTPServer.h"
#include "WebgateHarness.h"
#include "WebgateRequest.h"
#include "connectivity/get.h"
#include "connectivity/sdk/MapExtractor.h"
#include "http/ChunkSize.h"
#include "http/tests/FramingCases.h"
#include "logging/CoalescedLine.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

using com::veloq::testing::FramingCase;
using com::veloq::testing::framingCases;
using testing::curl;
using testing::LoopbackClient;
using testing::statusOf;
using testing::WebgateHarness;

const map_t& mapAt(const map_t& map, const char* key) {
  auto found = map.find(data_t(key));
  if (found == map.end()) throw std::runtime_error(std::string("no ") + key);
  return get<map_t>(found->second);
}

bool has(const map_t& map, const char* key) { return map.find(data_t(key)) != map.end(); }

std::string text(const map_t& map, const char* key) {
  auto found = map.find(data_t(key));
  return found == map.end() ? std::string("<absent>") : to_string(found->second);
}

std::string bodyOf(const Message& m) {
  const buffer_t& b = get<buffer_t>(m.getPayload());
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// The bytes of a request as a line of the test's output.
std::string shown(const std::string& bytes) {
  std::string text;
  for (char c : bytes) text += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
  return text;
}

// A manager whose transport answers 202 at once, made ready.
struct Accepting : WebgateHarness {
  explicit Accepting(const std::string& transport = "")
      : WebgateHarness("", "{allowedMethods: [GET, POST, PUT], automaticResponses: true" +
                               (transport.empty() ? std::string() : ", " + transport) + "}") {
    start();
    ready();
  }
  // The one message that reached the host.
  Message only() {
    EXPECT_TRUE(waitForReceived(1));
    auto all = received();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? Message() : std::move(all.front());
  }
};

TEST(HTTPServerRequests, PathQueryAndHeadersDescribeTheRequest) {
  Accepting h;
  auto r = curl({"-i", "-H", "Content-Type: Text/Plain; Charset=UTF8", "-H", "X-Test: 1", "-H", "X-Test: 2", "-H",
                 "X-Once: yes", "-b", "a=1; b=2; a=3", h.url("/a/./b/../c?x=1&x=2&y=%20")});
  EXPECT_EQ(r.statuses(), std::vector<int>{202}) << r.output;
  Message m = h.only();
  const map_t& metadata = m.getMetadataMap();
  EXPECT_EQ(text(metadata, "contentType"), "text/plain");
  EXPECT_EQ(text(metadata, "charset"), "utf-8");
  EXPECT_TRUE(has(metadata, "requestId"));
  const map_t& http = mapAt(metadata, "http");
  EXPECT_EQ(text(http, "path"), "/a/c");
  EXPECT_EQ(text(http, "method"), "GET");
  const map_t& query = mapAt(http, "queryString");
  EXPECT_EQ(text(query, "x"), "2");
  EXPECT_EQ(text(query, "y"), " ");
  const map_t& headers = mapAt(http, "headers");
  EXPECT_FALSE(has(headers, "x-test"));
  EXPECT_EQ(text(headers, "x-once"), "yes");
  EXPECT_EQ(text(headers, "content-type"), "Text/Plain; Charset=UTF8");
  EXPECT_FALSE(has(http, "user"));
  const map_t& cookies = mapAt(http, "cookies");
  EXPECT_EQ(text(cookies, "b"), "2");
  EXPECT_EQ(text(cookies, "a"), "1");
  EXPECT_EQ(text(http, "source").rfind("127.0.0.1:", 0), 0u) << text(http, "source");
  EXPECT_EQ(bodyOf(m), "");
  EXPECT_EQ(h.status(".eventsTowardsHost"), "1");
}

TEST(HTTPServerRequests, ARequestWithoutQueryOrCharsetHasNeitherEntry) {
  Accepting h;
  curl({"-H", "Content-Type: application/json", "-d", "{}", h.url("/p")});
  Message m = h.only();
  EXPECT_FALSE(has(m.getMetadataMap(), "charset"));
  EXPECT_EQ(text(m.getMetadataMap(), "contentType"), "application/json");
  EXPECT_FALSE(has(mapAt(m.getMetadataMap(), "http"), "queryString"));
  EXPECT_EQ(text(mapAt(m.getMetadataMap(), "http"), "method"), "POST");
  EXPECT_EQ(bodyOf(m), "{}");
  EXPECT_EQ(h.status(".requestSizeEWMAShortBytes"), "2");
}

TEST(HTTPServerRequests, Latin1HeaderValuesArriveAsUtf8) {
  Accepting h;
  LoopbackClient client(h.port());
  client.send("GET /l HTTP/1.1\r\nHost: x\r\nX-Name: caf\xE9\r\n\r\n");
  EXPECT_EQ(statusOf(client.response()), 202);
  EXPECT_EQ(text(mapAt(mapAt(h.only().getMetadataMap(), "http"), "headers"), "x-name"), "caf\xC3\xA9");
}

TEST(HTTPServerRequests, BodiesUpToTheLimitAreAcceptedAndOneByteMoreIs413WithTheConnectionClosed) {
  Accepting h("maxRequestBytes: 1000");
  LoopbackClient client(h.port());
  std::string exact(1000, 'e');
  client.send("POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n" + exact);
  EXPECT_EQ(statusOf(client.response()), 202);
  EXPECT_TRUE(h.waitForReceived(1));
  EXPECT_EQ(bodyOf(h.received().at(0)), exact);
  client.send("POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 1001\r\n\r\n" + exact + "e");
  std::string refused = client.response();
  EXPECT_EQ(statusOf(refused), 413) << refused;
  EXPECT_NE(refused.find("Connection: close"), std::string::npos) << refused;
  EXPECT_TRUE(client.closedByServer());
  EXPECT_EQ(h.received().size(), 1u);
  EXPECT_EQ(h.awaitStatus(".failedRequests", "1"), "1");
}

TEST(HTTPServerRequests, ZeroMaxRequestBytesRefusesEveryNonEmptyBody) {
  Accepting h("maxRequestBytes: 0");
  EXPECT_EQ(curl({"-i", "-d", "x", h.url("/z")}).statuses(), std::vector<int>{413});
  EXPECT_EQ(curl({"-i", "-X", "POST", h.url("/z")}).statuses(), std::vector<int>{202});
}

std::string compress(const std::string& plain, bool gzip) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY);
  std::string out(compressBound(plain.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(HTTPServerRequests, CompressedBodiesArriveDecodedAndCountDecoded) {
  Accepting h("maxRequestBytes: 5000");
  const std::string plain(4000, 'p');
  struct Case {
    const char* coding;
    bool gzip;
  } cases[] = {{"gzip", true}, {"deflate", false}};
  size_t expected = 0;
  for (const Case& c : cases) {
    LoopbackClient client(h.port());
    std::string packed = compress(plain, c.gzip);
    client.send("POST /g HTTP/1.1\r\nHost: x\r\nContent-Encoding: " + std::string(c.coding) +
                "\r\nContent-Length: " + std::to_string(packed.size()) + "\r\n\r\n" + packed);
    EXPECT_EQ(statusOf(client.response()), 202) << c.coding;
    ASSERT_TRUE(h.waitForReceived(++expected));
    EXPECT_EQ(bodyOf(h.received().back()), plain) << c.coding;
  }
  // Decoded, the body is over the limit though its coded form is small.
  LoopbackClient client(h.port());
  std::string bomb = compress(std::string(50000000, 'b'), true);
  client.send("POST /g HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\nContent-Length: " +
              std::to_string(bomb.size()) + "\r\n\r\n" + bomb);
  EXPECT_EQ(statusOf(client.response()), 413);
  EXPECT_EQ(h.received().size(), expected);
}

TEST(HTTPServerRequests, UnknownCodingsAndMethodsAreRefusedAndTheConnectionStaysUsable) {
  Accepting h;
  LoopbackClient client(h.port());
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {"POST /e HTTP/1.1\r\nHost: x\r\nContent-Encoding: GZIP\r\nContent-Length: 3\r\n\r\nabc", 415},
      {"POST /e HTTP/1.1\r\nHost: x\r\nContent-Encoding: br\r\nContent-Length: 3\r\n\r\nabc", 415},
      {"DELETE /e HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", 405},
      // Methods are case-sensitive: "put" is no method allowed.
      {"put /e HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", 405},
      {"PUT /e HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", 202},
      {"POST /e HTTP/1.1\r\nHost: x\r\nContent-Encoding: identity\r\nContent-Length: 3\r\n\r\nabc", 202},
  };
  for (const Case& c : cases) {
    client.send(c.request);
    std::string answer = client.response();
    EXPECT_EQ(statusOf(answer), c.status) << c.request;
    if (c.status >= 400) {
      EXPECT_EQ(answer.find("Allow:"), std::string::npos);
      EXPECT_NE(answer.find("Content-Length: 0"), std::string::npos) << answer;
    }
  }
  ASSERT_TRUE(h.waitForReceived(2));
  EXPECT_EQ(text(mapAt(h.received().at(0).getMetadataMap(), "http"), "method"), "PUT");
  EXPECT_EQ(h.status(".failedRequests"), "4");
  auto warnings = h.log.at(TRW_LOG_WARN);
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "<connectivity.webgate.web-instance> Response sent for Unsupported Media Type: GZIP"),
            warnings.end());
}

// A client can repeat a refused request without end: the refusal is written
// once with its request, and the rest are counted in the summary of the
// period, one line for the flood.
TEST(HTTPServerRequests, ARefusalRepeatedByEveryRequestIsWrittenOnceAndCounted) {
  struct Case {
    const char* name;
    std::string request;
    int status;
    const char* line;     // the full line's words
    const char* summary;  // the summary's
  } cases[] = {
      {"method", "DELETE /orders HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", 405,
       "Response sent for invalid DELETE method request for URI /orders.",
       "Response sent for invalid method requests: "},
      {"too long", "POST /orders HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n14\r\n" +
                       std::string(20, 'p') + "\r\n0\r\n\r\n",
       413, "Response sent for POST request payload that exceeds the maxRequestBytes (10) for URI /orders.",
       "Response sent for request payloads that exceed the maxRequestBytes: "},
      {"declared too long", "POST /orders HTTP/1.1\r\nHost: x\r\nContent-Length: 20\r\n\r\n" + std::string(20, 'p'),
       413, "Response sent for POST request payload that exceeds the maxRequestBytes (10) for URI /orders.",
       "Answered an HTTP connection with 413 whose request head declared a body longer than maxRequestBytes: "},
  };
  constexpr int kRequests = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Accepting h("maxRequestBytes: 10");
    std::unique_ptr<LoopbackClient> client;
    for (int i = 0; i < kRequests; ++i) {
      if (!client) client = std::make_unique<LoopbackClient>(h.port());
      client->send(c.request);
      const std::string answer = client->response();
      ASSERT_EQ(statusOf(answer), c.status) << i;
      // A refused body closes its connection.
      if (answer.find("Connection: Close") != std::string::npos || answer.find("Connection: close") != std::string::npos)
        client.reset();
    }
    // Every answer is counted, and so logged, once written.
    EXPECT_EQ(h.awaitStatus(".failedRequests", std::to_string(kRequests)), std::to_string(kRequests));
    com::veloq::logging::CoalescedLine::summariseAll();
    size_t full = 0;
    size_t lines = 0;
    uint64_t counted = 0;
    for (const std::string& line : h.log.at(TRW_LOG_WARN)) {
      ++lines;
      if (line.find(c.line) != std::string::npos) ++full;
      const size_t at = line.find(c.summary);
      if (at != std::string::npos) counted += std::stoull(line.substr(at + std::strlen(c.summary)));
    }
    EXPECT_EQ(full, 1u);
    EXPECT_EQ(counted, kRequests - 1u);
    EXPECT_LE(lines, 4u) << "a flood of refusals writes a few lines";
  }
}

// A body declared past the limit is answered from its head, and the first
// of a summary period is named with its request, as a body found too long
// as it is read is, once its answer is written.
TEST(HTTPServerRequests, TheFirstBodyDeclaredPastTheLimitIsNamedWithItsRequestAtOnce) {
  const struct {
    std::string request;
    const char* named;
  } cases[] = {
      {"POST /max HTTP/1.1\r\nHost: x\r\nContent-Length: 65\r\n\r\n" + std::string(65, 'p'),
       "Response sent for POST request payload that exceeds the maxRequestBytes (64) for URI /max."},
      {"PUT /a%20b?x=1 HTTP/1.1\r\nHost: x\r\nContent-Length: 2000000\r\n\r\n",
       "Response sent for PUT request payload that exceeds the maxRequestBytes (64) for URI /a b."},
      {"POST http://x/abs HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 65\r\n\r\n",
       "Response sent for POST request payload that exceeds the maxRequestBytes (64) for URI /abs."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    com::veloq::logging::CoalescedLine::summariseAll();
    Accepting h("maxRequestBytes: 64");
    LoopbackClient client(h.port());
    client.send(c.request);
    ASSERT_EQ(statusOf(client.response()), 413);
    // Logged once written, a moment after its client may have read it.
    const auto has = [&h](const std::string& text) {
      return testing::eventually([&] {
        const auto warnings = h.log.at(TRW_LOG_WARN);
        return std::any_of(warnings.begin(), warnings.end(),
                           [&text](const std::string& line) { return line.find(text) != std::string::npos; });
      });
    };
    EXPECT_TRUE(has(c.named));
    EXPECT_TRUE(has("Answered an HTTP connection of 127.0.0.1 with 413: its request head declared a body of "));
  }
}

TEST(HTTPServerRequests, ARefusedBodyIsDrainedOnlyUpToTheLimitThenTheConnectionCloses) {
  Accepting h("maxRequestBytes: 1000");
  LoopbackClient client(h.port());
  // Small enough to drain: the connection serves the next request.
  client.send("DELETE /d HTTP/1.1\r\nHost: x\r\nContent-Length: 900\r\n\r\n" + std::string(900, 'd'));
  EXPECT_EQ(statusOf(client.response()), 405);
  // Chunks frame a body of any length: a length past the limit would be
  // refused 413 from its head.
  client.send("DELETE /d HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n186a0\r\n" +
              std::string(100000, 'd') + "\r\n");
  std::string refused = client.response();
  EXPECT_EQ(statusOf(refused), 405);
  EXPECT_NE(refused.find("Connection: Close"), std::string::npos) << refused;
  EXPECT_TRUE(client.closedByServer());
}

// The answer names the highest version the server speaks of the request's
// major one, never a version that the client named and does not exist.
TEST(HTTPServerRequests, TheAnswerIsInTheServersOwnVersionOfTheRequestsMajorOne) {
  struct Case {
    const char* version;
    const char* answered;
  } cases[] = {{"HTTP/1.0", "HTTP/1.0 202"}, {"HTTP/1.1", "HTTP/1.1 202"}, {"HTTP/1.9", "HTTP/1.1 202"}};
  Accepting h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    LoopbackClient client(h.port());
    client.send(std::string("POST /v ") + c.version + "\r\nHost: x\r\nContent-Length: 2\r\n\r\nok");
    const std::string answer = client.response();
    EXPECT_EQ(answer.substr(0, 12), c.answered) << answer;
  }
}

TEST(HTTPServerRequests, ABodyShorterThanItsLengthIs400) {
  Accepting h;
  LoopbackClient client(h.port());
  client.send("POST /s HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nonly this");
  // The body ends early as its client ends its sending.
  client.shutdownSending();
  const std::string answer = client.response();
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 400 Bad Request") << answer;
  EXPECT_TRUE(client.closedByServer());
  auto warnings = h.log.at(TRW_LOG_WARN);
  EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& line) {
    return line.find("Answered an HTTP connection of 127.0.0.1 with 400: its client ended it inside its request body") !=
           std::string::npos;
  }));
  EXPECT_TRUE(h.received().empty());
}

TEST(HTTPServerRequests, FormBodiesBecomeMaps) {
  Accepting h;
  curl({"-H", "Content-Type: application/x-www-form-urlencoded", "--data-raw", "a=1&a=2&b=3", h.url("/f")});
  ASSERT_TRUE(h.waitForReceived(1));
  Message m = std::move(h.received().at(0));
  const map_t& form = get<map_t>(m.getPayload());
  EXPECT_EQ(text(form, "a"), "1");
  EXPECT_EQ(text(form, "b"), "3");
  // With a parameter it is no form: the body stays bytes.
  curl({"-H", "Content-Type: application/x-www-form-urlencoded; charset=UTF-8", "--data-raw", "a=1", h.url("/f")});
  ASSERT_TRUE(h.waitForReceived(2));
  EXPECT_EQ(bodyOf(h.received().at(1)), "a=1");
}

TEST(HTTPServerRequests, MultipartFilePartsAndFieldsShareOneMap) {
  Accepting h;
  testing::TempFolder folder;
  std::string file = folder.write("up.txt", "file bytes");
  curl({"-F", "f=@" + file + ";type=text/plain", "-F", "f=field", "-F", "g=other", h.url("/m")});
  ASSERT_TRUE(h.waitForReceived(1));
  Message m = std::move(h.received().at(0));
  const map_t& payload = get<map_t>(m.getPayload());
  const buffer_t& part = get<buffer_t>(payload.find(data_t("f"))->second);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(part.data()), part.size()), "file bytes");
  EXPECT_EQ(text(payload, "g"), "other");
  const map_t& described = mapAt(mapAt(mapAt(m.getMetadataMap(), "http"), "form"), "f");
  EXPECT_EQ(text(described, "contentType"), "text/plain");
  EXPECT_EQ(text(described, "filename"), "up.txt");
}

TEST(HTTPServerRequests, FormsAreBoundedWhileTheyAreRead) {
  Accepting h("maxRequestBytes: 10000");
  testing::TempFolder folder;
  std::string file = folder.write("big.bin", std::string(300000, 'q'));
  auto r = curl({"-i", "-F", "f=@" + file, h.url("/m")});
  ASSERT_FALSE(r.statuses().empty()) << r.exitCode << r.output;
  EXPECT_EQ(r.statuses().back(), 413) << r.output;
  auto urlencoded = curl({"-i", "-H", "Content-Type: application/x-www-form-urlencoded", "--data-raw",
                          "a=" + std::string(20000, 'v'), h.url("/m")});
  ASSERT_FALSE(urlencoded.statuses().empty()) << urlencoded.exitCode << urlencoded.output;
  EXPECT_EQ(urlencoded.statuses().back(), 413) << urlencoded.output;
  EXPECT_TRUE(h.received().empty());
}

// A form the form reader refuses is the client's error: 400 with what was
// wrong as the reason, and one warning that names it however often it comes
// between two summaries, which count the others.
TEST(HTTPServerRequests, MalformedFormsAre400WithTheirReasonAndOneWarning) {
  std::string fields;
  for (int i = 0; i < 100000; ++i) fields += (i == 0 ? "a" : "&a") + std::to_string(i) + "=1";
  const auto post = [](const std::string& type, const std::string& body) {
    return "POST /m HTTP/1.1\r\nHost: x\r\nContent-Type: " + type + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const std::string counted = "Response sent for requests with a malformed form";
  struct Case {
    std::string request;
    std::string reason;
    std::string summary;
  } cases[] = {
      {post("multipart/form-data", "--zz\r\n\r\nx\r\n--zz--\r\n"), "multipart/form-data without a boundary",
       counted + ", multipart/form-data without a boundary"},
      // Cut inside the first part's head, and no part at all.
      {post("multipart/form-data; boundary=zz", "--zz\r\nContent-Disposition: form-da"),
       "Malformed multipart/form-data body", counted + " body"},
      {post("multipart/form-data; boundary=zz", "xxxxx"), "Malformed multipart/form-data body", counted + " body"},
      {post("application/x-www-form-urlencoded", fields), "Too many form fields",
       counted + ", over the form reader's limits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Accepting h;
    for (int i = 0; i < 3; ++i) {
      LoopbackClient client(h.port());
      client.send(c.request);
      std::string answer = client.response();
      EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 400 " + c.reason);
    }
    EXPECT_EQ(h.log.at(TRW_LOG_WARN),
              std::vector<std::string>{"<connectivity.webgate.web-instance> Response sent for POST request with a "
                                       "malformed form for URI /m: " +
                                       c.reason});
    EXPECT_EQ(h.status(".failedRequests"), "3");
    EXPECT_TRUE(h.received().empty());
    EXPECT_EQ(curl({"-i", "-d", "a=1", h.url("/still")}).statuses(), std::vector<int>{202});
    // The others are counted in the summary.
    com::veloq::logging::CoalescedLine::summariseAll();
    const auto warnings = h.log.at(TRW_LOG_WARN);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                        "<connectivity.webgate.web-instance> " + c.summary + ": 2 more since the last summary"),
              warnings.end());
  }
  // One fault's warning does not hide another's: the two malformed
  // multipart bodies share one.
  Accepting h;
  for (const Case& c : cases) {
    LoopbackClient client(h.port());
    client.send(c.request);
    EXPECT_EQ(statusOf(client.response()), 400) << c.reason;
  }
  const std::string line = "<connectivity.webgate.web-instance> Response sent for POST request with a malformed form "
                           "for URI /m: ";
  EXPECT_EQ(h.log.at(TRW_LOG_WARN),
            (std::vector<std::string>{line + cases[0].reason, line + cases[1].reason, line + cases[3].reason}));
}

// A refusal written while the client is still sending a body far larger
// than the socket buffers: the server takes in the rest instead of
// resetting the connection, so the whole body goes out and the refusal is
// read after it.
// A body framed by its length is refused 413 from its head, whatever the
// request; one framed by chunks as its request is, once the limit is read.
TEST(HTTPServerRequests, ARefusalReachesAClientStillSendingItsBody) {
  Accepting h("maxRequestBytes: 10000");
  const size_t length = 8 * 1048576;
  const std::string piece(65536, 'p');
  struct Case {
    const char* head;
    bool chunked;
    int status;
  } cases[] = {
      {"POST /big HTTP/1.1\r\nHost: x\r\n", false, 413},
      {"POST /big HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n", false, 413},
      {"DELETE /big HTTP/1.1\r\nHost: x\r\n", false, 413},
      {"POST /%zz HTTP/1.1\r\nHost: x\r\n", false, 413},
      {"POST /big HTTP/1.1\r\nHost: x\r\n", true, 413},
      {"POST /big HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n", true, 413},
      {"DELETE /big HTTP/1.1\r\nHost: x\r\n", true, 405},
      {"POST /%zz HTTP/1.1\r\nHost: x\r\n", true, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunked ? "in chunks" : "by its length");
    LoopbackClient client(h.port());
    EXPECT_NO_THROW({
      // One field whose value is all the pieces: a form as well as a body.
      if (c.chunked) {
        client.send(std::string(c.head) + "Transfer-Encoding: chunked\r\n\r\n2\r\na=\r\n");
        for (size_t sent = 0; sent < length; sent += piece.size()) client.send("10000\r\n" + piece + "\r\n");
      } else {
        client.send(std::string(c.head) + "Content-Length: " + std::to_string(length + 2) + "\r\n\r\na=");
        for (size_t sent = 0; sent < length; sent += piece.size()) client.send(piece);
      }
    }) << c.head;
    std::string answer = client.response();
    EXPECT_EQ(statusOf(answer), c.status) << c.head << answer;
    EXPECT_TRUE(client.closedByServer()) << c.head;
  }
  EXPECT_TRUE(h.received().empty());
}

TEST(HTTPServerRequests, AChunkedBodyArrivesWhole) {
  Accepting h;
  LoopbackClient client(h.port());
  client.send(
      "POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
  EXPECT_EQ(statusOf(client.response()), 202);
  ASSERT_TRUE(h.waitForReceived(1));
  EXPECT_EQ(bodyOf(h.received().at(0)), "hello world");
}

// Bodies around the sizes where the reader changes its blocks (a declared
// length read at once up to 1 MiB, past it and for chunks grown from 4 KiB
// by doubling) arrive byte for byte, one after the other on one connection
// kept alive.
TEST(HTTPServerRequests, BodiesOfEverySizeArriveWholeWithALengthOrInChunks) {
  Accepting h("maxRequestBytes: 2000000");
  LoopbackClient client(h.port());
  const size_t sizes[] = {1, 4095, 4096, 4097, 8193, 70000, 1048576, 1048577, 1100000};
  size_t expected = 0;
  for (const bool chunked : {false, true}) {
    for (const size_t size : sizes) {
      std::string body(size, '\0');
      for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + size) % 26);
      std::string request = "POST /s HTTP/1.1\r\nHost: x\r\n";
      if (chunked) {
        // Uneven chunks, so that no chunk ends where a block does.
        request += "Transfer-Encoding: chunked\r\n\r\n";
        char line[32];
        for (size_t at = 0; at < size; at += 3001) {
          const size_t n = std::min<size_t>(3001, size - at);
          std::snprintf(line, sizeof line, "%zx\r\n", n);
          request += line + body.substr(at, n) + "\r\n";
        }
        request += "0\r\n\r\n";
      } else {
        request += "Content-Length: " + std::to_string(size) + "\r\n\r\n" + body;
      }
      client.send(request);
      ASSERT_EQ(statusOf(client.response()), 202) << size << (chunked ? " chunked" : "");
      ASSERT_TRUE(h.waitForReceived(++expected));
      const std::string got = bodyOf(h.received().at(expected - 1));
      EXPECT_EQ(got.size(), size) << (chunked ? "chunked" : "");
      EXPECT_TRUE(got == body) << size << (chunked ? " chunked" : "");
    }
  }
}

// Malformed framing is refused with a status at once: never taken for the
// end of a body, never left to the connection time-out.
TEST(HTTPServerRequests, MalformedChunksVersionsAndRequestLinesAreAnsweredAtOnce) {
  Accepting h;
  const std::string chunked = "POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    std::string bytes;
    std::string statusLine;
    std::string body;  // of a request passed on
  } cases[] = {
      {chunked + "zz\r\nab\r\n0\r\n\r\n", "HTTP/1.1 400 bad chunk", ""},
      {chunked + "-1\r\nab\r\n0\r\n\r\n", "HTTP/1.1 400 bad chunk", ""},
      {chunked + "8000000000000000\r\nab\r\n0\r\n\r\n", "HTTP/1.1 400 bad chunk", ""},
      {chunked + "2\r\nabc\r\n0\r\n\r\n", "HTTP/1.1 400 bad chunk", ""},
      // Lines ended by LF alone.
      {chunked + "2\nab\r\n0\r\n\r\n", "HTTP/1.1 400 bad chunk", ""},
      {chunked + "2\r\nab\n0\r\n\r\n", "HTTP/1.1 400 bad chunk", ""},
      {chunked + "2\r\nab\r\n0\r\nX-T: t\n\r\n", "HTTP/1.1 400 bad chunk", ""},
      {chunked + "2\r\nab\r\n1;x=y\r\nc\r\n0\r\nX-Trailer: t\r\n\r\n", "HTTP/1.1 202 Accepted", "abc"},
      {"GET /ping HTTP/9.9\r\nHost: x\r\n\r\n", "HTTP/1.1 505 HTTP version not supported", ""},
      // No blank, and the client waits for the answer.
      {"GET\r\n", "HTTP/1.1 400 malformed request line", ""},
      {"GET/ping\r\n", "HTTP/1.1 400 malformed request line", ""},
  };
  size_t passedOn = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    LoopbackClient client(h.port());
    const auto start = std::chrono::steady_clock::now();
    client.send(c.bytes);
    std::string answer = client.response();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.statusLine);
    // Far below the 60 s connection time-out that a wait would run into.
    EXPECT_LT(took, 5000);
    std::printf("%s: %s in %lld ms\n", shown(c.bytes).c_str(), c.statusLine.c_str(), static_cast<long long>(took));
    if (!c.body.empty()) {
      ++passedOn;
      ASSERT_TRUE(h.waitForReceived(passedOn));
      EXPECT_EQ(bodyOf(h.received().back()), c.body);
    }
  }
  EXPECT_EQ(h.received().size(), passedOn);
}

// A head is read in blocks: a request line is refused only past its limit,
// a field longer than a block (within the library's 8 KiB for a value)
// arrives whole, and requests sent together on one connection are each
// answered and passed on in their order.
TEST(HTTPServerRequests, HeadLinesAreBoundedAtTheirLimitAndRequestsSentTogetherAreEachServed) {
  Accepting h;
  const auto requestLine = [](size_t length) {
    const std::string frame = "GET / HTTP/1.1";
    return "GET /" + std::string(length - frame.size(), 'p') + " HTTP/1.1\r\nHost: x\r\n\r\n";
  };
  const struct {
    std::string request;
    int status;
  } limits[] = {{requestLine(WebgateRequest::kMaxRequestLine), 202},
                {requestLine(WebgateRequest::kMaxRequestLine + 1), 414}};
  for (const auto& c : limits) {
    LoopbackClient client(h.port());
    client.send(c.request);
    EXPECT_EQ(statusOf(client.response()), c.status) << c.request.size();
  }

  const std::string longField(6000, 'f');
  const auto post = [](const std::string& body, const std::string& field) {
    return "POST /t HTTP/1.1\r\nHost: x\r\nX-Long: " + field + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  };
  LoopbackClient client(h.port());
  client.send(post("first\xff", longField) + post("second", "s") + post("", "t") + post("fourth", "u"));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(statusOf(client.response()), 202) << i;
  ASSERT_TRUE(h.waitForReceived(5));
  auto all = h.received();
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(bodyOf(all[1]), "first\xff");
  EXPECT_EQ(text(mapAt(mapAt(all[1].getMetadataMap(), "http"), "headers"), "x-long"), longField);
  EXPECT_EQ(bodyOf(all[2]), "second");
  EXPECT_EQ(bodyOf(all[3]), "");
  EXPECT_EQ(bodyOf(all[4]), "fourth");
  EXPECT_EQ(text(mapAt(mapAt(all[4].getMetadataMap(), "http"), "headers"), "x-long"), "u");
}

TEST(HTTPServerRequests, MalformedRequestsGetAnErrorAndTheServerGoesOn) {
  Accepting h;
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {"GARBAGE\r\n\r\n", 400},
      // A head too long to read is answered, with all of it still coming.
      {"GET /" + std::string(1 << 20, 't') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
      {"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(2 << 20, 'h') + "\r\n\r\n", 431},
      // Refused before any handler.
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: -3\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nAuthorization: Basic !!!\r\n\r\n", 202},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=zz\r\nContent-Length: 5\r\n\r\nxxxxx",
       400},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\nContent-Length: 5\r\n\r\nxxxxx", 400},
      {"GET /%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    LoopbackClient client(h.port());
    client.send(c.request);
    std::string answer = client.response();
    EXPECT_EQ(statusOf(answer), c.status) << c.request.substr(0, 80) << answer;
  }
  EXPECT_EQ(curl({"-i", h.url("/still")}).statuses(), std::vector<int>{202});
}

// A request that carries a whole second request where another reader of
// its head (a proxy in front) would frame it otherwise: what follows the
// head cannot be trusted, so the head is refused, the connection closed and
// the second request never read.
const std::string kEvent = "Probe(\"first\",1)";
const std::string kSmuggled =
    "POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 19\r\n\r\nProbe(\"smuggled\",1)";

// Sends the smuggled request alone: it is served, and it is the one event
// that has reached the host.
void expectOnlyTheNextRequestArrives(Accepting& h) {
  LoopbackClient next(h.port());
  next.send(kSmuggled);
  EXPECT_EQ(statusOf(next.response()), 202);
  ASSERT_TRUE(h.waitForReceived(1));
  EXPECT_EQ(h.received().size(), 1u);
  EXPECT_EQ(bodyOf(h.received().at(0)), "Probe(\"smuggled\",1)");
}

TEST(HTTPServerFraming, HeadsThatAProxyCouldFrameOtherwiseAreRefusedAndNothingBehindThemArrives) {
  for (const FramingCase& c : framingCases("POST", "/p", kEvent.size())) {
    SCOPED_TRACE(shown(c.head));
    Accepting h;
    LoopbackClient client(h.port());
    client.send(c.head + "\r\n" + kEvent + kSmuggled);
    const std::string answer = client.response();
    EXPECT_EQ(statusOf(answer), c.status) << answer;
    EXPECT_NE(answer.find("Connection: Close"), std::string::npos) << answer;
    EXPECT_TRUE(client.closedByServer());
    // Again from another connection: the warning is not repeated.
    LoopbackClient again(h.port());
    again.send(c.head + "\r\n" + kEvent + kSmuggled);
    EXPECT_EQ(statusOf(again.response()), c.status);
    EXPECT_TRUE(again.closedByServer());
    const auto warnings = h.log.at(TRW_LOG_WARN);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("HTTP request from 127.0.0.1:"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(" refused: " + c.fault), std::string::npos) << warnings[0];
    // The server goes on, and the one event that reaches the host is the
    // next sound request's.
    expectOnlyTheNextRequestArrives(h);
  }
}

// One fault's warning does not hide another's, and each names the client:
// the faults of heads, and a malformed chunk wherever the body is read
// (as an event and as a form).
TEST(HTTPServerFraming, EachFaultHasAWarningOfItsOwn) {
  Accepting h;
  std::set<std::string> faults;
  for (const FramingCase& c : framingCases("POST", "/p", kEvent.size())) {
    LoopbackClient client(h.port());
    client.send(c.head + "\r\n" + kEvent + kSmuggled);
    EXPECT_EQ(statusOf(client.response()), c.status) << shown(c.head);
    EXPECT_TRUE(client.closedByServer()) << shown(c.head);
    faults.insert(c.fault);
  }
  const std::string chunked = com::veloq::testing::chunkedHead("POST", "/p");
  for (const std::string& head : {chunked, chunked + "Content-Type: application/x-www-form-urlencoded\r\n"}) {
    for (const std::string& body : com::veloq::testing::badChunks(kEvent)) {
      LoopbackClient client(h.port());
      client.send(head + "\r\n" + body + kSmuggled);
      EXPECT_EQ(statusOf(client.response()), 400) << shown(head + "\r\n" + body);
      EXPECT_TRUE(client.closedByServer()) << shown(head + "\r\n" + body);
    }
  }
  faults.insert(com::veloq::kBadChunk);
  const auto warnings = h.log.at(TRW_LOG_WARN);
  EXPECT_EQ(warnings.size(), faults.size());
  for (const std::string& fault : faults) {
    const auto named = std::count_if(warnings.begin(), warnings.end(), [&](const std::string& line) {
      return line.find("HTTP request from 127.0.0.1:") != std::string::npos &&
             line.find(" refused: " + fault) != std::string::npos;
    });
    EXPECT_EQ(named, 1) << fault;
  }
  for (const std::string& line : warnings) std::printf("%s\n", line.c_str());
  EXPECT_TRUE(h.received().empty());
}

// A client that repeats a refused request costs one line per summary, and
// every repeat is counted in it, for faults of the head and of the body.
TEST(HTTPServerFraming, RepeatedRefusalsOfEachFaultAreCountedInTheSummary) {
  struct Case {
    std::string request;
    const char* fault;
  };
  const Case cases[] = {
      {"POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxy",
       "Content-Length values that differ"},
      {"POST /p HTTP/1.1\r\nContent-Length: 2\r\n\r\nxy", "HTTP/1.1 request without Host"},
      {com::veloq::testing::chunkedHead("POST", "/p") + "\r\nzz\r\n" + kEvent + "\r\n0\r\n\r\n", com::veloq::kBadChunk},
  };
  constexpr int kRepeats = 25;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Accepting h;
    com::veloq::logging::CoalescedLine::summariseAll();
    for (int i = 0; i < kRepeats; ++i) {
      LoopbackClient client(h.port());
      client.send(c.request);
      EXPECT_EQ(statusOf(client.response()), 400);
      EXPECT_TRUE(client.closedByServer());
    }
    // A fault of the body is warned of once its answer has gone: every
    // connection has ended once all are warned of.
    ASSERT_TRUE(testing::eventually([&] { return h.manager->openConnections() == 0; }));
    const auto named = [&](const std::string& text) {
      const auto warnings = h.log.at(TRW_LOG_WARN);
      return std::count_if(warnings.begin(), warnings.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_EQ(named(std::string(" refused: ") + c.fault), 1);
    com::veloq::logging::CoalescedLine::summariseAll();
    EXPECT_EQ(named(std::string("HTTP request refused: ") + c.fault + ": " + std::to_string(kRepeats - 1) +
                    " more since the last summary"),
              1);
    EXPECT_TRUE(h.received().empty());
  }
}

// Read by its chunks, as the transfer coding overrides the length; then
// nothing more is read from the connection.
TEST(HTTPServerFraming, ARequestWithBothALengthAndChunksIsAnsweredAndItsConnectionClosed) {
  Accepting h;
  LoopbackClient client(h.port());
  client.send("POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n" +
              std::string("a\r\n") + kEvent.substr(0, 10) + "\r\n6\r\n" + kEvent.substr(10) + "\r\n0\r\n\r\n" +
              kSmuggled);
  const std::string answer = client.response();
  EXPECT_EQ(statusOf(answer), 202) << answer;
  EXPECT_NE(answer.find("Connection: Close"), std::string::npos) << answer;
  EXPECT_TRUE(client.closedByServer());
  ASSERT_TRUE(h.waitForReceived(1));
  const Message m = std::move(h.received().at(0));
  EXPECT_EQ(bodyOf(m), kEvent);
  EXPECT_FALSE(has(mapAt(mapAt(m.getMetadataMap(), "http"), "headers"), "content-length"));
  const auto warnings = h.log.at(TRW_LOG_WARN);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("HTTP request from 127.0.0.1:"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("with both Content-Length and Transfer-Encoding"), std::string::npos) << warnings[0];
  LoopbackClient next(h.port());
  next.send("GET /after HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(statusOf(next.response()), 202);
  ASSERT_TRUE(h.waitForReceived(2));
  EXPECT_EQ(h.received().size(), 2u);
  EXPECT_EQ(text(mapAt(h.received().at(1).getMetadataMap(), "http"), "path"), "/after");
}

// Chunks that another reader could end elsewhere are refused "bad chunk",
// and neither their event nor the request behind them reaches the host.
TEST(HTTPServerFraming, ChunkedBodiesFramedUnsoundlyAreRefusedAndNothingBehindThemArrives) {
  Accepting h;
  for (const std::string& body : com::veloq::testing::badChunks(kEvent)) {
    SCOPED_TRACE(shown(body));
    LoopbackClient client(h.port());
    client.send(com::veloq::testing::chunkedHead("POST", "/p") + "\r\n" + body + kSmuggled);
    const std::string answer = client.response();
    EXPECT_EQ(statusOf(answer), 400) << answer;
    EXPECT_NE(answer.find(" bad chunk\r\n"), std::string::npos) << answer;
    EXPECT_TRUE(client.closedByServer());
  }
  expectOnlyTheNextRequestArrives(h);
}

// A Connection option "close" on any line, in any case, or an HTTP/1.0
// request without "keep-alive", ends the connection after its answer: the
// request behind it is never read.
TEST(HTTPServerFraming, ARequestWhoseConnectionOptionsSayCloseIsAnsweredAndNothingAfterItIsRead) {
  Accepting h;
  const std::vector<std::string> heads = com::veloq::testing::closingHeads("POST", "/p", kEvent.size());
  for (const std::string& head : heads) {
    SCOPED_TRACE(shown(head));
    LoopbackClient client(h.port());
    client.send(head + "\r\n" + kEvent + kSmuggled);
    const std::string answer = client.response();
    EXPECT_EQ(statusOf(answer), 202) << answer;
    EXPECT_TRUE(client.closedByServer());
  }
  ASSERT_TRUE(h.waitForReceived(heads.size()));
  const auto all = h.received();
  EXPECT_EQ(all.size(), heads.size());
  for (const Message& m : all) EXPECT_EQ(bodyOf(m), kEvent);
}

// Methods are case-sensitive: a lower-case one is not the method of that
// name, and is refused as any method outside allowedMethods is.
TEST(HTTPServerFraming, MethodsAreCaseSensitive) {
  Accepting h;
  for (const char* method : {"post", "Post", "get", "FOO"}) {
    LoopbackClient client(h.port());
    client.send(std::string(method) + " /p HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kEvent.size()) +
                "\r\n\r\n" + kEvent);
    EXPECT_EQ(statusOf(client.response()), 405) << method;
  }
  EXPECT_TRUE(h.received().empty());
  // An empty line before a request line is skipped.
  LoopbackClient client(h.port());
  client.send("\r\n" + kSmuggled + "\r\n" + kSmuggled);
  EXPECT_EQ(statusOf(client.response()), 202);
  EXPECT_EQ(statusOf(client.response()), 202);
  ASSERT_TRUE(h.waitForReceived(2));
}

// What is framed soundly keeps working: requests sent together, a long
// kept-alive connection, chunks with extensions and trailers, and
// "Expect: 100-continue" answered before the body is sent.
TEST(HTTPServerFraming, SoundlyFramedRequestsAreEachServedInOrder) {
  Accepting h;
  const auto post = [](const std::string& body) {
    return "POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  LoopbackClient client(h.port());
  client.send(post("Probe(\"a\",1)") + post("Probe(\"b\",2)") + post("Probe(\"c\",3)"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(statusOf(client.response()), 202) << i;
  ASSERT_TRUE(h.waitForReceived(3));
  EXPECT_EQ(bodyOf(h.received().at(0)), "Probe(\"a\",1)");
  EXPECT_EQ(bodyOf(h.received().at(1)), "Probe(\"b\",2)");
  EXPECT_EQ(bodyOf(h.received().at(2)), "Probe(\"c\",3)");

  for (int i = 0; i < 300; ++i) {
    client.send(post("Probe(\"k\"," + std::to_string(i) + ")"));
    ASSERT_EQ(statusOf(client.response()), 202) << i;
  }
  ASSERT_TRUE(h.waitForReceived(303));
  EXPECT_EQ(bodyOf(h.received().at(302)), "Probe(\"k\",299)");

  client.send("POST /p HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
              "5;name=value\r\nhello\r\n0\r\nX-Trailer: t\r\n\r\n");
  EXPECT_EQ(statusOf(client.response()), 202);
  ASSERT_TRUE(h.waitForReceived(304));
  EXPECT_EQ(bodyOf(h.received().at(303)), "hello");

  client.send("POST /p HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
  EXPECT_EQ(statusOf(client.response()), 100);
  client.send("later");
  EXPECT_EQ(statusOf(client.response()), 202);
  ASSERT_TRUE(h.waitForReceived(305));
  EXPECT_EQ(bodyOf(h.received().at(304)), "later");
  EXPECT_TRUE(h.log.at(TRW_LOG_WARN).empty());
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
