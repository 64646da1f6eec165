// The persistence thread: requests answered only by the commit of a later
// snapshot, the callbacks around each snapshot and commit, the cycle state
// senders wait on, the drain wait that a few queued executors skip, the
// last pass at shutdown, the sleep between passes, the commits that hold
// the contexts and a pass's failure ending the process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "execution/Context.h"
#include "persistence/DatabaseInterface.h"
#include "persistence/DummyRowIterator.h"
#include "persistence/PersistInterface.h"
#include "execution/PersistenceThread.h"
#include "execution/QueueSchedulerSpinThreshold.h"
#include "execution/SchedulableQueue.h"
#include "execution/ThreadScheduler.h"
#include "platform/IntrusivePtr.h"
#include "runtime/ObjectHeader.h"
#include "runtime/TableInterface.h"
#include "testsupport/TemporaryPersistence.h"
#include "testsupport/ContextBlocker.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/ScopedEnvironmentVariable.h"
#include "threads/BoundedWait.h"
#include "threads/Semaphore.h"
#include "threads/StopDeadline.h"

namespace com::veloq::zavuvivivu::persistence {
namespace {

// Long enough that only requests and shutdown make passes during a test.
constexpr uint64_t kNoTimedPasses = 600000;

// A one-shot gate one thread opens and another waits at.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> held(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> held(mutex_);
    opened_.wait(held, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Records every call, with the cycle state it was made in.
class RecordingCallback : public PersistenceSnapshotCallback {
 public:
  void snapshot() override { record("snapshot"); }
  void postCommit() override { record("postCommit"); }
  void lock() override { record("lock"); }
  void unlock() override { record("unlock"); }

  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> held(mutex_);
    return calls_;
  }
  std::vector<int> states() {
    std::lock_guard<std::mutex> held(mutex_);
    return states_;
  }
  void clear() {
    std::lock_guard<std::mutex> held(mutex_);
    calls_.clear();
    states_.clear();
  }

 protected:
  void record(const char* call) {
    std::lock_guard<std::mutex> held(mutex_);
    calls_.emplace_back(call);
    states_.push_back(PersistenceThread::getState());
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<int> states_;
};

IntrusivePtr<PersistenceThread> makeThread(uint64_t intervalMs = kNoTimedPasses) {
  return IntrusivePtr<PersistenceThread>(new PersistenceThread(intervalMs, true), "test");
}

void stopThread(const IntrusivePtr<PersistenceThread>& thread) {
  thread->preShutdown();
  thread->stop();
}

// The answer of a snapshot request, which must come within limit: a request
// that does not would hang the test, so it ends the process instead.
std::string requestWithin(PersistenceThread& thread, std::chrono::seconds limit) {
  auto answer = std::async(std::launch::async, [&] { return thread.signalAndWaitForPersist(); });
  if (answer.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "no answer to a snapshot request within " << limit.count() << " s";
    std::abort();
  }
  return answer.get();
}

class PersistenceThreadTest : public ::testing::Test {
 protected:
  testsupport::TemporaryPersistence store;
};

TEST_F(PersistenceThreadTest, ARequestReturnsOnceItsSnapshotIsCommitted) {
  auto thread = makeThread();
  thread->start();
  thread->signalAndWaitForPersist();
  EXPECT_EQ(thread->commits(), 1u);
  thread->signalAndWaitForPersist();
  EXPECT_EQ(thread->commits(), 2u);
  EXPECT_GE(thread->waitTimeAverage(), 0);
  EXPECT_GE(thread->commitTimeAverage(), 0);
  EXPECT_EQ(thread->rowsChangedAverage(), 0) << "nothing changed";
  EXPECT_GT(thread->lastSnapshotTime(), 0);
  stopThread(thread);
  EXPECT_EQ(PersistenceThread::getState(), PersistenceThread::IDLE);
}

TEST_F(PersistenceThreadTest, CallbacksAreCalledAroundTheSnapshotAndAfterTheCommitInTheirStates) {
  auto callback = std::make_shared<RecordingCallback>();
  auto thread = makeThread();
  thread->addPersistenceSnapshotCallback(callback);
  thread->start();
  thread->signalAndWaitForPersist();
  EXPECT_EQ(callback->calls(), (std::vector<std::string>{"snapshot", "lock", "unlock", "postCommit"}));
  const int snapshotting = PersistenceThread::SNAPSHOTTING;
  EXPECT_EQ(callback->states(), (std::vector<int>{snapshotting, snapshotting, snapshotting,
                                                  PersistenceThread::COMMITTING}));
  stopThread(thread);
}

// Only the stop's last snapshot says it is the last, once the store has
// taken it and before its commit: what a transport records after it would
// be in no snapshot.
class LastSnapshotRecordingCallback : public RecordingCallback {
 public:
  void lastSnapshotTaken() override { record("lastSnapshotTaken"); }
};

TEST_F(PersistenceThreadTest, TheLastSnapshotOfAStopIsSaidToBeTheLastOnceTaken) {
  auto callback = std::make_shared<LastSnapshotRecordingCallback>();
  auto thread = makeThread();
  thread->addPersistenceSnapshotCallback(callback);
  thread->start();
  thread->signalAndWaitForPersist();
  thread->signalAndWaitForPersist();
  EXPECT_EQ(callback->calls(), (std::vector<std::string>{"snapshot", "lock", "unlock", "postCommit", "snapshot", "lock",
                                                         "unlock", "postCommit"}));
  callback->clear();
  stopThread(thread);
  EXPECT_EQ(callback->calls(),
            (std::vector<std::string>{"snapshot", "lock", "unlock", "lastSnapshotTaken", "postCommit"}));
}

// Removes itself during its snapshot call: that snapshot's commit still
// tells it, later snapshots do not.
class SelfRemovingCallback : public RecordingCallback {
 public:
  PersistenceThread* thread = nullptr;
  std::weak_ptr<SelfRemovingCallback> self;
  void snapshot() override {
    record("snapshot");
    thread->removePersistenceSnapshotCallback(self.lock());
  }
};

TEST_F(PersistenceThreadTest, ARemovedCallbackStillHearsOfTheCommitUnderWayButNotOfLaterSnapshots) {
  auto thread = makeThread();
  auto callback = std::make_shared<SelfRemovingCallback>();
  callback->thread = thread.get();
  callback->self = callback;
  thread->addPersistenceSnapshotCallback(callback);
  thread->start();
  thread->signalAndWaitForPersist();
  EXPECT_EQ(callback->calls(), (std::vector<std::string>{"snapshot", "lock", "unlock", "postCommit"}));
  callback->clear();
  thread->signalAndWaitForPersist();
  EXPECT_TRUE(callback->calls().empty());
  stopThread(thread);
}

class ThrowingCallback : public PersistenceSnapshotCallback {
 public:
  explicit ThrowingCallback(bool standard) : standard_(standard) {}
  void snapshot() override { fail(); }
  void postCommit() override { fail(); }

 private:
  void fail() {
    if (standard_) throw std::runtime_error("callback broke");
    throw 7;
  }
  bool standard_;
};

TEST_F(PersistenceThreadTest, CallbacksThatThrowAreLoggedAndTheSnapshotIsStillCommitted) {
  testsupport::LogLineRecorder log(logging::LoggingService::ERROR);
  auto recording = std::make_shared<RecordingCallback>();
  auto thread = makeThread();
  thread->addPersistenceSnapshotCallback(std::make_shared<ThrowingCallback>(true));
  thread->addPersistenceSnapshotCallback(std::make_shared<ThrowingCallback>(false));
  thread->addPersistenceSnapshotCallback(recording);
  thread->start();
  thread->signalAndWaitForPersist();
  EXPECT_EQ(thread->commits(), 1u);
  EXPECT_EQ(recording->calls(), (std::vector<std::string>{"snapshot", "lock", "unlock", "postCommit"}));
  stopThread(thread);
  EXPECT_TRUE(log.has("Unexpected exception occurred in PersistenceSnapshotCallback::snapshot: callback broke"));
  EXPECT_TRUE(log.has("Unexpected exception occurred in PersistenceSnapshotCallback::snapshot"));
  EXPECT_TRUE(log.has("Unexpected exception occurred in PersistenceSnapshotCallback::postCommit: callback broke"));
  EXPECT_TRUE(log.has("Unexpected exception occurred in PersistenceSnapshotCallback::postCommit"));
}

// The last pass of a stop commits what ran before it, as any pass does.
TEST_F(PersistenceThreadTest, TheLastPassCommitsItsSnapshotAndLaterRequestsReturnAtOnce) {
  auto callback = std::make_shared<RecordingCallback>();
  auto thread = makeThread();
  thread->addPersistenceSnapshotCallback(callback);
  thread->start();
  stopThread(thread);
  EXPECT_EQ(thread->commits(), 1u);
  EXPECT_EQ(callback->calls(), (std::vector<std::string>{"snapshot", "lock", "unlock", "postCommit"}));
  thread->signalAndWaitForPersist();
  EXPECT_EQ(thread->commits(), 1u);
}

TEST_F(PersistenceThreadTest, ARequestToAThreadNeverStartedReturnsAtOnce) {
  auto thread = makeThread();
  thread->signalAndWaitForPersist();
  EXPECT_EQ(thread->commits(), 0u);
  thread->stop();
}

TEST_F(PersistenceThreadTest, ThreeWaitingRequestersAreAllReleasedByCommits) {
  auto thread = makeThread();
  thread->start();
  std::vector<std::thread> requesters;
  for (int i = 0; i < 3; ++i) requesters.emplace_back([&] { thread->signalAndWaitForPersist(); });
  for (auto& requester : requesters) requester.join();
  EXPECT_GE(thread->commits(), 1u);
  EXPECT_LE(thread->commits(), 3u);
  stopThread(thread);
}

// Blocks in its first postCommit until the test lets it go.
class HeldCommitCallback : public PersistenceSnapshotCallback {
 public:
  Gate inCommit;
  Gate letGo;
  void snapshot() override {}
  void postCommit() override {
    if (first_.exchange(false)) {
      inCommit.open();
      letGo.wait();
    }
  }

 private:
  std::atomic<bool> first_{true};
};

TEST_F(PersistenceThreadTest, ARequestMadeWhileASnapshotIsCommittedWaitsForTheNextSnapshotsCommit) {
  auto callback = std::make_shared<HeldCommitCallback>();
  auto thread = makeThread();
  thread->addPersistenceSnapshotCallback(callback);
  thread->start();
  std::thread first([&] { thread->signalAndWaitForPersist(); });
  callback->inCommit.wait();
  std::atomic<uint64_t> commitsSeen{0};
  std::thread second([&] {
    thread->signalAndWaitForPersist();
    commitsSeen.store(thread->commits());
  });
  callback->letGo.open();
  first.join();
  second.join();
  EXPECT_GE(commitsSeen.load(), 2u);
  stopThread(thread);
}

// Blocks in its first snapshot until the test lets it go.
class HeldSnapshotCallback : public PersistenceSnapshotCallback {
 public:
  Gate inSnapshot;
  Gate letGo;
  void snapshot() override {
    if (first_.exchange(false)) {
      inSnapshot.open();
      letGo.wait();
    }
  }
  void postCommit() override {}

 private:
  std::atomic<bool> first_{true};
};

// A stop keeps what ran before it: the pass under way when it came and the
// last pass both commit, and the requester goes on with its snapshot
// committed.
TEST_F(PersistenceThreadTest, AStopDuringAPassCommitsItAndTheLastPassCommitsToo) {
  auto callback = std::make_shared<HeldSnapshotCallback>();
  // Short, so that the pass after the held one comes soon.
  auto thread = makeThread(50);
  thread->addPersistenceSnapshotCallback(callback);
  thread->start();
  std::atomic<bool> released{false};
  std::thread requester([&] {
    thread->signalAndWaitForPersist();
    released.store(true);
  });
  callback->inSnapshot.wait();
  thread->preShutdown();
  callback->letGo.open();
  thread->stop();
  requester.join();
  EXPECT_TRUE(released.load());
  EXPECT_EQ(thread->commits(), 2u);
}

// Stands in for the thread's pausing steps.
class PausingThread : public PersistenceThread {
 public:
  PausingThread() : PersistenceThread(kNoTimedPasses, true) {}
  using PersistenceThread::notifyState;
};

TEST_F(PersistenceThreadTest, SendersWaitWhileTheContextsAreBeingPausedOnly) {
  struct Case {
    PersistenceThread::state_t state;
    bool pausing;
  };
  for (const Case& c : {Case{PersistenceThread::IDLE, false}, Case{PersistenceThread::DRAINING, true},
                        Case{PersistenceThread::SUSPENDING, true}, Case{PersistenceThread::SNAPSHOTTING, false},
                        Case{PersistenceThread::COMMITTING, false}}) {
    PausingThread::notifyState(c.state);
    EXPECT_EQ(PersistenceThread::isPausing(), c.pausing) << c.state;
    EXPECT_EQ(PersistenceThread::getState(), c.state);
  }
  PausingThread::notifyState(PersistenceThread::SUSPENDING);
  std::atomic<bool> through{false};
  std::thread sender([&] {
    PersistenceThread::waitUntilNotPausing();
    through.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(through.load());
  PausingThread::notifyState(PersistenceThread::COMMITTING);
  sender.join();
  EXPECT_TRUE(through.load());
  PausingThread::notifyState(PersistenceThread::IDLE);
  PersistenceThread::waitUntilNotPausing();
}

// A steady input that the pause does not hold keeps a few executors queued;
// the pass writes them with the snapshot instead of holding the senders
// until its drain limit (here 300 s: half the interval, adjust off).
TEST_F(PersistenceThreadTest, AFewQueuedExecutorsDoNotHoldTheSendersUntilTheDrainLimit) {
  IntrusivePtr<PersistenceThread> thread(new PersistenceThread(kNoTimedPasses, false), "test");
  Context context("queued");
  testsupport::ContextBlocker blocker(context);
  for (int i = 0; i < 3; ++i) context.enqueue(new testsupport::FunctionExecutor([](Context*) {}));
  thread->start();
  std::thread requester([&] { thread->signalAndWaitForPersist(); });
  // Past the drain at once: the suspension then waits for the held context.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (PersistenceThread::getState() != PersistenceThread::SUSPENDING &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(PersistenceThread::getState(), PersistenceThread::SUSPENDING);
  blocker.release();
  requester.join();
  EXPECT_EQ(thread->commits(), 1u);
  stopThread(thread);
  Context::flushDeadQueue();
}

// A context whose unit of work never gives way (an action that loops)
// cannot be suspended. The pass gives up within its give-up, names it, and
// answers the request with a refusal naming it; the other contexts run on
// meanwhile. The next pass waits four times as long as the failed one held
// them, and a request in that time is refused at once instead of cutting
// the back-off short. Once the unit ends, a request is committed.
TEST_F(PersistenceThreadTest, AContextThatNeverGivesWayIsNamedRefusedAtOnceAndBackedOffFromFourFold) {
  // The held context takes one scheduler worker: the others need another,
  // also on one core.
  testsupport::ScopedEnvironmentVariable workers("VQ_CPUS", "2");
  Context spinner("spinner");
  Context ticker("ticker");
  if (SchedulableQueue::scheduler()->targetSize() < 2) GTEST_SKIP() << "the scheduler started with one worker";
  constexpr std::chrono::milliseconds kGiveUp{300};
  testsupport::LogLineRecorder log(logging::LoggingService::WARN);
  IntrusivePtr<PersistenceThread> thread(new PersistenceThread(200, false, kGiveUp), "test");
  const auto giveUps = [&] {
    size_t count = 0;
    for (const std::string& line : log.lines()) {
      if (line.find("The snapshot could not suspend context \"spinner\" within") == 0) ++count;
    }
    return count;
  };
  testsupport::ContextBlocker blocker(spinner);
  thread->start();

  const std::string refused = requestWithin(*thread, std::chrono::seconds(30));
  const auto refusedAt = std::chrono::steady_clock::now();
  EXPECT_NE(refused.find("could not suspend context \"spinner\""), std::string::npos) << refused;
  EXPECT_EQ(refused.find("ticker"), std::string::npos) << "a context that gave way was named";
  EXPECT_EQ(giveUps(), 1u) << log.text();

  EXPECT_EQ(requestWithin(*thread, std::chrono::seconds(30)), refused) << "a request while the context still runs";
  Semaphore ran(0);
  ticker.enqueue(new testsupport::FunctionExecutor([&](Context*) { ran.post(); }));
  EXPECT_TRUE(BoundedWait::within(std::chrono::seconds(30)).take(ran)) << "the other context waited";

  // The next pass gives up again, no sooner than four times the first
  // pass's hold (at least its give-up) after it.
  EXPECT_TRUE(BoundedWait::within(std::chrono::seconds(30)).poll([&] { return giveUps() == 2; })) << log.text();
  EXPECT_GE(std::chrono::steady_clock::now() - refusedAt, 4 * kGiveUp);
  EXPECT_EQ(thread->commits(), 0u);

  blocker.release();
  // Once the unit has ended: a request meanwhile is still refused at once.
  EXPECT_TRUE(BoundedWait::within(std::chrono::seconds(30)).poll([] { return Context::namesOfRunningContexts().empty(); }));
  EXPECT_EQ(requestWithin(*thread, std::chrono::seconds(30)), "");
  EXPECT_EQ(thread->commits(), 1u);
  stopThread(thread);
  Context::flushDeadQueue();
}

// A stop whose time-out has passed.
class PassedStop final : public StopDeadline {
 public:
  int64_t millisLeft() const override { return 0; }
};

// The stop's last snapshot never ends without being taken: a context that
// does not give way has it tried again. Past the stop's time-out each try
// gives up at once while the watchdog ends the process; the tries are paced
// meanwhile, and the log says once that the snapshot is tried again (a
// flood of lines would fill a pipe that the watchdog's own line then finds
// full). Once the context gives way, the snapshot is taken.
TEST_F(PersistenceThreadTest, TheStopsLastSnapshotPastTheTimeOutIsTriedAgainPacedAndSaidOnce) {
  testsupport::ScopedEnvironmentVariable workers("VQ_CPUS", "2");
  Context spinner("spinner");
  if (SchedulableQueue::scheduler()->targetSize() < 2) GTEST_SKIP() << "the scheduler started with one worker";
  testsupport::LogLineRecorder log(logging::LoggingService::DEBUG);
  const auto count = [&](const char* start) {
    size_t n = 0;
    for (const std::string& line : log.lines()) n += line.rfind(start, 0) == 0 ? 1 : 0;
    return n;
  };
  IntrusivePtr<PersistenceThread> thread(new PersistenceThread(kNoTimedPasses, false), "test");
  thread->start();
  testsupport::ContextBlocker blocker(spinner);
  StopDeadline* const previous = StopDeadline::registered();
  PassedStop passed;
  StopDeadline::registerDeadline(&passed);
  const auto stopAsked = std::chrono::steady_clock::now();
  auto stopped = std::async(std::launch::async, [&] { stopThread(thread); });
  // Every BoundedWait of this thread ends at the passed stop too: a plain
  // look every few milliseconds, for at most 30 s.
  constexpr size_t kTries = 5;
  while (count("PersistenceThread - suspend contexts") < kTries &&
         std::chrono::steady_clock::now() - stopAsked < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto elapsed = std::chrono::steady_clock::now() - stopAsked;
  ASSERT_GE(count("PersistenceThread - suspend contexts"), kTries);
  EXPECT_EQ(count("The stop's last snapshot could not suspend"), 1u) << log.text().substr(0, 2000);
  EXPECT_GE(elapsed, (kTries - 2) * std::chrono::milliseconds(50)) << "the tries were not paced";
  EXPECT_EQ(thread->commits(), 0u);
  StopDeadline::registerDeadline(previous);
  blocker.release();
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the stop did not end";
  EXPECT_EQ(thread->commits(), 1u) << "the last snapshot was taken once the context gave way";
  Context::flushDeadQueue();
}

// A store table on a slow disk: each commit costs it kCommitCost whatever
// it writes. It records, per commit, the rows it was given and whether the
// contexts were suspended throughout their writing.
class SlowStoreTable : public TableInterface {
 public:
  static constexpr std::chrono::milliseconds kCommitCost{50};
  struct Commit {
    size_t rows = 0;
    bool contextsHeld = true;
  };

  explicit SlowStoreTable(const Schema& schema) : schema_(schema) {}
  RowIterator* queryAll() const override { return new DummyRowIterator(schema_); }
  RowIterator* queryByKey(const TypedValuesImpl<2, 2>&) override { return new DummyRowIterator(schema_); }
  void activate() override {
    std::this_thread::sleep_for(kCommitCost);
    std::lock_guard<std::mutex> held(mutex_);
    commits_.emplace_back();
    note();
  }
  void updateRow(TypedValuesImpl<8, 3>&&) override {
    std::lock_guard<std::mutex> held(mutex_);
    ++commits_.back().rows;
    note();
  }
  void removeRow(TypedValuesImpl<2, 2>&&) override {}
  int64_t countRows() override { return 0; }

  // The commit that wrote rows rows (none: a default one with no rows).
  Commit commitOf(size_t rows) {
    std::lock_guard<std::mutex> held(mutex_);
    for (const Commit& commit : commits_) {
      if (commit.rows == rows) return commit;
    }
    return Commit{0, false};
  }

 private:
  void note() { commits_.back().contextsHeld = commits_.back().contextsHeld && Context::mrsw.writerPresent(); }

  const Schema schema_;
  std::mutex mutex_;
  std::vector<Commit> commits_;
};

// What the contexts change while a commit runs is the next commit's work:
// a snapshot larger than the store writes in an interval at its measured
// pace keeps the contexts suspended until its commit is written, so that
// commits cannot outgrow the time between them round after round; small
// ones are written while the contexts run. The store here writes at most
// 1000 rows in one 50 ms commit (20,000 a second), the interval is a
// second.
TEST_F(PersistenceThreadTest, ASnapshotLargerThanTheStoreWritesInAnIntervalHoldsTheContextsThroughItsCommit) {
  Schema schema("+SlowStore", OBJECT_HEADER);
  schema.addUserColumn("+n", INTEGER);
  auto table = store->openTable<ObjectHeader>(schema, {}, false);
  auto slow = std::make_shared<SlowStoreTable>(schema);
  table->setStore(slow);
  IntrusivePtr<PersistenceThread> thread(new PersistenceThread(1000, false), "test");
  Context context("writer");
  thread->start();
  struct Round {
    size_t rows;
    bool held;
    const char* why;
  };
  for (const Round& round : {Round{1000, false, "the store's pace is not known yet"},
                             Round{100, false, "fewer rows than any commit holds the contexts for"},
                             Round{50000, true, "more rows than the store writes in a second"},
                             Round{200, false, "a small snapshot after a held commit"}}) {
    // One unit of the context changes them all: no snapshot comes between.
    testsupport::runOn(context, [&](Context*) {
      for (size_t id = 1; id <= round.rows; ++id) {
        UserValues values(table->getSchema().userTypes());
        values.setValue(0, INTEGER, cellOf(static_cast<int64_t>(id)));
        ObjectHeader header(nullptr, id);
        table->updateRow(header, std::move(values));
      }
    });
    thread->signalAndWaitForPersist();
    const SlowStoreTable::Commit commit = slow->commitOf(round.rows);
    EXPECT_EQ(commit.rows, round.rows) << "no commit wrote the round's rows alone";
    EXPECT_EQ(commit.contextsHeld, round.held) << round.rows << " rows: " << round.why;
  }
  stopThread(thread);
  Context::flushDeadQueue();
}

// The store's database as the persistence front reaches it, every call
// passed on to the real one, except that making the table of one name
// waits until the test lets it go, noting whether the contexts were held
// when it began: SQLite's making of a table costs in proportion to the
// tables the store already holds, seconds each in a store of thousands.
class GatedTableMaking : public DatabaseInterface {
 public:
  GatedTableMaking(DatabaseInterface& real, std::string gated) : real_(real), gated_(std::move(gated)) {
    PersistInterface::dbinterface = this;
  }
  ~GatedTableMaking() override { PersistInterface::dbinterface = &real_; }

  void backup(std::string suffix) override { real_.backup(std::move(suffix)); }
  void initialise(const ZavuvivivuPersistenceConfig& config) override { real_.initialise(config); }
  std::shared_ptr<TableInterface> verifyTable(Schema schema) override { return real_.verifyTable(std::move(schema)); }
  bool holdsTable(const std::string& name) override { return real_.holdsTable(name); }
  std::shared_ptr<TableInterface> openTable(Schema schema) override {
    if (schema.getName() == gated_) {
      contextsHeld.store(Context::mrsw.writerPresent());
      making.open();
      letGo.wait();
    }
    return real_.openTable(std::move(schema));
  }
  void deleteTable(const char* name) override { real_.deleteTable(name); }
  void adviseSize(uint64_t rowOperations) override { real_.adviseSize(rowOperations); }
  void commit() override { real_.commit(); }
  void commitTablesAhead(const std::vector<std::string>& names) override { real_.commitTablesAhead(names); }

  Gate making;
  Gate letGo;
  std::atomic<bool> contextsHeld{false};

 private:
  DatabaseInterface& real_;
  const std::string gated_;
};

// A snapshot that holds the contexts for its rows does not hold them for
// the tables its first rows need: those are made before its rows are
// written, while the contexts go on running what they are given, and the
// rows' commit still holds them. The pace is set as above (20,000 rows a
// second).
TEST_F(PersistenceThreadTest, TheTablesOfNewRowsAreMadeWhileTheContextsRunAndTheRowsStillHoldThem) {
  Schema paced("+SlowStore", OBJECT_HEADER);
  paced.addUserColumn("+n", INTEGER);
  auto table = store->openTable<ObjectHeader>(paced, {}, false);
  auto slow = std::make_shared<SlowStoreTable>(paced);
  table->setStore(slow);
  Schema fresh("+FirstRows", OBJECT_HEADER);
  fresh.addUserColumn("+n", INTEGER);
  auto first = store->openTable<ObjectHeader>(fresh, {}, false);
  IntrusivePtr<PersistenceThread> thread(new PersistenceThread(1000, false), "test");
  Context context("writer");
  thread->start();
  const auto queueRows = [&](size_t rows) {
    testsupport::runOn(context, [&](Context*) {
      for (size_t id = 1; id <= rows; ++id) {
        UserValues values(table->getSchema().userTypes());
        values.setValue(0, INTEGER, cellOf(static_cast<int64_t>(id)));
        ObjectHeader header(nullptr, id);
        table->updateRow(header, std::move(values));
      }
    });
  };
  queueRows(1000);
  thread->signalAndWaitForPersist();

  GatedTableMaking gated(*PersistInterface::dbinterface, fresh.getName());
  queueRows(50000);
  testsupport::runOn(context, [&](Context*) { testsupport::TemporaryPersistence::queueRow(*first, ObjectHeader(nullptr, 7)); });
  std::thread requester([&] { thread->signalAndWaitForPersist(); });
  gated.making.wait();
  // The contexts run while the table is made: a unit given now runs.
  std::mutex mutex;
  std::condition_variable ranCondition;
  bool ran = false;
  context.inject(new testsupport::FunctionExecutor([&](Context*) {
                   std::lock_guard<std::mutex> held(mutex);
                   ran = true;
                   ranCondition.notify_all();
                 }),
                 false);
  {
    std::unique_lock<std::mutex> held(mutex);
    ranCondition.wait_for(held, std::chrono::seconds(30), [&] { return ran; });
  }
  const bool ranWhileMaking = ran;
  gated.letGo.open();
  requester.join();
  EXPECT_TRUE(ranWhileMaking) << "a unit given to a context waited for the making of a table";
  EXPECT_FALSE(gated.contextsHeld.load()) << "the contexts were held while a table was made";
  EXPECT_TRUE(slow->commitOf(50000).contextsHeld) << "the rows' commit no longer holds the contexts";
  context.drainQueue();
  stopThread(thread);
  Context::flushDeadQueue();
  EXPECT_EQ(store.rows(fresh.getName()).size(), 1u);
}

TEST(PersistenceThreadHoldTest, ACommitHoldsTheContextsOnlyWhenTheStoreWouldTakeLongerThanTheInterval) {
  struct Case {
    size_t rows;
    double rowsPerSecond;
    uint64_t intervalMs;
    bool held;
  };
  for (const Case& c : {Case{1000000, -1, 200, false},   // the pace is not known yet
                        Case{9999, 100, 200, false},     // too few rows to hold for
                        Case{30000, 20000, 200, true},   // 1.5 s against the least of 1 s
                        Case{20000, 20000, 200, false},  // written in the second
                        Case{30000, 20000, 2000, false},  // within a longer interval
                        Case{50000, 20000, 2000, true}}) {
    EXPECT_EQ(PersistenceThread::holdsContextsThroughCommit(c.rows, c.rowsPerSecond, c.intervalMs), c.held)
        << c.rows << " rows at " << c.rowsPerSecond << "/s every " << c.intervalMs << " ms";
  }
}

TEST(PersistenceThreadSleepTest, TheSleepBeforeAPassFollowsTheIntervalTheRetryAndTheAverageWait) {
  struct Case {
    uint64_t interval;
    bool retry;
    bool adjust;
    double waitAverage;
    uint64_t sleep;
  };
  const uint64_t now = 1000000;
  const Case cases[] = {
      {200, false, true, -1, 200},     // no average yet
      {200, false, true, 0.05, 250},   // lengthened by the average wait
      {200, false, false, 0.05, 200},  // adjust snapshot off
      {150, true, true, 0.05, 150},    // a retry with a short interval sleeps it all
      {1000, true, true, 0.05, 500},   // a retry sleeps half the interval
      {201, true, false, -1, 100},     // integer halving
      // Past 32 bits: still a sleep of the whole interval, never none.
      {uint64_t{1} << 32, false, false, -1, uint64_t{1} << 32},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PersistenceThread::sleepDeadline(now, c.interval, c.retry, c.adjust, c.waitAverage) - now, c.sleep)
        << c.interval << " retry " << c.retry << " adjust " << c.adjust << " average " << c.waitAverage;
  }
}

// The drain wait goes on only while the queues would drain within its
// limit at the rate it has seen: a full queue whose sender keeps it full
// (it drains a few executors while the wait holds the senders) ends the
// wait at the first probe.
TEST(PersistenceThreadSleepTest, TheDrainWaitGoesOnOnlyWhileTheQueuesWouldDrainInTime) {
  struct Case {
    uint64_t started;
    uint64_t queued;
    int64_t elapsedMs;
    int64_t remainingMs;
    bool waits;
  };
  const Case cases[] = {
      {20000, 20000, 0, 210, true},     // too early to judge
      {20000, 19940, 20, 190, false},   // a full queue draining at its run rate
      {20000, 20000, 20, 190, false},   // a queue kept full
      {20000, 20400, 20, 190, false},   // a queue still growing
      {20000, 11000, 20, 30, true},     // draining fast enough for the rest of the limit
      {20000, 11000, 20, 10, false},    // fast, but the limit is too near
      {5000, 1024, 40, 100, false},     // drained: nothing left worth waiting for
      {uint64_t{1} << 40, uint64_t{1} << 39, 20, int64_t{1} << 40, true},  // no overflow
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PersistenceThread::drainsInTime(c.started, c.queued, c.elapsedMs, c.remainingMs), c.waits)
        << c.started << " -> " << c.queued << " in " << c.elapsedMs << " ms, " << c.remainingMs << " ms left";
  }
}

TEST(PersistenceThreadSleepTest, AveragesStartAtTheFirstValueAndWeighPassesThatWaitedHeavier) {
  EXPECT_DOUBLE_EQ(PersistenceThread::smoothed(-1, 3, false), 3);
  EXPECT_DOUBLE_EQ(PersistenceThread::smoothed(-1, 3, true), 3);
  EXPECT_DOUBLE_EQ(PersistenceThread::smoothed(1, 3, true), 0.4 * 3 + 0.6 * 1);
  EXPECT_DOUBLE_EQ(PersistenceThread::smoothed(1, 3, false), 0.05 * 3 + 0.95 * 1);
}

TEST_F(PersistenceThreadTest, AnIntervalBeyondThirtyTwoBitsStillSleepsBetweenPasses) {
  testsupport::LogLineRecorder log(logging::LoggingService::DEBUG);
  auto thread = makeThread(uint64_t{1} << 32);
  thread->start();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(thread->commits(), 0u) << "no pass without sleeping";
  stopThread(thread);
  bool slept = false;
  for (const std::string& line : log.lines()) {
    if (line.rfind("PersistenceThread - sleeping for 4294967296 ms (until ", 0) == 0) slept = true;
  }
  EXPECT_TRUE(slept);
}

// Its lock() fails: such a failure is not one of a callback's own calls
// and escapes the pass.
class FailingLockCallback : public PersistenceSnapshotCallback {
 public:
  explicit FailingLockCallback(bool standard) : standard_(standard) {}
  void snapshot() override {}
  void postCommit() override {}
  void lock() override {
    if (standard_) throw std::runtime_error("disk gone");
    throw 3;
  }

 private:
  bool standard_;
};

// Also writes each line to standard error, where the death test reads the
// dying process's last words.
class EchoingLog : public testsupport::LogLineRecorder {
 public:
  EchoingLog() : LogLineRecorder(logging::LoggingService::ERROR) {}
  bool logItemArgs(const char* category, int level, const char* fmt, va_list args, const char* name) override {
    va_list copy;
    va_copy(copy, args);
    std::vfprintf(stderr, fmt, copy);
    va_end(copy);
    std::fputc('\n', stderr);
    return LogLineRecorder::logItemArgs(category, level, fmt, args, name);
  }
};

void runUntilAPassFails(bool standard) {
  EchoingLog log;
  testsupport::TemporaryPersistence store;
  auto thread = makeThread();
  thread->addPersistenceSnapshotCallback(std::make_shared<FailingLockCallback>(standard));
  thread->start();
  thread->signalAndWaitForPersist();
}

TEST(PersistenceThreadDeathTest, AnyFailureOfAPassEndsTheProcessWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string kept =
      "\nThe server ends with status 1: the store keeps its last committed snapshot, and what was processed after "
      "it is lost; once the store can be written again, a restart recovers that snapshot";
  EXPECT_EXIT(runUntilAPassFails(true), ::testing::ExitedWithCode(1), "Could not persist: disk gone" + kept);
  EXPECT_EXIT(runUntilAPassFails(false), ::testing::ExitedWithCode(1), "Could not persist: an unknown error" + kept);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
