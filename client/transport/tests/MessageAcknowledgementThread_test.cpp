/*
 * Tests the acknowledgement thread by calling its cycle directly instead of waiting for a timer. A
 * real proxy is fed event messages through fake connections, and a cycle hands due
 * acknowledgements or repeat requests to pool jobs. The tests then read what reached the fake
 * control connection, which is only reliable once finishJobs has let those jobs end.
 */
#include "transport/MessageAcknowledgementThread.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MessagingTestDoubles.h"
#include "transport/MessageSender_Proxy.h"

namespace com::veloq::corba {
namespace {

using message::ComponentIDTuple;
using message::Message;
using transport::MessageSender_Proxy;
using namespace transport::testing;

class MessageAcknowledgementThreadTest : public ::testing::Test {
 protected:
  MessageAcknowledgementThreadTest() { thread->addSender(ids, proxy); }
  // Runs before the members are destroyed, so the thread drops its entry while proxy and ids still
  // exist.
  ~MessageAcknowledgementThreadTest() override { thread->removeSender(ids); }

  void send(uint64_t first, uint64_t last) {
    std::unique_ptr<Message> m(eventsMessage(first, last));
    proxy->sendMessageImpl(m.get(), false);
  }
  // Runs the jobs queued so far: the message pool lets them finish before it
  // stops (the next job makes a new pool).
  void finishJobs() { transport::MessageConnection::shutdownThreads(); }

  IntrusivePtr<MessageAcknowledgementThread> thread{new MessageAcknowledgementThread(), "test"};
  ComponentIDTuple ids{31, 32};
  // Declared before proxy, which gets its address: members are destroyed in reverse order, so the
  // receiver outlasts the fixture's reference to the proxy.
  RecordingReceiver receiver;
  IntrusivePtr<FakeControlConnection> control{new FakeControlConnection(), "test"};
  IntrusivePtr<FakeMessageConnection> messages{new FakeMessageConnection(), "test"};
  IntrusivePtr<MessageSender_Proxy> proxy{
      new MessageSender_Proxy(IntrusivePtr<transport::ControlConnection>(control.get()),
                              IntrusivePtr<transport::MessageConnection>(messages.get()), &receiver, ids, 30.0f),
      "test"};
};

TEST_F(MessageAcknowledgementThreadTest, NothingToAcknowledgeSendsNothing) {
  send(1, 3);
  thread->cycle(true, true, 1.0);
  finishJobs();
  EXPECT_TRUE(control->requests().empty());
}

TEST_F(MessageAcknowledgementThreadTest, RequestedAcknowledgementIsSentOnce) {
  send(1, 5);
  proxy->sendAck(5, false, 0);
  thread->cycle(true, true, 1.0);
  thread->cycle(true, true, 1.0);  // a job in flight or the acknowledgement sent: nothing new
  finishJobs();
  EXPECT_EQ(control->requests(), (std::vector<std::string>{"ack 5 0"}));
  EXPECT_NE(proxy->toString("").find("lastAckSent=5"), std::string::npos);
}

TEST_F(MessageAcknowledgementThreadTest, GapIsAskedForAgain) {
  send(1, 10);
  // Leaves 11 to 20 missing between the two runs; the request expected below names 20, the last
  // missing number (21 - 1).
  send(21, 30);
  thread->cycle(false, true, 1.0);
  finishJobs();
  EXPECT_EQ(control->requests(), (std::vector<std::string>{"nak 20 0"}));
  EXPECT_NE(proxy->toString("").find("lastNakSent=20"), std::string::npos);
}

}  // namespace
}  // namespace com::veloq::corba
