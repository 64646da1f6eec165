// The default stylesheet rendered by a real browser: headless chromium,
// driven through chromedriver, opens /info of a running server and must show
// the component's heading and navigation, which transform.xslt and
// xhr_props.js build from the answer. Skipped where chromium or chromedriver
// is not installed.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "../../management/tests/TestComponentManagement.h"
#include "HTTPTestServer.h"
#include "management/GenericHTTPHandlers.h"
#include "management/Management.h"
#include "net/TCPListeningSocket.h"

extern char** environ;

namespace com::veloq {
namespace {

using com::veloq::testing::HTTPTestServer;
using com::veloq::testing::RawHTTPClient;

const char* const kChromium = "/usr/bin/chromium";
const char* const kDriver = "/usr/bin/chromedriver";

// chromedriver as a child process on a free port, ended with the test.
class Driver {
 public:
  Driver() {
    port_ = TCPListeningSocket(0).getPort();
    std::string portArg = "--port=" + std::to_string(port_);
    char* argv[] = {const_cast<char*>(kDriver), portArg.data(), const_cast<char*>("--silent"), nullptr};
    if (posix_spawn(&pid_, kDriver, nullptr, nullptr, argv, environ) != 0) pid_ = 0;
  }
  ~Driver() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The JSON answer of one WebDriver call; null document on failure.
  bool call(const std::string& method, const std::string& path, const std::string& body, rapidjson::Document& answer) {
    try {
      RawHTTPClient client(port_);
      auto response = client.exchange(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                       "application/json\r\nContent-Length: " + std::to_string(body.size()) +
                                       "\r\nConnection: close\r\n\r\n" + body);
      answer.Parse(response->getBody());
      return !answer.HasParseError() && response->getStatus() == 200;
    } catch (const std::exception&) {
      return false;
    }
  }
  bool waitReady() {
    for (int i = 0; i < 100; ++i) {
      rapidjson::Document status;
      if (call("GET", "/status", "", status)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  pid_t pid_ = 0;
  unsigned short port_;
};

std::string quotedJSON(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

TEST(TransformStylesheet, ChromiumRendersInfoWithHeadingAndNavigation) {
  if (access(kChromium, X_OK) != 0 || access(kDriver, X_OK) != 0) GTEST_SKIP() << "chromium or chromedriver missing";
  management::InitManagement();
  static generic_component::testing::TestComponentManagement component;
  initGenericHTTPHandlers(&component.log, &component);
  HTTPTestServer server;

  Driver driver;
  ASSERT_TRUE(driver.waitReady());
  rapidjson::Document session;
  // --no-sandbox: the tests run as root, where chromium's sandbox refuses to start.
  ASSERT_TRUE(driver.call("POST", "/session",
                          R"({"capabilities":{"alwaysMatch":{"goog:chromeOptions":{"binary":"/usr/bin/chromium",)"
                          R"("args":["--headless=new","--no-sandbox","--disable-gpu","--disable-dev-shm-usage"]}}}})",
                          session));
  std::string id = session["value"]["sessionId"].GetString();
  const std::string base = "/session/" + id;
  rapidjson::Document ignored;
  std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/info";
  ASSERT_TRUE(driver.call("POST", base + "/url", "{\"url\":" + quotedJSON(url) + "}", ignored));

  // The heading and the navigation arrive with the page's own requests.
  const std::string script =
      R"({"script":"var h = document.querySelector('#componentName h1'); var a = document.querySelector()"
      R"('ul.navigation a.active'); var rows = document.querySelectorAll('#data table.tableVeloqResponse tr');)"
      R"( return [document.title, h ? h.textContent : '', a ? a.getAttribute('href') : '',)"
      R"( document.querySelectorAll('ul.navigation a').length, rows.length];","args":[]})";
  std::string title, heading, active;
  int links = 0, rows = 0;
  for (int i = 0; i < 100 && (heading.empty() || rows == 0); ++i) {
    rapidjson::Document result;
    if (driver.call("POST", base + "/execute/sync", script, result) && result["value"].IsArray()) {
      const auto& value = result["value"];
      title = value[0].GetString();
      heading = value[1].GetString();
      active = value[2].GetString();
      links = value[3].GetInt();
      rows = value[4].GetInt();
    }
    if (heading.empty() || rows == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  driver.call("DELETE", base, "", ignored);

  EXPECT_EQ(title, "Veloq");
  EXPECT_EQ(heading, "Zavuvivivu v10.11.1 (engine1)");
  EXPECT_EQ(active, "/info");
  EXPECT_EQ(links, 4 + 6 + 1);  // the common links, the engine's, Categories
  EXPECT_GT(rows, 17);           // a header row and the identity tuples
}

}  // namespace
}  // namespace com::veloq
