// The fake engine that the engine client's tests talk to, driven through
// the messaging layer alone: what it records, and the events it delivers to
// a receiver that connects.
#include "FakeEngine.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "FakeEngineProcess.h"
#include "message/ConnectionCallbackInterface.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "message/MessageReceiverInterface.h"
#include "message/MessageSenderRemoteInterface.h"
#include "message/MessagingException.h"
#include "transport/MessageTransfer.h"

namespace com::veloq::testsupport {
namespace {

TEST(FakeEngineScriptTest, TheTextFormReadsBackTheSame) {
  FakeEngineScript script;
  script.type = "adapter";
  // The newline inside the page is deliberate: a page spans several lines in the text form and
  // must not be cut at the first one.
  script.pages["/a"] = "<map name=\"veloq-response\">\n</map>";
  script.errors.emplace(3, FakeEngineScript::Error{2, "a warning"});
  script.acknowledge = false;
  script.dropAt = 9;
  script.quiet = true;
  script.events.emplace_back("ch", "text with blanks");
  const FakeEngineScript back = FakeEngineScript::parse(script.toText());
  EXPECT_EQ(back.type, "adapter");
  // The page went in without a final newline and comes back with one, so a page equals its
  // original only up to that added line end.
  EXPECT_EQ(back.pages.at("/a"), "<map name=\"veloq-response\">\n</map>\n");
  // Stops the test here if the entry is gone, since the next line dereferences what find returns.
  ASSERT_EQ(back.errors.count(3), 1u);
  EXPECT_EQ(back.errors.find(3)->second.text, "a warning");
  EXPECT_FALSE(back.acknowledge);
  EXPECT_EQ(back.dropAt, 9u);
  EXPECT_TRUE(back.quiet);
  ASSERT_EQ(back.events.size(), 1u);
  EXPECT_EQ(back.events[0].second, "text with blanks");
}

// Receives the fake's events and acknowledges them.
class AcknowledgingReceiver : public message::MessageReceiverInterface {
 public:
  // Appends the whole message and its last number under one lock, so a waiter never sees the texts
  // of a message without the number that belongs to them.
  void showMessage(const message::Message& message, bool) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    const message::EventSeq* events = message.getEventSeq();
    for (uint64_t i = 0; i < events->count; ++i)
      m_texts.push_back(std::string(events->events[i].channel.c_str()) + ":" + events->events[i].text.c_str());
    m_last = message.last;
    m_changed.notify_all();
  }
  // The message belongs to the receiver in this form of delivery, so it is deleted once its texts
  // have been copied out.
  void transferMessage(message::Message* message, bool ack) override {
    showMessage(*message, ack);
    delete message;
  }
  message::ComponentIDTuple getComponentIDs() const override { return message::ComponentIDTuple(3, 4); }
  // Returns at the deadline too, with whatever has come by then, so a missing event shows up as a
  // short list in the caller's comparison. The number is read under the same lock as the texts and
  // fits them.
  std::vector<std::string> waitFor(size_t n, uint64_t& last) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_texts.size() >= n; });
    last = m_last;
    return m_texts;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_texts;
  uint64_t m_last = 0;
};

// The transfer layer needs a callback object for connections made to this process. The test only
// connects outwards, so both kinds of incoming connection are refused with an exception.
class NoConnections : public message::ConnectionCallbackInterface {
  message::MessageReceiverInterface* senderConnected(IntrusivePtr<message::MessageSenderRemoteInterface>,
                                                     ConnectedState&) override {
    throw message::MessagingException("no");
  }
  message::MessageSenderInterface* receiverConnected(IntrusivePtr<message::MessageReceiverRemoteInterface>,
                                                     ConnectedState&) override {
    throw message::MessagingException("no");
  }
  void senderDisconnected(IntrusivePtr<message::MessageSenderRemoteInterface>, DisconnectedState&) override {}
  void receiverDisconnected(IntrusivePtr<message::MessageReceiverRemoteInterface>, DisconnectedState&) override {}
  message::MessageReceiverInterface* connectOutOfBandSender(IntrusivePtr<message::MessageSenderRemoteInterface>) override {
    return nullptr;
  }
  void disconnectOutOfBandSender(IntrusivePtr<message::MessageSenderRemoteInterface>, bool) override {}
};

TEST(FakeEngineTest, AConnectingReceiverGetsTheScriptsEventsAndItsAcknowledgementIsRecorded) {
  FakeEngineScript script;
  script.events = {{"a", "e1"}, {"b", "e2"}, {"a", "e3"}};
  FakeEngineProcess engine(script);
  NoConnections callbacks;
  // The layer keeps being used until the shutdown at the end of the test; callbacks is declared
  // outside the inner block so that it outlives that call.
  message::InitMessageTransfer(1, 2, &callbacks, "fakeEngineTest");
  {
    // The inner block ends the lives of the receiver and the sender reference before the messaging
    // layer is shut down.
    AcknowledgingReceiver receiver;
    message::ComponentIDTuple ids;
    IntrusivePtr<message::MessageSenderRemoteInterface> sender =
        message::ConnectReceiverToSender("127.0.0.1", engine.port(), &receiver, ids, {"a", "b"}, false, nullptr);
    ASSERT_TRUE(sender);
    uint64_t last = 0;
    // The events come in script order across both channels; they are not grouped by channel, which
    // would give a:e1, a:e3, b:e2.
    EXPECT_EQ(receiver.waitFor(3, last), (std::vector<std::string>{"a:e1", "b:e2", "a:e3"}));
    EXPECT_EQ(last, 3u);
    // Nothing in the receiver acknowledges by itself; this call sends the 3 that the fake should
    // write down as "ack 3".
    sender->sendAck(3, false, 0);
    const auto records = engine.waitForRecord("ack ");
    bool acked = false, connected = false;
    for (const std::string& r : records) {
      // Each flag stays true once its line has been seen, so the two records may stand in any
      // order among others.
      acked = acked || r == "ack 3";
      connected = connected || r == "receiver connected a,b";
    }
    EXPECT_TRUE(acked);
    EXPECT_TRUE(connected);
    // The sender was given the receiver's address, so the two are parted before the receiver goes
    // out of scope.
    message::DisconnectReceiverFromSender(&receiver, sender.get());
  }
  message::ShutdownMessageTransfer(true);
}

}  // namespace
}  // namespace com::veloq::testsupport
