// The server environment: receive-connection operations before init, with a
// manager, while shutdown waits and after it; the connection set; the bridge
// of a sender; shutdown requests.
#include "server/ZavuvivivuServerEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/ZavuvivivuImplementation.h"
#include "management/GenericComponentConnectionSet.h"
#include "management/GenericComponentManagementException.h"
#include "testsupport/ports/FreePort.h"
#include "transport/ConnectionManagementCallback.h"
#include "server/ServerZavuvivivu.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/NoConnectionCallbacks.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {
namespace {

using message::ConnectionCallbackInterface;

using NoCallbacks = testsupport::NoConnectionCallbacks;

// Told of every added connection; holds the adding thread until released.
class GatedCallback : public message::ConnectionManagementCallback {
 public:
  void addConnection(const std::string&, int, bool, bool, const std::vector<std::string>&) override {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  void removeConnection(const std::string&, int, bool, const std::vector<std::string>&) override {}
  void waitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

// The text result of an operation, freed.
std::string take(char* text) {
  std::string copy = text != nullptr ? text : "<null>";
  std::free(text);
  return copy;
}
std::string take(const char* text) { return take(const_cast<char*>(text)); }

class ZavuvivivuServerEnvironmentTest : public ::testing::Test {
 protected:
  void TearDown() override { ZavuvivivuServerEnvironment::shutdown(); }

  testsupport::LogLineRecorder log{logging::LoggingService::INFO};
  ZavuvivivuServerEnvironment environment{&log, ZavuvivivuImplementation::getImpl()};
  NoCallbacks callbacks;
};

// Runs first in this binary: nothing has called init yet.
TEST_F(ZavuvivivuServerEnvironmentTest, BeforeInitConnectionsAreNotSupported) {
  EXPECT_EQ(take(environment.addReceiveConnection("localhost 15903 a")), "Not supported");
  EXPECT_EQ(take(environment.addReceiveConnection("localhost", 15903, false, false, "a")), "Not supported");
  EXPECT_EQ(take(environment.removeReceiveConnection("localhost 15903")), "Not supported");
  EXPECT_EQ(take(environment.setReceiveConnections("localhost 15903 a")), "Not supported");
  EXPECT_EQ(environment.getReceiveConnections(""), "");
}

TEST_F(ZavuvivivuServerEnvironmentTest, WithAManagerItsAnswersPassThrough) {
  ZavuvivivuServerEnvironment::init(&callbacks, false);
  EXPECT_EQ(environment.getConnectionCallbacks(), &callbacks);
  EXPECT_EQ(take(environment.addReceiveConnection("localhost")), "Must supply host and port and at least one channel");
  EXPECT_EQ(take(environment.setReceiveConnections("")), "<null>");
  EXPECT_EQ(environment.getReceiveConnections(""), "");
}

TEST_F(ZavuvivivuServerEnvironmentTest, AfterShutdownOperationsAreRefused) {
  ZavuvivivuServerEnvironment::init(&callbacks, false);
  ZavuvivivuServerEnvironment::shutdown();
  EXPECT_EQ(take(environment.addReceiveConnection("localhost 15903 a")), "Operation in progress");
  EXPECT_EQ(take(environment.addReceiveConnection("localhost", 15903, false, false, "a")), "Operation in progress");
  EXPECT_EQ(take(environment.removeReceiveConnection("localhost 15903")), "Operation in progress");
  EXPECT_EQ(take(environment.setReceiveConnections("localhost 15903 a")), "Operation in progress");
  EXPECT_EQ(environment.getReceiveConnections(""), "");
  try {
    delete environment.getConnections();
    ADD_FAILURE() << "getConnections answered after shutdown";
  } catch (const generic_component::GenericComponentManagementException& e) {
    EXPECT_STREQ(e.what(), "Zavuvivivu shutting down");
  }
  // A new init opens the environment again.
  ZavuvivivuServerEnvironment::init(&callbacks, false);
  EXPECT_EQ(take(environment.addReceiveConnection("localhost")), "Must supply host and port and at least one channel");
}

TEST_F(ZavuvivivuServerEnvironmentTest, ShutdownWaitsForTheOperationInProgress) {
  ZavuvivivuServerEnvironment::init(&callbacks, false);
  GatedCallback gate;
  environment.setConectionManagementCallback(&gate);
  // A port nobody listens on: the connection is listed and retried in the
  // background.
  const unsigned short port = testsupport::freePort();
  std::thread adder([&] { take(environment.addReceiveConnection("127.0.0.1", port, false, false, "ch")); });
  gate.waitEntered();
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    ZavuvivivuServerEnvironment::shutdown();
    closed = true;
  });
  // Until the running operation leaves, shutdown waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(closed);
  gate.release();
  adder.join();
  closer.join();
  EXPECT_TRUE(closed);
  EXPECT_EQ(take(environment.addReceiveConnection("localhost")), "Operation in progress");
}

TEST_F(ZavuvivivuServerEnvironmentTest, TheConnectionSetIsEmptyWithoutConnections) {
  ZavuvivivuServerEnvironment::init(&callbacks, false);
  std::unique_ptr<generic_component::GenericComponentConnectionSet> set(environment.getConnections());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->nSenders(), 0);
  EXPECT_EQ(set->nReceivers(), 0);
}

TEST_F(ZavuvivivuServerEnvironmentTest, OnlyTheEnginesOwnSendersHaveABridge) {
  EXPECT_EQ(environment.getBridgeForSender(nullptr), nullptr);
  class OtherSender : public message::MessageSenderInterface {
   public:
    void sendAck(unsigned long, bool, unsigned long) override {}
    void sendError(unsigned long, ErrorLevel, const char*) override {}
    void addChannels(const std::vector<std::string>&) override {}
    void removeChannels(const std::vector<std::string>&) override {}
    void removeAllChannels() override {}
    message::ComponentIDTuple getComponentIDs() const override { return {1, 1}; }
  } other;
  EXPECT_EQ(environment.getBridgeForSender(&other), nullptr);
}

TEST_F(ZavuvivivuServerEnvironmentTest, PreShutdownSetsTheMarkAndInitClearsIt) {
  ZavuvivivuServerEnvironment::init(&callbacks, false);
  EXPECT_FALSE(ZavuvivivuServerEnvironment::isShuttingDown());
  environment.preShutdown();
  EXPECT_TRUE(ZavuvivivuServerEnvironment::isShuttingDown());
  ZavuvivivuServerEnvironment::init(&callbacks, false);
  EXPECT_FALSE(ZavuvivivuServerEnvironment::isShuttingDown());
}

TEST_F(ZavuvivivuServerEnvironmentTest, SignalShutdownGivesTheCodeAndASecondRequestKeepsIt) {
  EXPECT_EXIT(
      {
        environment.signalShutdown(3);
        ServerZavuvivivu::instance()->waitForShutdown();
        ::_exit(ServerZavuvivivu::instance()->exitStatus());
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(
      {
        environment.signalShutdown(3);
        environment.signalShutdown(4);
        ::_exit(ServerZavuvivivu::instance()->exitStatus());
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
