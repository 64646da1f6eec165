/*
 * Checks that a host header is accepted only when it equals a permitted entry exactly, port
 * included. The two-argument form is given its list directly, while the one-argument form asks a
 * source function installed for the whole process.
 */
#include "server/ValidateHostHeader.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace com::veloq::zavuvivivu {
namespace {

struct HostCase {
  const char* host;
  bool permitted;
};

class ValidateHostHeaderCases : public ::testing::TestWithParam<HostCase> {};

// A refusal must also repeat the header as received in its message. FAIL returns from the test
// without throwing, so it does not end up in the handler below.
TEST_P(ValidateHostHeaderCases, ExactCaseSensitiveMatch) {
  const std::vector<std::string> permitted{"localhost:15903", "127.0.0.1:15903", "engine.example.com:15903"};
  const HostCase& c = GetParam();
  if (c.permitted) {
    EXPECT_NO_THROW(ValidateHostHeader(c.host, permitted));
    return;
  }
  try {
    ValidateHostHeader(c.host, permitted);
    FAIL() << c.host << " passed";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), std::string("Invalid host header: ") + c.host);
  }
}

// The refused values are near misses: other letter case, no port, another port, a trailing space,
// an empty header.
INSTANTIATE_TEST_SUITE_P(Hosts, ValidateHostHeaderCases,
                         ::testing::Values(HostCase{"localhost:15903", true}, HostCase{"127.0.0.1:15903", true},
                                           HostCase{"engine.example.com:15903", true},
                                           HostCase{"Localhost:15903", false}, HostCase{"ENGINE.example.com:15903", false},
                                           HostCase{"localhost", false}, HostCase{"localhost:15904", false},
                                           HostCase{"localhost:15903 ", false}, HostCase{"", false},
                                           HostCase{"evil.example:15903", false}));

std::vector<std::string> configuredHosts() { return {"myhost:1"}; }

// With no source installed the check refuses even a usual local name. The source is static, so the
// last line removes it for later tests.
TEST(ValidateHostHeader, InstalledSourceDecidesAndNoSourceRefusesAll) {
  ValidateHostHeader::setPermittedHostsSource(nullptr);
  EXPECT_THROW(ValidateHostHeader("localhost:15903"), std::runtime_error);
  ValidateHostHeader::setPermittedHostsSource(configuredHosts);
  EXPECT_EQ(ValidateHostHeader("myhost:1").host(), "myhost:1");
  EXPECT_THROW(ValidateHostHeader("myhost:2"), std::runtime_error);
  ValidateHostHeader::setPermittedHostsSource(nullptr);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
