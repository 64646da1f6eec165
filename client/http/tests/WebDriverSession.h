// Test helpers that drive headless chromium through chromedriver over
// WebDriver: WebDriver runs chromedriver as a child process on a free port
// for the life of a test; WebDriverSession opens one headless browser
// session on it, loads pages, runs scripts in them and ends with the
// session. Tests skip where chromium or chromedriver is not installed
// (WebDriver::available).
//
//   if (!WebDriver::available()) GTEST_SKIP() << "chromium or chromedriver missing";
//   WebDriver driver;
//   ASSERT_TRUE(driver.waitReady());
//   WebDriverSession browser(driver);
//   ASSERT_TRUE(browser.open("http://127.0.0.1:" + std::to_string(port) + "/info"));
//   rapidjson::Document result;
//   browser.execute("return document.title;", result);
//
// Thread safety: one test thread.
#ifndef VQCLIENT_HTTP_TESTS_WEBDRIVERSESSION_H
#define VQCLIENT_HTTP_TESTS_WEBDRIVERSESSION_H

#include <rapidjson/document.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "HTTPTestServer.h"
#include "testsupport/ports/FreePort.h"

extern char** environ;

namespace com::veloq::testing {

// text as a JSON string literal.
inline std::string quotedJSON(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    if (c == '\n') {
      quoted += "\\n";
      continue;
    }
    quoted += c;
  }
  return quoted + "\"";
}

// chromedriver as a child process on a free port, ended with the object.
class WebDriver {
 public:
  static constexpr const char* kChromium = "/usr/bin/chromium";
  static constexpr const char* kDriver = "/usr/bin/chromedriver";

  static bool available() { return access(kChromium, X_OK) == 0 && access(kDriver, X_OK) == 0; }

  WebDriver() {
    port_ = zavuvivivu::testsupport::freePort();
    std::string portArg = "--port=" + std::to_string(port_);
    char* argv[] = {const_cast<char*>(kDriver), portArg.data(), const_cast<char*>("--silent"), nullptr};
    if (posix_spawn(&pid_, kDriver, nullptr, nullptr, argv, environ) != 0) pid_ = 0;
  }
  ~WebDriver() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  // The JSON answer of one WebDriver call; false on failure.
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
  // Waits up to ten seconds for the driver to answer.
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

// One headless chromium session of a driver, deleted with the object.
class WebDriverSession {
 public:
  explicit WebDriverSession(WebDriver& driver) : driver_(driver) {
    rapidjson::Document session;
    // --no-sandbox: the tests run as root, where chromium's sandbox refuses to start.
    if (driver_.call("POST", "/session",
                     R"({"capabilities":{"alwaysMatch":{"goog:chromeOptions":{"binary":"/usr/bin/chromium",)"
                     R"("args":["--headless=new","--no-sandbox","--disable-gpu","--disable-dev-shm-usage"]}}}})",
                     session) &&
        session["value"].HasMember("sessionId")) {
      base_ = std::string("/session/") + session["value"]["sessionId"].GetString();
    }
  }
  ~WebDriverSession() {
    rapidjson::Document ignored;
    if (ok()) driver_.call("DELETE", base_, "", ignored);
  }
  WebDriverSession(const WebDriverSession&) = delete;
  WebDriverSession& operator=(const WebDriverSession&) = delete;

  bool ok() const { return !base_.empty(); }
  // Loads url and waits for its load event.
  bool open(const std::string& url) {
    rapidjson::Document ignored;
    return driver_.call("POST", base_ + "/url", "{\"url\":" + quotedJSON(url) + "}", ignored);
  }
  // Runs script (a function body) in the page; result holds the answer,
  // whose "value" member is what the script returned.
  bool execute(const std::string& script, rapidjson::Document& result) {
    return driver_.call("POST", base_ + "/execute/sync", "{\"script\":" + quotedJSON(script) + ",\"args\":[]}",
                        result);
  }
  // Runs script every 100 ms, up to ten seconds, until done accepts its
  // result; whether it did.
  bool poll(const std::string& script, const std::function<bool(const rapidjson::Value&)>& done) {
    for (int i = 0; i < 100; ++i) {
      rapidjson::Document result;
      if (execute(script, result) && result.HasMember("value") && done(result["value"])) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  WebDriver& driver_;
  std::string base_;
};

}  // namespace com::veloq::testing

#endif
