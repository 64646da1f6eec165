// The persistence thread: a snapshot on request, committed before the
// requester goes on, the callbacks around it, and the last snapshot at the
// end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "persistence/PersistInterface.h"
#include "persistence/PersistenceThread.h"
#include "platform/IntrusivePtr.h"
#include "testsupport/TemporaryPersistence.h"

namespace com::veloq::zavuvivivu::persistence {
namespace {

// Writes down the order of the calls it gets. The vector belongs to the test and is read there
// only after a request has returned, by which time the calls for that request have been made.
class RecordingCallback : public PersistenceSnapshotCallback {
 public:
  explicit RecordingCallback(std::vector<std::string>& calls) : calls_(calls) {}
  void snapshot() override { calls_.push_back("snapshot"); }
  void postCommit() override { calls_.push_back("postCommit"); }
  void lock() override { calls_.push_back("lock"); }
  void unlock() override { calls_.push_back("unlock"); }

 private:
  std::vector<std::string>& calls_;
};

TEST(PersistenceThreadTest, ARequestReturnsOnceItsSnapshotIsCommitted) {
  testsupport::TemporaryPersistence store;
  IntrusivePtr<PersistenceThread> thread(new PersistenceThread());
  thread->start();
  thread->signalAndWaitForPersist();
  // The count is read right after the request without further waiting, so the commit has to be
  // finished when the request returns.
  EXPECT_EQ(thread->commits(), 1u);
  thread->signalAndWaitForPersist();
  EXPECT_EQ(thread->commits(), 2u);
  thread->preShutdown();
  thread->stop();
}

TEST(PersistenceThreadTest, CallbacksAreLockedAroundTheSnapshotAndToldOfTheCommit) {
  testsupport::TemporaryPersistence store;
  std::vector<std::string> calls;
  auto callback = std::make_shared<RecordingCallback>(calls);
  IntrusivePtr<PersistenceThread> thread(new PersistenceThread());
  thread->addPersistenceSnapshotCallback(callback);
  thread->start();
  thread->signalAndWaitForPersist();
  // unlock comes before postCommit: the callback's lock covers the snapshot and is released again
  // before the callback hears of the commit.
  EXPECT_EQ(calls, (std::vector<std::string>{"lock", "snapshot", "unlock", "postCommit"}));
  thread->removePersistenceSnapshotCallback(callback);
  // Without this the four calls of the first request would still be in the list.
  calls.clear();
  thread->signalAndWaitForPersist();
  EXPECT_TRUE(calls.empty());
  thread->preShutdown();
  thread->stop();
}

TEST(PersistenceThreadTest, TheThreadTakesALastSnapshotAsItEndsAndThenAnswersAtOnce) {
  testsupport::TemporaryPersistence store;
  IntrusivePtr<PersistenceThread> thread(new PersistenceThread());
  thread->start();
  thread->preShutdown();
  thread->stop();
  // No request was made, so this one commit is the snapshot taken at the end.
  EXPECT_EQ(thread->commits(), 1u);
  // There is no thread left to serve the request; it has to return without waiting and without
  // another commit.
  thread->signalAndWaitForPersist();
  EXPECT_EQ(thread->commits(), 1u);
}

TEST(PersistenceThreadTest, WaitingForTheEndOfAPauseReturnsAtOnceBetweenSnapshots) {
  testsupport::TemporaryPersistence store;
  IntrusivePtr<PersistenceThread> thread(new PersistenceThread());
  // Called before the thread runs as well: with no snapshot under way there is nothing to wait
  // for.
  thread->waitUntilNotPausing();
  thread->start();
  thread->signalAndWaitForPersist();
  thread->waitUntilNotPausing();
  thread->preShutdown();
  thread->stop();
}

TEST(PersistenceThreadTest, ARequestToAThreadNeverStartedReturnsAtOnce) {
  IntrusivePtr<PersistenceThread> thread(new PersistenceThread());
  // No start and no store here: a request that waited for an answer would hang the test.
  thread->signalAndWaitForPersist();
  EXPECT_EQ(thread->commits(), 0u);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
