// The engine's event input: text batches from senders into the queues
// subscribed to their channels' input, in order, with the replay log, the
// log coalescer, flushing mode and out-of-band senders.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "execution/ChannelConfiguration.h"
#include "execution/ExternalEvent.h"
#include "execution/ZavuvivivuEventBatch.h"
#include "core/ZavuvivivuImplementation.h"
#include "engineclient/StringBuffer.h"
#include "events/EventParser.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/Executor.h"
#include "testsupport/FakeQueue.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/RecordingFlushCallback.h"
#include "testsupport/RecordingPersistenceThread.h"
#include "testsupport/ReplayLogFile.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu {
namespace {

using Engine = ZavuvivivuImplementation;
using CC = ChannelConfiguration;
using Texts = std::vector<std::string>;
using testsupport::FakeQueue;

// The texts of what q holds, oldest first; takes and releases them.
Texts drain(FakeQueue& q) {
  Texts out;
  while (Executor* e = q.take()) {
    StringBuffer text;
    e->toString(text);
    text.terminate();
    out.push_back(text.data);
    e->decrExecRefCount();
  }
  return out;
}

class EngineInputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    NameStore::makingBuiltins = false;
    EventParser::init();
    NameStore::Locker locked;
    auto* type = new ZavuvivivuEventType("EITick", NameStore::root);
    type->addMember(new ZavuvivivuMember("s", ZavuvivivuType::stringType));
    type->addMember(new ZavuvivivuMember("i", ZavuvivivuType::integerType));
    type->activate();
  }
  void SetUp() override {
    Engine::initialized = true;
    Engine::externalClock = true;
  }
  void TearDown() override {
    Engine::initialized = false;
    Engine::externalClock = false;
    Engine::oobEnabled = false;
  }

  // Sends texts on channels as one batch from sender.
  static void send(const Texts& texts, const Texts& channels, message::ComponentIDTuple sender = {7, 1},
                   bool outOfBand = false) {
    std::vector<const char*> t, c;
    for (const auto& s : texts) t.push_back(s.c_str());
    for (const auto& s : channels) c.push_back(s.c_str());
    Engine::getImpl()->sendEvents(sender, t.data(), c.data(), static_cast<unsigned>(t.size()), "client", outOfBand,
                                  false);
  }
};

TEST_F(EngineInputTest, EventsReachTheQueuesOfTheirChannelInOrderAndAreRecordedOnce) {
  testsupport::ReplayLogFile log;
  FakeQueue qa("qa", 9001, 0);
  FakeQueue qb("qb", 9002, 0);
  FakeQueue both("both", 9003, 0);
  CC::Subscription sa("eiA", &qa, CC::INPUT);
  CC::Subscription sb("eiB", &qb, CC::INPUT);
  CC::Subscription s1("eiA", &both, CC::INPUT);
  CC::Subscription s2("eiB", &both, CC::INPUT);
  uint64_t before = Engine::eventsReceived.load();
  send({"EITick(\"a\",1)", "EITick(\"b\",2)", "EITick(\"a\",3)", "EITick(\"a\",4)"}, {"eiA", "eiB", "eiA", "eiA"});
  EXPECT_EQ(Engine::eventsReceived.load(), before + 4);
  EXPECT_EQ(drain(qa), (Texts{"EITick(\"a\",1)", "EITick(\"a\",3)", "EITick(\"a\",4)"}));
  EXPECT_EQ(drain(qb), (Texts{"EITick(\"b\",2)"}));
  EXPECT_EQ(drain(both), (Texts{"EITick(\"a\",1)", "EITick(\"b\",2)", "EITick(\"a\",3)", "EITick(\"a\",4)"}));
  EXPECT_EQ(log.events(), (Texts{"7 \"eiA\",EITick(\"a\",1)", "7 \"eiB\",EITick(\"b\",2)", "7 \"eiA\",EITick(\"a\",3)",
                                 "7 \"eiA\",EITick(\"a\",4)"}));
}

TEST_F(EngineInputTest, ABatchLargerThanOneStackRunIsQueuedWhole) {
  FakeQueue q("big", 9011, 0);
  CC::Subscription s("eiBig", &q, CC::INPUT);
  Texts texts, channels;
  for (int i = 0; i < 3000; ++i) {
    texts.push_back("EITick(\"x\"," + std::to_string(i) + ")");
    channels.push_back("eiBig");
  }
  send(texts, channels);
  EXPECT_EQ(drain(q), texts);
}

TEST_F(EngineInputTest, AnEventNobodyTakesIsDroppedAndNotRecorded) {
  testsupport::ReplayLogFile log;
  send({"EITick(\"z\",1)"}, {"eiNobody"});
  EXPECT_TRUE(log.events().empty());
}

TEST_F(EngineInputTest, AMalformedEventIsReportedAndSkippedWhileTheOthersGoOn) {
  testsupport::ReplayLogFile log;
  testsupport::LogLineRecorder lines(logging::LoggingService::WARN);
  FakeQueue q("bad", 9021, 0);
  CC::Subscription s("eiBad", &q, CC::INPUT);
  send({"EITick(\"a\",1)", "EITick(\"a\",oops)", "Unknown(1)", "EITick(\"a\",2)"},
       {"eiBad", "eiBad", "eiBad", "eiBad"});
  EXPECT_EQ(drain(q), (Texts{"EITick(\"a\",1)", "EITick(\"a\",2)"}));
  EXPECT_EQ(log.events(), (Texts{"7 \"eiBad\",EITick(\"a\",1)", "7 \"eiBad\",EITick(\"a\",2)"}));
  ASSERT_EQ(lines.lines().size(), 2u);
  EXPECT_EQ(lines.lines()[1],
            "Failed to parse the event \"Unknown(1)\" from client due to the error: Unable to find event type: Unknown");
  Engine::getImpl()->releaseBatchedErrors();
}

TEST_F(EngineInputTest, NothingIsTakenWhileTheEngineIsNotInitialisedOrFromOutOfBandSendersUntilAllowed) {
  FakeQueue q("gate", 9031, 0);
  CC::Subscription s("eiGate", &q, CC::INPUT);
  Engine::initialized = false;
  send({"EITick(\"a\",1)"}, {"eiGate"});
  Engine::initialized = true;
  send({"EITick(\"a\",2)"}, {"eiGate"}, {7, 1}, true);
  EXPECT_TRUE(drain(q).empty());
  Engine::oobEnabled = true;
  send({"EITick(\"a\",3)"}, {"eiGate"}, {7, 1}, true);
  EXPECT_EQ(drain(q), Texts{"EITick(\"a\",3)"});
}

TEST_F(EngineInputTest, FlushingModeLastsAcrossCallsUntilFlushingZero) {
  testsupport::ReplayLogFile log;
  FakeQueue q("flush", 9041, 0);
  CC::Subscription s("eiFlush", &q, CC::INPUT);
  const message::ComponentIDTuple sender{42, 3};
  send({"&FLUSHING(2)", "EITick(\"f\",1)", "EITick(\"f\",2)"}, {"eiFlush", "eiFlush", "eiFlush"}, sender);
  EXPECT_EQ(Engine::isFlushing(sender), 2u);
  send({}, {}, sender);
  EXPECT_EQ(Engine::isFlushing(sender), 2u) << "an empty call leaves the mode";
  send({"EITick(\"f\",3)"}, {"eiFlush"}, sender);
  EXPECT_EQ(Engine::isFlushing(sender), 2u);
  send({"&FLUSHING(0)", "EITick(\"f\",4)"}, {"eiFlush", "eiFlush"}, sender);
  EXPECT_EQ(Engine::isFlushing(sender), 0u);
  // The directives are neither queued nor recorded.
  EXPECT_EQ(drain(q), (Texts{"EITick(\"f\",1)", "EITick(\"f\",2)", "EITick(\"f\",3)", "EITick(\"f\",4)"}));
  EXPECT_EQ(log.events().size(), 4u);
}

TEST_F(EngineInputTest, InFlushingModeEachEventIsFollowedByItsFlushPassesReachingThePlugins) {
  FakeQueue q("flushPasses", 9042, 0);
  CC::Subscription s("eiPasses", &q, CC::INPUT);
  const message::ComponentIDTuple sender{45, 3};
  testsupport::RecordingFlushCallback plugin;
  send({"&FLUSHING(2)", "EITick(\"p\",1)", "EITick(\"p\",2)"}, {"eiPasses", "eiPasses", "eiPasses"}, sender);
  // Two passes after each of the two events; a text batch off the
  // initialisation thread sets no option.
  EXPECT_EQ(plugin.passes(), (std::vector<std::vector<std::string>>(4)));
  send({"&FLUSHING(0)", "EITick(\"p\",3)"}, {"eiPasses", "eiPasses"}, sender);
  EXPECT_EQ(plugin.passes().size(), 4u) << "no passes once flushing mode ended";
  EXPECT_EQ(drain(q).size(), 3u);
}

TEST_F(EngineInputTest, EventsForTheReplayLogWaitWhileASnapshotPausesTheContexts) {
  FakeQueue q("snapshotPause", 9043, 0);
  CC::Subscription s("eiPause", &q, CC::INPUT);
  auto thread = testsupport::RecordingPersistenceThread::install();
  const char* text = "EITick(\"w\",1)";
  const char* channel = "eiPause";
  Engine::getImpl()->sendEvents({46, 1}, &text, &channel, 1, "client", false, false);
  // A paused snapshot holds a sender of replayed events back until it ends;
  // events not for the replay log go on.
  testsupport::RecordingPersistenceThread::pause();
  Engine::getImpl()->sendEvents({46, 1}, &text, &channel, 1, "client", false, true);
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    Engine::getImpl()->sendEvents({46, 1}, &text, &channel, 1, "client", false, false);
    sent.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(sent.load()) << "the sender waits for the pause to end";
  testsupport::RecordingPersistenceThread::resume();
  sender.join();
  EXPECT_TRUE(sent.load());
  testsupport::RecordingPersistenceThread::uninstall();
  EXPECT_EQ(drain(q).size(), 3u);
}

TEST_F(EngineInputTest, ADisconnectionEndsTheSendersFlushingModeAndIsRecorded) {
  testsupport::ReplayLogFile log;
  const message::ComponentIDTuple sender{43, 4};
  send({"&FLUSHING(1)"}, {"eiNone"}, sender);
  ASSERT_EQ(Engine::isFlushing(sender), 1u);
  Engine::getImpl()->reportConnection(sender, "127.0.0.1:5");
  Engine::getImpl()->reportDisconnection(sender, "127.0.0.1:5");
  EXPECT_EQ(Engine::isFlushing(sender), 0u);
  // Never sent anything: still recorded.
  Engine::getImpl()->reportDisconnection({44, 1}, "x");
  auto records = log.records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].tag, "CONN");
  EXPECT_EQ(records[0].text, "43:4 from 127.0.0.1:5");
  EXPECT_EQ(records[1].tag, "DISC");
  EXPECT_EQ(records[2].text, "44:1 from x");
}

TEST_F(EngineInputTest, QueuesThatAskForExternalEventsGetThemWithTheChannel) {
  FakeQueue q("wrapped", 9051, 0);
  q.setDesiredExecutor(EventParser::kExternalEventExecutor | 2);
  CC::Subscription s("eiWrap", &q, CC::INPUT);
  send({"EITick(\"w\",1)"}, {"eiWrap"});
  Executor* taken = q.take();
  auto* wrapped = dynamic_cast<ExternalEvent*>(taken);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(wrapped->line, "EITick(\"w\",1)");
  EXPECT_EQ(wrapped->channel, "eiWrap");
  EXPECT_TRUE(wrapped->isExternalOrigin());
  taken->decrExecRefCount();
  EXPECT_TRUE(Engine::getImpl()->subscribedToChannel("eiWrap"));
  EXPECT_FALSE(Engine::getImpl()->subscribedToChannel("eiNotWrap"));
}

// The event type of user-status announcements, declared once.
void declareUserStatusChanged() {
  NameStore::Locker locked;
  const char* name = "com.veloq.zavuvivivu.UserStatusChanged";
  if (NameStore::lookupLocked(name, false) != nullptr) return;
  auto* type = new ZavuvivivuEventType("UserStatusChanged", NamedObject::createParent(name));
  for (const char* member : {"name", "oldValue", "newValue"}) {
    type->addMember(new ZavuvivivuMember(member, ZavuvivivuType::stringType));
  }
  type->activate();
}

// Announcements find their subscribers through the engine's cache for
// senders outside contexts, whose references the engine's invalidation
// runner drops after a subscription goes; without the runner a test drops
// them itself before its queues go.
void forgetCachedSubscribers() { Engine::getImpl()->getNonContextCache()->invalidate(); }

TEST_F(EngineInputTest, UserStatusChangesAreAnnouncedToTheirChannelsSubscribers) {
  declareUserStatusChanged();
  FakeQueue watcher("watcher", 9101, 0);
  CC::Subscription subscription("com.veloq.UserStatus: spaced\t", &watcher, CC::INPUT);
  Engine::getImpl()->setUserStatus(" spaced\t", "a \"b\"");
  Engine::getImpl()->incrementUserStatus("unwatched", 2);
  Engine::getImpl()->deleteUserStatus("spaced");
  EXPECT_EQ(drain(watcher),
            (Texts{"com.veloq.zavuvivivu.UserStatusChanged(\" spaced\\t\",\"\",\"a \\\"b\\\"\")",
                   "com.veloq.zavuvivivu.UserStatusChanged(\" spaced\\t\",\"a \\\"b\\\"\",\"\")"}));

  // Nothing is announced before the engine is initialised.
  Engine::initialized = false;
  Engine::getImpl()->setUserStatus(" spaced\t", "later");
  EXPECT_EQ(drain(watcher), Texts{});
  Engine::initialized = true;
  Engine::getImpl()->deleteUserStatus("spaced");
  Engine::getImpl()->deleteUserStatus("unwatched");
  drain(watcher);
  forgetCachedSubscribers();
}

// A thread outside every context delivers an announcement while holding off
// stop-the-world operations, as a running context would: a stop-the-world
// writer in progress keeps the announcement back until it is done.
TEST_F(EngineInputTest, AnAnnouncementFromOutsideTheContextsWaitsForAStoppedWorld) {
  declareUserStatusChanged();
  FakeQueue watcher("stoppedWatcher", 9102, 0);
  CC::Subscription subscription("com.veloq.UserStatus:stopped", &watcher, CC::INPUT);
  Context::mrsw.writeLock(0);
  std::atomic<bool> announced{false};
  std::thread setter([&] {
    Engine::getImpl()->setUserStatus("stopped", "1");
    announced = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(announced.load());
  EXPECT_EQ(watcher.qSize(), 0u);
  Context::mrsw.writeUnlock();
  setter.join();
  EXPECT_EQ(drain(watcher), Texts{"com.veloq.zavuvivivu.UserStatusChanged(\"stopped\",\"\",\"1\")"});
  Engine::getImpl()->deleteUserStatus("stopped");
  drain(watcher);
  forgetCachedSubscribers();
}

// An event parsed as a producer of a batch would.
DistributableExecutor* parsed(const char* text, NameStoreReadLock& lock) {
  return dynamic_cast<DistributableExecutor*>(
      EventParser::parse(0, "", text, lock, false, true, false, nullptr, nullptr, nullptr));
}

TEST_F(EngineInputTest, ABatchOfParsedEventsReachesItsTargetsAndIsRecordedForNamedChannels) {
  testsupport::ReplayLogFile log;
  FakeQueue q("batch", 9071, 0);
  FakeQueue wrapped("batchWrapped", 9072, 0);
  wrapped.setDesiredExecutor(EventParser::kExternalEventExecutor);
  CC::Subscription s1("eiBatch", &q, CC::INPUT);
  CC::Subscription s2("eiBatchW", &wrapped, CC::INPUT);
  std::atomic<int> released{0};
  {
    NameStoreReadLock lock(true);
    ZavuvivivuEventBatch batch(4, &lock);
    batch.add(std::string("eiBatch"), parsed("EITick(\"b\",1)", lock));
    batch.add(std::string("eiBatch"), parsed("EITick(\"b\",2)", lock));
    // A context that does not exist: released, not queued.
    batch.add(int64_t{987654}, new testsupport::CountedDistExecutor(&released));
    batch.add(std::string("eiBatchW"), parsed("EITick(\"b\",3)", lock));
    Engine::getImpl()->sendEvents({8, 1}, &batch, "chain", false);
    EXPECT_TRUE(lock.isHeld()) << "the producer finds its lock as it left it";
  }
  EXPECT_EQ(released.load(), 1);
  EXPECT_EQ(drain(q), (Texts{"EITick(\"b\",1)", "EITick(\"b\",2)"}));
  Executor* taken = wrapped.take();
  auto* external = dynamic_cast<ExternalEvent*>(taken);
  ASSERT_NE(external, nullptr);
  EXPECT_EQ(external->channel, "eiBatchW");
  EXPECT_EQ(external->line, "EITick(\"b\",3)");
  taken->decrExecRefCount();
  EXPECT_EQ(log.events(), (Texts{"8 \"eiBatch\",EITick(\"b\",1)", "8 \"eiBatch\",EITick(\"b\",2)",
                                 "8 \"eiBatchW\",EITick(\"b\",3)"}));
}

TEST_F(EngineInputTest, ABatchSentWhileTheEngineIsNotInitialisedKeepsItsExecutors) {
  std::atomic<int> released{0};
  ZavuvivivuEventBatch batch(1);
  batch.add(std::string("eiNone"), new testsupport::CountedDistExecutor(&released));
  Engine::initialized = false;
  Engine::getImpl()->sendEvents({8, 2}, &batch, "chain", false);
  EXPECT_EQ(released.load(), 0);
  ASSERT_EQ(batch.entries().size(), 1u);
  EXPECT_NE(batch.entries()[0].second, nullptr);
  std::unique_ptr<ZavuvivivuEventBatch> copy(batch.copy());
  EXPECT_EQ(copy->entries().size(), 1u);
}

TEST_F(EngineInputTest, AnEnqueuedEventIsRecordedAndQueuedForTheDefaultChannel) {
  testsupport::ReplayLogFile log;
  testsupport::LogLineRecorder lines(logging::LoggingService::WARN);
  FakeQueue q("default", 9061, 0);
  CC::Subscription s("", &q, CC::INPUT);
  Engine::sendEnqueuedEvent("EITick(\"e\",1)");
  Engine::sendEnqueuedEvent("EITick(\"e\",bad)");
  EXPECT_EQ(drain(q), Texts{"EITick(\"e\",1)"});
  auto records = log.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].tag, "ENQU");
  EXPECT_EQ(records[0].text, "EITick(\"e\",1)");
  ASSERT_EQ(lines.lines().size(), 1u);
  EXPECT_EQ(lines.lines()[0].find("Failed to parse the event \"EITick(\"e\",bad)\" from enqueued event queue"), 0u);
  Engine::getImpl()->releaseBatchedErrors();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
