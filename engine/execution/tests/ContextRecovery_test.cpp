#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "java/bridges/JZavuvivivuTransport.h"
#include "execution/ClockTick.h"
#include "execution/Context.h"
#include "execution/ContextPersistenceTables.h"
#include "types/Monitor.h"
#include "logging/LoggingService.h"
#include "execution/MThreadRecoverer.h"
#include "runtime/PersistenceException.h"
#include "runtime/PersistentObject.h"
#include "testsupport/TemporaryPersistence.h"
#include "testsupport/LogLineRecorder.h"
#include "types/CMIntegerMethods.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using jtransport::JZavuvivivuTransport;
using persistence::CellValue;

TEST(ContextVersionCheckTest, OnlyAStoreFromANewerEngineIsRefused) {
  struct Case {
    const char* stored;
    const char* own;
    bool refused;
  };
  const Case cases[] = {
      {"10.11.1.0", "10.11.1.0", false},
      {"10.11.1.0.7", "10.11.1.0.2", false},  // a fifth component is not compared
      {"10.12.0.0", "10.11.1.0", true},
      {"9.99.99.99", "10.11.1.0", false},     // older in the first component
      {"10.x.0.0", "10.11.1.0", true},        // not a number: newer
      {"10.11.1.0", "10.y.1.0", true},        // own not a number: older
      {"10.11", "10.11.1.0", false},          // compared as far as both go
      {"10.11.1.1", "10.11.1", false},
      {"", "10.11.1.0", true},
      {"-1.0.0.0", "10.11.1.0", false},
  };
  for (const Case& c : cases) {
    if (!c.refused) {
      EXPECT_NO_THROW(Context::checkStoredVersion(c.stored, c.own)) << c.stored << " into " << c.own;
      continue;
    }
    try {
      Context::checkStoredVersion(c.stored, c.own);
      ADD_FAILURE() << c.stored << " into " << c.own << " was accepted";
    } catch (const persistence::PersistenceException& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(std::string("Cannot recover from newer version ") +
                                                              c.stored + " into " + c.own +
                                                              " zavuvivivu - only upgrades are permitted."))
          << e.what();
    }
  }
}

TEST(ContextVersionCheckTest, TheSkipVariableTurnsTheRefusalIntoAWarning) {
  testsupport::LogLineRecorder log(logging::LoggingService::WARN);
  setenv("VQ_SKIP_PERSISTENCE_DOWNGRADE_CHECK", "", 1);
  EXPECT_NO_THROW(Context::checkStoredVersion("11.0.0.0", "10.11.1.0"));
  unsetenv("VQ_SKIP_PERSISTENCE_DOWNGRADE_CHECK");
  EXPECT_TRUE(log.has("Skipping Zavuvivivu persistence downgrade check"));
}

class ContextRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Context::closePersistenceTables();
    ContextPersistenceTables::openGlobalsAndContexts();
  }
  void TearDown() override { Context::closePersistenceTables(); }
  // The engine stops: its table handles go; the store stays.
  void restart() {
    store.snapshotAndCommit();
    Context::closePersistenceTables();
  }
  testsupport::TemporaryPersistence store;
};

TEST_F(ContextRecoveryTest, GlobalsComeBackAndTheStoreIsStampedWithTheEngineVersion) {
  CMIntegerIncrementCounter::reset();
  const int64_t objId = Context::nextObjId.load();
  Context::nextContextId.store(33);
  Monitor::nextId.store(500);
  CMIntegerGetUnique::set(42);
  ClockTick::now.store(100.0);
  Context::doPersist();
  JZavuvivivuTransport::inputBridgeManager.allocateId();
  Context::persistGlobal("JMSApplicationInitialized", ZavuvivivuValue::fromBool(true), ZavuvivivuType::boolType);
  CellValue wrong;
  wrong.f = 1.5;
  ContextPersistenceTables::writeGlobal("JMSOutputBridgeId", ZavuvivivuType::floatType, wrong);  // should be an integer
  restart();

  Context::nextObjId.store(1);
  Context::nextContextId.store(1);
  Monitor::nextId.store(1);
  CMIntegerGetUnique::set(0);
  ClockTick::now.store(200.0);  // later than the stored clock: kept
  JZavuvivivuTransport::inputBridgeManager.setLastId(0);
  JZavuvivivuTransport::outputBridgeManager.setLastId(9);
  JZavuvivivuTransport::applicationInitialized = false;
  testsupport::LogLineRecorder log(logging::LoggingService::WARN);
  const uint64_t rows = Context::recoverAll();
  EXPECT_EQ(8u, rows);  // four counters, the clock, two bridge ids, the flag
  EXPECT_EQ(objId, Context::nextObjId.load());
  EXPECT_EQ(33u, Context::nextContextId.load());
  EXPECT_EQ(500u, Monitor::nextId.load());
  EXPECT_EQ(42u, CMIntegerGetUnique::get());
  EXPECT_EQ(200.0, ClockTick::now.load());
  EXPECT_EQ(1u, JZavuvivivuTransport::inputBridgeManager.getLastId());
  EXPECT_EQ(9u, JZavuvivivuTransport::outputBridgeManager.getLastId());
  EXPECT_TRUE(JZavuvivivuTransport::applicationInitialized);
  EXPECT_TRUE(log.has("Ignoring global JMSOutputBridgeId: its stored value is not of type integer"));

  store.snapshotAndCommit();
  bool stamped = false;
  for (const auto& row : store.rows("+Globals")) {
    if (std::string(row[1].s) == "Version") stamped = std::string(row[3].s) == Context::engineVersion();
  }
  EXPECT_TRUE(stamped);
  EXPECT_EQ(4u, std::count(Context::engineVersion(), Context::engineVersion() + std::strlen(Context::engineVersion()),
                           '.') + 1);
}

TEST_F(ContextRecoveryTest, AStoreOfANewerEngineFailsRecovery) {
  CellValue version;
  version.s = const_cast<char*>("10.99.0.0");
  ContextPersistenceTables::writeGlobal("Version", ZavuvivivuType::stringType, version);
  restart();
  EXPECT_THROW(Context::recoverAll(), persistence::PersistenceException);
}

TEST_F(ContextRecoveryTest, AnEmptyStoreRecoversNothing) {
  restart();
  EXPECT_EQ(0u, Context::recoverAll());
  EXPECT_TRUE(Context::recoveredContexts.empty());
}

// A recovered persistent job that records its runs.
class RecordingJob : public NotPersistentExecutor, public persistence::PersistentObject {
 public:
  RecordingJob(uint64_t id, std::vector<uint64_t>* ran, std::mutex* mutex)
      : PersistentObject(id), ran_(ran), mutex_(mutex) {}
  ExecResult execute(Context*) override {
    {
      std::lock_guard<std::mutex> held(*mutex_);
      ran_->push_back(getObjId());
    }
    decrExecRefCount();  // a job run is released by itself
    return ExecResult();
  }
  void toString(StringBuffer& out) override { out << "RecordingJob"; }

 private:
  std::vector<uint64_t>* ran_;
  std::mutex* mutex_;
};

// A recovered job shared by several queues.
class SharedJob : public NotPersistentDistExecutor, public persistence::PersistentObject {
 public:
  SharedJob(uint64_t id, std::atomic<int>* runs, std::atomic<int>* destroyed)
      : PersistentObject(id), runs_(runs), destroyed_(destroyed) {}
  ~SharedJob() override { ++*destroyed_; }
  ExecResult execute(Context*) override {
    ++*runs_;
    decrExecRefCount();
    return ExecResult();
  }
  void toString(StringBuffer& out) override { out << "SharedJob"; }

 private:
  std::atomic<int>* runs_;
  std::atomic<int>* destroyed_;
};

// A recovered object that is no executor.
class NotAJob : public persistence::PersistentObject {
 public:
  explicit NotAJob(uint64_t id) : PersistentObject(id) {}
};

void writeQueueRow(uint64_t ctxId, uint64_t index, uint64_t objRef) {
  const auto& table = ContextPersistenceTables::openQueues();
  persistence::TypedValuesImpl<8, 1> values(table->getSchema().userTypes());
  values.checkSize(1);
  values.setValue(0, persistence::REFERENCE, persistence::cellOf(static_cast<int64_t>(objRef)));
  persistence::ContextIndexHeader header(ctxId, index);
  table->updateRow(header, std::move(values));
}

TEST_F(ContextRecoveryTest, QueuesAreRefilledInIndexOrderAndOneBadContextSparesTheOthers) {
  Context a("a");
  Context b("b");
  Context c("c");
  // a: indexes 0, 1 and 3 (2 missing), then one naming no recovered object
  // and one not persisted, and after the shared job another naming no
  // recovered object; b: a good row, then a row that is no executor;
  // c: the shared job only. The shared job is queued on all three.
  writeQueueRow(a.getId(), 3, 13);
  writeQueueRow(a.getId(), 0, 10);
  writeQueueRow(a.getId(), 1, 11);
  writeQueueRow(a.getId(), 4, 999);
  writeQueueRow(a.getId(), 5, 0);
  writeQueueRow(a.getId(), 6, 50);
  writeQueueRow(a.getId(), 8, 998);
  writeQueueRow(b.getId(), 0, 20);
  writeQueueRow(b.getId(), 1, 40);
  writeQueueRow(b.getId(), 2, 50);
  writeQueueRow(c.getId(), 0, 50);
  restart();

  std::vector<uint64_t> ran;
  std::mutex mutex;
  std::atomic<int> sharedRuns{0};
  std::atomic<int> sharedDestroyed{0};
  MThreadRecoverer state;
  for (uint64_t id : {10, 11, 13}) state.add(id, new RecordingJob(id, &ran, &mutex));
  auto unpushed = std::make_unique<RecordingJob>(20, &ran, &mutex);  // b fails before it is pushed
  state.add(20, unpushed.get());
  NotAJob notAJob(40);
  state.add(40, &notAJob);
  state.add(50, new SharedJob(50, &sharedRuns, &sharedDestroyed));

  testsupport::LogLineRecorder log(logging::LoggingService::WARN);
  Context::recoverAllQueues(state);
  Context::flushAllQueues();
  Context::flushDeadQueue();

  EXPECT_EQ((std::vector<uint64_t>{10, 11, 13}), ran);
  EXPECT_EQ(7u, a.getPersistedQueueRows());
  EXPECT_EQ(1u, c.getPersistedQueueRows());
  EXPECT_EQ(0u, b.getPersistedQueueRows());
  // Queued on a and c (b failed before it), counted once per queue plus the
  // recovery's own count, which recovery dropped.
  EXPECT_EQ(2, sharedRuns.load());
  EXPECT_EQ(1, sharedDestroyed.load());
  // The executors naming no recovered object are said in one line.
  const auto warnings = log.linesAt(logging::LoggingService::WARN);
  ASSERT_EQ(1u, warnings.size());
  EXPECT_NE(std::string::npos,
            warnings[0].find("Skipping 2 queued executors of context a: no recovered object has their ids (the first: "
                             "executor[4], id 999)"))
      << warnings[0];
  const auto errors = log.linesAt(logging::LoggingService::ERROR);
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos,
            errors[0].find("Recovering the queue of context " + std::to_string(b.getId()) +
                           " failed at index 1: Queued object 40 is not an executor"))
      << errors[0];
}

TEST_F(ContextRecoveryTest, ContextsAreRecreatedWithTheirTimesAndScheduledAfterTheirQueues) {
  Context::initMainContext();
  Context* main = Context::getMainContext();
  const uint64_t id = main->getId() + 40;
  ContextPersistenceTables::writeContextRow(id, "restored", true, 30.0);
  restart();

  EXPECT_EQ(0u, Context::recoverAll());
  ASSERT_EQ(1u, Context::recoveredContexts.size());
  Context* restored = Context::recoveredContexts[0].get();
  EXPECT_EQ(id, restored->getId());
  EXPECT_EQ("restored", restored->getName());
  EXPECT_TRUE(restored->receivesInput());
  MThreadRecoverer state;
  Context::recoverAllQueues(state);
  EXPECT_TRUE(Context::recoveredContexts.empty());
  Context::flushAllQueues();
  // The main context's row is queued at once for the first snapshot.
  store.snapshotAndCommit();
  bool mainRow = false;
  for (const auto& row : store.rows("+Contexts")) mainRow = mainRow || row[0].u == main->getId();
  EXPECT_TRUE(mainRow);
  Context::postShutdown();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
