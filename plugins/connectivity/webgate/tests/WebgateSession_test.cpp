// A connection's allowance of requests: what the server's parameters allow
// per connection, counted as requests are admitted.
#include <gtest/gtest.h>

#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <vector>

#include "WebgateSession.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

// For each request admitted in turn, whether a response to it may keep the
// connection open; stops at the first request refused or after ten.
std::vector<bool> admitted(int maxKeepAliveRequests, bool keepAlive = true) {
  Poco::Net::ServerSocket listener(Poco::Net::SocketAddress("127.0.0.1", 0));
  Poco::Net::StreamSocket client(listener.address());
  Poco::Net::StreamSocket served = listener.acceptConnection();
  Poco::Net::HTTPServerParams::Ptr params(new Poco::Net::HTTPServerParams);
  params->setMaxKeepAliveRequests(maxKeepAliveRequests);
  std::vector<bool> kept;
  WebgateSession session(served, params);
  session.setKeepAlive(keepAlive);
  while (kept.size() < 10 && session.admitRequest()) kept.push_back(session.keepAliveAllowed());
  return kept;
}

TEST(WebgateSession, AdmitsRequestsAsTheParametersAllowPerConnection) {
  struct Case {
    int maxKeepAliveRequests;
    bool keepAlive;
    std::vector<bool> kept;
  } cases[] = {
      {0, true, std::vector<bool>(10, true)},  // no limit
      {1, true, {false}},                      // the first request closes the connection
      {3, true, {true, true, false}},
      {3, false, {true}},                      // without keep-alive only the first
  };
  for (const Case& c : cases) {
    EXPECT_EQ(admitted(c.maxKeepAliveRequests, c.keepAlive), c.kept)
        << c.maxKeepAliveRequests << (c.keepAlive ? " kept alive" : " not kept alive");
  }
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
