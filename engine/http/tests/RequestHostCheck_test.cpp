/*
 * Pins how an origin is reduced to its authority and how a request's Host and Origin go through
 * the installed validator. That validator is process-wide: setHostValidator swaps it and returns
 * the previous one, so a test that installs its own puts the saved one back at the end.
 */
#include "http/RequestHostCheck.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "http/HTTPRequest.h"

namespace com::veloq::zavuvivivu {
namespace {

// Refuses by throwing, as the check expects of a validator. The whole string is compared, port and
// letter case included, so "LOCALHOST:15903" is refused.
std::string onlyLocal(const std::string& host) {
  if (host != "localhost:15903") throw std::runtime_error("Invalid host header: " + host);
  return host;
}

TEST(RequestHostCheckTest, TheOriginsHostIsItsAuthority) {
  struct Case {
    const char* origin;
    const char* host;
  } cases[] = {
      {"http://localhost:15903", "localhost:15903"},
      {"https://localhost:15903/x/y", "localhost:15903"},
      {"null", "null"},
      {"", ""},
      {"http://", ""},
  };
  // "null" has no scheme to strip and comes back whole, which lets a validator refuse it under
  // that name.
  for (const Case& c : cases) EXPECT_EQ(c.host, originHost(c.origin)) << c.origin;
}

TEST(RequestHostCheckTest, WithoutAValidatorEveryHostIsRefused) {
  const HostValidator saved = setHostValidator(nullptr);
  HTTPRequest request;
  request.setHeader("Host", "localhost:15903");
  try {
    checkRequestHosts(request);
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("Invalid host header: localhost:15903", e.what());
  }
  setHostValidator(saved);
}

TEST(RequestHostCheckTest, HostAndOriginMustBothBePermitted) {
  const HostValidator saved = setHostValidator(&onlyLocal);
  struct Case {
    const char* host;
    const char* origin;  // null: none sent
    bool accepted;
  } cases[] = {
      {"localhost:15903", nullptr, true},
      {"localhost:15903", "http://localhost:15903", true},
      {"localhost:15903", "http://attacker.example", false},
      {"attacker.example", nullptr, false},
      {"", nullptr, false},
      {"LOCALHOST:15903", nullptr, false},
  };
  // A fresh request for each case keeps an earlier Origin from reaching a case that sends none.
  for (const Case& c : cases) {
    HTTPRequest request;
    request.setHeader("Host", c.host);
    if (c.origin != nullptr) request.setHeader("Origin", c.origin);
    if (c.accepted) {
      EXPECT_EQ(c.host, checkRequestHosts(request));
    } else {
      EXPECT_THROW(checkRequestHosts(request), std::runtime_error) << c.host;
    }
  }
  setHostValidator(saved);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
