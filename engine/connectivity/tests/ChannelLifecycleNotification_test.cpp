/*
 * Drives the process-wide channel notifier and checks what its listeners are told when channels
 * come and go, in the host and transport directions. Reports come either from real subscriptions
 * and queue lookups or straight from the static created and destroyed calls. A recording listener
 * turns each call into a line such as "created host a", and the tests compare whole lists of
 * lines, so a missing, extra or repeated notification fails them. Recorders are mostly registered
 * before the first report, because registration itself replays channels that already exist. The
 * later tests add failing listeners, re-entry, a second thread, process exit and a full engine
 * life.
 */
#include "connectivity/ChannelLifecycleNotification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "execution/ChannelConfiguration.h"
#include "core/ZavuvivivuImplementation.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/EngineLogScope.h"
#include "testsupport/FakeQueue.h"
#include "testsupport/RecordingChannelNotifier.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::RecordingChannelNotifier;
using Lines = std::vector<std::string>;
using CC = ChannelConfiguration;

constexpr auto HOST = ChannelLifecycleNotifier::HOSTWARDS;
constexpr auto TRANSPORT = ChannelLifecycleNotifier::TRANSPORTWARDS;

// Dereferences the singleton, so it must already be set; the engine test asserts that before it
// calls listen.
ChannelLifecycleNotifier& notifier() { return *ChannelLifecycleNotifier::singleton; }

// The recorder may already hold lines on return, since addListener replays matching channels that
// exist by then.
std::shared_ptr<RecordingChannelNotifier> listen(const std::string& prefix) {
  auto recorder = std::make_shared<RecordingChannelNotifier>();
  notifier().addListener(recorder, prefix);
  return recorder;
}

TEST(ChannelLifecycleNotificationTest, HostwardsChannelsAreCountedUnderRealSubscriptions) {
  auto heard = RecordingChannelNotifier::install();
  testsupport::FakeQueue q("counted", 9101, 0);
  auto first = std::make_unique<CC::Subscription>("a", &q, CC::INPUT);
  auto second = std::make_unique<CC::Subscription>("a", &q, CC::INPUT);
  // The count falls from two to one, which is silent; the next reset takes it to zero and gives
  // the "destroyed" line.
  second.reset();
  EXPECT_EQ(heard->calls(), Lines{"created host a"});
  first.reset();
  EXPECT_EQ(heard->calls(), (Lines{"created host a", "destroyed host a"}));
  ChannelLifecycleNotifier::destroyed("a", HOST);
  EXPECT_EQ(heard->calls().size(), 2u) << "a destruction without a live creation is dropped";
}

TEST(ChannelLifecycleNotificationTest, ATransportwardsChannelIsAnnouncedOnce) {
  auto heard = RecordingChannelNotifier::install();
  // Five lookups give one creation, and the single destruction after them is enough to end the
  // channel: this direction does not count uses.
  for (int i = 0; i < 5; ++i) {
    CC::QueueSet set;
    CC::getQueuesForChannel("b", set, "test", CC::SEND);
  }
  ChannelLifecycleNotifier::destroyed("b", TRANSPORT);
  EXPECT_EQ(heard->calls(), (Lines{"created transport b", "destroyed transport b"}));
}

TEST(ChannelLifecycleNotificationTest, PrefixesAndFilteredNames) {
  auto all = RecordingChannelNotifier::install();
  auto dotted = listen("x.");
  // "x.y" matches both recorders and "xy" lacks the dot that the second prefix asks for. The empty
  // name and the chaincontrol name reach neither.
  for (const char* channel : {"x.y", "xy", "", "com.tarnwell.connectivity.chaincontrol.c1"}) {
    ChannelLifecycleNotifier::created(channel, HOST);
  }
  EXPECT_EQ(all->calls(), (Lines{"created host x.y", "created host xy"}));
  EXPECT_EQ(dotted->calls(), Lines{"created host x.y"});
}

TEST(ChannelLifecycleNotificationTest, LateListenersHearEachExistingChannelOnce) {
  // This recorder's prefix matches none of the channels below, so they exist before any listener
  // has heard of them.
  RecordingChannelNotifier::install("unused.");
  ChannelLifecycleNotifier::created("a.b.c", HOST);
  ChannelLifecycleNotifier::created("a.t", TRANSPORT);
  auto late = listen("a");
  EXPECT_EQ(late->calls().size(), 2u);
  late->clear();
  // "a.b" matches a.b.c, but this listener was already told of it through "a". The second "a"
  // repeats a registration, so neither call replays anything.
  notifier().addListener(late, "a.b");
  notifier().addListener(late, "a");
  EXPECT_EQ(late->calls(), Lines{}) << "already heard under an earlier prefix, or registered twice";
  ChannelLifecycleNotifier::created("a.b.d", HOST);
  EXPECT_EQ(late->calls(), Lines{"created host a.b.d"}) << "one call however many prefixes match";
}

TEST(ChannelLifecycleNotificationTest, FailingListenersAreLoggedAndTheOthersStillHear) {
  testsupport::EngineLogScope engineLog(LoggingService::INFO);
  auto first = RecordingChannelNotifier::install();
  auto second = listen("");
  // The hook runs after the line is recorded, so a throwing listener still shows what it heard.
  // The second throws an int, which has no message to log and gives "Unknown exception".
  first->setAfterCall([](const std::string&) { throw std::runtime_error("listener broke"); });
  second->setAfterCall([](const std::string&) { throw 42; });
  ChannelLifecycleNotifier::created("f", HOST);
  EXPECT_EQ(first->calls(), Lines{"created host f"});
  EXPECT_EQ(second->calls(), Lines{"created host f"});
  // The replay fails too, and the next report still goes through.
  auto third = std::make_shared<RecordingChannelNotifier>();
  // Set before registration so that the replay of "f" throws as well; hearing "g" afterwards
  // proves the listener stayed registered.
  third->setAfterCall([](const std::string&) { throw std::runtime_error("replay broke"); });
  notifier().addListener(third, "");
  ChannelLifecycleNotifier::created("g", HOST);
  EXPECT_EQ(third->calls(), (Lines{"created host f", "created host g"}));
  // f: two live calls and a replay; g: three live calls, in no set order.
  Lines warned = engineLog.log.linesAt(LoggingService::WARN);
  // Sorting removes the delivery order. Each of the three listeners fails twice, giving three
  // pairs, and "U" sorts before the lower-case letters.
  std::sort(warned.begin(), warned.end());
  const std::string caught = "Caught exception in ChannelLifecycleListener: ";
  EXPECT_EQ(warned, (Lines{caught + "Unknown exception", caught + "Unknown exception", caught + "listener broke",
                           caught + "listener broke", caught + "replay broke", caught + "replay broke"}));
}

TEST(ChannelLifecycleNotificationTest, FlushingReannouncesWithoutChangingCounts) {
  testsupport::EngineLogScope engineLog(LoggingService::INFO);
  auto heard = RecordingChannelNotifier::install();
  ChannelLifecycleNotifier::created("twice", HOST);
  ChannelLifecycleNotifier::created("twice", HOST);
  ChannelLifecycleNotifier::created("sent", TRANSPORT);
  heard->clear();
  EXPECT_EQ(ChannelLifecycleNotifier::flushCache({"ignored"}), "");
  // One line per live channel, not per creation: "twice" has a count of two but is announced once.
  EXPECT_EQ(heard->calls(), (Lines{"created host twice", "created transport sent"}));
  heard->clear();
  // Two creations less one destruction leave one, so nothing is heard. Had the flush reset the
  // count to one, a destruction would be reported here.
  ChannelLifecycleNotifier::destroyed("twice", HOST);
  EXPECT_EQ(heard->calls(), Lines{}) << "still subscribed once";
  EXPECT_EQ(engineLog.log.linesAt(LoggingService::INFO), Lines{"Re-notifying subscribers of existant channels"});
}

TEST(ChannelLifecycleNotificationTest, AfterShutdownNothingHappensAndNothingWaits) {
  auto heard = RecordingChannelNotifier::install();
  notifier().shutdown();
  ChannelLifecycleNotifier::created("late", HOST);
  // Registration, reports, a flush and a second shutdown must all still return once the notifier
  // is shut down.
  auto later = listen("");
  ChannelLifecycleNotifier::flushCache({});
  notifier().shutdown();
  EXPECT_EQ(heard->calls(), Lines{});
  EXPECT_EQ(later->calls(), Lines{});
}

TEST(ChannelLifecycleNotificationTest, AReportOfTheSameChannelFromItsOwnListenerIsIgnored) {
  testsupport::EngineLogScope engineLog(LoggingService::WARN);
  auto heard = RecordingChannelNotifier::install();
  // The hook runs inside the delivery of the creation, so waiting for that delivery to end would
  // be waiting for its own caller.
  heard->setAfterCall([](const std::string& line) {
    if (line == "created host loop") ChannelLifecycleNotifier::destroyed("loop", ChannelLifecycleNotifier::HOSTWARDS);
  });
  // Before the mend the report waited for its own delivery for ever: run it
  // on a thread of its own and give up waiting after a while.
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread([&done] {
    ChannelLifecycleNotifier::created("loop", ChannelLifecycleNotifier::HOSTWARDS);
    done.set_value();
  }).detach();
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the report hung";
  EXPECT_EQ(heard->calls(), Lines{"created host loop"});
  EXPECT_EQ(engineLog.log.linesAt(LoggingService::WARN),
            Lines{"Channel \"loop\" reported again from its own listener; ignored"});
}

TEST(ChannelLifecycleNotificationTest, AReportWaitsWhileTheSameChannelIsDelivered) {
  testsupport::EngineLogScope engineLog(LoggingService::DEBUG);
  auto heard = RecordingChannelNotifier::install();
  // A handshake: entered tells the test that the delivery is under way, and release keeps it there
  // until the test has looked.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  heard->setAfterCall([&entered, released](const std::string& line) {
    // The destruction line must pass straight through: a second set_value on entered would throw.
    if (line == "created host busy") {
      entered.set_value();
      released.wait();
    }
  });
  std::thread first([] { ChannelLifecycleNotifier::created("busy", ChannelLifecycleNotifier::HOSTWARDS); });
  entered.get_future().wait();
  // The async policy matters: a deferred call would not start until second.wait(), and the waiting
  // line would never be logged.
  std::future<void> second =
      std::async(std::launch::async, [] { ChannelLifecycleNotifier::destroyed("busy", ChannelLifecycleNotifier::HOSTWARDS); });
  const std::string waiting = "Caching channel \"busy\" in progress, waiting until it is finished";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls for the log line that proves the second report is blocked. If the deadline passes, the
  // count check below fails and the threads are still released.
  while (engineLog.log.linesStartingWith(waiting).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  // EXPECT rather than ASSERT, because returning here would destroy the joinable thread first and
  // terminate the process.
  EXPECT_EQ(heard->calls(), Lines{"created host busy"}) << "the destruction went past the creation being delivered";
  EXPECT_EQ(engineLog.log.linesStartingWith(waiting).size(), 1u);
  // Must come before the join, since first is blocked in the hook until then.
  release.set_value();
  first.join();
  second.wait();
  EXPECT_EQ(heard->calls(), (Lines{"created host busy", "destroyed host busy"}));
}

TEST(ChannelLifecycleNotificationExitTest, AProcessMayEndWhileAThreadStillReports) {
  // A context's worker withdraws its subscription after the last context
  // woke the thread that ends the process: the static destructors run while
  // it reports. Before the mend they freed the notifier under it (a
  // sanitizer's report, or a crash, ends the child with another code).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto heard = RecordingChannelNotifier::install();
        std::atomic<bool> reported{false};
        std::thread([&reported] {
          // Never ends, so reports are still running during exit. std::exit does not unwind the
          // stack, so the captured flag stays valid for this thread.
          for (;;) {
            ChannelLifecycleNotifier::created("leaving", HOST);
            ChannelLifecycleNotifier::destroyed("leaving", HOST);
            reported.store(true);
          }
        }).detach();
        while (!reported.load()) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ChannelLifecycleNotificationEngineTest, TheEngineInitialisesAndShutsTheNotifierDown) {
  // Leaving the inner block drops the subscription, which gives the "destroyed" line, while
  // engine.out has no matching destruction. The recorder is cleared after release, so the last
  // check covers just the report made after shutdown.
  VQ_ENGINE_LIFE({
    testsupport::EngineLifecycle life;
    life.initialize();
    life.start();
    ASSERT_NE(ChannelLifecycleNotifier::singleton, nullptr);
    auto heard = listen("engine.");
    testsupport::FakeQueue q("engineQueue", 9201, 0);
    {
      CC::Subscription input("engine.in", &q, CC::INPUT);
      CC::QueueSet set;
      CC::getQueuesForChannel("engine.out", set, "test", CC::SEND);
    }
    EXPECT_EQ(heard->calls(),
              (Lines{"created host engine.in", "created transport engine.out", "destroyed host engine.in"}));
    life.release();
    heard->clear();
    ChannelLifecycleNotifier::created("engine.after", ChannelLifecycleNotifier::HOSTWARDS);
    EXPECT_EQ(heard->calls(), Lines{});
  });
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
