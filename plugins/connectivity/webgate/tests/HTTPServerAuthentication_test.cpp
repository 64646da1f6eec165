// HTTP Basic authentication against an htpasswd -B users file, with the
// lock-out after repeated failures, over loopback with curl.
#include <Poco/Base64Encoder.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "HTTPServer.h"
#include "WebgateHarness.h"
#include "connectivity/get.h"
#include "connectivity/sdk/MapExtractor.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

using testing::curl;
using testing::CurlResult;
using testing::LoopbackClient;
using testing::statusOf;
using testing::UsersFile;
using testing::WebgateHarness;

// A ready manager accepting POSTs from the users of users().
struct Guarded : WebgateHarness {
  explicit Guarded(const std::string& authentication, const UsersFile& users)
      : WebgateHarness("",
                       "{allowedMethods: POST, automaticResponses: true, authentication: {authenticationType: "
                       "HTTP_BASIC, allowedUsersFile: " +
                           users.path() + (authentication.empty() ? std::string() : ", " + authentication) + "}}") {
    start();
    ready();
  }
  int post(const std::string& credentials) {
    std::vector<std::string> arguments{"-i", "-d", "x"};
    if (!credentials.empty()) {
      arguments.push_back("-u");
      arguments.push_back(credentials);
    }
    arguments.push_back(url("/secure"));
    last = curl(arguments);
    return last.statuses().empty() ? -1 : last.statuses().back();
  }
  size_t warnings(const std::string& text) {
    auto lines = log.at(TRW_LOG_WARN);
    return std::count(lines.begin(), lines.end(), "<connectivity.webgate.web-instance> " + text);
  }
  CurlResult last{0, {}};
};

const UsersFile& users() {
  static UsersFile file({{"bob", "builder"}, {"amy", "secret"}});
  return file;
}

TEST(HTTPServerAuthentication, TheRightPasswordPassesAndNamesTheUser) {
  Guarded h("", users());
  EXPECT_EQ(h.post("bob:builder"), 202);
  EXPECT_EQ(h.post("bob:builder"), 202);  // again, from the remembered digest
  ASSERT_TRUE(h.waitForReceived(2));
  Message m = std::move(h.received().at(0));
  const map_t& http = get<map_t>(m.getMetadataMap().find(data_t("http"))->second);
  EXPECT_EQ(to_string(http.find(data_t("user"))->second), "bob");
  const map_t& headers = get<map_t>(http.find(data_t("headers"))->second);
  EXPECT_EQ(headers.find(data_t("authorization")), headers.end());
  EXPECT_EQ(h.status(".authenticationFailures"), "0");
  // No line ever shows a password.
  for (const std::string& line : h.log.all()) EXPECT_EQ(line.find("builder"), std::string::npos) << line;
}

TEST(HTTPServerAuthentication, NoCredentialsAsksForBasicAndWrongOnesDoNot) {
  Guarded h("", users());
  EXPECT_EQ(h.post(""), 401);
  EXPECT_EQ(h.last.header("WWW-Authenticate"), "Basic");
  EXPECT_EQ(h.post("bob:wrong"), 401);
  EXPECT_EQ(h.last.header("WWW-Authenticate"), "");
  EXPECT_EQ(h.post("nobody:builder"), 401);
  EXPECT_EQ(h.status(".authenticationFailures"), "3");
  EXPECT_EQ(h.status(".failedRequests"), "3");
  EXPECT_TRUE(h.received().empty());
  EXPECT_EQ(h.warnings("Authentication failed from host 127.0.0.1. No credentials supplied."), 1u);
}

TEST(HTTPServerAuthentication, ThreeFailuresLockTheNameOutEvenForTheRightPassword) {
  Guarded h("maxAttempts: 3", users());
  EXPECT_EQ(h.post("bob:a"), 401);
  EXPECT_EQ(h.post("bob:b"), 401);
  EXPECT_EQ(h.warnings("Authentication failed for user 'bob' from host 127.0.0.1."), 2u);
  EXPECT_EQ(h.post("bob:c"), 401);
  EXPECT_EQ(h.warnings("User 'bob' from host 127.0.0.1 - locked out for 20 seconds."), 1u);
  EXPECT_EQ(h.post("bob:builder"), 429);
  EXPECT_NE(h.last.output.find("429 Too many failed authentication requests, please try again later."),
            std::string::npos)
      << h.last.output;
  EXPECT_EQ(h.post("bob:builder"), 429);
  EXPECT_EQ(h.warnings("User 'bob' from host 127.0.0.1 is on cool down."), 1u);
  // Another user is not affected.
  EXPECT_EQ(h.post("amy:secret"), 202);
  EXPECT_EQ(h.status(".authenticationFailures"), "5");
}

TEST(HTTPServerAuthentication, AfterTheCoolDownTheRightPasswordResetsAndOneWrongLocksAgain) {
  Guarded h("maxAttempts: 2, coolDownSecs: 1", users());
  EXPECT_EQ(h.post("bob:a"), 401);
  EXPECT_EQ(h.post("bob:b"), 401);
  EXPECT_EQ(h.post("bob:builder"), 429);
  EXPECT_TRUE(testing::eventually([&] { return h.post("bob:builder") == 202; }, std::chrono::seconds(5)));
  // Counting starts again after a success.
  EXPECT_EQ(h.post("bob:a"), 401);
  EXPECT_EQ(h.post("bob:builder"), 202);
  // Lapsed without a success: one wrong password locks at once.
  EXPECT_EQ(h.post("bob:a"), 401);
  EXPECT_EQ(h.post("bob:b"), 401);
  EXPECT_TRUE(testing::eventually([&] { return h.post("bob:zzz") == 401; }, std::chrono::seconds(5)));
  EXPECT_EQ(h.post("bob:builder"), 429);
}

TEST(HTTPServerAuthentication, OneAttemptLocksAtOnce) {
  Guarded h("maxAttempts: 1", users());
  EXPECT_EQ(h.post("amy:x"), 401);
  EXPECT_EQ(h.warnings("User 'amy' from host 127.0.0.1 - locked out for 20 seconds."), 1u);
  EXPECT_EQ(h.warnings("Authentication failed for user 'amy' from host 127.0.0.1."), 0u);
  EXPECT_EQ(h.post("amy:secret"), 429);
}

TEST(HTTPServerAuthentication, UnknownNamesAreCountedAndLockedOutLikeKnownOnes) {
  Guarded h("maxAttempts: 2", users());
  EXPECT_EQ(h.post("eve:1"), 401);
  EXPECT_EQ(h.post("eve:2"), 401);
  EXPECT_EQ(h.post("eve:3"), 429);
  EXPECT_EQ(h.warnings("User 'eve' from host 127.0.0.1 - locked out for 20 seconds."), 1u);
}

TEST(HTTPServerAuthentication, NamesWithControlBytesCannotForgeLogLines) {
  Guarded h("", users());
  LoopbackClient client(h.port());
  // "evil\nFAKE LINE" : "pw" in Base64.
  client.send(
      "POST /secure HTTP/1.1\r\nHost: x\r\nAuthorization: Basic ZXZpbApGQUtFIExJTkU6cHc=\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(statusOf(client.response()), 401);
  EXPECT_EQ(h.warnings("Authentication failed for user 'evil_FAKE LINE' from host 127.0.0.1."), 1u);
}

TEST(HTTPServerAuthentication, APasswordWithANulByteIsRefused) {
  Guarded h("", users());
  LoopbackClient client(h.port());
  // "bob:builder\0x" in Base64: bcrypt alone would see "builder".
  client.send(
      "POST /secure HTTP/1.1\r\nHost: x\r\nAuthorization: Basic Ym9iOmJ1aWxkZXIAeA==\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(statusOf(client.response()), 401);
  EXPECT_EQ(h.status(".authenticationFailures"), "1");
}

TEST(HTTPServerAuthentication, AnotherSchemeIs500AndCountsNoFailure) {
  Guarded h("", users());
  LoopbackClient client(h.port());
  client.send("POST /secure HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer abc\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(statusOf(client.response()), 500);
  EXPECT_EQ(h.status(".authenticationFailures"), "0");
}

TEST(HTTPServerAuthentication, ManyUnknownNamesArePurgedAtTheHighWaterMark) {
  // coolDownSecs 1: the mark is the 2 configured users + 100.
  Guarded h("maxAttempts: 1, coolDownSecs: 1", users());
  for (int i = 0; i < 103; ++i) {
    std::ostringstream encoded;
    Poco::Base64Encoder encoder(encoded);
    encoder << "user" << i << ":pw";
    encoder.close();
    LoopbackClient client(h.port());
    client.send("POST /secure HTTP/1.1\r\nHost: x\r\nAuthorization: Basic " + encoded.str() +
                "\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(statusOf(client.response()), 401) << i;
  }
  EXPECT_EQ(h.warnings("High water mark of users (102) reached - purging older records."), 1u);
  EXPECT_EQ(h.status(".authenticationFailures"), "103");
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
