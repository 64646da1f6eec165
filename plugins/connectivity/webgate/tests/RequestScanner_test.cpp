// When the bytes a connection has sent hold a request a worker can read
// without waiting on its client: its head and its whole body by its length
// or its chunks, or as much as the worker reads before it refuses it; never
// a body still arriving, however its bytes are split.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "RequestScanner.h"
#include "http/RequestFraming.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

// From which byte on bytes are ready, fed byte by byte (bytes.size() + 1:
// never), and whether they are when fed whole.
struct Scan {
  bool whole;
  size_t readyAt;
  bool headWhole;
  bool continueAsked;
};

Scan scan(const std::string& bytes, uint64_t limit) {
  RequestScanner whole(limit);
  Scan result{whole.ready(bytes), bytes.size() + 1, whole.headWhole(), whole.expectsContinue()};
  RequestScanner stepped(limit);
  for (size_t n = 1; n <= bytes.size(); ++n) {
    if (stepped.ready(std::string_view(bytes).substr(0, n))) {
      result.readyAt = n;
      break;
    }
  }
  return result;
}

TEST(RequestScanner, ReadyOnceARequestIsWholeOrRefusedAndNotBefore) {
  constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
  const std::string post = "POST /p HTTP/1.1\r\nHost: x\r\n";
  const std::string chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
  // The bytes are ready from the last byte of ready on, and not before;
  // never when ready is empty.
  struct Case {
    const char* name;
    std::string ready;
    std::string rest;
    uint64_t limit;
  } cases[] = {
      {"no body", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "", kNone},
      {"a length, whole", post + "Content-Length: 5\r\n\r\nhello", "", kNone},
      {"a length, short", "", post + "Content-Length: 5\r\n\r\nhell", kNone},
      {"a length of 0", post + "Content-Length: 0\r\n\r\n", "", kNone},
      {"a length past the limit", post + "Content-Length: 100\r\n\r\n", "0123456789AB", 11},
      {"a length of the limit", post + "Content-Length: 11\r\n\r\n", "0123456789A", 11},
      {"a length just within the limit", post + "Content-Length: 10\r\n\r\n0123456789", "", 11},
      {"a length past any taken", post + "Content-Length: 18446744073709551621\r\n\r\n", "body", kNone},
      {"chunks, whole", chunked + "5\r\nhello\r\n0\r\n\r\n", "", kNone},
      {"chunks with a trailer", chunked + "5\r\nhello\r\n0\r\nX-T: 1\r\n\r\n", "", kNone},
      {"chunks without the last", "", chunked + "5\r\nhello\r\n", kNone},
      {"chunks past the limit", chunked + "a\r\n0123", "456789\r\n", 4},
      {"a chunk size that is none", chunked + "zz\r\n", "more", kNone},
      {"a chunk not followed by CR LF", chunked + "2\r\nhiX", "Y", kNone},
      {"a trailer line that is no field", chunked + "0\r\nnot a field\r\n", "", kNone},
      {"a head refused at once", "GET / HTTP/1.1\n", "Host: x\r\n\r\n", kNone},
      {"a head begun", "", post, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.ready + c.rest;
    const Scan s = scan(bytes, c.limit);
    EXPECT_EQ(s.readyAt, c.ready.empty() ? bytes.size() + 1 : c.ready.size());
    EXPECT_EQ(s.whole, !c.ready.empty());
  }
}

TEST(RequestScanner, AHeadWholeAwaitsItsBodyAndSaysWhetherItAskedToContinue) {
  RequestScanner scanner;
  const std::string head = "POST /p HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n";
  EXPECT_FALSE(scanner.ready(head.substr(0, 20)));
  EXPECT_FALSE(scanner.headWhole());
  EXPECT_FALSE(scanner.ready(head));
  EXPECT_TRUE(scanner.headWhole());
  EXPECT_TRUE(scanner.expectsContinue());
  EXPECT_TRUE(scanner.ready(head + "ok"));
  RequestScanner plain;
  EXPECT_FALSE(plain.ready("POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n"));
  EXPECT_FALSE(plain.expectsContinue());
}

// A length the worker would not read is refused from the head, naming why
// and the length; chunks and lengths within the limit are not.
TEST(RequestScanner, ALengthPastTheLimitIsRefusedFromTheHead) {
  using Refusal = RequestScanner::Refusal;
  const std::string post = "POST /p HTTP/1.1\r\nHost: x\r\n";
  const struct {
    std::string head;
    Refusal refusal;
  } cases[] = {
      {post + "Content-Length: 10\r\n\r\n", Refusal::kNone},
      {post + "Content-Length: 11\r\n\r\n", Refusal::kTooLarge},
      {post + "Content-Length: 999999999999999999\r\n\r\n", Refusal::kTooLarge},
      {post + "Content-Length: 1000000000000000000\r\n\r\n", Refusal::kLengthPastAny},
      {post + "Content-Length: 18446744073709551621\r\n\r\n", Refusal::kLengthPastAny},
      {post + "Transfer-Encoding: chunked\r\n\r\n", Refusal::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    RequestScanner scanner(11);
    EXPECT_EQ(scanner.ready(c.head), c.refusal != Refusal::kNone);
    EXPECT_EQ(scanner.refusal(), c.refusal);
  }
  RequestScanner scanner(11);
  scanner.ready(post + "Content-Length: 2000000\r\n\r\n");
  EXPECT_EQ(scanner.declaredLength(), 2000000u);
}

// A head too long to read is refused from the bytes that pass its limit,
// with the fault the worker would answer (414, 431); a head with an
// earlier fault, which the worker answers at once, is left to it.
TEST(RequestScanner, AHeadTooLongToReadIsRefusedWithItsFaultAndAnEarlierFaultIsLeftToTheWorker) {
  using com::veloq::RequestFraming;
  const std::string post = "POST /p HTTP/1.1\r\nHost: x\r\n";
  // A head of count field lines, Host among them.
  const auto fieldsOf = [&post](int count) {
    std::string head = post;
    for (int i = 1; i < count; ++i) head += "X-F" + std::to_string(i) + ": f\r\n";
    return head + "\r\n";
  };
  // A request line of length bytes.
  const auto requestLineOf = [](size_t length) {
    const std::string method = "GET /";
    const std::string version = " HTTP/1.1";
    return method + std::string(length - method.size() - version.size(), 't') + version + "\r\nHost: x\r\n\r\n";
  };
  const struct {
    const char* name;
    std::string bytes;
    const com::veloq::FramingFault* fault;  // null: not refused here
  } cases[] = {
      {"a request line past its limit", "GET /" + std::string(RequestFraming::kMaxRequestLine, 't') + " HTTP/1.1\r\n",
       RequestFraming::requestLineTooLong()},
      {"a request line still coming past its limit", "GET /" + std::string(RequestFraming::kMaxRequestLine, 't'),
       RequestFraming::requestLineTooLong()},
      {"a field line past its limit", post + "X-Big: " + std::string(RequestFraming::kMaxFieldLine, 'b') + "\r\n\r\n",
       RequestFraming::headTooLarge()},
      {"a field line still coming past its limit", post + "X-Big: " + std::string(RequestFraming::kMaxFieldLine, 'b'),
       RequestFraming::headTooLarge()},
      {"a request line of its limit", requestLineOf(RequestFraming::kMaxRequestLine), nullptr},
      {"a request line one past its limit", requestLineOf(RequestFraming::kMaxRequestLine + 1),
       RequestFraming::requestLineTooLong()},
      {"as many field lines as taken", fieldsOf(RequestFraming::kMaxFields), nullptr},
      {"one field line more than taken", fieldsOf(RequestFraming::kMaxFields + 1), RequestFraming::headTooLarge()},
      {"a field line of its limit", post + "X-Big: " + std::string(RequestFraming::kMaxFieldLine - 7, 'b') + "\r\n\r\n",
       nullptr},
      {"a malformed field before a long one",
       post + "Bad Field: x\r\nX-Big: " + std::string(RequestFraming::kMaxFieldLine, 'b') + "\r\n\r\n", nullptr},
      {"a bare LF before a long line", post + "X-A: a\nX-Big: " + std::string(RequestFraming::kMaxFieldLine, 'b'),
       nullptr},
      {"a malformed request line with a long field",
       "GET/p\r\nX-Big: " + std::string(RequestFraming::kMaxFieldLine, 'b') + "\r\n\r\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestScanner scanner;
    EXPECT_TRUE(scanner.ready(c.bytes));
    EXPECT_EQ(scanner.fault(), c.fault);
    EXPECT_EQ(scanner.refusal(),
              c.fault != nullptr ? RequestScanner::Refusal::kHeadTooLong : RequestScanner::Refusal::kNone);
  }
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
