// The engine's GUID towards the Java transports: its form, and when it is
// handed out with and without the store.
#include "java/bridges/ZavuvivivuGUID.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/RecordingPersistenceThread.h"
#include "testsupport/TemporaryPersistence.h"

namespace com::veloq::zavuvivivu::jtransport {
namespace {

using testsupport::RecordingPersistenceThread;
using testsupport::TemporaryPersistence;

// Records what it is told instead of acting on it, so a test can check both the value and how
// often it came.
class Consumer : public ZavuvivivuGUID::Callback {
 public:
  void GUIDReady(const std::string& guid) override { told.push_back(guid); }
  std::vector<std::string> told;
};

class ZavuvivivuGUIDTest : public ::testing::Test {
 protected:
  // The GUID state is static and would otherwise carry over from one test to the next.
  void SetUp() override { ZavuvivivuGUID::reset(); }
  void TearDown() override {
    ZavuvivivuGUID::reset();
    RecordingPersistenceThread::uninstall();
  }

  // One engine start: recovery (store enabled) and the consumer's request.
  std::shared_ptr<Consumer> start(TemporaryPersistence& store) {
    // Dropping the static state stands in for a new process; whatever the store holds stays and is
    // what recover can find.
    ZavuvivivuGUID::reset();
    if (store->isEnabled()) ZavuvivivuGUID::recover();
    auto consumer = std::make_shared<Consumer>();
    ZavuvivivuGUID::getGUID(consumer);
    return consumer;
  }

  // The persistence thread's cycle for the consumer.
  void commit(TemporaryPersistence& store, Consumer& consumer) {
    // The order matters: the consumer takes its snapshot, the store commits, and only postCommit
    // may tell the consumer, when the GUID is already stored.
    consumer.snapshot();
    store.snapshotAndCommit();
    consumer.postCommit();
  }
};

TEST_F(ZavuvivivuGUIDTest, TheGUIDIsHostProcessAndLow32BitsOfTheTime) {
  const auto before = static_cast<uint32_t>(::time(nullptr));
  const std::string guid = ZavuvivivuGUID::createNewGUID();
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(guid, parts, std::regex("([^:]*):([0-9]+):([0-9]+)"))) << guid;
  EXPECT_EQ(parts[2].str(), std::to_string(::getpid()));
  const uint64_t seconds = std::stoull(parts[3].str());
  // The time part has to fit 32 bits, which also makes the cast below lossless.
  ASSERT_LE(seconds, 0xffffffffull);
  // Unsigned subtraction allows the clock to tick once between the two readings, even across the
  // wrap: 0 - 0xffffffff is 1. A time earlier than before gives a huge difference and fails.
  EXPECT_LE(static_cast<uint32_t>(seconds) - before, 1u);
}

TEST_F(ZavuvivivuGUIDTest, WithoutTheStoreEachStartHandsOutANewGUIDAtOnce) {
  TemporaryPersistence store(false);
  const auto first = start(store);
  // No commit was run, so the telling happened inside getGUID.
  ASSERT_EQ(first->told.size(), 1u);
  EXPECT_EQ(first->told[0], ZavuvivivuGUID::GUID);
  EXPECT_FALSE(store.storedSchema(ZavuvivivuGUID::kTableName).has_value()) << "no table without the store";
}

TEST_F(ZavuvivivuGUIDTest, ANewGUIDIsHandedOutAfterTheCommitThatStoresItAndSurvivesARestart) {
  RecordingPersistenceThread::install();
  TemporaryPersistence store;
  const auto consumer = start(store);
  EXPECT_TRUE(consumer->told.empty()) << "not before the commit";
  commit(store, *consumer);
  ASSERT_EQ(consumer->told.size(), 1u);
  const std::string guid = consumer->told[0];
  const auto rows = store.rows(ZavuvivivuGUID::kTableName);
  ASSERT_EQ(rows.size(), 1u);
  // Column 1 of the single row holds the GUID that the consumer was told.
  EXPECT_STREQ(rows[0][1].s, guid.c_str());

  ZavuvivivuGUID::reset();  // the engine's life ends, and with it its hold on the table
  store.reopen();
  const auto restarted = start(store);
  // Again no commit: a recovered GUID is already stored, so getGUID can tell it directly.
  EXPECT_EQ(restarted->told, std::vector<std::string>{guid}) << "the stored GUID, at once";
}

TEST_F(ZavuvivivuGUIDTest, AShutdownBeforeTheCommitTellsNobody) {
  RecordingPersistenceThread::install();
  TemporaryPersistence store;
  const auto consumer = start(store);
  ZavuvivivuGUID::shutdown();
  commit(store, *consumer);
  EXPECT_TRUE(consumer->told.empty());
  // Shutdown silences the consumer but does not withdraw the row from the commit.
  EXPECT_EQ(store.rows(ZavuvivivuGUID::kTableName).size(), 1u) << "the GUID is stored all the same";
}

TEST_F(ZavuvivivuGUIDTest, AShutdownRacingTheCommitEitherSilencesItOrComesAfterTheTelling) {
  RecordingPersistenceThread::install();
  TemporaryPersistence store;
  const auto consumer = start(store);
  consumer->snapshot();
  store.snapshotAndCommit();
  // Either thread may win: postCommit first gives one telling, shutdown first gives none, so the
  // test accepts both counts.
  std::thread persistence([&] { consumer->postCommit(); });  // as the persistence thread
  ZavuvivivuGUID::shutdown();                                // as the releasing thread
  // Joining before told is read keeps the vector from being read while the other thread appends to
  // it.
  persistence.join();
  EXPECT_LE(consumer->told.size(), 1u);
  consumer->postCommit();  // after the shutdown nobody is told
  EXPECT_LE(consumer->told.size(), 1u);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::jtransport
