#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "execution/ClockTick.h"
#include "execution/Context.h"
#include "execution/ContextPersistenceTables.h"
#include "execution/ContextContinuations.h"
#include "execution/InjectContinuation.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "types/Monitor.h"
#include "runtime/PersistentObject.h"
#include "testsupport/ContextBlocker.h"
#include "testsupport/EventListening.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/TemporaryPersistence.h"
#include "types/CMIntegerMethods.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"

namespace com::veloq::zavuvivivu {
namespace {

using persistence::TypedValuesImpl;

// A queued job that is persistent already: its row names its own id.
class PersistentJob : public NotPersistentExecutor, public persistence::PersistentObject {
 public:
  explicit PersistentJob(uint64_t id) : PersistentObject(id) {}
  ExecResult execute(Context*) override {
    decrExecRefCount();  // a job run is released by itself
    return ExecResult();
  }
  void toString(StringBuffer& out) override { out << "PersistentJob"; }
};

using testsupport::ContextBlocker;

// The "+ContextQueues" rows of context id, as index -> object id.
std::map<uint64_t, uint64_t> queueRows(testsupport::TemporaryPersistence& store, uint64_t id) {
  std::map<uint64_t, uint64_t> rows;
  for (const auto& row : store.rows("+ContextQueues")) {
    if (row[0].u == id) rows[row[1].u] = row[2].u;
  }
  return rows;
}

// "+Globals" rows by name: the type cell's text and the value cell.
struct Global {
  std::string type;
  persistence::CellValue value;
};
std::map<std::string, Global> globals(testsupport::TemporaryPersistence& store) {
  std::map<std::string, Global> out;
  for (const auto& row : store.rows("+Globals")) out[row[1].s] = Global{row[2].s == nullptr ? "" : row[2].s, row[3]};
  return out;
}

class ContextPersistenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Context::closePersistenceTables();
    ContextPersistenceTables::openGlobalsAndContexts();
    ContextPersistenceTables::openQueues();
  }
  void TearDown() override {
    Context::closePersistenceTables();
    Context::flushDeadQueue();
  }
  testsupport::TemporaryPersistence store;
};

TEST_F(ContextPersistenceTest, CountersAreWrittenWhenChangedAndTheClockAtEverySnapshot) {
  CMIntegerIncrementCounter::reset();
  ClockTick::now.store(1234.5);
  Monitor::nextId.store(77);
  CMIntegerGetUnique::set(3);
  Context::nextContextId.store(12);
  Context::doPersist();
  store.snapshotAndCommit();
  auto written = globals(store);
  for (const char* name : {"ObjectId", "ContextId", "IntegerUnique", "NextMThreadID"}) {
    ASSERT_EQ(1u, written.count(name)) << name;
    EXPECT_EQ("Integer", written[name].type) << name;
  }
  EXPECT_EQ(77u, written["NextMThreadID"].value.u);
  EXPECT_EQ(12u, written["ContextId"].value.u);
  EXPECT_EQ(3u, written["IntegerUnique"].value.u);
  EXPECT_EQ("Float", written["LatestClock"].type);
  EXPECT_DOUBLE_EQ(1234.5, written["LatestClock"].value.f);

  // Nothing changed: only "LatestClock" is written again.
  EXPECT_EQ(1u, (Context::doPersist(), store.snapshotAndCommit()));
  Monitor::nextId.store(78);
  EXPECT_EQ(2u, (Context::doPersist(), store.snapshotAndCommit()));
  EXPECT_EQ(78u, globals(store)["NextMThreadID"].value.u);
}

TEST_F(ContextPersistenceTest, AContextRowIsWrittenOnlyWhenItsLogicalTimeMoved) {
  Context context("rows");
  context.persistImpl();
  store.snapshotAndCommit();
  auto rows = store.rows("+Contexts");
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(context.getId(), rows[0][0].u);
  EXPECT_STREQ("rows", rows[0][1].s);
  EXPECT_FALSE(rows[0][2].b);
  const double first = rows[0][3].f;

  // The time has not moved: no row, but the (empty) queue is still visited.
  context.persistImpl();
  EXPECT_EQ(0u, store.snapshotAndCommit());

  testsupport::runOn(context, [](Context* c) { c->getRouser().setLogicalTime(50.0); });
  ContextBlocker blocker(context);  // the context is busy, so its time is its own
  context.persistImpl();
  store.snapshotAndCommit();
  blocker.release();
  rows = store.rows("+Contexts");
  ASSERT_EQ(1u, rows.size());
  EXPECT_NE(first, rows[0][3].f);
  EXPECT_EQ(50.0, rows[0][3].f);
}

TEST_F(ContextPersistenceTest, AShrinkingQueueDeletesItsSurplusRows) {
  Context context("queue");
  {
    ContextBlocker blocker(context);
    for (uint64_t id = 101; id <= 105; ++id) context.enqueue(new PersistentJob(id));
    context.persistQueue(nullptr);
    blocker.release();
  }
  store.snapshotAndCommit();
  EXPECT_EQ((std::map<uint64_t, uint64_t>{{0, 101}, {1, 102}, {2, 103}, {3, 104}, {4, 105}}),
            queueRows(store, context.getId()));
  EXPECT_EQ(5u, context.getPersistedQueueRows());
  testsupport::waitUntilIdle(context);
  {
    ContextBlocker blocker(context);
    context.enqueue(new PersistentJob(201));
    // A job with no persistent form keeps its place with object id 0.
    context.enqueue(new testsupport::FunctionExecutor([](Context*) {}));
    context.persistQueue(nullptr);
    blocker.release();
  }
  store.snapshotAndCommit();
  EXPECT_EQ((std::map<uint64_t, uint64_t>{{0, 201}, {1, 0}}), queueRows(store, context.getId()));
  EXPECT_EQ(2u, context.getPersistedQueueRows());
  testsupport::waitUntilIdle(context);

  context.clearPersistentQueue();
  store.snapshotAndCommit();
  EXPECT_TRUE(queueRows(store, context.getId()).empty());
}

// A send that finds the queue full waits in its sender's continuation: the
// queue's snapshot writes it after the queue's own executors, where it
// would be queued next, until the sender takes it back (or dies).
TEST_F(ContextPersistenceTest, ASendWaitingForRoomIsWrittenAfterTheQueueUntilItsSenderTakesItBack) {
  Context sender("sender");
  Context context("full", 2);
  std::unique_ptr<InjectContinuation> waiting;
  {
    ContextBlocker blocker(context);
    context.enqueue(new PersistentJob(301));
    context.enqueue(new PersistentJob(302));
    SchedulableQueue::InjectResult sent =
        context.injectFrom(&sender, new PersistentJob(303), SchedulableQueue::PLUGIN, false, false, false, 0);
    ASSERT_FALSE(sent.isDone());
    waiting.reset(dynamic_cast<InjectContinuation*>(sent.continuation()));
    ASSERT_NE(nullptr, waiting);
    context.persistQueue(nullptr);
    store.snapshotAndCommit();
    EXPECT_EQ((std::map<uint64_t, uint64_t>{{0, 301}, {1, 302}, {2, 303}}), queueRows(store, context.getId()));
    // The sender died: its send is gone, and so is its row.
    waiting.reset();
    context.persistQueue(nullptr);
    blocker.release();
  }
  store.snapshotAndCommit();
  EXPECT_EQ((std::map<uint64_t, uint64_t>{{0, 301}, {1, 302}}), queueRows(store, context.getId()));
  testsupport::waitUntilIdle(context);
}

// The rows of an event type's table, as object id -> the first field.
std::map<uint64_t, int64_t> eventRows(testsupport::TemporaryPersistence& store, ZavuvivivuEventType* type) {
  std::map<uint64_t, int64_t> rows;
  for (const auto& row : store.rows(type->getFullName())) {
    rows[row[1].u] = row[2 + ZavuvivivuEventType::kFirstFieldColumn].i;
  }
  return rows;
}

// A queued event of a persistent type becomes a persistent copy without
// owner: its row, and the rows of the objects its fields hold (here a
// sequence of events), must reach the store in the commit of the queue row
// that names it, or a restart finds the queue naming objects it never held.
TEST_F(ContextPersistenceTest, AQueuedEventIsWrittenInTheSnapshotOfTheQueueRowThatNamesIt) {
  ZavuvivivuEventType* plain = testsupport::makeEventType(
      "QueuedPlain", {{"k", ZavuvivivuType::integerType}, {"s", ZavuvivivuType::stringType}});
  ZavuvivivuSequenceType* sequence = ZavuvivivuSequenceType::getSequenceType(plain, nullptr);
  sequence->initPersistenceSchema();
  ZavuvivivuEventType* holding =
      testsupport::makeEventType("QueuedHolding", {{"k", ZavuvivivuType::integerType}, {"l", sequence}});
  ASSERT_NE(plain->table, nullptr);
  ASSERT_NE(holding->table, nullptr);
  ASSERT_NE(sequence->table, nullptr);
  Context context("events");
  {
    ContextBlocker blocker(context);
    for (int64_t k : {11, 12}) {
      ZavuvivivuEvent* e = ZavuvivivuEvent::factory(plain, ZavuvivivuObjectBase::nullArgs);
      e->slot(0) = ZavuvivivuValue::fromInt(k);
      context.enqueue(e);
    }
    ZavuvivivuEvent* held = ZavuvivivuEvent::factory(plain, ZavuvivivuObjectBase::nullArgs);
    held->slot(0) = ZavuvivivuValue::fromInt(13);
    ZavuvivivuEvent* outer = ZavuvivivuEvent::factory(holding, ZavuvivivuObjectBase::nullArgs);
    outer->slot(0) = ZavuvivivuValue::fromInt(14);
    static_cast<ZavuvivivuSequence*>(outer->slot(1).o)->append(ZavuvivivuValue::fromObject(held), nullptr);
    context.enqueue(outer);
    context.persistQueue(nullptr);
    store.snapshotAndCommit();
    // A second snapshot of the same queue names the same copies again.
    context.persistQueue(nullptr);
    store.snapshotAndCommit();
    blocker.release();
  }
  const std::map<uint64_t, uint64_t> queued = queueRows(store, context.getId());
  ASSERT_EQ(3u, queued.size());
  // The copy of the event held by the sequence is the third row of the
  // plain events' table.
  const std::map<uint64_t, int64_t> plainRows = eventRows(store, plain);
  ASSERT_EQ(3u, plainRows.size());
  EXPECT_EQ(11, plainRows.at(queued.at(0)));
  EXPECT_EQ(12, plainRows.at(queued.at(1)));
  EXPECT_EQ((std::map<uint64_t, int64_t>{{queued.at(2), 14}}), eventRows(store, holding));
  // The outer copy's row names its sequence, whose rows hold the id of the
  // inner copy.
  const auto outerRows = store.rows(holding->getFullName());
  ASSERT_EQ(1u, outerRows.size());
  const uint64_t sequenceId = outerRows[0][3 + ZavuvivivuEventType::kFirstFieldColumn].u;
  const auto objects = store.rows(sequence->getFullName());
  ASSERT_EQ(1u, objects.size());
  EXPECT_EQ(sequenceId, objects[0][1].u);
  EXPECT_EQ(0u, objects[0][0].u) << "a copy without owner";
  const auto contents = store.rows(sequence->getFullName() + ":Contents");
  ASSERT_EQ(1u, contents.size());
  EXPECT_EQ(sequenceId, contents[0][0].u);
  const uint64_t innerId = contents[0][2].u;
  EXPECT_EQ(13, plainRows.at(innerId));

  // Run and gone: the copies take their rows with them.
  testsupport::waitUntilIdle(context);
  context.persistQueue(nullptr);
  store.snapshotAndCommit();
  EXPECT_TRUE(queueRows(store, context.getId()).empty());
  EXPECT_TRUE(eventRows(store, plain).empty());
  EXPECT_TRUE(eventRows(store, holding).empty());
  EXPECT_TRUE(store.rows(sequence->getFullName()).empty());
  EXPECT_TRUE(store.rows(sequence->getFullName() + ":Contents").empty());
  sequence->table.reset();
  NameStore::Locker locked;
  delete holding;
  delete plain;
}

TEST_F(ContextPersistenceTest, TheRestOfASuspendedBatchComesBeforeTheQueue) {
  Context context("batch");
  std::vector<Executor*> batch;
  for (uint64_t id = 1; id <= 6; ++id) batch.push_back(new PersistentJob(id));
  // Position 3 runs; 4 and 5 have not started.
  for (int i = 0; i < 4; ++i) delete batch[i];
  Context::ContextContinuation rest(context, batch.data(), batch.size(), 4, nullptr, nullptr, false);
  {
    ContextBlocker blocker(context);
    context.enqueue(new PersistentJob(7));
    context.persistQueue(&rest);
    blocker.release();
  }
  store.snapshotAndCommit();
  EXPECT_EQ((std::map<uint64_t, uint64_t>{{0, 5}, {1, 6}, {2, 7}}), queueRows(store, context.getId()));
  testsupport::waitUntilIdle(context);
}

// The object ids the queue rows of context id name, in queue order (a
// clock tick that the clock queued meanwhile has none).
std::vector<uint64_t> persistedJobs(testsupport::TemporaryPersistence& store, uint64_t id) {
  std::vector<uint64_t> ids;
  for (const auto& [index, objId] : queueRows(store, id)) {
    if (objId != 0) ids.push_back(objId);
  }
  return ids;
}

// A context that does not run between two snapshots (its worker is busy
// elsewhere, or it goes on in one run) still has its queue rewritten when
// it changed: rows of the first snapshot would miss what was sent to it
// since, and name what it has run (and let go of) since.
TEST_F(ContextPersistenceTest, AQueueThatChangedWhileItsContextDidNotStartARunIsWrittenAgain) {
  Context::initMainContext();
  Context* main = Context::getMainContext();
  const uint64_t id = Context::getNextContextId(main).value();
  {
    Context::LiveRef child = Context::getContextByIdLive(id, main, "sent to", true);
    {
      ContextBlocker blocker(*child.get());
      child->enqueue(new PersistentJob(401));
      Context::persistDirtyContexts();
      store.snapshotAndCommit();
      EXPECT_EQ((std::vector<uint64_t>{401}), persistedJobs(store, id));
      child->enqueue(new PersistentJob(402));
      Context::persistDirtyContexts();
      store.snapshotAndCommit();
      EXPECT_EQ((std::vector<uint64_t>{401, 402}), persistedJobs(store, id));
      blocker.release();
    }
    testsupport::waitUntilIdle(*child.get());
    // Run and gone: the rows go at the next snapshot.
    Context::persistDirtyContexts();
    store.snapshotAndCommit();
    EXPECT_TRUE(queueRows(store, id).empty());
  }
  Context::flushAllQueues();
  Context::postShutdown();
}

TEST_F(ContextPersistenceTest, AFinishedContextLosesItsRowsAndIsNeverWrittenAgain) {
  Context::initMainContext();
  Context* main = Context::getMainContext();
  const uint64_t id = Context::getNextContextId(main).value();
  {
    Context::LiveRef child = Context::getContextByIdLive(id, main, "child", true);
    Context::persistDirtyContexts();  // never written: written now
    store.snapshotAndCommit();
    EXPECT_EQ(2u, store.rows("+Contexts").size());
    child->containerNowDirty();
  }
  Context::flushAllQueues();
  // The child finished after it was marked dirty and before the snapshot.
  Context::persistDirtyContexts();
  store.snapshotAndCommit();
  auto rows = store.rows("+Contexts");
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(main->getId(), rows[0][0].u);
  Context::postShutdown();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
