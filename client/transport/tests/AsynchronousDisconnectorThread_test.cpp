/*
 * Runs disconnections on background threads against fake connections and checks what reaches the
 * callbacks and which proxies stay filed. A test files a proxy under a pair of ids, calls
 * asyncDisconnect with those ids, then calls shutdown, which waits for the running threads, so the
 * results can be read without sleeping. The thread count and the shutdown flag are static and
 * guarded by shutdownMutex, so they carry over from test to test unless restored.
 */
#include "transport/AsynchronousDisconnectorThread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MessagingTestDoubles.h"
#include "threads/AutoMutex.h"
#include "transport/MessageReceiverImpl.h"
#include "transport/MessageReceiver_Proxy.h"
#include "transport/MessageSenderImpl.h"
#include "transport/MessageSender_Proxy.h"
#include "transport/MessagingConnectionReaper.h"

namespace com::veloq::corba {
namespace {

using message::ComponentIDTuple;
using namespace transport::testing;

int64_t runningDisconnectors() {
  AutoMutex lock(&AsynchronousDisconnectorThread::shutdownMutex);
  return AsynchronousDisconnectorThread::nAsyncThreads;
}

bool shuttingDown() {
  AutoMutex lock(&AsynchronousDisconnectorThread::shutdownMutex);
  return AsynchronousDisconnectorThread::shuttingDown;
}

class AsynchronousDisconnectorThreadTest : public ::testing::Test {
 protected:
  // Both static registries are reset before Init so that no proxy or callback of an earlier test
  // is still in place.
  AsynchronousDisconnectorThreadTest() {
    MessageReceiverImpl::resetForTesting();
    MessageReceiverImpl::Init(&callbacks, nullptr);
    MessageSenderImpl::resetForTesting();
    MessageSenderImpl::Init(&callbacks, nullptr);
  }
  ~AsynchronousDisconnectorThreadTest() override {
    // Clears the shutdown flag that the tests leave set; otherwise asyncDisconnect would refuse to
    // work in the next test. The members are destroyed only after this body, so the callbacks
    // still exist while both Shutdown calls run.
    AsynchronousDisconnectorThread::restart();
    MessageSenderImpl::Shutdown(true);
    MessageReceiverImpl::Shutdown(true);
  }

  IntrusivePtr<transport::MessageSender_Proxy> registeredSender(ComponentIDTuple ids) {
    IntrusivePtr<transport::MessageSender_Proxy> proxy(
        new transport::MessageSender_Proxy(IntrusivePtr<transport::ControlConnection>(control.get()),
                                           IntrusivePtr<transport::MessageConnection>(messages.get()), &receiver, ids,
                                           30.0f),
        "test");
    // Sender proxies are filed on the receiving side, in MessageReceiverImpl, which is where a
    // SENDER disconnection looks them up by ids.
    MessageReceiverImpl::registerConnection(ids, proxy);
    return proxy;
  }

  RecordingCallbacks callbacks;
  RecordingReceiver receiver;
  IntrusivePtr<FakeControlConnection> control{new FakeControlConnection(), "test"};
  IntrusivePtr<FakeMessageConnection> messages{new FakeMessageConnection(), "test"};
};

TEST_F(AsynchronousDisconnectorThreadTest, ShutdownWaitsForTheRunningDisconnectionsThenRefusesNewOnes) {
  ComponentIDTuple ids(31, 32);
  registeredSender(ids);
  EXPECT_EQ(runningDisconnectors(), 0);
  // The first false marks the disconnection as not clean, which the callbacks record as "dirty"
  // before the reason; true in the next test gives "clean".
  AsynchronousDisconnectorThread::asyncDisconnect(ids, 0, AsynchronousDisconnectorThread::SENDER, false, "slow", false);
  AsynchronousDisconnectorThread::shutdown();
  // The disconnection had ended when shutdown returned.
  EXPECT_EQ(callbacks.disconnections(), (std::vector<std::string>{"dirty slow"}));
  EXPECT_FALSE(MessageReceiverImpl::getSenderProxy(ids));
  EXPECT_EQ(runningDisconnectors(), 0);
  EXPECT_TRUE(shuttingDown());

  ComponentIDTuple later(31, 33);
  IntrusivePtr<transport::MessageSender_Proxy> proxy = registeredSender(later);
  AsynchronousDisconnectorThread::asyncDisconnect(later, 0, AsynchronousDisconnectorThread::SENDER, false, "late",
                                                  false);
  // No waiting is needed before this check: the request was refused, so no thread was started that
  // could still be counted.
  EXPECT_EQ(runningDisconnectors(), 0);
  // A refused request leaves the sender filed, so the test has to disconnect the proxy itself at
  // the end.
  EXPECT_TRUE(MessageReceiverImpl::getSenderProxy(later));
  AsynchronousDisconnectorThread::restart();
  EXPECT_FALSE(shuttingDown());
  proxy->disconnect(true, "test over", false);
}

TEST_F(AsynchronousDisconnectorThreadTest, ReceiverDisconnectionGoesToTheSenderSide) {
  ComponentIDTuple ids(41, 42);
  bool out = true;
  MessageSenderImpl::connectReceiver(ids, IntrusivePtr<transport::ControlConnection>(control.get()),
                                     IntrusivePtr<transport::MessageConnection>(messages.get()), {"c"}, false, false,
                                     out, false, 0);
  AsynchronousDisconnectorThread::asyncDisconnect(ids, 0, AsynchronousDisconnectorThread::RECEIVER, true, "gone",
                                                  false);
  // Serves as the join: the callbacks and the registry are read only after the disconnector has
  // ended.
  AsynchronousDisconnectorThread::shutdown();
  EXPECT_EQ(callbacks.disconnections(), (std::vector<std::string>{"clean gone"}));
  EXPECT_FALSE(MessageSenderImpl::getLockedReceiverProxy(ids));
}

TEST_F(AsynchronousDisconnectorThreadTest, FailedDisconnectionIsCountedOutToo) {
  // Nothing is filed under these ids: the disconnector logs the refusal and ends.
  AsynchronousDisconnectorThread::asyncDisconnect(ComponentIDTuple(51, 52), 0, AsynchronousDisconnectorThread::SENDER,
                                                  false, "none", false);
  AsynchronousDisconnectorThread::shutdown();
  // The count must drop on the error path as well, because shutdown relies on it to know when the
  // threads have ended.
  EXPECT_EQ(runningDisconnectors(), 0);
  EXPECT_TRUE(callbacks.disconnections().empty());
}

}  // namespace
}  // namespace com::veloq::corba
