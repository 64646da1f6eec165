// Chains connected to a started engine, assembled as chain creation does it
// (host plug-in by name, an interstitial in front of every library codec
// and transport), with the test plug-in library's classes and in-process
// doubles: events travel from a transport into ROZ monitors and from ROZ
// back out through the chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "connectivity/Chain.h"
#include "connectivity/CodecC.h"
#include "connectivity/Data_tToString.h"
#include "connectivity/EventConversion.h"
#include "connectivity/MsgLibBridges.h"
#include "connectivity/TransportC.h"
#include "connectivity/trw_chain.h"
#include "core/DeferredInputWakeups.h"
#include "execution/ZavuvivivuEventBatch.h"
#include "core/ZavuvivivuImplementation.h"
#include "core/ZavuvivivuMessaging.h"
#include "events/ZavuvivivuEvent.h"
#include "message/Message.h"
#include "testsupport/CPluginLibrary.h"
#include "testsupport/Eventually.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/InjectionFixture.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/RecordingEngineEnds.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
using testsupport::eventually;
using Batch = std::vector<cx::Message>;
using Lines = std::vector<std::string>;

// How long a test waits for the engine's threads before it fails.
constexpr auto kPatience = std::chrono::seconds(30);

// The far end of a chain, inside the process: keeps every message that
// reaches it as "payload@channel type" ("-" without a type), can hold the
// batches it is given until released, and sends batches towards the host as
// a transport's own thread would.
class TestTransport : public cx::internal::Transport {
 public:
  TestTransport() : Transport("t", "c") {}
  void start() override {}
  void hostReady() override {}
  void shutdown(bool) override {}
  // A plain pointer, as plug-in libraries keep it: the chain owns the row.
  void setNextTowardsHost(const std::shared_ptr<cx::internal::HostSide>& next) override { towardsHost_ = next.get(); }
  void sendBatchTowardsTransport(cx::Message* first, cx::Message* end) override {
    std::unique_lock<std::mutex> held(mutex_);
    ++batchesArrived_;
    changed_.notify_all();
    changed_.wait(held, [this] { return !holding_; });
    for (; first != end; ++first) {
      const cx::map_t& metadata = first->getMetadataMap();
      auto channel = metadata.find(cx::data_t("trw.channel"));
      auto type = metadata.find(cx::data_t("trw.type"));
      messages_.push_back(first->getPayload().apply_visitor(cx::Data_tToString()) + "@" +
                          (channel != metadata.end() ? channel->second.raw().payload.string : "(none)") + " " +
                          (type != metadata.end() ? type->second.raw().payload.string : "-") + controlText(metadata));
    }
    changed_.notify_all();
  }

  void sendTowardsHost(Batch& batch) { towardsHost_->sendBatchTowardsHost(batch.data(), batch.data() + batch.size()); }
  void hold(bool on) {
    std::lock_guard<std::mutex> held(mutex_);
    holding_ = on;
    changed_.notify_all();
  }
  // Waits until n batches have arrived (held or not), or n messages were
  // kept; false after kPatience.
  bool waitForBatches(size_t n) {
    return waitUntil([&] { return batchesArrived_ >= n; });
  }
  bool waitForMessages(size_t n) {
    return waitUntil([&] { return messages_.size() >= n; });
  }
  Lines messages() {
    std::lock_guard<std::mutex> held(mutex_);
    return messages_;
  }
  size_t batches() {
    std::lock_guard<std::mutex> held(mutex_);
    return batchesArrived_;
  }

 private:
  bool waitUntil(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> held(mutex_);
    return changed_.wait_for(held, kPatience, done);
  }

  // " <control type> <id>" of a control message, else nothing.
  static std::string controlText(const cx::map_t& metadata) {
    auto control = metadata.find(cx::data_t("trw.control.type"));
    if (control == metadata.end()) return "";
    std::string text = " " + control->second.apply_visitor(cx::Data_tToString());
    for (const char* key : {"trw.messageId", "trw.requestId"}) {
      auto id = metadata.find(cx::data_t(key));
      if (id != metadata.end()) text += " " + id->second.apply_visitor(cx::Data_tToString());
    }
    return text;
  }

  cx::internal::HostSide* towardsHost_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  size_t batchesArrived_ = 0;
  Lines messages_;
};

void put(cx::map_t& map, const char* key, cx::data_t&& value) { map[cx::data_t(key)] = std::move(value); }

class EngineChainsTest : public testsupport::InjectionFixture {
 protected:
  // The engine's messaging callbacks, without a port: chains connect
  // through them.
  static void SetUpTestSuite() {
    InjectionFixture::SetUpTestSuite();
    connectMessaging();
  }
  void SetUp() override {
    InjectionFixture::SetUp();
    ZavuvivivuImplementation::logCoalescer.reset();
    recorder().clear();
  }
  void TearDown() override {
    for (const auto& chain : chains_) {
      chain->shutdownAll(false);
      chain->disconnectAll(true, "test over");
      chain->destroy();
    }
    chains_.clear();
    InjectionFixture::TearDown();
    NameStore::Locker lock;
    for (const char* name : {"EngineChainsM", "Tick"}) delete NameStore::root->getChild(name);
  }

  // Chain "c" as chain creation makes it, connected to the engine and
  // started: the host plug-in hostPlugin configured by fill, the library's
  // pass-through codec c1 behind an interstitial, then transport, or the
  // library's echo transport behind an interstitial when it is null.
  std::shared_ptr<cx::Chain> startChain(const char* hostPlugin, const std::function<void(cx::map_t&)>& fill,
                                        std::shared_ptr<cx::internal::Transport> transport) {
    auto chain = std::make_shared<cx::Chain>("c");
    chains_.push_back(chain);
    cx::map_t config;
    fill(config);
    chain->hostPlugin = cx::HostPluginBase::createHostPlugin(hostPlugin, "c", config);
    chain->codecs.push_back(std::make_shared<cx::StartupInterstitial>(chain));
    chain->codecs.push_back(
        std::make_shared<cx::CodecC>("c1", "c", "PassThrough", library.path, cx::data_t(cx::map_t()), chain));
    if (transport) {
      chain->transport = std::move(transport);
    } else {
      chain->codecs.push_back(std::make_shared<cx::StartupInterstitial>(chain));
      chain->transport =
          std::make_shared<cx::TransportC>("t", "c", "Echo", library.path, cx::data_t(cx::map_t()), chain);
    }
    chain->connectToHost();
    chain->startAll();
    return chain;
  }

  void inject(const std::string& text) {
    Lines warnings, errors;
    printedBy([&] { engine().injectMonitor(text.c_str(), warnings, errors, nullptr); });
    ASSERT_TRUE(errors.empty()) << errors.front();
  }

  // The engine log's lines that begin with lead, without it.
  static Lines linesBeginning(const std::string& lead) {
    Lines found;
    for (const auto& line : recorder().lines()) {
      const auto at = line.find(lead);
      if (at != std::string::npos) found.push_back(line.substr(at + lead.size()));
    }
    return found;
  }

  const testsupport::CPluginLibrary library{VQ_TEST_PLUGIN_DIR};

 private:
  std::vector<std::shared_ptr<cx::Chain>> chains_;
};

TEST_F(EngineChainsTest, TwentyFiveHundredMessagesFromALibraryTransportReachROZInUnitsOnceTheHostIsReady) {
  inject(
      "event Tick { integer n; }\n"
      "monitor EngineChainsM { integer seen;\n"
      "  action onload() { monitor.subscribe(\"ticks\");\n"
      "    on all Tick() as t { seen := seen + 1;\n"
      "      if t.n != seen { print \"out of order: \" + t.n.toString(); }\n"
      "      if seen = 2500 { print \"2500 in order\"; } } } }");
  auto chain = startChain(
      "veloq.eventString", [](cx::map_t& m) { put(m, "defaultChannel", cx::data_t("ticks")); }, nullptr);
  testsupport::RecordingEngineReceiver units;
  units.forwardTo = chain->hostSideBridge->engineReceiver;
  chain->hostSideBridge->engineReceiver = &units;
  auto* transport = dynamic_cast<cx::TransportC*>(chain->transport.get());
  ASSERT_NE(transport, nullptr);
  ASSERT_EQ(library.sendNumberedTowardsHost(transport->pluginObject(), "Tick(%d)", 2500), 0);
  EXPECT_TRUE(units.units().empty()) << "the application is not ready yet";
  EXPECT_EQ(chain->numQueuedWaitingForAppReady(), 2500u);
  EXPECT_EQ(printedBy([&] { chain->hostReadyAll(); }), Lines{"2500 in order"});
  const auto delivered = units.units();
  ASSERT_EQ(delivered.size(), 3u);
  const std::vector<std::pair<uint64_t, uint64_t>> numbers = {{1, 1000}, {1001, 2000}, {2001, 2500}};
  for (size_t i = 0; i < delivered.size(); ++i) {
    EXPECT_EQ(std::make_pair(delivered[i].first, delivered[i].last), numbers[i]);
    EXPECT_EQ(delivered[i].events.size(), numbers[i].second - numbers[i].first + 1);
  }
  EXPECT_EQ(delivered[2].events.back(), "Tick(2500)@ticks");
}

// Transports hand over from threads of their own, several at once (an HTTP
// server's workers, one request each): every event reaches ROZ, each
// thread's in its order, and so does what follows a flushing directive, whose
// flush passes wait for the queues that the hand-over filled.
TEST_F(EngineChainsTest, HandOversFromSeveralThreadsAtOnceAllReachROZEachThreadsInOrder) {
  constexpr int kThreads = 4;
  constexpr int kEach = 300;
  std::string monitor = "event Tick { integer src; integer n; }\nmonitor EngineChainsM {\n";
  for (int t = 0; t < kThreads; ++t) monitor += "  integer seen" + std::to_string(t) + ";\n";
  monitor += "  action onload() { monitor.subscribe(\"ticks\");\n";
  for (int t = 0; t < kThreads; ++t) {
    const std::string n = std::to_string(t);
    monitor += "    on all Tick(src = " + n + ") as t" + n + " { seen" + n + " := seen" + n + " + 1;\n" +
               "      if t" + n + ".n != seen" + n + " { print \"out of order: " + n + "\"; }\n" +
               "      if seen" + n + " = " + std::to_string(kEach) + " { print \"" + n + " in order\"; } }\n";
  }
  monitor += "  } }";
  inject(monitor);
  auto transport = std::make_shared<TestTransport>();
  auto chain = startChain(
      "veloq.eventString", [](cx::map_t& m) { put(m, "defaultChannel", cx::data_t("ticks")); }, transport);
  chain->hostReadyAll();
  Lines printed = printedBy([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int n = 1; n <= kEach; ++n) {
          Batch batch;
          // One thread works in flushing mode for its second half.
          if (t == 0 && n == kEach / 2) batch.emplace_back(cx::data_t("&FLUSHING(1)"));
          batch.emplace_back(cx::data_t("Tick(" + std::to_string(t) + "," + std::to_string(n) + ")"));
          transport->sendTowardsHost(batch);
        }
      });
    }
    for (auto& thread : threads) thread.join();
  });
  std::sort(printed.begin(), printed.end());
  EXPECT_EQ(printed, (Lines{"0 in order", "1 in order", "2 in order", "3 in order"}));
}

// A transport thread that answers its peer before the engine's workers are
// woken keeps their wake-ups past its hand-overs, up to the end of its
// outermost span; the events still reach ROZ in order, and a flushing
// directive inside a span does not wait for a worker the span held back.
TEST_F(EngineChainsTest, HandOversInsideASpanWakeTheWorkersAtItsEndAndReachROZInOrder) {
  constexpr int kEach = 40;
  cx::registerHostWakeupDeferral();
  inject("event Tick { integer src; integer n; }\n"
         "monitor EngineChainsM { integer seen;\n"
         "  action onload() { monitor.subscribe(\"ticks\");\n"
         "    on all Tick() as t { seen := seen + 1;\n"
         "      if t.n != seen { print \"out of order\"; }\n"
         "      if seen = " + std::to_string(kEach) + " { print \"all in order\"; } } } }");
  auto transport = std::make_shared<TestTransport>();
  auto chain = startChain(
      "veloq.eventString", [](cx::map_t& m) { put(m, "defaultChannel", cx::data_t("ticks")); }, transport);
  chain->hostReadyAll();
  Lines printed = printedBy([&] {
    for (int n = 1; n <= kEach; ++n) {
      const bool nested = n % 2 == 0;
      trw_defer_host_wakeups();
      if (nested) trw_defer_host_wakeups();
      Batch batch;
      if (n == kEach / 2) batch.emplace_back(cx::data_t("&FLUSHING(1)"));
      batch.emplace_back(cx::data_t("Tick(0," + std::to_string(n) + ")"));
      transport->sendTowardsHost(batch);
      EXPECT_TRUE(DeferredInputWakeups::keep(0)) << n;
      if (nested) {
        trw_make_host_wakeups();
        EXPECT_TRUE(DeferredInputWakeups::keep(0)) << "the outer span ended with the inner one, " << n;
      }
      trw_make_host_wakeups();
      EXPECT_FALSE(DeferredInputWakeups::keep(0)) << n;
    }
    // Without a span: nothing to end.
    trw_make_host_wakeups();
    EXPECT_FALSE(DeferredInputWakeups::keep(0));
  });
  EXPECT_EQ(printed, Lines{"all in order"});
}

// A transport that bounds what it handed in learns when the engine has
// taken the events of its span: once each context they went to has
// processed them, or at once when no context takes their channel; exactly
// once either way.
TEST_F(EngineChainsTest, ASpansNoticeComesOnceEveryEventOfItIsTaken) {
  constexpr int kEach = 50;
  cx::registerHostWakeupDeferral();
  inject("event Tick { integer n; }\n"
         "monitor EngineChainsM { integer seen;\n"
         "  action onload() { monitor.subscribe(\"ticks\");\n"
         "    on all Tick() as t { seen := seen + 1;\n"
         "      if seen = " + std::to_string(kEach) + " { print \"all taken\"; } } } }");
  struct Case {
    const char* name;
    const char* channel;
    Lines printed;
  } cases[] = {{"taken by a context", "ticks", {"all taken"}}, {"taken by nobody", "nowhere", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto transport = std::make_shared<TestTransport>();
    auto chain = startChain(
        "veloq.eventString", [&](cx::map_t& m) { put(m, "defaultChannel", cx::data_t(c.channel)); }, transport);
    chain->hostReadyAll();
    std::atomic<int> notices{0};
    Lines printed = printedBy([&] {
      // The context is kept busy until the span has ended: its events wait
      // in the queue meanwhile.
      std::promise<void> started;
      std::promise<void> release;
      std::shared_future<void> released = release.get_future().share();
      mainContext().enqueue(new testsupport::FunctionExecutor([&started, released](Context*) {
        started.set_value();
        released.wait();
      }));
      started.get_future().wait();
      trw_begin_taken_notice([](void* count) { ++*static_cast<std::atomic<int>*>(count); }, &notices);
      for (int n = 1; n <= kEach; ++n) {
        Batch batch;
        batch.emplace_back(cx::data_t("Tick(" + std::to_string(n) + ")"));
        transport->sendTowardsHost(batch);
      }
      trw_end_taken_notice();
      EXPECT_EQ(notices.load(), c.printed.empty() ? 1 : 0) << "before the context ran";
      release.set_value();
      EXPECT_TRUE(testsupport::eventually([&] { return notices.load() > 0; }));
    });
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(notices.load(), 1);
    // A span of nothing is taken at its end.
    trw_begin_taken_notice([](void* count) { ++*static_cast<std::atomic<int>*>(count); }, &notices);
    trw_end_taken_notice();
    EXPECT_EQ(notices.load(), 2);
  }
}

TEST_F(EngineChainsTest, EventsThatROZSendsToAStringChainLeaveWithTheTypeNameOfTheirText) {
  auto transport = std::make_shared<TestTransport>();
  startChain(
      "veloq.eventString", [](cx::map_t& m) { put(m, "subscribeChannels", cx::data_t("out")); }, transport);
  inject(
      "event Tick { integer n; }\n"
      "monitor EngineChainsM { action onload() { send Tick(1) to \"out\"; emit \"Tick\" to \"out\"; } }");
  ASSERT_TRUE(transport->waitForMessages(2));
  EXPECT_EQ(transport->messages(), (Lines{"Tick(1)@out Tick", "Tick@out -"}));
}

TEST_F(EngineChainsTest, MapsBecomeEventsAndEventsMapsAndAMapWithoutATypeIsReportedOnce) {
  auto transport = std::make_shared<TestTransport>();
  auto chain = startChain(
      "veloq.eventMap", [](cx::map_t& m) { put(m, "subscribeChannels", cx::data_t("out")); }, transport);
  inject(
      "event Tick { integer n; }\n"
      "monitor EngineChainsM { action onload() { monitor.subscribe(\"in\");\n"
      "  on all Tick() as t { send Tick(t.n + 1) to \"out\"; } } }");
  chain->hostReadyAll();
  Batch batch;
  cx::map_t fields;
  put(fields, "n", cx::data_t(int64_t{5}));
  cx::map_t metadata;
  put(metadata, "trw.type", cx::data_t("Tick"));
  put(metadata, "trw.channel", cx::data_t("in"));
  batch.emplace_back(cx::data_t(std::move(fields)), std::move(metadata));
  for (int i = 0; i < 2; ++i) batch.emplace_back(cx::data_t(cx::map_t()));
  transport->sendTowardsHost(batch);
  ASSERT_TRUE(transport->waitForMessages(1));
  EXPECT_EQ(transport->messages(), Lines{"{n:6}@out Tick"});
  EXPECT_EQ(linesBeginning("Failed to parse the event "),
            Lines{"\"\" from c due to the error: No \"trw.type\" found in message metadata, cannot create an event "
                  "with no type"});
}

TEST_F(EngineChainsTest, EntriesOfAUnitThatCannotBecomeMapsAreSkippedWithAWarning) {
  auto transport = std::make_shared<TestTransport>();
  auto chain = startChain(
      "veloq.eventMap", [](cx::map_t& m) { put(m, "subscribeChannels", cx::data_t("out")); }, transport);
  inject("event Tick { integer n; }");
  auto tick = [](int64_t n) {
    NameStoreReadLock locks(true);
    cx::map_t fields;
    put(fields, "n", cx::data_t(n));
    cx::data_t payload(std::move(fields));
    return static_cast<ZavuvivivuEvent*>(
        ZavuvivivuEvent::parseLocked(0, "Tick", "out", payload, true, false, false, true, nullptr));
  };
  auto show = [&](std::vector<ZavuvivivuEventBatch::Entry> entries) {
    auto* batch = new ZavuvivivuEventBatch(entries.size());
    for (auto& [target, event] : entries) batch->add(std::move(target), event);
    message::Message unit(1, batch);
    chain->receiverBridge->showMessage(unit, false);
  };
  const std::string lead = "<connectivity.veloq.eventMap.c> Unable to convert event of type ";
  show({{std::string("out"), nullptr}, {int64_t{3}, tick(1)}, {std::string("out"), tick(2)}});
  EXPECT_EQ(transport->messages(), Lines{"{n:2}@out Tick"});
  EXPECT_EQ(linesBeginning(lead), (Lines{"<unknown>: Emit to string used to send event",
                                         "Tick: Event sent to a context cannot leave through a chain"}));
  show({{std::string("out"), nullptr}});
  EXPECT_EQ(transport->batches(), 1u) << "a unit that gives no message passes nothing to the chain";
  recorder().clear();
  chain->destroy();
  show({{std::string("out"), tick(3)}});
  EXPECT_EQ(linesBeginning(lead), Lines{"Tick: Trying to use chain after destroying"});
}

TEST_F(EngineChainsTest, AUnitTheChainHoldsForMoreThanTenSecondsMakesItSlowUntilItIsHandled) {
  auto transport = std::make_shared<TestTransport>();
  transport->hold(true);
  auto chain = startChain(
      "veloq.eventString", [](cx::map_t& m) { put(m, "subscribeChannels", cx::data_t("out")); }, transport);
  inject("event Tick { integer n; }\nmonitor EngineChainsM { action onload() { send Tick(1) to \"out\"; } }");
  ASSERT_TRUE(transport->waitForBatches(1));
  auto& bridge = static_cast<cx::MsgReceiverTransportSideBridgeBase&>(*chain->receiverBridge);
  EXPECT_FALSE(bridge.isSlow()) << "held for less than ten seconds";
  // Eleven seconds pass while the transport holds the unit.
  bridge.lastReceivedTime = bridge.lastReceivedTime - 11.0;
  EXPECT_TRUE(bridge.isSlow());
  bridge.checkIfSlow();
  bridge.checkIfSlow();
  transport->hold(false);
  ASSERT_TRUE(eventually([&] { return bridge.handledSequence == bridge.sentSequence; }));
  EXPECT_FALSE(bridge.isSlow());
  bridge.checkIfSlow();
  bridge.checkIfSlow();
  EXPECT_EQ(linesBeginning("<connectivity.chain.c> Chain is "),
            (Lines{"slow: has not handled a batch of events in 10.000000s", "no longer slow"}));
}

// ---- reliable messaging ----

// A map chain "c" with reliable messaging both ways, ROZ's default channel
// "in" and channel "out" towards the transport, the control event types
// declared as an application declares them, and the host ready.
class ReliableChainsTest : public EngineChainsTest {
 protected:
  std::shared_ptr<cx::Chain> startReliableChain(const std::shared_ptr<TestTransport>& transport,
                                                const std::string& monitor) {
    inject(
        "package com.tarnwell.connectivity.control;\n"
        "event AckRequired { string chainId; string messageId; }\n"
        "event AckUpTo { string messageId; }\n"
        "event Flush { integer requestId; context requester; }\n"
        "event FlushAck { integer requestId; }\n");
    auto chain = startChain(
        "veloq.eventMap",
        [](cx::map_t& m) {
          put(m, "defaultChannel", cx::data_t("in"));
          put(m, "subscribeChannels", cx::data_t("out"));
        },
        transport);
    chain->hostPlugin->enableReliability(cx::TOWARDS_HOST);
    chain->hostPlugin->enableReliability(cx::TOWARDS_TRANSPORT);
    inject(
        "using com.tarnwell.connectivity.control.AckRequired;\n"
        "using com.tarnwell.connectivity.control.AckUpTo;\n"
        "using com.tarnwell.connectivity.control.Flush;\n"
        "using com.tarnwell.connectivity.control.FlushAck;\n"
        "event Tick { integer n; }\n" +
        monitor);
    chain->hostReadyAll();
    return chain;
  }

  // A Tick with n, labelled id, into channel "in".
  static cx::Message tick(int64_t n, const char* id) {
    cx::map_t fields;
    put(fields, "n", cx::data_t(n));
    cx::map_t metadata;
    put(metadata, "trw.type", cx::data_t("Tick"));
    put(metadata, "trw.channel", cx::data_t("in"));
    put(metadata, "trw.messageId", cx::data_t(id));
    return cx::Message(cx::data_t(std::move(fields)), std::move(metadata));
  }

  static cx::Message control(const char* type, const char* idKey, cx::data_t&& id) {
    cx::map_t metadata;
    put(metadata, "trw.control.type", cx::data_t(type));
    put(metadata, idKey, std::move(id));
    return cx::Message(cx::data_t(), std::move(metadata));
  }
};

TEST_F(ReliableChainsTest, AnAckRequiredWithNothingToAcknowledgeReturnsAtOnceWithoutTellingROZ) {
  auto transport = std::make_shared<TestTransport>();
  startReliableChain(transport,
                     "monitor EngineChainsM { action onload() { monitor.subscribe(\"in\");\n"
                     "  on all AckRequired() as a { send Tick(-1) to \"out\"; }\n"
                     "  on all Tick() as t { send Tick(t.n + 1) to \"out\"; } } }");
  Batch batch;
  batch.push_back(control("AckRequired", "trw.messageId", cx::data_t("a1")));
  transport->sendTowardsHost(batch);
  ASSERT_TRUE(transport->waitForMessages(1));
  // A tick after it: ROZ would have answered an AckRequired event first.
  Batch later;
  later.push_back(tick(5, "m1"));
  transport->sendTowardsHost(later);
  ASSERT_TRUE(transport->waitForMessages(2));
  EXPECT_EQ(transport->messages(), (Lines{"(null)@(none) - AckUpTo a1", "{n:6}@out Tick"}));
}

TEST_F(ReliableChainsTest, ROZAcknowledgesAnAckRequiredAndTheTransportGetsItsAckUpTo) {
  auto transport = std::make_shared<TestTransport>();
  startReliableChain(
      transport,
      "monitor EngineChainsM { action onload() { monitor.subscribe(\"in\");\n"
      "  on all AckRequired() as a {\n"
      "    send AckUpTo(a.messageId) to \"com.tarnwell.connectivity.chaincontrol.\" + a.chainId; } } }");
  Batch batch;
  batch.push_back(tick(1, "m1"));
  batch.push_back(tick(2, "m2"));
  batch.push_back(control("AckRequired", "trw.messageId", cx::data_t("a1")));
  transport->sendTowardsHost(batch);
  ASSERT_TRUE(transport->waitForMessages(1));
  EXPECT_EQ(transport->messages(), Lines{"(null)@(none) - AckUpTo a1"});
}

TEST_F(ReliableChainsTest, FlushesOfOneBatchLeaveAsOneFlushAndEachRequesterGetsItsFlushAck) {
  auto transport = std::make_shared<TestTransport>();
  startReliableChain(
      transport,
      "monitor EngineChainsM { context c1; context c2; context c3;\n"
      "  action onload() { monitor.subscribe(\"in\");\n"
      "    c1 := context(\"w1\"); c2 := context(\"w2\"); c3 := context(\"w3\");\n"
      "    spawn waiter(1) to c1; spawn waiter(2) to c2; spawn waiter(3) to c3;\n"
      "    on all Tick(0) { send Tick(1000) to \"out\"; }\n"
      "    on all Tick(1) { send Flush(1, c1) to \"com.tarnwell.connectivity.chaincontrol.c\";\n"
      "      send Flush(2, c2) to \"com.tarnwell.connectivity.chaincontrol.c\";\n"
      "      send Flush(3, c3) to \"com.tarnwell.connectivity.chaincontrol.c\"; } }\n"
      "  action waiter(integer n) {\n"
      "    on FlushAck() as f { send Tick(100 * n + f.requestId) to \"out\"; }\n"
      "    send Tick(-n) to \"out\"; } }");
  // The three requesters listen.
  ASSERT_TRUE(transport->waitForMessages(3));
  // The chain holds a unit while ROZ sends the three Flush events, so that
  // they reach it together in the next.
  transport->hold(true);
  const size_t before = transport->batches();
  Batch first;
  first.push_back(tick(0, "g0"));
  transport->sendTowardsHost(first);
  ASSERT_TRUE(transport->waitForBatches(before + 1));
  Batch flushes;
  flushes.push_back(tick(1, "g1"));
  printedBy([&] { transport->sendTowardsHost(flushes); });
  transport->hold(false);
  ASSERT_TRUE(transport->waitForMessages(5));
  EXPECT_EQ(transport->messages()[3], "{n:1000}@out Tick");
  EXPECT_EQ(transport->messages()[4], "(null)@(none) - Flush 3");
  Batch ack;
  ack.push_back(control("FlushAck", "trw.requestId", cx::data_t(int64_t{3})));
  transport->sendTowardsHost(ack);
  ASSERT_TRUE(transport->waitForMessages(8));
  const Lines all = transport->messages();
  Lines answers(all.begin() + 5, all.end());
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (Lines{"{n:101}@out Tick", "{n:202}@out Tick", "{n:303}@out Tick"}));
  Batch unknown;
  unknown.push_back(control("FlushAck", "trw.requestId", cx::data_t(int64_t{7})));
  transport->sendTowardsHost(unknown);
  EXPECT_TRUE(eventually([] {
    return linesBeginning("Failed to parse the event ").size() == 1 &&
           linesBeginning("Failed to parse the event ")[0].find(
               "due to the error: Received FlushAck with requestID \"7\" that is not outstanding") !=
               std::string::npos;
  }));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
