/*
 * Checks how a receiver bridge tracks the units it is given, when it counts its chain as slow,
 * when it acknowledges to the engine, and how a disconnect from the engine ends a chain. The
 * fixture sets the bridge's progress fields directly or through its message calls, and the tests
 * then read the bridge, the recorded acknowledgements or the chain's log lines. The last test does
 * without the fixture and creates and releases the singleton manager itself.
 */
#include "connectivity/MsgLibBridges.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "connectivity/Chain.h"
#include "platform/Platform.h"
#include "testsupport/CPluginLibrary.h"
#include "testsupport/EngineLogScope.h"
#include "testsupport/RecordingEngineEnds.h"

namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
namespace msg = com::veloq::message;
using com::veloq::IntrusivePtr;
using com::veloq::logging::LoggingService;
using com::veloq::zavuvivivu::testsupport::EngineLogScope;
using com::veloq::zavuvivivu::testsupport::RecordingEngineSender;
using com::veloq::zavuvivivu::testsupport::SilentTransport;
using Texts = std::vector<std::string>;

// Serves only as a constructor argument for the bridges and the sender. Its factory methods return
// null, so a chain cannot be connected through it.
class SilentHostPlugin : public cx::HostPluginBase {
 public:
  SilentHostPlugin() : HostPluginBase("veloq.eventString", "c") {}
  std::shared_ptr<cx::HostSideMsglibBridgeBase> createHostSide(cx::Chain&,
                                                               const std::shared_ptr<cx::HostPluginBase>&) override {
    return nullptr;
  }
  IntrusivePtr<cx::MsgReceiverTransportSideBridgeBase> createMsgReceiverBridge(
      cx::Chain&, const std::shared_ptr<cx::HostPluginBase>&) override {
    return nullptr;
  }
};

class SilentReceiverBridge : public cx::MsgReceiverTransportSideBridgeBase {
 public:
  using MsgReceiverTransportSideBridgeBase::MsgReceiverTransportSideBridgeBase;
  void showMessage(const msg::Message&, bool) override {}
};

class ReceiverBridgeProgressTest : public ::testing::Test {
 protected:
  ReceiverBridgeProgressTest() {
    chain->transport = std::make_shared<SilentTransport>();
    // Made in the body, after the chain has its transport. The engine sender is then set by hand,
    // since no connection is made here that would supply it.
    bridge = IntrusivePtr<cx::MsgReceiverTransportSideBridgeBase>(
        new SilentReceiverBridge(*chain, std::make_shared<SilentHostPlugin>()));
    bridge->engineSender = &engine;
  }

  // A unit with sequence sent that arrived age seconds ago, handled up to handled.
  void progress(uint64_t handled, uint64_t sent, double age) {
    bridge->handledSequence = handled;
    bridge->sentSequence = sent;
    // Moves the arrival time into the past instead of sleeping, so an age of 100 seconds costs no
    // time.
    bridge->lastReceivedTime = Platform::sysTimeFloat() - age;
  }
  Texts chainLines(int level) {
    Texts lines;
    for (const auto& line : log.log.linesAt(level)) {
      if (line.rfind("<connectivity.chain.c> ", 0) == 0) lines.push_back(line.substr(23));
    }
    return lines;
  }

  // The order matters on destruction: the bridge refers to the chain and points to the engine
  // sender, so it is declared after both and lets go first.
  EngineLogScope log{LoggingService::INFO};
  std::shared_ptr<cx::Chain> chain = std::make_shared<cx::Chain>("c");
  RecordingEngineSender engine;
  IntrusivePtr<cx::MsgReceiverTransportSideBridgeBase> bridge;
};

TEST_F(ReceiverBridgeProgressTest, SlowMeansAUnitInTheChainForMoreThanTenSeconds) {
  struct Case {
    uint64_t handled;
    uint64_t sent;
    double age;
    bool slow;
  };
  // Slow needs an unhandled unit as well as the age: 1 of 2 handled after 10.5s is slow, while 2
  // of 2 after 100s is merely idle. In the last case handled is ahead of sent, where an unsigned
  // sent - handled would wrap round to a huge number.
  const std::vector<Case> cases = {
      {0, 0, 100.0, false}, {1, 2, 9.9, false}, {1, 2, 10.5, true}, {2, 2, 100.0, false}, {3, 2, 100.0, false}};
  for (const auto& c : cases) {
    progress(c.handled, c.sent, c.age);
    EXPECT_EQ(bridge->isSlow(), c.slow) << c.handled << "/" << c.sent << " after " << c.age << "s";
  }
  EXPECT_FALSE(bridge->willDisconnectIfSlow());
}

TEST_F(ReceiverBridgeProgressTest, EachChangeOfSlownessIsLoggedOnce) {
  bridge->messageReceivedFromZavuvivivu(2);
  // Set after the unit was reported as received, so that the backdated time is the one that
  // stands.
  progress(1, 2, 11.0);
  bridge->checkIfSlow();
  bridge->checkIfSlow();
  bridge->messageHandledByChain(2);
  bridge->checkIfSlow();
  bridge->checkIfSlow();
  // Four checks give one line per change. The 10.000000s in the text is the limit, not the 11
  // seconds that the unit has waited.
  EXPECT_EQ(chainLines(LoggingService::WARN),
            (Texts{"Chain is slow: has not handled a batch of events in 10.000000s"}));
  EXPECT_EQ(chainLines(LoggingService::INFO), (Texts{"Chain is no longer slow"}));
}

TEST_F(ReceiverBridgeProgressTest, HandledUnitsAreAcknowledgedUntilTheChainDisconnects) {
  bridge->messageReceivedFromZavuvivivu(5);
  EXPECT_EQ(bridge->sentSequence.load(), 5u);
  bridge->messageHandledByChain(5);
  EXPECT_EQ(engine.acks(), (Texts{"5 ack 0"}));
  EXPECT_EQ(bridge->handledSequence.load(), 5u);
  bridge->quiescer.quiesce();
  // Once the quiescer is closed the call throws before it acknowledges, so the count below stays
  // at 1.
  EXPECT_THROW(bridge->messageHandledByChain(6), com::veloq::Quiescer::AutoOperation::Exception);
  EXPECT_EQ(engine.acks().size(), 1u);
  // Without an engine sender nothing is acknowledged, the progress is kept.
  bridge->engineSender = nullptr;
  // The quiescer is still closed, yet this call does not throw: with a null engine sender the
  // bridge only records the progress.
  bridge->messageHandledByChain(7);
  EXPECT_EQ(bridge->handledSequence.load(), 7u);
  EXPECT_FALSE(bridge->getSenderCallbackImpl());
}

TEST_F(ReceiverBridgeProgressTest, TheEngineMayAskWhileUnitsGoThrough) {
  // The answers are ignored, as the point is reading while the other thread writes; plain fields
  // would make this a data race. Afterwards both sequences stand at 2000, so the chain is not
  // slow.
  std::thread engineThread([&] {
    for (int i = 0; i < 2000; ++i) bridge->isSlow();
  });
  for (uint64_t sequence = 1; sequence <= 2000; ++sequence) {
    bridge->messageReceivedFromZavuvivivu(sequence);
    bridge->messageHandledByChain(sequence);
  }
  engineThread.join();
  EXPECT_FALSE(bridge->isSlow());
}

TEST_F(ReceiverBridgeProgressTest, TheEngineMayAcknowledgeAUnitWhileTheChainDisconnects) {
  bridge->messageReceivedFromZavuvivivu(1);
  // An engine thread that hands over its next unit with no ordering to the
  // chain's disconnection (a relaxed flag orders nothing).
  std::atomic<bool> go{false};
  std::thread engineThread([&] {
    while (!go.load(std::memory_order_relaxed)) std::this_thread::yield();
    // Both outcomes are allowed. The thread may still see the old engine sender, in which case the
    // closed quiescer makes the call throw, or it sees null and returns without acknowledging.
    try {
      bridge->messageHandledByChain(1);
    } catch (const com::veloq::Quiescer::AutoOperation::Exception&) {
    }
  });
  // What the chain's disconnection does to its receiver bridge.
  bridge->quiescer.quiesce();
  // Cleared only after quiesce, so a thread that still holds the old pointer meets a closed
  // quiescer.
  bridge->engineSender = nullptr;
  go.store(true, std::memory_order_relaxed);
  engineThread.join();
  EXPECT_EQ(engine.acks(), Texts{}) << "nothing is acknowledged to an engine sender that has gone";
}

TEST(ChainBridgeDisconnection, TheEngineDisconnectsAChainByDestroyingItThroughTheManager) {
  EngineLogScope log{LoggingService::INFO};
  auto chain = std::make_shared<cx::Chain>("c");
  chain->transport = std::make_shared<SilentTransport>();
  auto plugin = std::make_shared<SilentHostPlugin>();
  IntrusivePtr<cx::MsglibSender> sender(new cx::MsglibSender(*chain, *plugin));
  IntrusivePtr<cx::MsgReceiverTransportSideBridgeBase> receiver(new SilentReceiverBridge(*chain, plugin));
  auto failure = [](const std::function<void()>& disconnect) {
    try {
      disconnect();
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("(none)");
  };
  // Without a manager there is nobody to destroy the chain.
  EXPECT_EQ(failure([&] { sender->disconnectFromRemote(true, "bye", false); }), "Shutdown has already been called");
  cx::map_t empty;
  cx::ConnectivityManager::create(nullptr, empty);
  auto manager = cx::ConnectivityManager::getSingleton(true);
  // Entered by hand in both containers, as the chain was not made by the manager; destroying it
  // has to empty both.
  manager->chainsById["c"] = chain;
  manager->chainIdsInUse.insert("c");
  EXPECT_EQ(failure([&] { sender->disconnectFromRemote(true, "bye", false); }), "(none)");
  EXPECT_TRUE(chain->destroyed);
  EXPECT_TRUE(manager->chainsById.empty());
  EXPECT_TRUE(manager->chainIdsInUse.empty());
  // A chain the manager no longer holds is left alone.
  EXPECT_EQ(failure([&] { receiver->disconnectFromRemote(false, "bye", true); }), "(none)");
  // Gives up the local reference, which would otherwise keep the manager alive beyond release().
  manager.reset();
  // disconnect() alone never ends a chain.
  sender->disconnect();
  receiver->disconnect();
  cx::ConnectivityManager::release();
  cx::ConnectivityManager::logger.reset();
}

}  // namespace
