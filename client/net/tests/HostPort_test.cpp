// A host and port read whole: every form a bind address takes, and the
// reason for each text that is none.
#include "net/HostPort.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace com::veloq {
namespace {

// An empty host still reads as success, so a caller that needs one must check for it: ":28119"
// gives host "" and port 28119. Leading zeros stay decimal, so "h:007" gives 7.
TEST(HostPort, EveryFormOfAnAddressIsReadWhole) {
  const struct {
    const char* text;
    const char* host;
    // Empty means that no port was written; 0 cannot stand for that, as a written 0 is refused.
    std::optional<uint16_t> port;
    bool ipv6;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", std::nullopt, false},
      {"127.0.0.1:28119", "127.0.0.1", 28119, false},
      {"localhost:1", "localhost", 1, false},
      {"h:65535", "h", 65535, false},
      {"h:007", "h", 7, false},
      {":28119", "", 28119, false},
      {"", "", std::nullopt, false},
      {"::1", "::1", std::nullopt, true},
      {"fe80::1", "fe80::1", std::nullopt, true},
      {"[::1]", "::1", std::nullopt, true},
      {"[::1]:28119", "::1", 28119, true},
      {"[::ffff:127.0.0.1]:80", "::ffff:127.0.0.1", 80, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    const std::optional<HostPort> read = readHostPort(c.text, why);
    // Ends the test at the first text refused, since the lines below dereference the optional.
    ASSERT_TRUE(read) << why;
    EXPECT_EQ(read->host, c.host);
    EXPECT_EQ(read->port, c.port);
    EXPECT_EQ(read->ipv6, c.ipv6);
  }
}

// A port is refused, not cut to fit: 65536 would wrap to 0 in a uint16_t, and the twenty-digit one
// overflows even 64 bits.
TEST(HostPort, ATextThatIsNoAddressSaysWhy) {
  const std::string noPort = "its port must be a whole number from 1 to 65535";
  const struct {
    const char* text;
    std::string why;
  } cases[] = {
      {"127.0.0.1:abc", noPort},
      {"127.0.0.1:", noPort},
      {"127.0.0.1:0", noPort},
      {"127.0.0.1:65536", noPort},
      {"127.0.0.1:28119x", noPort},
      {"127.0.0.1: 28119", noPort},
      {"127.0.0.1:28119 ", noPort},
      {"127.0.0.1:+28119", noPort},
      {"127.0.0.1:-1", noPort},
      {"127.0.0.1:0x50", noPort},
      {"127.0.0.1:99999999999999999999", noPort},
      {"[::1]:", noPort},
      {"[::1]:0", noPort},
      {"[]:80", "what stands between [ and ] is no IPv6 address"},
      {"[::1", "its IPv6 address has no closing ]"},
      {"[::1]28119", "only :<port> may follow its ]"},
      {"::1:28119x",
       "it has more than one colon and is no IPv6 address (give [address]:port for one with a port)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Made anew for each row, so that a reason left by one text cannot pass for the next one's.
    std::string why;
    EXPECT_FALSE(readHostPort(c.text, why));
    EXPECT_EQ(why, c.why);
  }
}

TEST(HostPort, AnIPv6AddressIsWrittenInBracketsBeforeItsPort) {
  // withPort takes the bare address and adds the brackets itself, which keep the port's colon
  // apart from the address's own.
  EXPECT_EQ(withPort("::1", 28119), "[::1]:28119");
  EXPECT_EQ(withPort("127.0.0.1", 28119), "127.0.0.1:28119");
  EXPECT_TRUE(isIPv6Address("[::1]"));
  EXPECT_TRUE(isIPv6Address("::1"));
  EXPECT_FALSE(isIPv6Address("127.0.0.1"));
  EXPECT_FALSE(isIPv6Address("localhost"));
}

}  // namespace
}  // namespace com::veloq
