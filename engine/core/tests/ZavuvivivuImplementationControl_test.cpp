// Engine-control requests: receive connections through the environment,
// code coverage, the persistent id counter, the index walk and persisting
// now, each reached by its request name.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/ChannelLifecycleNotifier.h"
#include "core/ZavuvivivuEnvironment.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "http/CoverageReport.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/RozRunner.h"

namespace com::veloq::zavuvivivu {
namespace {

using Engine = ZavuvivivuImplementation;
using Lines = std::vector<std::string>;

// Records the receive-connection calls and answers what the test set; the
// rest of the environment is not used by these requests.
class ReceiveConnectionsEnvironment : public ZavuvivivuEnvironment {
 public:
  char* addReceiveConnection(const char* text) override { return answer("add", text); }
  const char* addReceiveConnection(const std::string&, int, bool, bool, const std::string&) override {
    return nullptr;
  }
  char* removeReceiveConnection(const char* text) override { return answer("remove", text); }
  char* setReceiveConnections(const char* text) override { return answer("set", text); }
  std::string getReceiveConnections(const char* text) override {
    calls.push_back(std::string("get ") + text);
    return "listed:" + std::string(text);
  }
  void setConectionManagementCallback(message::ConnectionManagementCallback*) override {}
  std::shared_ptr<ZavuvivivuInterface::ExternalReceiverBridge> getBridgeForSender(
      message::MessageSenderInterface*) override {
    return nullptr;
  }
  uint64_t getNumConsumers() override { return 0; }
  uint64_t getNumEventsSent() override { return 0; }
  void preShutdown() override {}
  void signalShutdown(int) override {}
  message::ConnectionCallbackInterface* getConnectionCallbacks() override { return nullptr; }
  void setGenericComponent(ZavuvivivuGenericComponentManagementImplementation*) override {}
  ZavuvivivuGenericComponentManagementImplementation* getGenericComponent() override { return nullptr; }
  UserStatusItem* createUserStatusItem(const char*, const char*) override { return nullptr; }
  void deleteUserStatusItem(UserStatusItem*) override {}
  void setUserStatus(const map_t&) override {}
  generic_component::GenericComponentConnectionSet* getConnections() override { return nullptr; }

  Lines calls;
  // The next answer of a change; null: none.
  const char* reply = nullptr;

 private:
  char* answer(const char* what, const char* text) {
    calls.push_back(std::string(what) + " " + text);
    return reply != nullptr ? strdup(reply) : nullptr;
  }
};

class ControlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Engine::initializeRequests(); }
  void SetUp() override {
    saved_ = Engine::environment;
    Engine::environment = &environment;
  }
  void TearDown() override { Engine::environment = saved_; }

  static std::string request(const std::string& name, const Lines& args = {}) {
    return Engine::getImpl()->doRequest(name, args, "tester");
  }

  ReceiveConnectionsEnvironment environment;

 private:
  ZavuvivivuEnvironment* saved_ = nullptr;
};

TEST_F(ControlTest, ReceiveConnectionRequestsReachTheEnvironment) {
  EXPECT_EQ(request("addReceiveConnection", {"host:1", "ignored"}), "");
  EXPECT_EQ(request("removeReceiveConnection", {"host:1"}), "");
  environment.reply = "Operation in progress";
  EXPECT_EQ(request("setReceiveConnections", {"a:1,b:2"}), "Operation in progress");
  EXPECT_EQ(request("setReceiveConnections"), "Operation in progress");
  EXPECT_EQ(request("getReceiveConnections", {"with", "words"}), "listed:with words");
  EXPECT_EQ(environment.calls,
            (Lines{"add host:1", "remove host:1", "set a:1,b:2", "set ", "get with words"}));
}

TEST_F(ControlTest, AddingOrRemovingWithoutAConnectionChangesNothing) {
  EXPECT_EQ(request("addReceiveConnection"), "");
  EXPECT_EQ(request("removeReceiveConnection"), "");
  EXPECT_TRUE(environment.calls.empty());
}

TEST_F(ControlTest, WithoutAnEnvironmentTheChangesAreNotSupported) {
  Engine::environment = nullptr;
  EXPECT_EQ(request("addReceiveConnection", {"host:1"}), "Not supported");
  EXPECT_EQ(request("removeReceiveConnection", {"host:1"}), "Not supported");
  EXPECT_EQ(request("setReceiveConnections", {"host:1"}), "Not supported");
  EXPECT_EQ(request("getReceiveConnections"), "");
}

TEST_F(ControlTest, CodeCoverageIsSwitchedByAnyCaseAndReportedWhileOn) {
  EXPECT_EQ(request("codeCoverage"), "Code-coverage disabled");
  EXPECT_EQ(request("codeCoverage", {"dump"}), "Code-coverage not enabled");
  EXPECT_EQ(request("codeCoverage", {"Sideways"}), "Unknown code-coverage command: sideways");
  testsupport::LogLineRecorder log(logging::LoggingService::INFO);
  EXPECT_EQ(request("codeCoverage", {"ON"}), "");
  EXPECT_TRUE(log.has("Enabling code-coverage reporting (disables optimisations)"));
  EXPECT_EQ(request("codeCoverage"), "Code-coverage enabled");
  EXPECT_EQ(request("codeCoverage", {"dump"}).rfind("COVERAGE", 0), 0u);
  EXPECT_EQ(request("codeCoverage", {"dump", "no-such-file.mon"}), "COVERAGE\n");
  EXPECT_EQ(request("codeCoverage", {"off"}), "");
  EXPECT_TRUE(log.has("Disabling code-coverage reporting"));
  EXPECT_FALSE(CoverageReport::coverageReport.isEnabled());
}

TEST_F(ControlTest, ThePersistentIdIsTheCountersNextValue) {
  EXPECT_EQ(request("getCurrentPersistentId"), std::to_string(Context::nextObjId.load()));
  Context::nextObjId += 5;
  EXPECT_EQ(request("getCurrentPersistentId", {"ignored"}), std::to_string(Context::nextObjId.load()));
}

TEST_F(ControlTest, PersistingNowWithoutPersistenceDoesNothing) { EXPECT_EQ(request("doPersistNow"), ""); }

TEST_F(ControlTest, TheIndexWalkVisitsEveryInstanceWithTheWorldStopped) {
  testsupport::RozRunner roz;
  ASSERT_TRUE(roz.run("event E {} monitor M { action onload() { on all E() { } spawn more(); } action more() { } }")
                  .errors.empty());
  testsupport::LogLineRecorder log(logging::LoggingService::DEBUG);
  EXPECT_EQ(request("checkIndexAll"), "");
  bool walked = false;
  for (const std::string& line : log.lines()) {
    if (line.rfind("checkIndexAll visited ", 0) == 0) walked = line != "checkIndexAll visited 0 monitor instances";
  }
  EXPECT_TRUE(walked) << testing::PrintToString(log.lines());
}

// Counts the cache flushes it is asked for.
class CountingNotifier : public ChannelLifecycleNotifier {
 public:
  void channelCreated(const std::string&, Direction) override {}
  void channelDestroyed(const std::string&, Direction) override {}
  void flushCacheImpl() override { ++flushes; }
  int flushes = 0;
};

TEST_F(ControlTest, FlushingTheChannelCacheEmptiesTheInstalledNotifiers) {
  EXPECT_EQ(request("flushChannelCache"), "");
  CountingNotifier notifier;
  ChannelLifecycleNotifier* previous = ChannelLifecycleNotifier::installed.exchange(&notifier);
  EXPECT_EQ(request("flushChannelCache", {"ignored"}), "");
  ChannelLifecycleNotifier::installed = previous;
  EXPECT_EQ(notifier.flushes, 1);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
