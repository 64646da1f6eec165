#include "connectivity/Chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "connectivity/CPluginBase.h"
#include "connectivity/Message.h"
#include "connectivity/MsgLibBridges.h"
#include "message/EventSeq.h"
#include "testsupport/EngineLogScope.h"
#include "testsupport/NoConnectionCallbacks.h"
#include "testsupport/RecordingEnvironment.h"

namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
using com::veloq::IntrusivePtr;
using com::veloq::logging::LoggingService;
using com::veloq::message::ConnectionCallbackInterface;
using com::veloq::zavuvivivu::testsupport::EngineLogScope;
using com::veloq::zavuvivivu::testsupport::NoConnectionCallbacks;
using com::veloq::zavuvivivu::testsupport::RecordingEnvironment;
using Texts = std::vector<std::string>;

// What the plug-ins, bridges and engine callbacks of one test did, in order.
class Journal {
 public:
  void add(const std::string& line) {
    std::lock_guard<std::mutex> held(mutex_);
    lines_.push_back(line);
    changed_.notify_all();
  }
  Texts lines() {
    std::lock_guard<std::mutex> held(mutex_);
    return lines_;
  }
  // Waits until some line equals text.
  void waitFor(const std::string& text) {
    std::unique_lock<std::mutex> held(mutex_);
    changed_.wait(held, [&] { return std::find(lines_.begin(), lines_.end(), text) != lines_.end(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Texts lines_;
};

// What a plug-in double throws from one of its calls.
enum class Failure { None, Invocation, Runtime };

void failAs(Failure failure, const std::string& text) {
  if (failure == Failure::Invocation) throw cx::CPluginBase::PluginInvocationException(text);
  if (failure == Failure::Runtime) throw std::runtime_error(text);
}

// The calls every plug-in double records as "<name>.<call>".
struct PluginCalls {
  Journal* journal;
  std::string name;
  Failure startFailure = Failure::None;
  Failure hostReadyFailure = Failure::None;
  Failure shutdownFailure = Failure::None;
  std::function<void()> onStart{};

  void record(const std::string& call) { journal->add(name + "." + call); }
  // The life-cycle calls every double answers alike.
  void start() {
    record("start");
    if (onStart) onStart();
    failAs(startFailure, "start of " + name + " failed");
  }
  void hostReady() {
    record("hostReady");
    failAs(hostReadyFailure, "hostReady of " + name + " failed");
  }
  void shutdown(bool hostShuttingDown) {
    record(std::string("shutdown(") + (hostShuttingDown ? "true" : "false") + ")");
    failAs(shutdownFailure, "shutdown of " + name + " failed");
  }
};

class TestCodec : public cx::internal::Codec {
 public:
  TestCodec(Journal& journal, const std::string& name) : Codec(name, "c"), calls{&journal, name} {}
  void start() override { calls.start(); }
  void hostReady() override { calls.hostReady(); }
  void shutdown(bool hostShuttingDown) override { calls.shutdown(hostShuttingDown); }
  void setNextTowardsHost(const std::shared_ptr<cx::internal::HostSide>& next) override {
    calls.record("setNextTowardsHost");
    towardsHost = next.get();
  }
  void setNextTowardsTransport(const std::shared_ptr<cx::internal::TransportSide>& next) override {
    calls.record("setNextTowardsTransport");
    towardsTransport = next.get();
  }
  void sendBatchTowardsHost(cx::Message* first, cx::Message* end) override {
    calls.record("towardsHost");
    towardsHost->sendBatchTowardsHost(first, end);
  }
  void sendBatchTowardsTransport(cx::Message* first, cx::Message* end) override {
    calls.record("towardsTransport");
    towardsTransport->sendBatchTowardsTransport(first, end);
  }

  PluginCalls calls;
  // Plain pointers, as the plug-in libraries keep them: the chain owns the
  // row, and two owning neighbours would keep each other alive.
  cx::internal::HostSide* towardsHost = nullptr;
  cx::internal::TransportSide* towardsTransport = nullptr;
};

class TestTransport : public cx::internal::Transport {
 public:
  TestTransport(Journal& journal, const std::string& name) : Transport(name, "c"), calls{&journal, name} {}
  void start() override { calls.start(); }
  void hostReady() override { calls.hostReady(); }
  void shutdown(bool hostShuttingDown) override { calls.shutdown(hostShuttingDown); }
  void setNextTowardsHost(const std::shared_ptr<cx::internal::HostSide>& next) override {
    calls.record("setNextTowardsHost");
    towardsHost = next.get();
  }
  // Records the batch's first payload and whether the chain had started.
  void sendBatchTowardsTransport(cx::Message* first, cx::Message*) override {
    calls.record("got " + std::string(first->getPayload().raw().payload.string) +
                 (chain != nullptr && chain->startComplete != 0 ? " after start" : " before start"));
  }

  PluginCalls calls;
  cx::internal::HostSide* towardsHost = nullptr;
  cx::Chain* chain = nullptr;
};

// The host end: records each batch it converts.
class TestHostSide : public cx::HostSideMsglibBridgeBase {
 public:
  TestHostSide(Journal& journal, const IntrusivePtr<cx::MsglibSender>& sender,
               const std::shared_ptr<cx::HostPluginBase>& plugin)
      : HostSideMsglibBridgeBase(new com::veloq::message::EventSeq(0, 1, true), sender, plugin, "c"), journal(journal) {}
  void consumeEventsLocked(cx::Message* begin, cx::Message* end) override {
    std::string text = "host got";
    for (cx::Message* m = begin; m != end; ++m) text += std::string(" ") + m->getPayload().raw().payload.string;
    journal.add(text);
  }
  Journal& journal;
};

class TestReceiverBridge : public cx::MsgReceiverTransportSideBridgeBase {
 public:
  using MsgReceiverTransportSideBridgeBase::MsgReceiverTransportSideBridgeBase;
  void showMessage(const com::veloq::message::Message&, bool) override {}
};

class TestHostPlugin : public cx::HostPluginBase {
 public:
  explicit TestHostPlugin(Journal& journal) : HostPluginBase("veloq.eventString", "c"), journal(journal) {}
  std::shared_ptr<cx::HostSideMsglibBridgeBase> createHostSide(
      cx::Chain& chain, const std::shared_ptr<cx::HostPluginBase>& self) override {
    journal.add("createHostSide");
    IntrusivePtr<cx::MsglibSender> sender(new cx::MsglibSender(chain, *self), "addConnectivityChain");
    return std::make_shared<TestHostSide>(journal, sender, self);
  }
  IntrusivePtr<cx::MsgReceiverTransportSideBridgeBase> createMsgReceiverBridge(
      cx::Chain& chain, const std::shared_ptr<cx::HostPluginBase>& self) override {
    journal.add("createMsgReceiverBridge");
    return IntrusivePtr<cx::MsgReceiverTransportSideBridgeBase>(new TestReceiverBridge(chain, self));
  }
  Journal& journal;
};

// The engine's disconnection callbacks as the journal sees them.
class RecordingCallbacks : public NoConnectionCallbacks {
 public:
  explicit RecordingCallbacks(Journal& journal) : journal(journal) {}
  void senderDisconnected(IntrusivePtr<com::veloq::message::MessageSenderRemoteInterface>,
                          DisconnectedState& state) override {
    journal.add("senderDisconnected " + describe(state));
  }
  void receiverDisconnected(IntrusivePtr<com::veloq::message::MessageReceiverRemoteInterface>,
                            DisconnectedState& state) override {
    journal.add("receiverDisconnected " + describe(state));
  }
  static std::string describe(const DisconnectedState& state) {
    return std::string(state.clean ? "clean" : "unclean") + (state.quiet ? " quiet " : " loud ") + state.reason;
  }
  Journal& journal;
};

std::vector<cx::Message> batch(std::initializer_list<const char*> texts) {
  std::vector<cx::Message> messages;
  for (const char* text : texts) messages.emplace_back(cx::data_t(text));
  return messages;
}

// A started engine's view of one chain "c": the manager, the callbacks that
// record disconnections, and the chain's log at DEBUG.
class ChainTest : public ::testing::Test {
 protected:
  ChainTest() {
    environment.callbacks = &callbacks;
    cx::map_t empty;
    cx::ConnectivityManager::create(&environment, empty);
  }
  ~ChainTest() override {
    chain.reset();
    cx::ConnectivityManager::release();
    cx::ConnectivityManager::logger.reset();
  }

  // Fills the chain as creation does: an interstitial before each plug-in.
  void fill(const Texts& codecNames, const char* transportName) {
    for (const auto& name : codecNames) {
      chain->codecs.push_back(std::make_shared<cx::StartupInterstitial>(chain));
      auto codec = std::make_shared<TestCodec>(journal, name);
      codecs.push_back(codec);
      chain->codecs.push_back(codec);
    }
    if (transportName != nullptr) {
      chain->codecs.push_back(std::make_shared<cx::StartupInterstitial>(chain));
      transport = std::make_shared<TestTransport>(journal, transportName);
      transport->chain = chain.get();
      chain->transport = transport;
    }
    chain->hostPlugin = std::make_shared<TestHostPlugin>(journal);
  }

  Texts chainLines(int level) {
    Texts lines;
    const std::string prefix = "<connectivity.chain.c> ";
    for (const auto& line : log.log.linesAt(level)) {
      if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
    }
    return lines;
  }
  // The journal's lines that contain one of parts.
  Texts journalWith(const Texts& parts) {
    Texts lines;
    for (const auto& line : journal.lines()) {
      for (const auto& part : parts) {
        if (line.find(part) != std::string::npos) {
          lines.push_back(line);
          break;
        }
      }
    }
    return lines;
  }
  Texts journalWith(const std::string& part) { return journalWith(Texts{part}); }
  void sendTowardsTransport(cx::internal::TransportSide& side, const char* text) {
    auto messages = batch({text});
    side.sendBatchTowardsTransport(messages.data(), messages.data() + messages.size());
  }

  EngineLogScope log{LoggingService::DEBUG};
  Journal journal;
  RecordingCallbacks callbacks{journal};
  RecordingEnvironment environment;
  std::shared_ptr<cx::Chain> chain = std::make_shared<cx::Chain>("c");
  std::vector<std::shared_ptr<TestCodec>> codecs;
  std::shared_ptr<TestTransport> transport;
};

TEST_F(ChainTest, StartsHostEndFirstAndWiresBothWays) {
  fill({"c1", "c2"}, "t");
  chain->connectToHost();
  chain->startAll();
  EXPECT_EQ(
      chainLines(LoggingService::DEBUG),
      (Texts{"Calling start on veloq.interstitial", "Calling start on c1", "Calling start on veloq.interstitial",
             "Calling start on c2", "Calling start on veloq.interstitial", "Calling start on t", "Chain started"}));
  EXPECT_EQ(journalWith("start"), (Texts{"c1.start", "c2.start", "t.start"}));
  EXPECT_EQ(chain->startComplete.load(), 1);
  ASSERT_TRUE(chain->receiverBridge);
  EXPECT_EQ(chain->receiverBridge->getComponentIDs(), chain->componentIds);

  // Towards the transport from the row's first element, towards the host from
  // the transport's next element: each batch crosses every codec.
  sendTowardsTransport(*chain->firstTowardsTransport(), "out");
  auto in = batch({"in"});
  transport->towardsHost->sendBatchTowardsHost(in.data(), in.data() + 1);
  EXPECT_EQ(chain->numQueuedWaitingForAppReady(), 1u);
  EXPECT_EQ(journalWith("towards"),
            (Texts{"c1.towardsTransport", "c2.towardsTransport", "c2.towardsHost", "c1.towardsHost"}));
  EXPECT_EQ(journalWith("got"), (Texts{"t.got out after start"}));
}

TEST_F(ChainTest, SetsThePreviousCodecsNextBeforeThisCodecsNext) {
  fill({"c1", "c2"}, "t");
  chain->codecs.erase(chain->codecs.begin());  // c1 first, then interstitial, c2, interstitial
  chain->connectToHost();
  EXPECT_EQ(journalWith("setNext"),
            (Texts{"c1.setNextTowardsHost", "c1.setNextTowardsTransport", "c2.setNextTowardsHost",
                   "c2.setNextTowardsTransport", "t.setNextTowardsHost"}));
}

TEST_F(ChainTest, WithoutCodecsTheTransportTalksToTheHostSide) {
  fill({}, "t");
  chain->codecs.clear();
  chain->connectToHost();
  EXPECT_EQ(transport->towardsHost, chain->hostSideBridge.get());
  EXPECT_EQ(chain->firstTowardsTransport().get(), static_cast<cx::internal::TransportSide*>(transport.get()));
  // The view shares ownership: the transport outlives the chain's release.
  auto view = chain->firstTowardsTransport();
  chain->destroy();
  sendTowardsTransport(*view, "late");
  EXPECT_EQ(journalWith("got"), (Texts{"t.got late before start"}));
}

TEST_F(ChainTest, AChainWithoutATransportFailsToConnect) {
  fill({"c1"}, nullptr);
  try {
    chain->connectToHost();
    FAIL() << "connected";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Connectivity plug-ins startup failure");
  }
  EXPECT_EQ(chainLines(LoggingService::ERROR), (Texts{"Exception connecting plug-in chain into chain: Chain c "
                                                      "does not have a transport"}));
  EXPECT_EQ(journalWith("Disconnected"), (Texts{"senderDisconnected unclean loud Exception while starting chain"}));
  EXPECT_FALSE(chain->hostSideBridge);
  // The sender was reported; disconnecting again reports nothing more.
  chain->disconnectAll(true, "again");
  EXPECT_EQ(journalWith("Disconnected").size(), 1u);
}

TEST_F(ChainTest, AChainWithoutAHostPluginIsRefusedSilently) {
  fill({}, "t");
  chain->hostPlugin.reset();
  EXPECT_THROW(
      {
        try {
          chain->connectToHost();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Chain c does not have a host plugin");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_TRUE(chainLines(LoggingService::ERROR).empty());
  EXPECT_TRUE(journalWith("Disconnected").empty());
}

struct StartFailureCase {
  Failure failure;
  int level;
};

class ChainStartFailureTest : public ChainTest, public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(ChainStartFailureTest, AFailingStartIsLoggedReportedAndRethrown) {
  fill({"c1"}, "t");
  codecs[0]->calls.startFailure = GetParam().failure;
  chain->connectToHost();
  EXPECT_THROW(chain->startAll(), std::runtime_error);
  EXPECT_EQ(chainLines(GetParam().level).back(), "Exception calling start on c1: start of c1 failed");
  EXPECT_EQ(chainLines(LoggingService::ERROR).size(), GetParam().level == LoggingService::ERROR ? 1u : 0u);
  EXPECT_TRUE(journalWith("t.start").empty());
  EXPECT_EQ(chain->startComplete.load(), 0);
  EXPECT_FALSE(chain->receiverBridge);
  EXPECT_EQ(journalWith("Disconnected"), (Texts{"senderDisconnected unclean loud Exception while starting chain"}));
  EXPECT_EQ(cx::Chain::isStartThread.get(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Failures, ChainStartFailureTest,
                         ::testing::Values(StartFailureCase{Failure::Invocation, LoggingService::DEBUG},
                                           StartFailureCase{Failure::Runtime, LoggingService::ERROR}));

TEST_F(ChainTest, StartRunsWithTheChainAsTheThreadsStartChainAndRestoresThePrevious) {
  fill({"c1"}, "t");
  cx::Chain* seen = nullptr;
  codecs[0]->calls.onStart = [&] { seen = cx::Chain::isStartThread.get(); };
  cx::Chain outer("outer");
  cx::Chain::isStartThread.set(&outer);
  chain->connectToHost();
  chain->startAll();
  EXPECT_EQ(seen, chain.get());
  EXPECT_EQ(cx::Chain::isStartThread.get(), &outer);
  cx::Chain::isStartThread.set(nullptr);
}

TEST_F(ChainTest, ADestroyedChainIsNotStarted) {
  fill({"c1"}, "t");
  chain->connectToHost();
  chain->destroy();
  chain->startAll();
  EXPECT_EQ(chainLines(LoggingService::ERROR), (Texts{"Trying to start a destroyed chain"}));
  EXPECT_TRUE(journalWith(".start").empty());
}

TEST_F(ChainTest, ChainDestroyedDuringStartGetsNoReceiver) {
  fill({"c1"}, "t");
  chain->connectToHost();
  transport->calls.onStart = [&] { chain->destroy(); };
  chain->startAll();
  EXPECT_EQ(chainLines(LoggingService::ERROR), (Texts{"Trying to set receiver of a destroyed chain"}));
  EXPECT_FALSE(chain->receiverBridge);
  EXPECT_EQ(chain->startComplete.load(), 0);
}

TEST_F(ChainTest, HostReadyGoesToTheBridgeFirstAndPastFailingPlugins) {
  fill({"c1", "c2"}, "t");
  codecs[0]->calls.hostReadyFailure = Failure::Runtime;
  transport->calls.hostReadyFailure = Failure::Invocation;
  chain->connectToHost();
  auto early = batch({"a", "b"});
  transport->towardsHost->sendBatchTowardsHost(early.data(), early.data() + early.size());
  EXPECT_EQ(chain->numQueuedWaitingForAppReady(), 2u);
  EXPECT_TRUE(journalWith("host got").empty());
  chain->startAll();
  chain->hostReadyAll();
  EXPECT_EQ(journalWith(Texts{"host got", "hostReady"}),
            (Texts{"host got a b", "c1.hostReady", "c2.hostReady", "t.hostReady"}));
  EXPECT_EQ(chain->numQueuedWaitingForAppReady(), 0u);
  EXPECT_EQ(chainLines(LoggingService::WARN), (Texts{"Ignoring exception from calling hostReady on c1: hostReady "
                                                     "of c1 failed",
                                                     "Ignoring exception from calling hostReady on t: hostReady "
                                                     "of t failed"}));
  const Texts debug = chainLines(LoggingService::DEBUG);
  EXPECT_EQ(std::count(debug.begin(), debug.end(), "Calling hostReady on t"), 0);
  EXPECT_EQ(debug.back(), "hostReady called");
  // Once ready, batches go straight through.
  auto late = batch({"c"});
  transport->towardsHost->sendBatchTowardsHost(late.data(), late.data() + 1);
  EXPECT_EQ(journalWith("host got").back(), "host got c");
}

TEST_F(ChainTest, HostReadyOnAnUnconnectedOrDestroyedChainDoesNothing) {
  fill({"c1"}, "t");
  chain->hostReadyAll();
  chain->connectToHost();
  chain->destroy();
  chain->hostReadyAll();
  EXPECT_TRUE(journalWith("hostReady").empty());
  EXPECT_TRUE(chainLines(LoggingService::DEBUG).empty());
}

TEST_F(ChainTest, ShutdownRunsOnceFromTheTransportEnd) {
  fill({"c1", "c2"}, "t");
  codecs[1]->calls.shutdownFailure = Failure::Runtime;
  chain->shutdownAll(true);
  chain->shutdownAll(false);
  EXPECT_EQ(journalWith("shutdown"), (Texts{"t.shutdown(true)", "c2.shutdown(true)", "c1.shutdown(true)"}));
  EXPECT_EQ(chainLines(LoggingService::WARN),
            (Texts{"Ignoring exception from shutting down c2: shutdown of c2 failed"}));
  EXPECT_TRUE(chain->isHostShuttingDown());
}

TEST_F(ChainTest, DisconnectReportsEachSideOnceAndQuietly) {
  fill({"c1"}, "t");
  chain->connectToHost();
  chain->startAll();
  chain->disconnectAll(true, "Zavuvivivu shutting down");
  chain->disconnectAll(false, "again");
  EXPECT_EQ(journalWith("Disconnected"), (Texts{"senderDisconnected clean quiet Zavuvivivu shutting down",
                                                "receiverDisconnected clean quiet Zavuvivivu shutting down"}));
  EXPECT_FALSE(chain->receiverBridge);
  EXPECT_TRUE(chain->hostSideBridge);
  EXPECT_FALSE(chain->connectedToHost);
}

TEST_F(ChainTest, DisconnectWithoutAManagerReportsNothing) {
  fill({"c1"}, "t");
  chain->connectToHost();
  chain->startAll();
  cx::ConnectivityManager::release();
  chain->disconnectAll(true, "gone");
  EXPECT_TRUE(journalWith("Disconnected").empty());
}

TEST_F(ChainTest, DestroyReleasesOnceAndKeepsTheCodecSlots) {
  fill({"c1"}, "t");
  chain->connectToHost();
  chain->destroy();
  chain->destroy();
  EXPECT_EQ(chain->codecs.size(), 3u);
  for (const auto& codec : chain->codecs) EXPECT_FALSE(codec);
  EXPECT_FALSE(chain->hostSideBridge);
  try {
    chain->getHostPlugin();
    FAIL() << "host plug-in after destroy";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Trying to use chain after destroying");
  }
  EXPECT_THROW(chain->logStatus(), std::runtime_error);
}

TEST_F(ChainTest, ReleasingAFilledButUnconnectedChainShutsItsPluginsDown) {
  fill({"c1"}, nullptr);
  chain.reset();
  EXPECT_EQ(journalWith("shutdown"), (Texts{"c1.shutdown(false)"}));
  EXPECT_TRUE(journalWith("Disconnected").empty());
}

TEST_F(ChainTest, ReleasingAConnectedChainReportsItGone) {
  fill({"c1"}, "t");
  chain->connectToHost();
  chain->startAll();
  chain.reset();
  EXPECT_EQ(journalWith("shutdown"), (Texts{"t.shutdown(false)", "c1.shutdown(false)"}));
  EXPECT_EQ(journalWith("Disconnected"), (Texts{"senderDisconnected unclean quiet Unspecified automatic "
                                                "chain deletion",
                                                "receiverDisconnected unclean quiet Unspecified automatic "
                                                "chain deletion"}));
}

TEST_F(ChainTest, ASenderTowardsTheTransportWaitsUntilTheChainHasStarted) {
  fill({}, "t");
  chain->connectToHost();
  // The transport's start waits until the sender has entered the
  // interstitial, so the batch is there before the chain has started.
  std::thread sender([&] {
    journal.add("sending");
    sendTowardsTransport(*chain->codecs.back(), "early");
  });
  transport->calls.onStart = [&] { journal.waitFor("sending"); };
  chain->startAll();
  journal.waitFor("t.got early after start");
  sender.join();
  EXPECT_TRUE(chainLines(LoggingService::WARN).empty());
}

TEST_F(ChainTest, TheStartingThreadIsNotHeldBackButWarned) {
  fill({"c1"}, "t");
  chain->connectToHost();
  codecs[0]->calls.onStart = [&] { sendTowardsTransport(*chain->codecs.back(), "from start"); };
  chain->startAll();
  EXPECT_EQ(journalWith("got"), (Texts{"t.got from start before start"}));
  const Texts warnings = chainLines(LoggingService::WARN);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("Send to transport executed during start(). Not "
                              "waiting for start() to complete",
                              0),
            0u);
}

TEST_F(ChainTest, ASenderWaitingForADestroyedChainFails) {
  fill({}, "t");
  chain->connectToHost();
  // The sender's own hold on the interstitial, as the element before it has
  // while it sends: destroy releases only the chain's.
  std::shared_ptr<cx::internal::TransportSide> interstitial = chain->codecs.back();
  std::string failure;
  std::thread sender([&] {
    try {
      journal.add("sending");
      sendTowardsTransport(*interstitial, "never");
    } catch (const std::runtime_error& e) {
      failure = e.what();
    }
  });
  journal.waitFor("sending");
  chain->destroy();
  sender.join();
  EXPECT_EQ(failure, "Waiting for a isDestroyed chain to start");
  EXPECT_TRUE(journalWith("got").empty());
}

TEST_F(ChainTest, ReliabilityIsRefusedOnceStarted) {
  fill({}, "t");
  chain->connectToHost();
  EXPECT_THROW(chain->enableReliability(cx::TOWARDS_HOST),
               std::runtime_error);  // string host plug-in refuses
  chain->startAll();
  try {
    chain->enableReliability(cx::TOWARDS_HOST);
    FAIL() << "reliability after start";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "enableReliability called but the chain has already been started");
  }
}

TEST(MsglibBridgeAnswers, TheChainAnswersAsARemoteClient) {
  EngineLogScope log{LoggingService::INFO};
  Journal journal;
  auto chain = std::make_shared<cx::Chain>("c");
  auto plugin = std::make_shared<TestHostPlugin>(journal);
  IntrusivePtr<cx::MsglibSender> sender(new cx::MsglibSender(*chain, *plugin));
  EXPECT_EQ(sender->getRemoteProcessName(), "c");
  EXPECT_EQ(sender->getRemoteAddress(), "(unknown)");
  EXPECT_EQ(sender->getRemoteHost(), "");
  EXPECT_EQ(sender->getRemotePort(), 0);
  EXPECT_EQ(sender->getComponentIDs(), chain->componentIds);
  // The engine's receiver passes a text it still owns.
  std::string text = "kept";
  sender->sendError(1, com::veloq::message::MessageSenderInterface::ErrorLevel{}, text.c_str());
  EXPECT_EQ(text, "kept");

  plugin->description = "d";
  plugin->remoteAddress = "somewhere";
  plugin->suppressLoopback = true;
  chain->transport = std::make_shared<TestTransport>(journal, "t");
  IntrusivePtr<cx::MsgReceiverTransportSideBridgeBase> receiver(new TestReceiverBridge(*chain, plugin));
  EXPECT_EQ(receiver->getRemoteProcessName(), "c (d)");
  EXPECT_EQ(receiver->getRemoteAddress(), "somewhere");
  EXPECT_TRUE(receiver->isMessageBus());
  EXPECT_EQ(receiver->transportSide.get(), static_cast<cx::internal::TransportSide*>(chain->transport.get()));
}

}  // namespace
