#include "transport/MessagingConnectionReaper.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "MessagingTestDoubles.h"
#include "platform/IntrusivePtr.h"
#include "threads/ThreadRefCountPtr.h"
#include "transport/MessageReceiver_Proxy.h"

namespace com::veloq::corba {
namespace {

MessagingConnectionReaper* current() {
  AutoThreadRefCountPtr<MessagingConnectionReaper> held(MessagingConnectionReaper::threadRefCount);
  return held.get();
}

TEST(MessagingConnectionReaperTest, SlotHoldsTheReaperFromConstructionUntilStop) {
  EXPECT_EQ(current(), nullptr);
  IntrusivePtr<MessagingConnectionReaper> reaper(new MessagingConnectionReaper(), "test");
  reaper->start();
  EXPECT_EQ(current(), reaper.get());
  reaper->stop();
  EXPECT_EQ(current(), nullptr);
}

TEST(MessagingConnectionReaperTest, NewReaperReplacesTheEarlierOne) {
  IntrusivePtr<MessagingConnectionReaper> first(new MessagingConnectionReaper(), "test");
  IntrusivePtr<MessagingConnectionReaper> second(new MessagingConnectionReaper(), "test");
  EXPECT_EQ(current(), second.get());
  second->stop();
  EXPECT_EQ(current(), nullptr);
  // Never started: stopping it only withdraws it, and the slot stays empty.
  first->stop();
  EXPECT_EQ(current(), nullptr);
}

// The reaper pings receiver proxies too, except those being disconnected.
TEST(MessagingConnectionReaperTest, ReceiversArePingedUnlessQuiescing) {
  IntrusivePtr<MessagingConnectionReaper> reaper(new MessagingConnectionReaper(), "test");
  auto proxyOver = [](transport::testing::FakeControlConnection* control, uint64_t id) {
    IntrusivePtr<transport::testing::FakeMessageConnection> messages(new transport::testing::FakeMessageConnection(),
                                                                     "test");
    return IntrusivePtr<transport::MessageReceiver_Proxy>(
        new transport::MessageReceiver_Proxy(IntrusivePtr<transport::ControlConnection>(control),
                                             IntrusivePtr<transport::MessageConnection>(messages.get()), nullptr,
                                             message::ComponentIDTuple(id, id), 30.0f, 0),
        "test");
  };
  IntrusivePtr<transport::testing::FakeControlConnection> live(new transport::testing::FakeControlConnection(), "test");
  IntrusivePtr<transport::testing::FakeControlConnection> leaving(new transport::testing::FakeControlConnection(),
                                                                  "test");
  IntrusivePtr<transport::MessageReceiver_Proxy> first = proxyOver(live.get(), 1);
  IntrusivePtr<transport::MessageReceiver_Proxy> second = proxyOver(leaving.get(), 2);
  second->unblock();  // marks it quiescing
  reaper->addReceiver(message::ComponentIDTuple(1, 1), first);
  reaper->addReceiver(message::ComponentIDTuple(2, 2), second);
  reaper->reapReceivers();
  std::vector<std::string> requests = live->requests();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "ping"), requests.end());
  EXPECT_TRUE(leaving->requests().empty());
  reaper->stop();
}

}  // namespace
}  // namespace com::veloq::corba
