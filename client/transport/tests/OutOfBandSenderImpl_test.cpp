/*
 * Checks how connection changes become event texts that are numbered and shown to a receiver
 * supplied by the host. The sender is a single class-wide object: Init creates it and asks the
 * host for a receiver, the static notifications pass through it, and Shutdown reports to the host
 * and removes it. A test that creates a sender therefore shuts it down before its Host goes out of
 * scope, or the next test would start with a stale one. A separate function recognises such events
 * by the start of their text.
 */
#include "transport/OutOfBandSenderImpl.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "message/ConnectionCallbackInterface.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "message/MessageReceiverInterface.h"

namespace com::veloq::corba {
namespace {

using message::ComponentIDTuple;

// The host's receiver of out-of-band events: records each event text with
// its message's sequence number.
class RecordingReceiver : public message::MessageReceiverInterface {
 public:
  // Reads only the first event, so it relies on each notification being an events message with at
  // least one event.
  void showMessage(const message::Message& m, bool) override {
    std::lock_guard<std::mutex> lock(mutex);
    seen.emplace_back(m.getEventSeq()->events[0].text.c_str(), m.first);
  }
  // Takes ownership and deletes without recording, so only messages passed to showMessage count in
  // the tests.
  void transferMessage(message::Message* m, bool) override { delete m; }
  ComponentIDTuple getComponentIDs() const override { return {}; }

  std::vector<std::pair<std::string, uint64_t>> taken() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
  }

 private:
  std::mutex mutex;
  std::vector<std::pair<std::string, uint64_t>> seen;
};

// A host that takes part only in the out-of-band calls and answers null to ordinary connections.
// The sender pointers it keeps serve for comparison only and are not dereferenced, since the
// sender may be gone after Shutdown.
class Host : public message::ConnectionCallbackInterface {
 public:
  message::MessageReceiverInterface* senderConnected(IntrusivePtr<message::MessageSenderRemoteInterface>,
                                                     ConnectedState&) override {
    return nullptr;
  }
  message::MessageSenderInterface* receiverConnected(IntrusivePtr<message::MessageReceiverRemoteInterface>,
                                                     ConnectedState&) override {
    return nullptr;
  }
  void senderDisconnected(IntrusivePtr<message::MessageSenderRemoteInterface>, DisconnectedState&) override {}
  void receiverDisconnected(IntrusivePtr<message::MessageReceiverRemoteInterface>, DisconnectedState&) override {}
  message::MessageReceiverInterface* connectOutOfBandSender(
      IntrusivePtr<message::MessageSenderRemoteInterface> sender) override {
    connected = sender.get();
    // With giveReceiver false the host declines, and the sender has nowhere to deliver.
    return giveReceiver ? &receiver : nullptr;
  }
  void disconnectOutOfBandSender(IntrusivePtr<message::MessageSenderRemoteInterface> sender, bool clean) override {
    disconnected = sender.get();
    disconnectedClean = clean;
  }

  RecordingReceiver receiver;
  bool giveReceiver = true;
  message::MessageSenderRemoteInterface* connected = nullptr;
  message::MessageSenderRemoteInterface* disconnected = nullptr;
  bool disconnectedClean = false;
};

TEST(OutOfBandSenderImplTest, NotificationsReachTheHostInOrderWithSequenceNumbers) {
  Host host;
  OutOfBandSenderImpl::Init(&host);
  OutOfBandSenderImpl* sender = OutOfBandSenderImpl::GetImplementation();
  ASSERT_NE(sender, nullptr);
  EXPECT_EQ(host.connected, sender);
  EXPECT_EQ(sender->getRemoteProcessName(), "OutOfBandSender");
  EXPECT_EQ(sender->getRemotePort(), 0);
  EXPECT_EQ(sender->getRemoteHost(), "");
  EXPECT_EQ(sender->getComponentIDs().physicalId, OutOfBandSenderImpl::PhysicalId);

  // The second number of the pair is printed first: (7, 9) appears as "9","7".
  OutOfBandSenderImpl::receiverConnected("p", "h:1", ComponentIDTuple(7, 9));
  OutOfBandSenderImpl::senderConnected("q", "h:2", ComponentIDTuple(1, 2));
  OutOfBandSenderImpl::receiverDisconnected("p", "h:1", ComponentIDTuple(7, 9));
  // Null texts become empty fields, and the largest 64-bit id is printed in full as an unsigned
  // number.
  OutOfBandSenderImpl::senderDisconnected(nullptr, nullptr, ComponentIDTuple(18446744073709551615ul, 0));
  const std::vector<std::pair<std::string, uint64_t>> expected = {
      {"com.veloq.oob.ReceiverConnected(\"p\",\"h:1\",\"9\",\"7\", {})", 1},
      {"com.veloq.oob.SenderConnected(\"q\",\"h:2\",\"2\",\"1\", {})", 2},
      {"com.veloq.oob.ReceiverDisconnected(\"p\",\"h:1\",\"9\",\"7\", {})", 3},
      {"com.veloq.oob.SenderDisconnected(\"\",\"\",\"0\",\"18446744073709551615\", {})", 4},
  };
  // Nothing waits here, so each notification must have reached the receiver before its static call
  // returned.
  EXPECT_EQ(host.receiver.taken(), expected);

  OutOfBandSenderImpl::Shutdown(true);
  EXPECT_EQ(host.disconnected, host.connected);
  EXPECT_TRUE(host.disconnectedClean);
  EXPECT_EQ(OutOfBandSenderImpl::GetImplementation(), nullptr);
  // After Shutdown a notification is dropped silently, and the count stays at four.
  OutOfBandSenderImpl::receiverConnected("late", "h:3", ComponentIDTuple(1, 1));
  EXPECT_EQ(host.receiver.taken().size(), expected.size());
}

TEST(OutOfBandSenderImplTest, PeerTextsCannotForgeFields) {
  Host host;
  OutOfBandSenderImpl::Init(&host);
  const std::string longName(500, 'n');
  // The name contains the quotes and commas that separate fields. Unescaped, its first quote would
  // end the field early and the rest would read as ids.
  OutOfBandSenderImpl::senderConnected("evil\",\"1\",\"2\", {})\\", longName.c_str(), ComponentIDTuple(3, 4));
  OutOfBandSenderImpl::Shutdown(false);
  const auto taken = host.receiver.taken();
  ASSERT_EQ(taken.size(), 1u);
  // Each quote gains a backslash and the final backslash is doubled, so the name remains one
  // field. The 500 characters of the second text arrive uncut.
  EXPECT_EQ(taken[0].first, "com.veloq.oob.SenderConnected(\"evil\\\",\\\"1\\\",\\\"2\\\", {})\\\\\",\"" + longName +
                                "\",\"4\",\"3\", {})");
  // A new sender object numbers from 1 again.
  EXPECT_EQ(taken[0].second, 1u);
}

TEST(OutOfBandSenderImplTest, WithoutAReceiverOrBeforeInitNothingIsSent) {
  OutOfBandSenderImpl::receiverConnected("p", "h:1", ComponentIDTuple(7, 9));
  EXPECT_EQ(OutOfBandSenderImpl::GetImplementation(), nullptr);
  // A null host creates no sender, so no Shutdown is needed before the next Init.
  OutOfBandSenderImpl::Init(nullptr);
  EXPECT_EQ(OutOfBandSenderImpl::GetImplementation(), nullptr);
  Host host;
  // Here a sender may exist without a receiver: the notification is dropped, and Shutdown must
  // still work.
  host.giveReceiver = false;
  OutOfBandSenderImpl::Init(&host);
  OutOfBandSenderImpl::receiverConnected("p", "h:1", ComponentIDTuple(7, 9));
  OutOfBandSenderImpl::Shutdown(true);
  EXPECT_TRUE(host.receiver.taken().empty());
}

TEST(OutOfBandSenderImplTest, RecognisesTheFourNotifications) {
  struct Case {
    const char* text;
    int expected;
  };
  // The text must begin with the full prefix and one of the four names, directly followed by "(".
  // What comes after the parenthesis is not examined, so a cut-off text still counts, while null
  // and "" give 0.
  const Case cases[] = {
      {"com.veloq.oob.SenderDisconnected(\"p\")", 1},
      {"com.veloq.oob.SenderConnected(", 1},
      {"com.veloq.oob.ReceiverConnected(", 1},
      {"com.veloq.oob.ReceiverDisconnected(", 1},
      {"com.veloq.oob.SenderDisconnected", 0},
      {"com.veloq.oob.Other(", 0},
      {"com.veloq.oobSenderConnected(", 0},
      {"x.com.veloq.oob.SenderConnected(", 0},
      {"", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(VQ_IsOutOfBandEvent(c.text), c.expected) << (c.text ? c.text : "null");
}

}  // namespace
}  // namespace com::veloq::corba
