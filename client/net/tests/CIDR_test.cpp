/*
 * Checks CIDR through its constructors, its stored address and mask, and match(). Two tables drive
 * the text constructor, one with ranges it accepts and one with texts it must refuse along with
 * the exact message; the last test covers the constructor that takes a flag. Addresses are
 * compared as in_addr holds them, in network byte order, which ip() produces from dotted text.
 */
#include "net/CIDR.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "net/SocketException.h"

namespace com::veloq::transport {
namespace {

// A text that inet_pton refuses is reported as a failure, but the calling test goes on.
uint32_t ip(const char* dotted) {
  in_addr parsed{};
  EXPECT_EQ(inet_pton(AF_INET, dotted, &parsed), 1) << dotted;
  return parsed.s_addr;
}

struct RangeCase {
  const char* text;
  const char* address;  // stored address
  const char* mask;     // stored mask
  const char* inside;   // an address the range admits
  const char* outside;  // one it refuses
};

TEST(CIDRTest, ParsesRangesAndMatchesByMask) {
  const RangeCase cases[] = {
      {"10.1.2.3/16", "10.1.0.0", "255.255.0.0", "10.1.200.7", "10.2.0.1"},
      {"10.1.2.3", "10.1.2.3", "255.255.255.255", "10.1.2.3", "10.1.2.4"},
      {"10.1.2.3/32", "10.1.2.3", "255.255.255.255", "10.1.2.3", "10.1.2.2"},
      {"192.168.7.200/25", "192.168.7.128", "255.255.255.128", "192.168.7.129", "192.168.7.127"},
      {"10.0.0.0/8", "10.0.0.0", "255.0.0.0", "10.255.255.255", "127.0.0.1"},
      {"1.2.3.4/0", "0.0.0.0", "0.0.0.0", "203.0.113.9", nullptr},
      {"1.2.3.4/1", "0.0.0.0", "128.0.0.0", "127.255.255.255", "128.0.0.0"},
      {"10.1.2.3/016", "10.1.0.0", "255.255.0.0", "10.1.9.9", "10.9.1.1"},
      // Every form inet_aton takes: "10.1" is 10.0.0.1.
      {"10.1", "10.0.0.1", "255.255.255.255", "10.0.0.1", "10.1.0.0"},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.text);
    CIDR range(c.text);
    EXPECT_EQ(range.address(), ip(c.address));
    EXPECT_EQ(range.mask(), ip(c.mask));
    EXPECT_TRUE(range.match(ip(c.inside)));
    // A /0 range has a zero mask and admits every address, so its row has none to refuse.
    if (c.outside != nullptr) {
      EXPECT_FALSE(range.match(ip(c.outside)));
    }
  }
}

// The reported bit count is everything after the first slash, as "8/8" shows.
TEST(CIDRTest, MalformedTextIsRefusedWithTheOffendingPart) {
  const std::pair<const char*, const char*> cases[] = {
      {"10.1.2.3/33", "Invalid bit count: 33"},
      {"10.1.2.3/", "Invalid bit count: "},
      {"10.1.2.3/-1", "Invalid bit count: -1"},
      {"10.1.2.3/+8", "Invalid bit count: +8"},
      {"10.1.2.3/ 8", "Invalid bit count:  8"},
      {"10.1.2.3/8x", "Invalid bit count: 8x"},
      {"10.1.2.3/8/8", "Invalid bit count: 8/8"},
      {"10.1.2.3/99999999999999999999999", "Invalid bit count: 99999999999999999999999"},
      {"10.1.2.300/8", "Invalid IP address: 10.1.2.300"},
      {"example.com/8", "Invalid IP address: example.com"},
      {"/8", "Invalid IP address: "},
      {"", "Invalid IP address: "},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    try {
      CIDR range(text);
      // Reached only when the constructor did not throw; without it an accepted text would pass
      // unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const SocketException& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
}

TEST(CIDRTest, FlagRangesMatchEverythingOrOnlyTheBroadcastAddress) {
  CIDR everything(true);
  EXPECT_EQ(everything.address(), 0u);
  EXPECT_EQ(everything.mask(), 0u);
  EXPECT_TRUE(everything.match(ip("127.0.0.1")));
  EXPECT_TRUE(everything.match(ip("0.0.0.0")));

  CIDR nothing(false);
  // All bits are set, so the value is the same in either byte order.
  EXPECT_EQ(nothing.address(), 0xffffffffu);
  EXPECT_EQ(nothing.mask(), 0xffffffffu);
  EXPECT_FALSE(nothing.match(ip("127.0.0.1")));
  EXPECT_FALSE(nothing.match(ip("0.0.0.0")));
  EXPECT_TRUE(nothing.match(ip("255.255.255.255")));
}

}  // namespace
}  // namespace com::veloq::transport
