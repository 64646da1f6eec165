#include "HTMLFormPartHandler.h"

#include <Poco/Net/MessageHeader.h>
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>

#include "LimitedInputStream.h"
#include "StreamException.h"
#include "connectivity/get.h"
#include "connectivity/sdk/MapExtractor.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

Poco::Net::MessageHeader headerOf(const char* contentType, const char* disposition) {
  Poco::Net::MessageHeader header;
  if (contentType != nullptr) header.set("Content-Type", contentType);
  if (disposition != nullptr) header.set("Content-Disposition", disposition);
  return header;
}

std::string bytesOf(const map_t& parts, const std::string& name) {
  const buffer_t& b = get<buffer_t>(parts.find(data_t(name))->second);
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

TEST(HTMLFormPartHandler, DescribesEachPartFromItsHeaders) {
  struct Case {
    const char* contentType;
    const char* disposition;
    const char* name;
    const char* description;
  } cases[] = {
      {"text/plain; charset=UTF-8", "form-data; name=\"f\"; filename=\"a.txt\"", "f",
       "{\"charset\":\"charset=UTF-8\",\"contentType\":\"text/plain\",\"filename\":\"a.txt\"}"},
      {nullptr, "form-data; name=\"g\"; filename=\"b\"", "g", "{\"contentType\":\"unspecified\",\"filename\":\"b\"}"},
      {"image/png", "form-data; filename=\"c.png\"", "unnamed",
       "{\"contentType\":\"image/png\",\"filename\":\"c.png\"}"},
      {"image/png", "form-data; name=\"h\"", "h", "{\"contentType\":\"image/png\",\"filename\":\"unnamed\"}"},
      {"a/b; x=1; y=2", nullptr, "", "{\"charset\":\"x=1\",\"contentType\":\"a/b\",\"filename\":\"\"}"},
  };
  for (const Case& c : cases) {
    HTMLFormPartHandler handler;
    std::istringstream body("abc");
    handler.handlePart(headerOf(c.contentType, c.disposition), body);
    map_t parts = handler.takeFormParts();
    map_t descriptions = handler.takePartMetadata();
    EXPECT_EQ(bytesOf(parts, c.name), "abc") << c.name;
    auto description = descriptions.find(data_t(c.name));
    ASSERT_NE(description, descriptions.end()) << c.name;
    map_t& sorted = get<map_t>(description->second);
    // Written in key order: the map's own order is not fixed.
    std::string text = "{";
    for (const char* key : {"charset", "contentType", "filename"}) {
      auto found = sorted.find(data_t(key));
      if (found == sorted.end()) continue;
      if (text.size() > 1) text += ",";
      text += std::string("\"") + key + "\":\"" + get<std::string>(found->second) + "\"";
    }
    EXPECT_EQ(text + "}", c.description) << c.name;
  }
}

TEST(HTMLFormPartHandler, TheFirstPartOfANameStaysButEveryPartIsCounted) {
  HTMLFormPartHandler handler;
  std::istringstream first("first");
  std::istringstream second("second!");
  std::istringstream empty("");
  handler.handlePart(headerOf("text/a", "form-data; name=\"f\"; filename=\"1\""), first);
  handler.handlePart(headerOf("text/b", "form-data; name=\"f\"; filename=\"2\""), second);
  handler.handlePart(headerOf("text/c", "form-data; name=\"e\"; filename=\"3\""), empty);
  EXPECT_EQ(handler.getTotalFileBytes(), 12);
  map_t parts = handler.takeFormParts();
  map_t descriptions = handler.takePartMetadata();
  EXPECT_EQ(bytesOf(parts, "f"), "first");
  EXPECT_EQ(bytesOf(parts, "e"), "");
  EXPECT_EQ(get<std::string>(get<map_t>(descriptions.find(data_t("f"))->second).find(data_t("filename"))->second), "1");
}

TEST(HTMLFormPartHandler, ALargePartIsReadWhole) {
  std::string big(350000, 'x');
  big[123456] = 'y';
  HTMLFormPartHandler handler;
  std::istringstream body(big);
  handler.handlePart(headerOf("application/octet-stream", "form-data; name=\"big\"; filename=\"b\""), body);
  EXPECT_EQ(bytesOf(handler.takeFormParts(), "big"), big);
}

// A stream whose source breaks after four bytes (bad), or one already
// failed by an earlier read (not bad).
class BreakingBuffer : public std::streambuf {
 public:
  explicit BreakingBuffer(bool bad) : bad(bad) { setg(data, data, data + 4); }
  int_type underflow() override {
    if (bad) throw std::runtime_error("connection reset");
    return traits_type::eof();
  }

 private:
  char data[4] = {'a', 'b', 'c', 'd'};
  const bool bad;
};

TEST(HTMLFormPartHandler, AStreamThatFailsBeforeItsEndRecordsNothing) {
  struct Case {
    bool bad;
    const char* expected;
  } cases[] = {{true, "Serious I/O error"}, {false, "I/O error"}};
  for (const Case& c : cases) {
    BreakingBuffer buffer(c.bad);
    std::istream stream(&buffer);
    if (!c.bad) stream.setstate(std::ios::failbit);
    HTMLFormPartHandler handler;
    try {
      handler.handlePart(headerOf("a/b", "form-data; name=\"x\"; filename=\"y\""), stream);
      ADD_FAILURE() << c.expected;
    } catch (const com::veloq::StreamException& e) {
      EXPECT_EQ(std::string(e.what()), c.expected);
    }
    EXPECT_TRUE(handler.takeFormParts().empty());
    EXPECT_EQ(handler.getTotalFileBytes(), 0);
  }
}

TEST(LimitedInputStream, DeliversAtMostItsLimitAndTellsWhetherMoreWasThere) {
  struct Case {
    size_t size;
    uint64_t limit;
    bool exceeded;
  } cases[] = {{0, 0, false}, {10, 10, false}, {11, 10, true}, {20000, 10000, true}, {5, 0, true}, {9000, 9000, false}};
  for (const Case& c : cases) {
    std::istringstream source(std::string(c.size, 'z'));
    LimitedInputStream limited(source, c.limit);
    std::string read((std::istreambuf_iterator<char>(limited)), std::istreambuf_iterator<char>());
    EXPECT_EQ(read.size(), std::min<uint64_t>(c.size, c.limit)) << c.size << "/" << c.limit;
    EXPECT_EQ(limited.exceeded(), c.exceeded) << c.size << "/" << c.limit;
    EXPECT_EQ(limited.delivered(), read.size());
  }
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
