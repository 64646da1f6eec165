// When the bytes a connection has sent are ready for a worker: a whole head,
// or one the worker refuses at once; never a head still arriving, however
// its bytes are split.
#include <gtest/gtest.h>

#include <string>

#include "HeadScanner.h"
#include "WebgateRequest.h"
#include "http/RequestFraming.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

// Whether bytes, fed whole and then byte by byte, are ready, and from which
// byte on when fed one at a time.
struct Scan {
  bool whole;
  size_t readyAt;  // bytes.size() + 1: never
};

Scan scan(const std::string& bytes) {
  HeadScanner whole;
  Scan result{whole.ready(bytes), bytes.size() + 1};
  HeadScanner stepped;
  for (size_t n = 1; n <= bytes.size(); ++n) {
    if (stepped.ready(std::string_view(bytes).substr(0, n))) {
      result.readyAt = n;
      break;
    }
  }
  return result;
}

TEST(HeadScanner, ReadyOnceAHeadIsWholeOrRefusedAndNotBefore) {
  const std::string head = "POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n";
  const std::string longLine(WebgateRequest::kMaxRequestLine + 3, 'a');
  const std::string fields = "POST /p HTTP/1.1\r\nHost: x\r\n";
  constexpr size_t kFieldLine = com::veloq::RequestFraming::kMaxFieldLine;
  std::string manyFields;
  for (int i = 0; i < com::veloq::RequestFraming::kMaxFields; ++i) manyFields += "X-F" + std::to_string(i) + ": f\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    bool ready;
    size_t readyAt;  // when fed byte by byte; 0: the last byte
  } cases[] = {
      {"a whole head", head, true, 0},
      {"a whole head and its body", head + "ok", true, head.size()},
      {"a head without its empty line", head.substr(0, head.size() - 2), false, 0},
      {"a request line alone", "POST /p HTTP/1.1\r\n", false, 0},
      {"a head begun", "POST /p HT", false, 0},
      {"empty lines before a head", "\r\n\r\n" + head, true, 0},
      {"empty lines alone", "\r\n\r\n", false, 0},
      {"a line ended by LF alone", "POST /p HTTP/1.1\nHost: x", true, 17},
      {"a field ended by LF alone", "POST /p HTTP/1.1\r\nHost: x\n", true, 0},
      {"more empty lines than are skipped", "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n", true, 0},
      {"a request line without blanks", "GET\r\n", true, 0},
      {"a request line of another version", "GET / HTTP/2.0\r\n", true, 0},
      {"a request line with a tab", "GET\t/ HTTP/1.1\r\n", true, 0},
      {"a request line longer than its limit", longLine, true, WebgateRequest::kMaxRequestLine + 3},
      {"a field line longer than its limit, ended", fields + "X-Long: " + std::string(kFieldLine, 'b') + "\r\n",
       true, fields.size() + kFieldLine + 3},
      {"a field line of its limit", fields + "X-Long: " + std::string(kFieldLine - 8, 'b') + "\r\n", false, 0},
      {"a field line longer than its limit, still coming", fields + "X-Long: " + std::string(kFieldLine * 2, 'b'),
       true, fields.size() + kFieldLine + 3},
      {"more field lines than are taken", fields + manyFields, true, 0},
      {"as many field lines as are taken", "POST /p HTTP/1.1\r\n" + manyFields,
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scan result = scan(c.bytes);
    EXPECT_EQ(result.whole, c.ready);
    if (c.ready) {
      EXPECT_EQ(result.readyAt, c.readyAt == 0 ? c.bytes.size() : c.readyAt);
    } else {
      EXPECT_EQ(result.readyAt, c.bytes.size() + 1);
    }
  }
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
