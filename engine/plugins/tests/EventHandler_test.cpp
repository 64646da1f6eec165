// Event handlers that a plug-in of the older C++ interface subscribes to
// channels through its engine handle: one receiver per handler and plug-in
// type, channels added and removed, every event to every handler of a
// channel, a throwing handler that still gets the next event, and the
// removals that must not deadlock: a handler that unsubscribes itself from
// inside its call, and one removed by another thread while its call runs
// (the call itself subscribing meanwhile). The plug-in type is the library
// of deprecatedplugin/ (a copy of its own), opened by path first.
#include "plugins/EventHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "execution/EventReceiver.h"
#include "deprecatedplugin/TestDeprecatedPluginControl.h"
#include "events/EventParser.h"
#include "events/ZavuvivivuEventType.h"
#include "logging/LoggingService.h"
#include "plugins/PluginContext.h"
#include "plugins/PluginZavuvivivuImplementation.h"
#include "plugins/ZavuvivivuPluginType.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/Eventually.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/RozRunner.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"
#include "vqcommon/vq_library.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using plugin::PluginZavuvivivuImplementation;
using testsupport::eventually;
using testsupport::LogLineRecorder;

// A handler that records what it is given and runs onEvent (may be empty)
// inside its call.
class RecordingHandler : public VQ_EventHandlerInterface {
 public:
  void handleEvent(const VQ_Context&, const char* event, const char* channel) override {
    {
      std::lock_guard<std::mutex> held(mutex_);
      seen_.push_back(std::string(event) + " on " + channel);
    }
    ++calls;
    if (onEvent) onEvent(event);
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> held(mutex_);
    return seen_;
  }

  std::function<void(const std::string&)> onEvent;
  std::atomic<int> calls{0};

 private:
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

class EventHandlerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    NameStore::makingBuiltins = false;
    testsupport::initialiseTypesOnce();
    EventParser::init();
    SchedulableQueue::staticStart();  // the receivers run on the scheduler
    void* library = nullptr;          // kept for the program
    vq_free(vq_loadLibraryUTF8(&library, (std::string(VQ_TEST_NATIVE_PLUGIN_DIR) + "/libvqtestold_calls.so").c_str()));
    void* address = nullptr;
    vq_free(vq_findLibrarySymbol(&address, library, "testdeprecated_control"));
    control_ = reinterpret_cast<TestDeprecatedPluginControl* (*)()>(address)();
    NameStore::Locker locked;
    if (NameStore::lookupLocked("EHEvent", true) == nullptr) {
      auto* event = new ZavuvivivuEventType("EHEvent", NameStore::root);
      event->addMember(new ZavuvivivuMember("n", ZavuvivivuType::integerType));
      event->activate();
    }
    type_ = ZavuvivivuPluginType::get("vqtestold_calls", nullptr);
  }

  void TearDown() override { waitUntilReceiversRest(); }

  static VQ_ZavuvivivuInterface& engine() { return *type_->getEngineInterface(); }

  static void send(const char* event, const char* channel) {
    PluginContext context(nullptr, IntrusivePtr<SchedulableQueue>(), type_, nullptr);
    engine().sendEventTo(event, channel, context);
  }

  static bool subscribed(const std::shared_ptr<RecordingHandler>& handler,
                         const ZavuvivivuPluginType* type = type_) {
    return PluginZavuvivivuImplementation::isSubscribed(type, handler);
  }

  // The handler receivers and their channels.
  static std::vector<std::set<std::string>> handlerReceivers() {
    std::vector<ReceiverInfo> all;
    EventReceiver::listReceivers(all, false);
    std::vector<std::set<std::string>> out;
    for (const ReceiverInfo& info : all)
      if (info.name == "C++ Plugin event handler" && info.address.empty()) out.push_back(info.channels);
    return out;
  }

  // A run's last step logs; no log recorder may go while one is under way.
  static void waitUntilReceiversRest() {
    std::vector<EventReceiver::ReceiverRef> receivers;
    EventReceiver::getQueues(receivers, false);
    for (const auto& receiver : receivers)
      EXPECT_TRUE(eventually([&] { return receiver->getRunningState() != BaseContinuation::RUNNING; }));
  }

  static int handled() { return __atomic_load_n(&control_->handled, __ATOMIC_SEQ_CST); }

  static ZavuvivivuPluginType* type_;
  static TestDeprecatedPluginControl* control_;
};

ZavuvivivuPluginType* EventHandlerTest::type_ = nullptr;
TestDeprecatedPluginControl* EventHandlerTest::control_ = nullptr;

TEST_F(EventHandlerTest, OneReceiverKeepsAHandlersChannelsUntilTheLastGoes) {
  auto handler = std::make_shared<RecordingHandler>();
  LogLineRecorder log(LoggingService::DEBUG);
  engine().subscribe(handler, {"eha"});
  engine().subscribe(handler, {"ehb", "ehc"});
  EXPECT_TRUE(log.has("Subscribing C++ Plugin to channels: ehb, ehc, "));
  EXPECT_EQ(handlerReceivers(), (std::vector<std::set<std::string>>{{"eha", "ehb", "ehc"}}));

  engine().unsubscribe(handler, {"eha", "ehc"});
  EXPECT_TRUE(subscribed(handler));
  EXPECT_FALSE(log.has("Unsubscribed C++ Plugin from all channels, removing handler"));
  engine().unsubscribe(handler, {"ehb"});
  EXPECT_FALSE(subscribed(handler));
  const std::vector<std::string> debug = log.linesAt(LoggingService::DEBUG);
  EXPECT_EQ(std::count(debug.begin(), debug.end(), "Unsubscribed C++ Plugin from all channels, removing handler"), 1);
  EXPECT_TRUE(handlerReceivers().empty());

  // Nothing is left to deliver to, and a second removal finds nothing.
  send("EHEvent(1)", "ehb");
  engine().unsubscribe(handler);
  EXPECT_EQ(handler->calls.load(), 0);
}

TEST_F(EventHandlerTest, ANullChannelNameIsRefusedAndANewHandlerNotEntered) {
  auto handler = std::make_shared<RecordingHandler>();
  const char* names[] = {"ehn", nullptr};
  EXPECT_THROW(engine().subscribe(handler, {names[0], names[1]}), VQ_PluginException);
  EXPECT_FALSE(subscribed(handler));
  EXPECT_TRUE(handlerReceivers().empty());
}

TEST_F(EventHandlerTest, EveryHandlerOfAChannelGetsEveryEventAndAThrowDoesNotStopTheNext) {
  auto throwing = std::make_shared<RecordingHandler>();
  throwing->onEvent = [](const std::string& event) {
    if (event == "EHEvent(1)") throw std::runtime_error("boom");
  };
  auto quiet = std::make_shared<RecordingHandler>();
  engine().subscribe(throwing, {"ehx"});
  engine().subscribe(quiet, {"ehx"});
  {
    LogLineRecorder log(LoggingService::ERROR);
    send("EHEvent(1)", "ehx");
    send("EHEvent(2)", "ehx");
    ASSERT_TRUE(eventually([&] { return throwing->calls.load() == 2 && quiet->calls.load() == 2; }));
    waitUntilReceiversRest();
    EXPECT_EQ(log.linesAt(LoggingService::ERROR),
              std::vector<std::string>{"Caught exception in C++ plugin event handler processing event EHEvent(1): boom"});
  }
  const std::vector<std::string> both{"EHEvent(1) on ehx", "EHEvent(2) on ehx"};
  EXPECT_EQ(throwing->seen(), both);
  EXPECT_EQ(quiet->seen(), both);
  engine().unsubscribe(throwing);
  engine().unsubscribe(quiet);
}

TEST_F(EventHandlerTest, AHandlerThatUnsubscribesItselfInsideItsCallGetsNothingMore) {
  auto handler = std::make_shared<RecordingHandler>();
  std::weak_ptr<RecordingHandler> self = handler;
  handler->onEvent = [self](const std::string&) {
    if (auto me = self.lock()) engine().unsubscribe(me);
  };
  engine().subscribe(handler, {"ehself"});
  send("EHEvent(1)", "ehself");
  send("EHEvent(2)", "ehself");
  ASSERT_TRUE(eventually([&] { return !subscribed(handler); }));
  waitUntilReceiversRest();
  EXPECT_EQ(handler->seen(), std::vector<std::string>{"EHEvent(1) on ehself"});
}

TEST_F(EventHandlerTest, ARemovalFromAnotherThreadWaitsForTheRunningCallWhichMaySubscribeMeanwhile) {
  auto handler = std::make_shared<RecordingHandler>();
  auto other = std::make_shared<RecordingHandler>();
  std::atomic<bool> entered{false}, go{false}, finished{false};
  handler->onEvent = [&](const std::string&) {
    entered = true;
    while (!go) std::this_thread::yield();
    // The removal has the handler table free again: this subscribe goes.
    engine().subscribe(other, {"ehother"});
    finished = true;
  };
  engine().subscribe(handler, {"ehrace"});
  send("EHEvent(1)", "ehrace");
  ASSERT_TRUE(eventually([&] { return entered.load(); }));
  std::atomic<bool> finishedWhenRemoved{false};
  std::thread remover([&] {
    engine().unsubscribe(handler);
    finishedWhenRemoved = finished.load();
  });
  ASSERT_TRUE(eventually([&] { return !subscribed(handler); }));
  go = true;
  remover.join();
  EXPECT_TRUE(finishedWhenRemoved.load());
  EXPECT_TRUE(subscribed(other));
  send("EHEvent(2)", "ehrace");
  EXPECT_EQ(handler->calls.load(), 1);
  engine().unsubscribe(other);
}

TEST_F(EventHandlerTest, RemovingAPluginTypeRemovesItsHandlersOnly) {
  // The same handler object through a second engine handle (of no plug-in
  // type, so nothing is delivered through it) has a receiver of its own.
  PluginZavuvivivuImplementation second(nullptr);
  auto handler = std::make_shared<RecordingHandler>();
  engine().subscribe(handler, {"ehtype"});
  second.subscribe(handler, {"ehtype"});
  EXPECT_EQ(handlerReceivers().size(), 2u);
  PluginZavuvivivuImplementation::unsubscribe(type_);
  EXPECT_FALSE(subscribed(handler));
  EXPECT_TRUE(subscribed(handler, nullptr));
  second.unsubscribe(handler);
  EXPECT_TRUE(handlerReceivers().empty());
}

TEST_F(EventHandlerTest, HandlersThatThePluginSubscribesFromROZGetTheChannelsEvents) {
  // The plug-in's own handlers, through the interface's virtual tables: one
  // that throws for EHEvent(13) and goes on, one that removes itself.
  testsupport::RozRunner roz;
  const auto out = roz.run(
      "monitor Listens {\n  import \"vqtestold_calls\" as p;\n"
      "  action onload() { p.listen(\"ehplugin\", false); p.listen(\"ehonce\", true); }\n}\n");
  ASSERT_TRUE(out.errors.empty()) << out.errors[0];
  const int before = handled();
  {
    LogLineRecorder log(LoggingService::ERROR);
    send("EHEvent(13)", "ehplugin");
    send("EHEvent(14)", "ehplugin");
    ASSERT_TRUE(eventually([&] { return handled() == before + 2; }));
    waitUntilReceiversRest();
    EXPECT_EQ(log.linesAt(LoggingService::ERROR),
              std::vector<std::string>{"Caught exception in C++ plugin event handler processing event EHEvent(13): "
                                       "unlucky"});
  }
  send("EHEvent(1)", "ehonce");
  ASSERT_TRUE(eventually([&] { return handled() == before + 3; }));
  ASSERT_TRUE(eventually([] { return handlerReceivers().size() == 1; }));
  send("EHEvent(2)", "ehonce");
  waitUntilReceiversRest();
  EXPECT_EQ(handled(), before + 3);
  // The plug-in's remaining handler goes with its type's handlers.
  PluginZavuvivivuImplementation::unsubscribe(type_);
  EXPECT_TRUE(handlerReceivers().empty());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
