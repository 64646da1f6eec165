// The application-events log of a running engine: switched by the
// "applicationEventLogging" request, written under its category's lead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "logging/CustomLogger.h"
#include "testsupport/InjectionFixture.h"
#include "testsupport/LogLineRecorder.h"

namespace com::veloq::zavuvivivu {
namespace {

constexpr char kLead[] = "<veloq.applicationEvents> ";

class ApplicationEventsLoggerTest : public testsupport::InjectionFixture {
 protected:
  void TearDown() override {
    request("off");
    InjectionFixture::TearDown();
  }

  std::string request(const char* onOrOff) {
    return engine().doRequest("applicationEventLogging", {onOrOff}, "test");
  }

  // Sends one event on the default channel and waits until the main context
  // has run it.
  Lines send(const std::string& text) {
    const char* events[] = {text.c_str()};
    const char* channels[] = {""};
    return printedBy([&] { engine().sendEvents({5, 1}, events, channels, 1, "applog", false, false); });
  }

  // The recorded lines that hold needle.
  static Lines linesWith(const std::string& needle) {
    Lines found;
    for (const std::string& line : recorder().lines()) {
      if (line.find(needle) != std::string::npos) found.push_back(line);
    }
    return found;
  }
};

TEST_F(ApplicationEventsLoggerTest, IsTheCategoryLoggerOfTheEngineTreeLedByItsName) {
  logging::CustomLogger* log = ZavuvivivuImplementation::getApplicationEventsLogger();
  ASSERT_NE(nullptr, log);
  EXPECT_EQ(log, ZavuvivivuImplementation::getApplicationEventsLogger()) << "made once";
  EXPECT_EQ("veloq.applicationEvents", log->category());
  EXPECT_EQ("veloq.applicationEvents", log->prefix());
  EXPECT_FALSE(log->isEnabled(logging::LoggingService::DEBUG)) << "the engine logs at INFO";
  EXPECT_EQ("Application event logging enabled", request("on"));
  EXPECT_TRUE(log->isEnabled(logging::LoggingService::DEBUG));
  EXPECT_EQ("Application event logging disabled", request("off"));
  EXPECT_FALSE(log->isEnabled(logging::LoggingService::DEBUG));
}

// A listener's firing writes its "triggered" line (monitor, instance, the
// file of its action and the action's first line) only while the
// application-events log is on.
TEST_F(ApplicationEventsLoggerTest, AFiringListenerLogsItsTriggeredLineOnlyWhileSwitchedOn) {
  const std::string p = package();
  Lines warnings, errors;
  printedBy([&] {
    engine().injectMonitor(("package " + p +
                            ";\nevent Fire { integer n; }\nmonitor M {\n  action onload() {\n"
                            "    on all Fire() as f {\n      print \"fired \" + f.n.toString();\n    }\n  }\n}\n")
                               .c_str(),
                           warnings, errors, "applog.mon");
  });
  ASSERT_TRUE(errors.empty()) << errors.front();

  recorder().clear();
  EXPECT_EQ(send(p + ".Fire(1)"), Lines{"fired 1"});
  EXPECT_TRUE(linesWith(" triggered ").empty()) << "off by default";

  ASSERT_EQ("Application event logging enabled", request("on"));
  recorder().clear();
  EXPECT_EQ(send(p + ".Fire(2)"), Lines{"fired 2"});
  const Lines triggered = linesWith(" triggered ");
  ASSERT_EQ(1u, triggered.size()) << testing::PrintToString(recorder().lines());
  EXPECT_EQ(0u, triggered[0].find(kLead)) << triggered[0];
  EXPECT_NE(std::string::npos, triggered[0].find(p + ".M [")) << triggered[0];
  // The line of the listener action's first statement.
  EXPECT_NE(std::string::npos, triggered[0].find("] triggered applog.mon:6")) << triggered[0];
  for (const std::string& line : linesWith("Processing ")) EXPECT_EQ(0u, line.find(kLead)) << line;

  ASSERT_EQ("Application event logging disabled", request("off"));
  recorder().clear();
  EXPECT_EQ(send(p + ".Fire(3)"), Lines{"fired 3"});
  EXPECT_TRUE(linesWith(kLead).empty()) << testing::PrintToString(recorder().lines());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
