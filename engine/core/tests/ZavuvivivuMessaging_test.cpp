// The engine end of messaging: messages from connected senders become
// engine calls acknowledged after they return, connected receivers get an
// output queue, and connections are logged, reported and listed.
#include "core/ZavuvivivuMessaging.h"

#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ClientIntake.h"
#include "core/ExternalReceiver.h"
#include "core/ZavuvivivuImplementation.h"
#include "core/ZavuvivivuMessageReceiver.h"
#include "core/ZavuvivivuMessageSender.h"
#include "management/GenericComponentConnection.h"
#include "management/GenericComponentConnectionSet.h"
#include "compiler/RequesterWatch.h"
#include "message/EventSeq.h"
#include "message/InjectFragment.h"
#include "message/Message.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "message/MessageSenderRemoteInterface.h"
#include "message/MessagingException.h"
#include "message/StringMessage.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/Meeting.h"

namespace com::veloq::message {
namespace {

// The engine facade with the calls a sender's messages make recorded.
class RecordingEngine : public zavuvivivu::ZavuvivivuImplementation {
 public:
  // Records the size of each call and each event as a pair of channel and text. The pairs hold
  // strings built from the pointers, so they stay valid after the message is gone.
  void sendEvents(ComponentIDTuple, const char** events, const char** channels, unsigned count, const char*,
                  bool, bool) override {
    // Held under the lock, two calls could never be in this hook together, and the test that has
    // two messages meet here would fail.
    if (onSendEvents) onSendEvents();
    std::lock_guard<std::mutex> held(recording);
    calls.push_back(count);
    for (unsigned i = 0; i < count; ++i) received.emplace_back(channels[i], events[i]);
  }
  // Gives one warning and one error each time, so that the tests can see both kinds travel back to
  // the sender. The hook runs before the watch is asked, so what it changes is seen by that
  // question.
  void injectMonitor(const char* text, TextList& warnings, TextList& errors, const char*) override {
    injected.push_back(text);
    if (onInject) onInject();
    const zavuvivivu::RequesterWatch::Gone gone = zavuvivivu::RequesterWatch::current();
    // The watch is empty when no requester is set for this thread. The first operand keeps an
    // empty function from being called and records false.
    requesterSeenGone.push_back(gone && gone());
    warnings.push_back("careful");
    errors.push_back("broken");
  }
  // A text in return means that the deletion failed, so with this engine every deletion fails.
  std::string deleteName(const char* name) override { return std::string("cannot delete ") + name; }
  void reportConnection(ComponentIDTuple ids, const char*) override { connections.push_back(ids.physicalId); }
  void reportDisconnection(ComponentIDTuple ids, const char*) override { disconnections.push_back(ids.physicalId); }

  // Called first, outside the recording lock.
  std::function<void()> onSendEvents;
  // Called by each injection of ROZ.
  std::function<void()> onInject;
  // Guards calls and received only. The other lists are written without it, so of the recording
  // calls only sendEvents is meant for several threads at once.
  std::mutex recording;
  std::vector<unsigned> calls;
  std::vector<std::pair<std::string, std::string>> received;
  std::vector<std::string> injected;
  // Per injection: whether a compilation made in it would see its
  // requester gone.
  std::vector<bool> requesterSeenGone;
  std::vector<uint64_t> connections, disconnections;
};

// A remote sender that records the acknowledgements and problems it is
// sent back.
class RecordingSender : public MessageSenderRemoteInterface {
 public:
  // Keeps the sequence number alone, which is enough to check both how many acknowledgements were
  // sent and for which message.
  void sendAck(unsigned long sequence, bool, unsigned long) override { acks.push_back(sequence); }
  void sendError(unsigned long sequence, ErrorLevel level, const char* text) override {
    // Joins number, level and text: "careful" for message 10 at level 2 becomes "10 2 careful". In
    // the tests warnings arrive with level 2 and errors with level 3.
    problems.push_back(std::to_string(sequence) + " " + std::to_string(level) + " " + text);
  }
  void addChannels(const std::vector<std::string>&) override {}
  void removeChannels(const std::vector<std::string>&) override {}
  void removeAllChannels() override {}
  // The same pair that the tests put into the connection state and later use to ask for a
  // disconnection.
  ComponentIDTuple getComponentIDs() const override { return {41, 42}; }
  std::string getRemoteAddress() const override { return "10.0.0.1:5000"; }
  // Counts the request and ends nothing; the tests report the actual disconnection themselves.
  void disconnectFromRemote(bool, const char*, bool) override { ++disconnects; }
  std::string getRemoteProcessName() const override { return "feeder"; }
  std::string getRemoteHost() const override { return "10.0.0.1"; }
  int getRemotePort() const override { return 5000; }
  void disconnect() override {}
  bool isDisconnecting() override { return disconnecting; }
  void setReceiverCallback(MessageReceiverInterface*) override {}
  IntrusivePtr<RefCountedObject> getReceiverCallbackImpl() const override { return nullptr; }

  // A test sets this to make the sender look as if it were on its way out.
  std::atomic<bool> disconnecting{false};
  std::vector<unsigned long> acks;
  std::vector<std::string> problems;
  int disconnects = 0;
};

class QuietReceiver : public MessageReceiverRemoteInterface {
 public:
  void showMessage(const Message&, bool) override {}
  // A transferred message belongs to the receiver, so it is deleted here. One that is merely shown
  // stays with the caller.
  void transferMessage(Message* message, bool) override { delete message; }
  ComponentIDTuple getComponentIDs() const override { return {51, 52}; }
  std::string getRemoteAddress() const override { return "10.0.0.2:6000"; }
  std::string getRemoteProcessName() const override { return "dashboard"; }
  std::string getRemoteHost() const override { return "10.0.0.2"; }
  int getRemotePort() const override { return 6000; }
  void disconnect() override {}
  void disconnectFromRemote(bool, const char*, bool) override {}
};

// Builds a message of n events, E(0) to E(n-1), all on the channel "chan". The first event has the
// number given and the rest follow on, so three events from 10 end at 12, the number that is
// acknowledged.
Message* eventMessage(uint64_t first, unsigned n) {
  auto* seq = new EventSeq(0, n, true);
  for (unsigned i = 0; i < n; ++i) {
    std::string text = "E(" + std::to_string(i) + ")";
    // The count serves as the next slot to fill and, once the loop is done, as the number of
    // events held.
    seq->events[seq->count++] = EventMessage(text.c_str(), "chan");
  }
  return new Message(first, seq);
}

class ZavuvivivuMessagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The messaging is static and outlives each test, so it is pointed at this test's own
    // recording engine before anything connects.
    ZavuvivivuMessaging::init(&engine, 0, 0);
    ZavuvivivuMessaging::preInit(3, 4, false);
    sender = IntrusivePtr<MessageSenderRemoteInterface>(new RecordingSender());
  }
  void TearDown() override {
    // Takes the sender off the static list of connections. Left there, it would still be listed
    // when the next test connects its own.
    ConnectionCallbackInterface::DisconnectedState state;
    state.componentIDs = {41, 42};
    state.clean = true;
    // For a sender that a test has already disconnected the call throws, as one of the tests below
    // demands, so the exception is expected here and dropped.
    try {
      ZavuvivivuMessaging::getCallbacks()->senderDisconnected(sender, state);
    } catch (const MessagingException&) {
    }
  }
  // The cast holds because SetUp stores nothing but a RecordingSender in this pointer.
  RecordingSender& recorded() { return static_cast<RecordingSender&>(*sender); }
  // Connects the fixture's sender and returns the receiver to which the tests hand their messages.
  // With client set, the connection counts as incoming, from outside; otherwise it is one of the
  // server's own.
  MessageReceiverInterface* connect(bool defaultChannelOnly, bool client = false) {
    ConnectionCallbackInterface::ConnectedState state;
    state.componentIDs = {41, 42};
    state.defaultChannelOnly = defaultChannelOnly;
    state.incoming = client;
    // Set to true beforehand, so that the check after the call proves that connecting clears it.
    state.disconnectWhenSlow = true;
    MessageReceiverInterface* receiver = ZavuvivivuMessaging::getCallbacks()->senderConnected(sender, state);
    EXPECT_FALSE(state.disconnectWhenSlow);
    return receiver;
  }

  RecordingEngine engine;
  IntrusivePtr<MessageSenderRemoteInterface> sender;
};

TEST(ZavuvivivuMessagingNameTest, TheDefaultEngineNameTellsItsPort) {
  // The port is added only when the name is exactly the default one. A name that merely begins
  // with it, such as zavuvivivu2, stays as it is.
  EXPECT_EQ(ZavuvivivuMessaging::processName("zavuvivivu", 15903), "zavuvivivu (on port 15903)");
  EXPECT_EQ(ZavuvivivuMessaging::processName("pricing", 15903), "pricing");
  EXPECT_EQ(ZavuvivivuMessaging::processName("zavuvivivu2", 1), "zavuvivivu2");
}

TEST_F(ZavuvivivuMessagingTest, AMessageOf2500EventsReachesTheEngineIn1024_1024_452AndIsAcknowledgedOnce) {
  MessageReceiverInterface* receiver = connect(false);
  EXPECT_EQ(engine.connections, std::vector<uint64_t>{41});
  receiver->transferMessage(eventMessage(1, 2500), false);
  // The engine gets at most 1024 events in a call: two full calls make 2048, and 2500 - 2048 = 452
  // are left for the third.
  EXPECT_EQ(engine.calls, (std::vector<unsigned>{1024, 1024, 452}));
  ASSERT_EQ(engine.received.size(), 2500u);
  EXPECT_EQ(engine.received[2499], (std::pair<std::string, std::string>{"chan", "E(2499)"}));
  // Three engine calls, yet one acknowledgement, which bears the number of the last event: 1 +
  // 2500 - 1 = 2500.
  EXPECT_EQ(recorded().acks, std::vector<unsigned long>{2500});
}

// A sender that hands over from several threads (a chain's host side)
// has its event messages in the engine side by side, not one after the
// other.
TEST_F(ZavuvivivuMessagingTest, EventMessagesShownFromTwoThreadsReachTheEngineSideBySide) {
  MessageReceiverInterface* receiver = connect(false);
  zavuvivivu::testsupport::Meeting meeting(2);
  // Each engine call enters the meeting from inside sendEvents, so two can meet only when both
  // messages are in the engine at the same time.
  engine.onSendEvents = [&] { meeting.enter(); };
  std::thread other([&] { receiver->transferMessage(eventMessage(2, 1), false); });
  receiver->transferMessage(eventMessage(1, 1), false);
  other.join();
  EXPECT_EQ(meeting.met(), 2) << "one message waited for the other's engine call";
  EXPECT_EQ(engine.received.size(), 2u);
  std::vector<unsigned long> acks = recorded().acks;
  // Either message may be acknowledged first, so the numbers are sorted before they are compared.
  std::sort(acks.begin(), acks.end());
  EXPECT_EQ(acks, (std::vector<unsigned long>{1, 2}));
}

TEST_F(ZavuvivivuMessagingTest, ADefaultChannelOnlySenderHasItsEventsOnTheDefaultChannel) {
  // The message names "chan" for both events, but for such a sender the engine gets an empty
  // channel name instead, which stands for the default channel.
  connect(true)->transferMessage(eventMessage(1, 2), false);
  ASSERT_EQ(engine.received.size(), 2u);
  EXPECT_EQ(engine.received[0].first, "");
  EXPECT_EQ(engine.received[1].first, "");
}

TEST_F(ZavuvivivuMessagingTest, AnInjectionInThreeFragmentsIsAcknowledgedOnceWithItsProblemsSentBack) {
  MessageReceiverInterface* receiver = connect(false);
  const char* parts[] = {"monitor ", "M ", "{}"};
  // The three fragments share the number 9, carry their place from 0 to 2, and the third is marked
  // as the last.
  for (unsigned i = 0; i < 3; ++i) {
    auto* fragment = new InjectFragment(9, i, i == 2, reinterpret_cast<const unsigned char*>(parts[i]),
                                        static_cast<unsigned>(std::strlen(parts[i])));
    receiver->transferMessage(new Message(10 + i, MESSAGETYPE_INJECT_VUZEZEZOVUVER, fragment), false);
    // Until the last fragment has arrived there is no complete injection, and so nothing is
    // acknowledged.
    if (i < 2) {
      EXPECT_TRUE(recorded().acks.empty());
    }
  }
  // The engine is called once, with the three parts joined in order.
  EXPECT_EQ(engine.injected, std::vector<std::string>{"monitor M {}"});
  // The last fragment is acknowledged; the problems carry the merged
  // message's number, the first fragment's.
  EXPECT_EQ(recorded().acks, std::vector<unsigned long>{12});
  EXPECT_EQ(recorded().problems, (std::vector<std::string>{"10 2 careful", "10 3 broken"}));
}

// The compilations of an injection ask whether its sender is still there:
// one that has begun to disconnect is gone, and hears nothing more.
TEST_F(ZavuvivivuMessagingTest, AnInjectionsCompilationsSeeWhetherItsSenderIsStillThere) {
  MessageReceiverInterface* receiver = connect(false);
  auto inject = [&](uint64_t number) {
    const char* text = "monitor M {}";
    auto* fragment = new InjectFragment(9, 0, true, reinterpret_cast<const unsigned char*>(text),
                                        static_cast<unsigned>(std::strlen(text)));
    receiver->transferMessage(new Message(number, MESSAGETYPE_INJECT_VUZEZEZOVUVER, fragment), false);
  };
  inject(10);
  // From here on the sender counts as leaving, so the watch answers false for message 10 and true
  // for message 11.
  recorded().disconnecting = true;
  inject(11);
  EXPECT_EQ(engine.requesterSeenGone, (std::vector<bool>{false, true}));
  // The engine gave a warning and an error for message 11 as well, but only those of message 10
  // were sent back.
  EXPECT_EQ(recorded().problems, (std::vector<std::string>{"10 2 careful", "10 3 broken"}))
      << "nothing goes back to a sender on its way out";
  EXPECT_FALSE(zavuvivivu::RequesterWatch::current()) << "the watch ends with the injection";
}

Message* rozMessage(uint64_t number, const char* text) {
  // A complete injection in one fragment, at place 0 and the last at once. The length leaves out
  // the terminating zero, yet the engine is still given a terminated text.
  auto* fragment = new InjectFragment(9, 0, true, reinterpret_cast<const unsigned char*>(text),
                                      static_cast<unsigned>(std::strlen(text)));
  return new Message(number, MESSAGETYPE_INJECT_VUZEZEZOVUVER, fragment);
}

// Once the server is stopping, a client (a sender connected from outside)
// has its events acknowledged and not taken, counted, and its new
// injections refused; a chain of the server's own goes on.
TEST_F(ZavuvivivuMessagingTest, AStoppingServerTakesNoMoreEventsOrInjectionsFromAClient) {
  struct Case {
    const char* name;
    bool client;
    bool closed;
    size_t taken;  // of the 3 events
    std::vector<std::string> injected;
    std::vector<std::string> problems;
  };
  // The first and third rows each differ from the second in one flag. Neither being a client nor a
  // closed intake is enough for a refusal; it takes both together.
  const Case cases[] = {
      {"a client before the stop", true, false, 3, {"monitor M {}"}, {"20 2 careful", "20 3 broken"}},
      {"a client once the stop began", true, true, 0, {},
       {"20 3 the server is stopping: it injects nothing more"}},
      {"a chain once the stop began", false, true, 3, {"monitor M {}"}, {"20 2 careful", "20 3 broken"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Reopen {
      ~Reopen() { zavuvivivu::ClientIntake::open(); }
    } reopen;
    // Engine and sender serve all the rows, so what the previous row recorded is cleared first.
    engine.received.clear();
    engine.injected.clear();
    recorded().acks.clear();
    recorded().problems.clear();
    MessageReceiverInterface* receiver = connect(false, c.client);
    // Closed only after the sender has connected, so it is the messages that are refused and not
    // the connection.
    if (c.closed) zavuvivivu::ClientIntake::close();
    receiver->transferMessage(eventMessage(10, 3), false);
    receiver->transferMessage(rozMessage(20, "monitor M {}"), false);
    EXPECT_EQ(engine.received.size(), c.taken);
    EXPECT_EQ(engine.injected, c.injected);
    EXPECT_EQ(recorded().problems, c.problems);
    // The same in every row: 10 + 3 - 1 = 12 for the events and 20 for the injection. A refused
    // message is acknowledged as well, so acknowledgements alone do not tell a sender that its
    // events were taken.
    EXPECT_EQ(recorded().acks, (std::vector<unsigned long>{12, 20}));
    // What was not taken is said once, at the end of the stop.
    zavuvivivu::testsupport::LogLineRecorder log(logging::LoggingService::WARN);
    // Asked twice, because the first report must clear the count. The refused row gives a single
    // line naming 3 events, and the other rows give none.
    zavuvivivu::ClientIntake::reportRefused();
    zavuvivivu::ClientIntake::reportRefused();
    EXPECT_EQ(log.lines(), c.taken == 3 ? std::vector<std::string>{}
                                        : std::vector<std::string>{"The server did not take 3 events that clients "
                                                                   "sent after its stop began"});
    // Called by hand so that the sender is off the list before the next row connects it again. The
    // framework's own call at the end then throws inside and is swallowed.
    TearDown();
  }
}

// The stop waits for the answers of a client's injections under way, and
// the engine sees that such an injection is to take nothing more.
TEST_F(ZavuvivivuMessagingTest, AClientsInjectionUnderWayIsCountedUntilItIsAnswered) {
  struct Reopen {
    ~Reopen() { zavuvivivu::ClientIntake::open(); }
  } reopen;
  MessageReceiverInterface* receiver = connect(false, true);
  // Both flags start at the opposite of what is expected, so the checks also fail if the hook
  // never runs.
  bool awaited = true;
  bool cut = false;
  // Runs inside the engine call, thus in the middle of the injection, which was let in before the
  // intake closes here.
  engine.onInject = [&] {
    zavuvivivu::ClientIntake::close();
    // This wait cannot succeed: the injection can end only after the hook has returned on this
    // same thread. One millisecond is enough to see that.
    awaited = zavuvivivu::ClientIntake::awaitInjections(std::chrono::milliseconds(1));
    cut = zavuvivivu::ClientIntake::cutsThisThread();
  };
  receiver->transferMessage(rozMessage(20, "monitor M {}"), false);
  EXPECT_FALSE(awaited) << "the injection was not counted as under way";
  EXPECT_TRUE(cut);
  // With the injection answered nothing is under way any more, so even a wait of no length
  // succeeds.
  EXPECT_TRUE(zavuvivivu::ClientIntake::awaitInjections(std::chrono::milliseconds(0)));
  EXPECT_FALSE(zavuvivivu::ClientIntake::cutsThisThread()) << "the mark ends with the injection";
  EXPECT_EQ(recorded().acks, std::vector<unsigned long>{20});
}

TEST_F(ZavuvivivuMessagingTest, AFailedDeletionGoesBackAsAnErrorAndIsStillAcknowledged) {
  MessageReceiverInterface* receiver = connect(false);
  receiver->transferMessage(new Message(7, MESSAGETYPE_DELETE_NAME, new StringMessage("M")), false);
  // The engine's text comes back under the number of the deletion itself, with the level used for
  // errors.
  EXPECT_EQ(recorded().problems, std::vector<std::string>{"7 3 cannot delete M"});
  EXPECT_EQ(recorded().acks, std::vector<unsigned long>{7});
}

TEST_F(ZavuvivivuMessagingTest, ASecondDisconnectionOfASenderIsRefused) {
  connect(false);
  generic_component::GenericComponentConnectionSetImplementation set;
  ZavuvivivuMessageReceiver::populateSenders(set);
  // Exactly one, which also shows that no sender of an earlier test is still listed.
  ASSERT_EQ(set.nSenders(), 1);
  EXPECT_STREQ(set.getSender(0)->getName(), "feeder");
  EXPECT_EQ(set.getSender(0)->getRemotePort(), 5000);
  EXPECT_EQ(set.getSender(0)->getPhysicalId(), 41u);
  ConnectionCallbackInterface::DisconnectedState state;
  state.componentIDs = {41, 42};
  state.clean = true;
  ZavuvivivuMessaging::getCallbacks()->senderDisconnected(sender, state);
  EXPECT_EQ(engine.disconnections, std::vector<uint64_t>{41});
  // The callback throws for a sender that is no longer connected, while asking by ids on the next
  // line simply returns false.
  EXPECT_THROW(ZavuvivivuMessaging::getCallbacks()->senderDisconnected(sender, state), MessagingException);
  EXPECT_FALSE(ZavuvivivuMessageReceiver::senderDisconnect({41, 42}, true, "asked"));
}

TEST_F(ZavuvivivuMessagingTest, TheEngineDisconnectsAConnectedSender) {
  connect(false);
  EXPECT_TRUE(ZavuvivivuMessageReceiver::senderDisconnect({41, 42}, true, "asked"));
  // The request reaches the sender through disconnectFromRemote. The sender leaves the list in a
  // separate step, which TearDown takes.
  EXPECT_EQ(recorded().disconnects, 1);
}

TEST(ZavuvivivuMessageSenderTest, AConnectedReceiverGetsAnOutputQueueWithItsInitialChannels) {
  // This test has no fixture, so it sets up the messaging itself. Its engine is a local object, so
  // the receiver has to be disconnected again before the test ends.
  RecordingEngine engine;
  ZavuvivivuMessaging::init(&engine, 0, 0);
  ZavuvivivuMessaging::preInit(3, 4, false);
  IntrusivePtr<MessageReceiverRemoteInterface> receiver(new QuietReceiver());
  ConnectionCallbackInterface::ConnectedState state;
  state.componentIDs = {51, 52};
  // The empty name is the wildcard channel, and it decides what the report below shows.
  state.channels = {"out", ""};
  auto* sender = static_cast<ZavuvivivuMessageSender*>(
      ZavuvivivuMessaging::getCallbacks()->receiverConnected(receiver, state));
  EXPECT_EQ(ZavuvivivuMessaging::getNumConsumers(), 1u);
  EXPECT_FALSE(ZavuvivivuMessageSender::eventsQueued(sender));
  sender->addChannels({"more"});
  // Subscribed to the wildcard: the report lists no channels.
  generic_component::GenericComponentConnectionSetImplementation set;
  ZavuvivivuMessageSender::populateReceivers(set);
  ASSERT_EQ(set.nReceivers(), 1);
  EXPECT_STREQ(set.getReceiver(0)->getName(), "dashboard");
  EXPECT_EQ(set.getReceiver(0)->getPhysicalId(), 51u);
  // A null first entry means an empty list: with the wildcard subscribed, neither "out" nor the
  // later "more" is named.
  EXPECT_EQ(set.getReceiver(0)->getChannels()[0], nullptr);
  // The ids of the connected receiver give true; the unknown pair on the next line gives false.
  EXPECT_TRUE(ZavuvivivuMessageSender::receiverDisconnect({51, 52}, true, "asked"));
  EXPECT_FALSE(ZavuvivivuMessageSender::receiverDisconnect({1, 1}, true, "asked"));
  ConnectionCallbackInterface::DisconnectedState gone;
  gone.componentIDs = {51, 52};
  gone.clean = true;
  ZavuvivivuMessaging::getCallbacks()->receiverDisconnected(receiver, gone);
  // The receiver stops counting as a consumer once its disconnection has been reported. Reporting
  // it a second time throws, as it does for senders.
  EXPECT_EQ(ZavuvivivuMessaging::getNumConsumers(), 0u);
  EXPECT_THROW(ZavuvivivuMessaging::getCallbacks()->receiverDisconnected(receiver, gone), MessagingException);
}

TEST(ZavuvivivuMessageSenderTest, ChannelListsAreWrittenWithTheWildcardNamed) {
  std::ostringstream none, some;
  none << std::vector<std::string>{};
  // An empty name among others is written as the wildcard, whereas a list without names is written
  // as no channels. The two must not be mixed up, as one means everything and the other nothing.
  some << std::vector<std::string>{"a", "", "b"};
  EXPECT_EQ(none.str(), "<no channels>");
  EXPECT_EQ(some.str(), "[a,<wildcard channel>,b]");
}

}  // namespace
}  // namespace com::veloq::message
