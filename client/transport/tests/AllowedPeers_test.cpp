/*
 * Checks which peer hosts may be connected to, by default and after a configuration is applied.
 * The configuring tests build a map from YAML text, pass it to configure and probe the outcome
 * with isAllowed. The list is static state that outlives a test, so the fixture resets it before
 * and after each one.
 */
#include "transport/AllowedPeers.h"

#include <gtest/gtest.h>

#include <string>

#include "../../config/tests/ConfigTestData.h"
#include "message/MessagingException.h"

namespace com::veloq::transport {
namespace {

using tarnwell::connectivity::map_t;

class AllowedPeersTest : public ::testing::Test {
 protected:
  void SetUp() override { AllowedPeers::reset(); }
  void TearDown() override { AllowedPeers::reset(); }
};

TEST_F(AllowedPeersTest, OnlyLoopbackByDefault) {
  EXPECT_TRUE(AllowedPeers::isAllowed("127.0.0.1"));
  EXPECT_TRUE(AllowedPeers::isAllowed("127.1.2.3"));
  EXPECT_TRUE(AllowedPeers::isAllowed("LocalHost"));
  EXPECT_FALSE(AllowedPeers::isAllowed("10.1.2.3"));
  EXPECT_FALSE(AllowedPeers::isAllowed(""));
  EXPECT_FALSE(AllowedPeers::isAllowed(nullptr));
  try {
    AllowedPeers::check("10.1.2.3", 15903);
    ADD_FAILURE() << "dial allowed";
  } catch (const message::MessagingException& e) {
    EXPECT_STREQ(e.what(), "Connection to 10.1.2.3:15903 not allowed (messaging allowedPeers)");
  }
  // Returning normally is the check here; an exception would fail the test.
  AllowedPeers::check("127.0.0.1", 15903);
}

TEST_F(AllowedPeersTest, MessagingSectionWinsOverServer) {
  map_t configuration = testing::yamlMap(
      "messaging:\n  allowedPeers: [10.0.0.0/8, Broker.Example]\nserver:\n  allowedPeers: 192.168.0.0/16\n");
  AllowedPeers::configure(configuration);
  EXPECT_TRUE(AllowedPeers::isAllowed("10.200.1.1"));
  EXPECT_TRUE(AllowedPeers::isAllowed("broker.example"));
  // The two lists are not merged: once messaging has its own, the server range admits nobody.
  EXPECT_FALSE(AllowedPeers::isAllowed("192.168.1.1"));
  // The configured list replaces the default.
  EXPECT_FALSE(AllowedPeers::isAllowed("127.0.0.1"));
  // configure also takes the key out of the caller's map.
  EXPECT_FALSE(testing::hasKey(testing::subMap(configuration, "messaging"), "allowedPeers"));
}

TEST_F(AllowedPeersTest, ServerSectionServesWithoutMessaging) {
  map_t configuration = testing::yamlMap("server:\n  allowedPeers: 192.168.0.0/16\n");
  AllowedPeers::configure(configuration);
  EXPECT_TRUE(AllowedPeers::isAllowed("192.168.7.7"));
  EXPECT_FALSE(AllowedPeers::isAllowed("127.0.0.1"));
}

TEST_F(AllowedPeersTest, BadValuesAreErrorsAndChangeNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"messaging:\n  allowedPeers: {a: b}\n", "messaging configuration allowedPeers must be a string or a list of string not map"},
      {"messaging:\n  allowedPeers: [a, {b: c}]\n",
       "messaging configuration allowedPeers must be a string or a list of string not a list of map"},
      {"messaging:\n  allowedPeers: 10.1.2.3/33\n", "Invalid allowedPeers entry 10.1.2.3/33: Invalid bit count: 33"},
  };
  for (const auto& [yaml, error] : cases) {
    map_t configuration = testing::yamlMap(yaml);
    EXPECT_EQ(testing::errorOf([&] { AllowedPeers::configure(configuration); }), error) << yaml;
    // Nothing resets the list between cases, so loopback still passing shows that each failed
    // configure left the default in force, even where a valid entry came before the bad one.
    EXPECT_TRUE(AllowedPeers::isAllowed("127.0.0.1")) << yaml;
  }
}

}  // namespace
}  // namespace com::veloq::transport
