// The road of an event inside one process: a program injected through the
// engine facade hears the events that senders hand to sendEvents.
#include <gtest/gtest.h>

#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "core/ZavuvivivuMessaging.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "message/MessageReceiverInterface.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "message/MessageSenderRemoteInterface.h"
#include "message/MessageSenderInterface.h"
#include "platform/Platform.h"
#include "testsupport/ports/FreePort.h"
#include "threads/AutoMutex.h"
#include "threads/Semaphore.h"
#include "transport/MessageTransfer.h"
#include "testsupport/InjectionFixture.h"
#include "testsupport/ReplayLogFile.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"

namespace com::veloq::zavuvivivu {
namespace {

class AcceptanceTest : public testsupport::InjectionFixture {
 protected:
  static void TearDownTestSuite() {
    if (port_ != 0) message::ZavuvivivuMessaging::shutdown();
    port_ = 0;
    InjectionFixture::TearDownTestSuite();
  }
  // The engine's messaging port, on a port the system picks. The messaging
  // layer starts once per process, so the tests share it.
  static unsigned short enginePort() {
    using message::ZavuvivivuMessaging;
    if (port_ == 0) {
      ZavuvivivuMessaging::init(&engine(), 0, 0);
      ZavuvivivuMessaging::preInit(::Platform::generateUniqueId(), 1, false);
      const unsigned short port = testsupport::freePort();
      ZavuvivivuMessaging::initPort(port, "acceptance");
      port_ = port;
    }
    return port_;
  }
  void TearDown() override {
    InjectionFixture::TearDown();
    NameStore::Locker lock;
    for (const char* name : {"AcceptanceM", "Tick"}) delete NameStore::root->getChild(name);
  }

 private:
  static inline unsigned short port_ = 0;
};

TEST_F(AcceptanceTest, TheInjectedProgramPrintsTheOneMatchingTickSentThroughTheInput) {
  testsupport::ReplayLogFile log;
  Lines warnings, errors;
  engine().injectMonitor(
      "event Tick { string sym; integer qty; }\n"
      "monitor AcceptanceM { action onload() { on all Tick(sym=\"A\", qty > 10) as t { print \"got \" + t.toString(); } } }",
      warnings, errors, "acceptance.mon");
  ASSERT_TRUE(errors.empty()) << errors.front();
  const char* events[] = {"Tick(\"A\",11)", "Tick(\"B\",20)", "Tick(\"A\",5)"};
  const char* channels[] = {"", "", ""};
  Lines printed = printedBy([&] { engine().sendEvents({3, 1}, events, channels, 3, "acceptance", false, false); });
  EXPECT_EQ(printed, Lines{"got Tick(\"A\",11)"});
  // The input log holds the program; events on the default channel are
  // not recorded, only those on named channels.
  auto records = log.recordsBesideClock();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].tag, "MONF");
  EXPECT_EQ(records[0].second, "acceptance.mon");
}

TEST_F(AcceptanceTest, EventsOnANamedChannelReachAMonitorSubscribedToItAndAreRecorded) {
  testsupport::ReplayLogFile log;
  Lines warnings, errors;
  // The subscription is made when onload has run on the main context.
  printedBy([&] {
    engine().injectMonitor(
        "event Tick { string sym; integer qty; }\n"
        "monitor AcceptanceM { action onload() { monitor.subscribe(\"ticks\");\n"
        "  on all Tick(sym=\"A\", qty > 10) as t { print \"got \" + t.toString(); } } }",
        warnings, errors, nullptr);
  });
  ASSERT_TRUE(errors.empty()) << errors.front();
  const char* events[] = {"Tick(\"A\",11)", "Tick(\"A\",12)", "Tick(\"A\",13)"};
  const char* channels[] = {"ticks", "elsewhere", "ticks"};
  Lines printed = printedBy([&] { engine().sendEvents({3, 1}, events, channels, 3, "acceptance", false, false); });
  EXPECT_EQ(printed, (Lines{"got Tick(\"A\",11)", "got Tick(\"A\",13)"}));
  EXPECT_EQ(log.events(), (std::vector<std::string>{"3 \"ticks\",Tick(\"A\",11)", "3 \"ticks\",Tick(\"A\",13)"}));
}

// The client's end of a sender connection: counts the engine's
// acknowledgements.
class ClientSender : public message::MessageSenderInterface {
 public:
  void sendAck(unsigned long sequence, bool, unsigned long) override {
    acked = sequence;
    ack.post();
  }
  void sendError(unsigned long, ErrorLevel, const char*) override {}
  void addChannels(const std::vector<std::string>&) override {}
  void removeChannels(const std::vector<std::string>&) override {}
  void removeAllChannels() override {}
  message::ComponentIDTuple getComponentIDs() const override { return {77, 1}; }

  std::atomic<unsigned long> acked{0};
  com::veloq::Semaphore ack{0};
};

TEST_F(AcceptanceTest, OverLoopbackAClientsTicksReachTheProgram) {
  const unsigned short port = enginePort();
  Lines warnings, errors;
  printedBy([&] {
    engine().injectMonitor(
        "event Tick { string sym; integer qty; }\n"
        "monitor AcceptanceM { action onload() {\n"
        "  on all Tick(sym=\"A\", qty > 10) as t { print \"got \" + t.toString(); } } }",
        warnings, errors, "acceptance.mon");
  });
  ASSERT_TRUE(errors.empty()) << errors.front();

  ClientSender sender;
  message::ComponentIDTuple senderIds{77, 1};
  bool out = false;
  auto receiverSide =
      message::ConnectSenderToReceiver("127.0.0.1", port, &sender, senderIds, {}, out, "feeder");
  ASSERT_TRUE(receiverSide);
  Lines printed = printedBy([&] {
    auto* seq = new message::EventSeq(0, 3, true);
    for (const char* tick : {"Tick(\"A\",11)", "Tick(\"B\",20)", "Tick(\"A\",5)"}) {
      seq->events[seq->count++] = message::EventMessage(tick, "");
    }
    message::Message batch(1, seq);
    receiverSide->showMessage(batch, true);
    // Acknowledged once sendEvents has queued the three ticks.
    ASSERT_FALSE(sender.ack.wait(10000)) << "no acknowledgement";
  });
  EXPECT_EQ(printed, Lines{"got Tick(\"A\",11)"});
  receiverSide->disconnect();
}

// The client's end of a receiver connection: keeps the texts of the events
// it is sent and acknowledges each message.
class ClientReceiver : public message::MessageReceiverInterface {
 public:
  void showMessage(const message::Message& message, bool) override {
    {
      std::lock_guard<std::mutex> hold(mutex);
      if (message::EventSeq* seq = message.getEventSeq()) {
        for (unsigned i = 0; i < seq->count; ++i) {
          texts.push_back(std::string(seq->events[i].channel.c_str()) + " " + seq->events[i].text.c_str());
        }
      }
    }
    got.post();
  }
  void transferMessage(message::Message* message, bool ackRequested) override {
    showMessage(*message, ackRequested);
    delete message;
  }
  message::ComponentIDTuple getComponentIDs() const override { return {78, 1}; }

  std::vector<std::string> received() {
    std::lock_guard<std::mutex> hold(mutex);
    return texts;
  }

  std::mutex mutex;
  std::vector<std::string> texts;
  com::veloq::Semaphore got{0};
};

TEST_F(AcceptanceTest, OverLoopbackAReceiverOnOutGetsWhatTheForwardingProgramSendsThere) {
  const unsigned short port = enginePort();
  Lines warnings, errors;
  printedBy([&] {
    engine().injectMonitor(
        "event Tick { string sym; integer qty; }\n"
        "monitor AcceptanceM { action onload() {\n"
        "  on all Tick(sym=\"A\", qty > 10) as t { send t to \"out\"; } } }",
        warnings, errors, "forward.mon");
  });
  ASSERT_TRUE(errors.empty()) << errors.front();

  ClientReceiver receiver;
  message::ComponentIDTuple receiverIds{78, 1};
  auto senderSide =
      message::ConnectReceiverToSender("127.0.0.1", port, &receiver, receiverIds, {"out"}, false, "watcher");
  ASSERT_TRUE(senderSide);
  ClientSender sender;
  message::ComponentIDTuple senderIds{77, 1};
  bool out = false;
  auto receiverSide =
      message::ConnectSenderToReceiver("127.0.0.1", port, &sender, senderIds, {}, out, "feeder");
  ASSERT_TRUE(receiverSide);
  printedBy([&] {
    auto* seq = new message::EventSeq(0, 3, true);
    for (const char* tick : {"Tick(\"A\",11)", "Tick(\"B\",20)", "Tick(\"A\",5)"}) {
      seq->events[seq->count++] = message::EventMessage(tick, "");
    }
    message::Message batch(1, seq);
    receiverSide->showMessage(batch, true);
    ASSERT_FALSE(sender.ack.wait(10000)) << "no acknowledgement";
  });
  ASSERT_FALSE(receiver.got.wait(10000)) << "nothing reached the receiver on \"out\"";
  EXPECT_EQ(receiver.received(), std::vector<std::string>{"out Tick(\"A\",11)"});
  receiverSide->disconnect();
  senderSide->disconnect();
}

TEST_F(AcceptanceTest, AProcessLeavingWithConnectionsOpenExitsCleanly) {
  // Both ends of two connections live in this process, which leaves through
  // exit() without shutting messaging down: the static destructors and the
  // messaging threads closing the connections may run in any order. The
  // alarm turns a hang at exit into a death by SIGALRM.
  auto connectAndLeave = [] {
    const unsigned short port = enginePort();
    ClientReceiver receiver;
    message::ComponentIDTuple receiverIds{78, 1};
    auto senderSide =
        message::ConnectReceiverToSender("127.0.0.1", port, &receiver, receiverIds, {"out"}, false, "watcher");
    ClientSender sender;
    message::ComponentIDTuple senderIds{77, 1};
    bool out = false;
    auto receiverSide = message::ConnectSenderToReceiver("127.0.0.1", port, &sender, senderIds, {}, out, "feeder");
    if (!senderSide || !receiverSide) std::_Exit(3);
    alarm(60);
#if defined(__SANITIZE_ADDRESS__)
    // The leak check runs now, while every thread still holds what it uses:
    // what the connections' threads have in hand when exit stops them is
    // not a leak.
    __lsan_do_leak_check();
#endif
    std::exit(0);
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(connectAndLeave(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
