/*
 * Checks how the head of an HTTP/1.x request is judged: what is refused, with which wording and
 * status, and where the body of an accepted request ends. A RequestFraming object takes the field
 * lines one by one through addField, and finish then judges the head as a whole for a given
 * version. Only after that do the tests read the body kind, length, closeAfter and persists.
 * Request lines, trailer lines and unserved methods go through static calls that need no object. A
 * null fault means the input is sound.
 */
#include "http/RequestFraming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace com::veloq {
namespace {

// Outcome of judging one head. On a fault only the first two fields are filled and the rest keep
// their defaults.
struct Verdict {
  std::string fault;  // empty when the head is sound
  // Zero when there is no fault, otherwise the HTTP status to answer with.
  int status = 0;
  RequestFraming::Body body = RequestFraming::Body::kNone;
  uint64_t length = 0;
  bool closeAfter = false;
};

// The verdict on the field lines of a head of version.
Verdict judge(const std::vector<std::string>& fields, const std::string& version = "HTTP/1.1") {
  // Each head needs a fresh object, because repeated Host, Content-Length or Transfer-Encoding
  // lines are recognised across calls to addField.
  RequestFraming framing;
  for (const std::string& field : fields) {
    std::string_view name;
    std::string_view value;
    // The first fault ends the run, so a head with several faults is reported by the earliest one
    // found.
    if (const FramingFault* fault = framing.addField(field, name, value)) return {fault->what, fault->status};
  }
  // The version comes in only here, since some rules depend on it: HTTP/1.1 must have a Host,
  // while HTTP/1.0 may not carry Transfer-Encoding.
  if (const FramingFault* fault = framing.finish(version)) return {fault->what, fault->status};
  return {"", 0, framing.body(), framing.length(), framing.closeAfter()};
}

// A repeated Content-Length is refused even when both values agree. For Transfer-Encoding the last
// coding decides: if it is not chunked the status is 400, but "gzip, chunked" is well formed and
// merely unsupported, so it gets 501. Codings spread over several lines are judged like one
// comma-separated list.
TEST(RequestFraming, HeadsThatTwoReadersCouldFrameApartAreRefused) {
  const std::string host = "Host: x";
  struct Case {
    // Field lines as handed to addField, without their line ends. The row with a NUL passes an
    // explicit length of 8, since a plain literal would be cut at the NUL.
    std::vector<std::string> fields;
    std::string version;
    std::string fault;
    int status;
  } cases[] = {
      {{host, "Content-Length: 13", "Content-Length: 47"}, "HTTP/1.1", "Content-Length values that differ", 400},
      {{host, "Content-Length: 13", "Content-Length: 13"}, "HTTP/1.1", "Content-Length given more than once", 400},
      {{host, "Content-Length: 13, 13"}, "HTTP/1.1", "Content-Length that is not one decimal number", 400},
      {{host, "Content-Length: +13"}, "HTTP/1.1", "Content-Length that is not one decimal number", 400},
      {{host, "Content-Length: 0x10"}, "HTTP/1.1", "Content-Length that is not one decimal number", 400},
      {{host, "Content-Length:"}, "HTTP/1.1", "Content-Length that is not one decimal number", 400},
      {{host, "Content-Length: 1 3"}, "HTTP/1.1", "Content-Length that is not one decimal number", 400},
      {{host, "Transfer-Encoding: gzip"}, "HTTP/1.1", "Transfer-Encoding whose final coding is not chunked", 400},
      {{host, "Transfer-Encoding: chunked, gzip"},
       "HTTP/1.1",
       "Transfer-Encoding whose final coding is not chunked",
       400},
      {{host, "Transfer-Encoding: chunked;x=1"},
       "HTTP/1.1",
       "Transfer-Encoding whose final coding is not chunked",
       400},
      {{host, "Transfer-Encoding: xchunked"}, "HTTP/1.1", "Transfer-Encoding whose final coding is not chunked", 400},
      {{host, "Transfer-Encoding: gzip, chunked"}, "HTTP/1.1", "transfer coding other than chunked", 501},
      {{host, "Transfer-Encoding: gzip", "Transfer-Encoding: chunked"},
       "HTTP/1.1",
       "transfer coding other than chunked",
       501},
      {{host, "Transfer-Encoding: chunked, chunked"}, "HTTP/1.1", "chunked transfer coding given more than once", 400},
      {{host, "Transfer-Encoding: chunked", "Transfer-Encoding: chunked"},
       "HTTP/1.1",
       "chunked transfer coding given more than once",
       400},
      {{host, "Transfer-Encoding: chunked,"}, "HTTP/1.1", "empty transfer coding", 400},
      {{host, "Transfer-Encoding:"}, "HTTP/1.1", "empty transfer coding", 400},
      {{"Transfer-Encoding: chunked", "Content-Length: 5"},
       "HTTP/1.0",
       "Transfer-Encoding in an HTTP/1.0 request",
       400},
      {{}, "HTTP/1.1", "HTTP/1.1 request without Host", 400},
      {{"Content-Length: 0"}, "HTTP/1.1", "HTTP/1.1 request without Host", 400},
      {{host, "host: y"}, "HTTP/1.1", "more than one Host header field", 400},
      {{host, host}, "HTTP/1.0", "more than one Host header field", 400},
      {{"Host: a b"}, "HTTP/1.1", "malformed Host", 400},
      {{"Host: a/b"}, "HTTP/1.1", "malformed Host", 400},
      {{host, "Content-Length : 5"}, "HTTP/1.1", "blank between a header field name and its colon", 400},
      {{"Host : x"}, "HTTP/1.1", "blank between a header field name and its colon", 400},
      {{host, "Transfer-Encoding\t: chunked"}, "HTTP/1.1", "blank between a header field name and its colon", 400},
      {{host, "X-A: 1", " Content-Length: 5"}, "HTTP/1.1", "folded header field line", 400},
      {{host, "X-A: 1", "\tmore"}, "HTTP/1.1", "folded header field line", 400},
      {{host, "X-A: 1\rContent-Length: 5"}, "HTTP/1.1", "bare CR or NUL in a header field line", 400},
      {{host, "X-A: 1\nContent-Length: 5"}, "HTTP/1.1", "bare LF in the request head", 400},
      {{host, std::string("X-A: 1\0b", 8)}, "HTTP/1.1", "bare CR or NUL in a header field line", 400},
      {{host, "Content-Length"}, "HTTP/1.1", "header field line without a colon", 400},
      {{host, ": x"}, "HTTP/1.1", "malformed header field name", 400},
      {{host, "Bad Name: x"}, "HTTP/1.1", "malformed header field name", 400},
      {{host, "X(y): x"}, "HTTP/1.1", "malformed header field name", 400},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& field : c.fields) shown += field + " | ";
    // Names the head in any failure below; without it the checks in this loop would not tell which
    // row failed.
    SCOPED_TRACE(shown + c.version);
    const Verdict verdict = judge(c.fields, c.version);
    EXPECT_EQ(verdict.fault, c.fault);
    EXPECT_EQ(verdict.status, c.status);
  }
}

// A head with neither Content-Length nor Transfer-Encoding has no body. When an HTTP/1.1 head has
// both, in either order, chunked decides where the body ends, and closeAfter is set so that the
// connection is not used again.
TEST(RequestFraming, SoundHeadsSayWhereTheirBodyEnds) {
  using Body = RequestFraming::Body;
  struct Case {
    std::vector<std::string> fields;
    std::string version;
    Body body;
    // A number too large for 64 bits is not refused but held at UINT64_MAX, and leading zeros are
    // allowed, so 007 is 7. Beside a chunked body the Content-Length value is still reported, as 5
    // in the rows that have both.
    uint64_t length;
    bool closeAfter;
  } cases[] = {
      {{"Host: x"}, "HTTP/1.1", Body::kNone, 0, false},
      {{}, "HTTP/1.0", Body::kNone, 0, false},
      {{"Host:"}, "HTTP/1.1", Body::kNone, 0, false},
      {{"Host: [::1]:8080"}, "HTTP/1.1", Body::kNone, 0, false},
      {{"host: x", "content-length:   13  "}, "HTTP/1.1", Body::kLength, 13, false},
      {{"Content-Length: 007"}, "HTTP/1.0", Body::kLength, 7, false},
      {{"Host: x", "Content-Length: 99999999999999999999999"}, "HTTP/1.1", Body::kLength, UINT64_MAX, false},
      {{"Host: x", "Transfer-Encoding: Chunked"}, "HTTP/1.1", Body::kChunked, 0, false},
      {{"Host: x", "Transfer-Encoding:  chunked "}, "HTTP/1.1", Body::kChunked, 0, false},
      {{"Host: x", "Content-Length: 5", "Transfer-Encoding: chunked"}, "HTTP/1.1", Body::kChunked, 5, true},
      {{"Transfer-Encoding: chunked", "Host: x", "Content-Length: 5"}, "HTTP/1.1", Body::kChunked, 5, true},
      // Values are opaque to framing, blanks and obsolete text in them too.
      {{"Host: x", "X-A: a\tb  c", "X-B: caf\xE9", "X-C:"}, "HTTP/1.1", Body::kNone, 0, false},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& field : c.fields) shown += field + " | ";
    SCOPED_TRACE(shown + c.version);
    const Verdict verdict = judge(c.fields, c.version);
    EXPECT_EQ(verdict.fault, "");
    EXPECT_EQ(verdict.body, c.body);
    // The length is compared only where a Content-Length was given; in the other rows the 0 is a
    // filler and is not checked.
    if (c.body == Body::kLength || c.closeAfter) {
      EXPECT_EQ(verdict.length, c.length);
    }
    EXPECT_EQ(verdict.closeAfter, c.closeAfter);
  }
}

TEST(RequestFraming, FieldNamesAndValuesAreViewsWithoutTheBlanksAroundTheValue) {
  RequestFraming framing;
  std::string_view name;
  std::string_view value;
  // Spaces and tabs around the value are dropped and the blank inside it stays. The views do not
  // own their text, so the line must outlive their use.
  ASSERT_EQ(framing.addField("X-Thing: \t a b \t", name, value), nullptr);
  EXPECT_EQ(name, "X-Thing");
  EXPECT_EQ(value, "a b");
}

// The status tells kinds of fault apart: 400 for bad syntax, 414 for a target that is too long,
// 501 for an overlong method and 505 for a well-formed version that is not supported.
TEST(RequestFraming, RequestLinesAreRefusedWithTheStatusOfTheirFault) {
  struct Case {
    std::string line;
    std::string fault;  // empty: sound
    // Not compared in sound rows, which carry 0.
    int status;
  };
  // This fault wins over the shape of the line: "GET\t/ HTTP/1.1" also lacks a second space, yet
  // the tab is what gets reported.
  const std::string control = "control byte in the request line";
  const std::string malformed = "malformed request line";
  // Exactly one space must separate the three parts, with none before or after. A byte above 0x7f
  // is accepted in the target but not in the method. A method of 32 letters passes and one of 100
  // does not. HTTP/1.10 is malformed, as a version has a single digit on each side of the dot,
  // while HTTP/0.9 has the right form and is only unsupported.
  const Case cases[] = {
      {"GET\t/ HTTP/1.1", control, 400},
      {"GET /a\rb HTTP/1.1", control, 400},
      {"GET / HTTP/1.1\r", control, 400},
      {std::string("GET /\0 HTTP/1.1", 15), control, 400},
      {"GET /\x7f HTTP/1.1", control, 400},
      {"GET /caf\xE9?a=b%20 HTTP/1.1", "", 0},
      {"GET", malformed, 400},
      {"GET /", malformed, 400},
      {"GET  / HTTP/1.1", malformed, 400},
      {"GET / HTTP/1.1 ", malformed, 400},
      {" GET / HTTP/1.1", malformed, 400},
      {"GET /a b HTTP/1.1", malformed, 400},
      {"GET / ", malformed, 400},
      {"PO(ST / HTTP/1.1", "method that is not a token", 400},
      {"G\xC9T / HTTP/1.1", "method that is not a token", 400},
      {std::string(100, 'M') + " / HTTP/1.1", "method longer than any known", 501},
      {std::string(32, 'M') + " / HTTP/1.1", "", 0},
      {"GET / HTTP/1.10", "malformed HTTP version", 400},
      {"GET / http/1.1", "malformed HTTP version", 400},
      {"GET / HTTP/1", "malformed HTTP version", 400},
      {"PRI * HTTP/2.0", "HTTP version not supported", 505},
      {"GET / HTTP/0.9", "HTTP version not supported", 505},
      {"POST * HTTP/1.1", "request target * with a method other than OPTIONS", 400},
      {"options * HTTP/1.1", "request target * with a method other than OPTIONS", 400},
      {"OPTIONS * HTTP/1.1", "", 0},
      {"GET x HTTP/1.1", "malformed request target", 400},
      {"GET host:80 HTTP/1.1", "", 0},  // an absolute URI of the scheme "host"
      {"GET 1x:80 HTTP/1.1", "malformed request target", 400},
      {"GET http://h/p HTTP/1.1", "", 0},
      {"CONNECT h:443 HTTP/1.1", "", 0},
      {"GET /" + std::string(RequestFraming::kMaxRequestLine, 'a') + " HTTP/1.1", "request target too long", 414},
      // Methods are case-sensitive: a lower-case one is a method of its own.
      {"post / HTTP/1.1", "", 0},
  };
  for (const Case& c : cases) {
    RequestLine parts;
    const FramingFault* fault = RequestFraming::checkRequestLine(c.line, parts);
    if (c.fault.empty()) {
      // The streamed message is evaluated only when the check fails, that is when fault is not
      // null, so reading fault->what here never goes through a null pointer.
      EXPECT_EQ(fault, nullptr) << c.line << ": " << fault->what;
      continue;
    }
    // An ASSERT is needed because the next lines read through the pointer; it ends the whole test,
    // so later rows are not tried.
    ASSERT_NE(fault, nullptr) << c.line;
    EXPECT_EQ(fault->what, c.fault) << c.line;
    EXPECT_EQ(fault->status, c.status) << c.line;
  }
  RequestLine parts;
  // A sound line is also split into its parts: the method keeps its case and the target keeps its
  // query.
  ASSERT_EQ(RequestFraming::checkRequestLine("post /p?q HTTP/1.0", parts), nullptr);
  EXPECT_EQ(parts.method, "post");
  EXPECT_EQ(parts.target, "/p?q");
  EXPECT_EQ(parts.version, "HTTP/1.0");
}

TEST(RequestFraming, AMethodNotServedIs405WhenHTTPDefinesItAnd501Otherwise) {
  // The result is read without a null check because even a method that HTTP defines must yield a
  // fault here. Names are matched by case, so "post" and "Get" count as unknown.
  for (const char* known : {"GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH"})
    EXPECT_EQ(RequestFraming::unservedMethod(known)->status, 405) << known;
  for (const char* unknown : {"FOO", "post", "Get", "PRI", "LINK"})
    EXPECT_EQ(RequestFraming::unservedMethod(unknown)->status, 501) << unknown;
}

TEST(RequestFraming, ATrailerLineMustBeAFieldLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"X-Trailer: t", ""},
      {"X-Empty:", ""},
      {"bogus", "header field line without a colon"},
      {"POST /p HTTP/1.1", "header field line without a colon"},
      {"GET http://h:80/ HTTP/1.1", "malformed header field name"},
      {" folded", "folded header field line"},
      {"\tfolded: x", "folded header field line"},
      {"X : y", "blank between a header field name and its colon"},
      {": y", "malformed header field name"},
      {"X: a\rb", "bare CR or NUL in a header field line"},
      {"X: a\nb", "bare LF in the request head"},
  };
  for (const auto& [line, fault] : cases) {
    const FramingFault* found = RequestFraming::checkTrailerField(line);
    // A null result becomes an empty string, so one comparison serves both sound and refused
    // lines.
    EXPECT_EQ(found != nullptr ? std::string(found->what) : std::string(), fault) << line;
  }
}

// Every Connection line counts, its options in any case and order.
TEST(RequestFraming, AConnectionPersistsUnlessAnyConnectionOptionIsClose) {
  struct Case {
    std::vector<std::string> fields;
    std::string version;
    // HTTP/1.1 persists by default, whereas HTTP/1.0 does so only with keep-alive. In both, a
    // close on any line wins whatever its position. Options are matched whole, so "closed" has no
    // effect.
    bool persists;
  };
  const Case cases[] = {
      {{}, "HTTP/1.1", true},
      {{"Connection: keep-alive"}, "HTTP/1.1", true},
      {{"Connection: close"}, "HTTP/1.1", false},
      {{"Connection: CLOSE"}, "HTTP/1.1", false},
      {{"Connection: keep-alive, close"}, "HTTP/1.1", false},
      {{"Connection: keep-alive,Close"}, "HTTP/1.1", false},
      {{"Connection: keep-alive", "Connection: close"}, "HTTP/1.1", false},
      {{"Connection: close", "Connection: keep-alive"}, "HTTP/1.1", false},
      {{"Connection: Upgrade", "connection: \tclose\t"}, "HTTP/1.1", false},
      {{"Connection: closed"}, "HTTP/1.1", true},
      {{"X-Connection: close"}, "HTTP/1.1", true},
      {{}, "HTTP/1.0", false},
      {{"Connection: Keep-Alive"}, "HTTP/1.0", true},
      {{"Connection: foo"}, "HTTP/1.0", false},
      {{"Connection: keep-alive", "Connection: close"}, "HTTP/1.0", false},
  };
  for (const Case& c : cases) {
    RequestFraming framing;
    std::string_view name;
    std::string_view value;
    // Every head gets a Host first, because finish refuses an HTTP/1.1 head without one.
    ASSERT_EQ(framing.addField("Host: x", name, value), nullptr);
    // All lines go into the same object, so that options on separate Connection lines add up.
    for (const std::string& field : c.fields) ASSERT_EQ(framing.addField(field, name, value), nullptr) << field;
    ASSERT_EQ(framing.finish(c.version), nullptr);
    EXPECT_EQ(framing.persists(c.version), c.persists) << c.version << " " << ::testing::PrintToString(c.fields);
  }
}

}  // namespace
}  // namespace com::veloq
