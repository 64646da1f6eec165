// The management plug-in imported by monitors in a started engine: identity,
// status and user status, synchronous requests and their refusals, and
// asynchronous requests answered as ManagementAck events to the calling
// context, also when the request fails or flushes every queue. The library
// is opened by path first, so that the engine's load by name finds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "core/ZavuvivivuStatus.h"
#include "core/ZavuvivivuConfig.h"
#include "testsupport/Eventually.h"
#include "testsupport/InjectionFixture.h"
#include "testsupport/LogLineRecorder.h"

namespace com::veloq::zavuvivivu {
namespace {

constexpr const char* kAbsent = "<absent>";

class OverseerEngineTest : public testsupport::InjectionFixture {
 protected:
  static void SetUpTestSuite() {
    InjectionFixture::SetUpTestSuite();
    preloadLibrary(VQ_PLUGIN_DIRECTORY "/libOverseerPlugin.so");
  }

  // What body (ROZ statements on the alias o) prints when a monitor that
  // imports the plug-in runs it.
  Lines run(const std::string& body) {
    Lines errors;
    const Lines out = runImporting("OverseerPlugin", "o", body, errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    return out;
  }


  // The acknowledgement's type is the application's to declare.
  static void declareAck() {
    if (declared("com.veloq.zavuvivivu.ManagementAck")) return;
    Lines warnings, errors;
    engine().injectMonitor("package com.veloq.zavuvivivu;\nevent ManagementAck { string response; integer uid; }\n",
                           warnings, errors, "ack.mon");
    ASSERT_TRUE(errors.empty()) << errors.front();
  }

  // Read from the user status alone: the engine's whole status also reads
  // every context's time, which their own threads change meanwhile.
  static std::string userStatus(const std::string& name) {
    std::map<std::string, std::string> values;
    ZavuvivivuImplementation::userStatusHandler.getStatus(values);
    auto found = values.find("user-" + name);
    return found == values.end() ? kAbsent : found->second;
  }
};

TEST_F(OverseerEngineTest, IdentityStatusAndUserStatusReachROZ) {
  const Lines printed = run(
      "    print (o.getNumberCPUs() > 0).toString();\n"
      "    print o.getComponentPhysicalId();\n"
      "    dictionary<string, string> status := o.getStatus();\n"
      "    print status.hasKey(\"uptime\").toString() + status.hasKey(\"jvmNumThreads\").toString();\n"
      "    o.setUserStatus(\" queue \", \"5\");\n"
      "    print o.getStatus()[\"user-queue\"];\n"
      "    o.incrementUserStatus(\"queue\", 2);\n"
      "    print o.getStatus()[\"user-queue\"];\n"
      "    o.setUserStatus(\"word\", \"x\");\n"
      "    try { o.incrementUserStatus(\"word\", 1); }\n"
      "    catch (com.veloq.exceptions.Exception e) { print e.getMessage(); }\n"
      "    o.deleteUserStatus(\"word\");\n"
      "    print o.getStatus().hasKey(\"user-word\").toString();\n"
      "    try { print o.syncRequest(\"\"); }\n"
      "    catch (com.veloq.exceptions.Exception e) { print e.getMessage(); }\n"
      "    print (o.syncRequestSeq(\"getApplicationLogLevel\", new sequence<string>) != \"\").toString();");
  ASSERT_EQ(printed.size(), 9u) << ::testing::PrintToString(printed);
  EXPECT_EQ(printed[0], "true");
  EXPECT_EQ(printed[1].find_first_not_of("0123456789"), std::string::npos) << printed[1];
  EXPECT_EQ(printed[2], "truetrue");
  EXPECT_EQ(printed[3], "5");
  EXPECT_EQ(printed[4], "7");
  EXPECT_EQ(printed[5],
            "Could not increment status value - original value not a number (in plugin method incrementUserStatus)");
  EXPECT_EQ(printed[6], "false");
  EXPECT_EQ(printed[7], "Unknown request type \"\" (in plugin method syncRequest)");
  EXPECT_EQ(printed[8], "true");
}

// Secrets given as properties never reach ROZ in the clear.
TEST_F(OverseerEngineTest, ConfigurationPropertiesWithSecretNamesAreMasked) {
  ZavuvivivuConfig* config = engine().getConfig();
  ASSERT_NE(config, nullptr);
  namespace cx = com::tarnwell::connectivity10_11_1;
  config->properties[cx::data_t("mqtt.password")] = cx::data_t("hunter2");
  config->properties[cx::data_t("mqtt.host")] = cx::data_t("broker");
  EXPECT_EQ(run("    dictionary<string, string> p := o.getConfigProperties();\n"
                "    print p[\"mqtt.password\"];\n"
                "    print p[\"mqtt.host\"];"),
            (Lines{"****", "broker"}));
}

// An engine request that the test holds: each run counts itself, waits
// until the gate opens and answers with its number.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int runs = 0;
} gate;

std::string gatedRequest(const std::vector<std::string>&) {
  std::unique_lock<std::mutex> held(gate.mutex);
  const int run = ++gate.runs;
  gate.changed.notify_all();
  gate.changed.wait(held, [] { return gate.open; });
  return "run" + std::to_string(run);
}

TEST_F(OverseerEngineTest, AsynchronousRequestsAnswerEachCallerAlsoWhenTheyFailOrFlushEveryQueue) {
  declareAck();
  run("    on all com.veloq.zavuvivivu.ManagementAck() as ack {\n"
      "      o.setUserStatus(\"ack\" + ack.uid.toString(), ack.response);\n"
      "    }\n"
      "    o.asyncRequest(\"getApplicationLogLevel\", 1);\n"
      "    o.asyncRequest(\"a  b\", 2);\n"
      "    o.asyncRequest(\"flushAllQueues\", 3);\n"
      "    o.asyncRequestSeq(\"getApplicationLogLevel\", new sequence<string>, 4);");
  ASSERT_TRUE(testsupport::eventually([] {
    for (const char* ack : {"ack1", "ack2", "ack3", "ack4"})
      if (userStatus(ack) == kAbsent) return false;
    return true;
  })) << "every caller is answered, also the one whose request flushed every queue";
  EXPECT_NE(userStatus("ack1"), "");
  EXPECT_EQ(userStatus("ack1"), userStatus("ack4")) << "the same request, the same reply";
  EXPECT_EQ(userStatus("ack2"), "Request failed: Unknown request type \"a\"");
}

// Identical requests from three contexts, the later two while the first
// runs: the first caller is answered by the first run, the other two share
// the second run's reply, each under its own uid; the engine sees two
// requests.
TEST_F(OverseerEngineTest, IdenticalRequestsWaitingForARunShareTheNextOne) {
  declareAck();
  ZavuvivivuImplementation::requestLookup["overseerGate"] = {logging::LoggingService::INFO, &gatedRequest};
  run("    on all com.veloq.zavuvivivu.ManagementAck() as ack {\n"
      "      o.setUserStatus(\"gateack\" + ack.uid.toString(), ack.response);\n"
      "    }\n"
      "    o.asyncRequest(\"overseerGate\", 1);");
  ASSERT_TRUE(testsupport::eventually([] {
    std::lock_guard<std::mutex> held(gate.mutex);
    return gate.runs == 1;
  })) << "the first run holds the gate";
  // The instances of the other contexts end once answered (the test's
  // clean-up reaches the main context's only).
  Lines warnings, errors;
  engine().injectMonitor(("package " + package() +
                          ";\nmonitor AsksFromTwoContexts {\n  import \"OverseerPlugin\" as o;\n  integer asked;\n"
                          "  action onload() {\n    spawn askFrom(2) to context(\"overseer2\");\n"
                          "    spawn askFrom(3) to context(\"overseer3\");\n  }\n"
                          "  action askFrom(integer uid) {\n    asked := uid;\n"
                          "    on com.veloq.zavuvivivu.ManagementAck() as ack {\n"
                          "      o.setUserStatus(\"gateack\" + ack.uid.toString(), ack.response);\n"
                          "      die;\n"
                          "    }\n"
                          "    o.asyncRequest(\"overseerGate\", uid);\n"
                          "    o.setUserStatus(\"gatequeued\" + uid.toString(), \"y\");\n"
                          "  }\n"
                          "  action ondie() {\n    if asked != 0 { o.setUserStatus(\"gategone\" + asked.toString(), \"y\"); }\n  }\n"
                          "}\n")
                             .c_str(),
                         warnings, errors, "asks.mon");
  ASSERT_TRUE(errors.empty()) << errors.front();
  ASSERT_TRUE(testsupport::eventually(
      [] { return userStatus("gatequeued2") == "y" && userStatus("gatequeued3") == "y"; }));
  {
    std::lock_guard<std::mutex> held(gate.mutex);
    gate.open = true;
  }
  gate.changed.notify_all();
  ASSERT_TRUE(testsupport::eventually([] {
    for (const char* ack : {"gateack1", "gateack2", "gateack3"})
      if (userStatus(ack) == kAbsent) return false;
    return true;
  }));
  EXPECT_TRUE(testsupport::eventually(
      [] { return userStatus("gategone2") == "y" && userStatus("gategone3") == "y"; }));
  EXPECT_EQ(userStatus("gateack1"), "run1");
  EXPECT_EQ(userStatus("gateack2"), "run2");
  EXPECT_EQ(userStatus("gateack3"), "run2");
  const std::vector<std::string> lines = recorder().lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Request <overseerGate > received runJob"), 2)
      << recorder().text();
  ZavuvivivuImplementation::requestLookup.erase("overseerGate");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
