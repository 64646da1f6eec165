/*
 * Covers how names leave the name store: direct deletion by name, deletion of everything, and jobs
 * of ids worked through by the asynchronous deleter. Deletion here is all or nothing for one
 * request, so the tests look both at the refusal's text and type and at the state left behind.
 * Types held inside an any by a running instance, builtins and monitors with an unrelated root are
 * the cases that refuse. The last tests work without the fixture, because they need control over
 * when the deleter's runner starts or how the process ends.
 */
#include "types/NameStore.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/SchedulableQueue.h"
#include "logging/LoggingService.h"
#include "types/Monitor.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/LogLineRecorder.h"
#include "compiler/Compiler.h"
#include "types/NamedObject.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeAnyHolder;
using testsupport::FakeType;
using testsupport::markFakeAnyHolder;

// Two contexts and a running asynchronous deleter.
class NameStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Everything made after this can be deleted. Tests that want a builtin switch the flag on for
    // a single makeType call.
    NameStore::makingBuiltins = false;
    Context::initMainContext();
    second_ = std::make_unique<Context>("second");
  }

  void TearDown() override {
    // The extra context goes before the engine is shut down. Afterwards no deleter may be left
    // counted.
    second_.reset();
    Context::postShutdown();
    EXPECT_EQ(0, NameStore::numDeleters.load());
  }

  static NamedObject* find(const std::string& name) { return NameStore::lookup(name, false); }

  static FakeType* makeType(const char* package, const char* name) {
    // One lock spans the lookup of the package and its creation, so no other thread can add the
    // package in between. The name store owns the new type, and tests remove it by name.
    NameStore::Locker locked;
    NamedObject* parent = NameStore::lookupLocked(package, false);
    if (parent == nullptr) parent = new NameSpace(package);
    return new FakeType(name, dynamic_cast<NamedParent*>(parent));
  }

  // Builtins never die by deletion; a test removes its own at the end.
  static void destroyBuiltin(const char* name) {
    NameStore::Locker locked;
    // Deletes the object directly, since deleteObject refuses builtins. An unknown name gives a
    // null pointer, for which delete does nothing.
    delete NameStore::lookupLocked(name, false);
  }

  static Monitor* makeMonitor(const char* name) {
    NameStore::Locker locked;
    return new Monitor(name);
  }

  // An instance of monitor on the second context that holds a value of held
  // inside an any.
  MThread* holdViaAny(Monitor* monitor, ZavuvivivuType* held) {
    auto* instance = new MThread(monitor, second_.get(), false);
    // The fixture keeps the holder object because the variable stores only a raw pointer to it.
    values_.push_back(std::make_unique<FakeAnyHolder>(held, held));
    ZavuvivivuValue value;
    value.o = values_.back().get();
    instance->addVariable(held, markFakeAnyHolder, value);
    second_->addMThread(instance);
    return instance;
  }

  // Returns the message of the refusal and, if asked, its exception type. When the deletion goes
  // through, type is left unchanged.
  static std::string refusalOf(bool force, const char* name, std::string* type = nullptr) {
    try {
      NameStore::deleteObject(force, name);
    } catch (const ZavuvivivuException& e) {
      if (type != nullptr) *type = e.getType();
      return e.what();
    }
    return "";
  }

  std::unique_ptr<Context> second_;
  // Must outlive the instances that point into it. TearDown resets second_ before any member is
  // destroyed, so it does.
  std::vector<std::unique_ptr<FakeAnyHolder>> values_;
};

TEST_F(NameStoreTest, DeletingAMissingNameIsRefused) {
  std::string type;
  EXPECT_EQ("Trying to delete non-existent object: no.such.Thing", refusalOf(false, "no.such.Thing", &type));
  EXPECT_EQ("IllegalArgumentException", type);

  makeType("gone", "T");
  NameStore::deleteObject(false, "gone.T");
  EXPECT_EQ(nullptr, find("gone.T"));
  // T was the only member of its package, and the emptied package goes with it.
  EXPECT_EQ(nullptr, find("gone"));
  EXPECT_EQ("Trying to delete non-existent object: gone.T", refusalOf(false, "gone.T"));
}

TEST_F(NameStoreTest, DeletingANameSpaceDeletesItsSubtree) {
  makeType("tree.inner", "T");
  makeType("tree", "U");
  NameStore::deleteObject(false, "tree");
  // Both levels are gone, the nested package tree.inner included, although only tree was named.
  for (const char* name : {"tree", "tree.U", "tree.inner", "tree.inner.T"}) EXPECT_EQ(nullptr, find(name)) << name;
}

TEST_F(NameStoreTest, ABuiltinAnywhereStopsTheWholeDeletion) {
  makeType("bt", "T");
  NameStore::makingBuiltins = true;
  makeType("bt", "Core");
  NameStore::makingBuiltins = false;
  std::string type;
  // Even a forced deletion stops at a builtin, and it does so before anything is removed: bt.T is
  // still found, has its parsableState of 1, and can be deleted by itself afterwards.
  EXPECT_EQ("Attempting to delete a builtin \"bt.Core\"", refusalOf(true, "bt", &type));
  EXPECT_EQ("IllegalArgumentException", type);
  auto* t = dynamic_cast<ZavuvivivuType*>(find("bt.T"));
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(1u, t->parsableState);
  NameStore::deleteObject(false, "bt.T");
  EXPECT_EQ(nullptr, find("bt.T"));
  destroyBuiltin("bt");
}

TEST_F(NameStoreTest, UnforcedDeletionOfATypeHeldViaAnyIsRefusedAndUndone) {
  FakeType* t = makeType("hold", "T");
  Monitor* m = makeMonitor("hold.M");
  holdViaAny(m, t);
  std::string type;
  EXPECT_EQ("Cannot delete hold.T as these monitors hold an instance (via an 'any'): hold.M",
            refusalOf(false, "hold.T", &type));
  EXPECT_EQ("IllegalStateException", type);
  // The refusal comes after the deletion has begun to prepare the type, so the test checks that
  // the name, its parsableState and its deleteResult are all as before.
  EXPECT_EQ(t, find("hold.T"));
  EXPECT_EQ(1u, t->parsableState);
  EXPECT_EQ(nullptr, t->deleteResult);
  // Forced, the holder goes first and then the type.
  NameStore::deleteObject(true, "hold.T");
  EXPECT_EQ(nullptr, find("hold.M"));
  EXPECT_EQ(nullptr, find("hold.T"));
  EXPECT_TRUE(second_->copyMThreads().empty());
}

TEST_F(NameStoreTest, ForcedDeletionThatCannotDeleteAHolderFails) {
  FakeType* t = makeType("stuck", "T");
  Monitor* m = makeMonitor("stuck.M");
  holdViaAny(m, t);
  // The holder's name does not resolve: retrying could never succeed.
  Compiler::errorType = m;
  std::string type;
  EXPECT_EQ("Cannot delete stuck.T as these monitors hold an instance (via an 'any'): stuck.M",
            refusalOf(true, "stuck.T", &type));
  EXPECT_EQ("IllegalStateException", type);
  // With the error type cleared the holder resolves again, and deleting the package removes both
  // the type and the monitor that holds it.
  Compiler::errorType = nullptr;
  EXPECT_EQ(t, find("stuck.T"));
  EXPECT_EQ(1u, t->parsableState);
  NameStore::deleteObject(true, "stuck");
  EXPECT_EQ(nullptr, find("stuck"));
}

TEST_F(NameStoreTest, MonitorsRefuseAnUnforcedDeletionFromOutside) {
  Monitor* m = makeMonitor("mon.M");
  FakeType* other = makeType("elsewhere", "T");
  {
    // markDead is called directly here, so the test itself has to take the lock that deleteObject
    // would take.
    NameStore::Locker locked;
    vqtl::Vector<NamedObject*> dead;
    try {
      // The root of this deletion is elsewhere.T, which is neither the monitor nor a package above
      // it, so an unforced call throws.
      m->markDead(false, dead, other);
      FAIL() << "monitor died with an unrelated root";
    } catch (const ZavuvivivuException& e) {
      EXPECT_STREQ("mon.M depends on elsewhere.T", e.what());
      EXPECT_STREQ("IllegalStateException", e.getType());
    }
    m->markDead(true, dead, other);
    // One entry after both calls: the refused call added nothing and the forced one added the
    // monitor.
    EXPECT_EQ(1u, dead.count());
  }
  // The monitor itself, or a package above it, may be deleted.
  NameStore::deleteObject(false, "mon");
  EXPECT_EQ(nullptr, find("mon.M"));
  NameStore::deleteObject(false, "elsewhere");
}

TEST_F(NameStoreTest, DeleteAllKeepsBuiltinsAndSwallowsRefusals) {
  NameStore::makingBuiltins = true;
  FakeType* core = makeType("all", "Core");
  NameStore::makingBuiltins = false;
  makeType("all", "T");
  makeType("all2", "U");
  NameStore::deleteAll();
  // The builtin survives and keeps its package, while all2, which has none, disappears completely.
  // No exception reaches the caller, and the root stays under id 1.
  EXPECT_EQ(core, find("all.Core"));
  EXPECT_EQ(nullptr, find("all.T"));
  EXPECT_EQ(nullptr, find("all2"));
  EXPECT_EQ(NameStore::root, NameStore::lookup(1));
  destroyBuiltin("all");
}

TEST_F(NameStoreTest, AsyncDeleterDeletesAndStopsAtAHeldType) {
  FakeType* free1 = makeType("async", "Free");
  FakeType* held = makeType("async", "Held");
  FakeType* after = makeType("async", "After");
  Monitor* m = makeMonitor("async.M");
  holdViaAny(m, held);
  uint32_t heldId = held->getId();
  // The ids are worked through in this order. Free is deleted, Held is refused because of the any,
  // and the job ends there, so After is never tried.
  NameStore::AsyncDeleter::submit(std::vector<uint32_t>{free1->getId(), heldId, after->getId()}, "kept for a test");
  NameStore::AsyncDeleter::flushUntilAsyncDeletersCompleted();
  EXPECT_EQ(nullptr, find("async.Free"));
  EXPECT_EQ(held, NameStore::lookup(heldId));
  EXPECT_EQ(after, find("async.After"));
  NameStore::deleteObject(true, "async");
  EXPECT_EQ(nullptr, find("async"));
}

// Deletions that a stop cuts (the monitors it ends queue one each) are
// not tried: one line counts them when the deleter ends, none says each.
TEST_F(NameStoreTest, DeletionsThatAStopLeavesUndoneAreCountedOnOneLine) {
  testsupport::LogLineRecorder log(logging::LoggingService::INFO);
  std::vector<std::shared_ptr<NameStore::AsyncDeleter>> jobs;
  // Set before the first submit, so that no job can be carried out before the stop is seen.
  SchedulableQueue::shutdownRequested.store(true);
  for (const char* name : {"A", "B", "C"}) {
    // The test keeps a reference to each job, as it waits on the job's done signal after the queue
    // may have let go of it.
    jobs.push_back(std::make_shared<NameStore::AsyncDeleter>(std::vector<uint32_t>{makeType("undone", name)->getId()},
                                                             std::string()));
    NameStore::AsyncDeleter::submit(jobs.back());
  }
  // A job that is not tried still signals done, otherwise this wait would hang.
  for (auto& job : jobs) job->getDone().wait();
  // The flag is static. It is cleared here so that the deletion by hand below and later tests run
  // normally.
  SchedulableQueue::shutdownRequested.store(false);
  EXPECT_NE(nullptr, find("undone.A"));
  NameStore::deleteObject(true, "undone");
  // The count is logged when the deleter ends, so it is stopped here and not left to TearDown,
  // which would come too late for the check.
  NameStore::AsyncDeleter::stop();
  NameStore::AsyncDeleter::stopRunner();
  std::vector<std::string> said;
  for (const std::string& line : log.lines()) {
    // Keeps only the deleter's lines, as recording from INFO may also pick up messages from
    // elsewhere.
    if (line.rfind("NameStore.AsyncDeleter", 0) == 0) said.push_back(line);
  }
  EXPECT_EQ(said, std::vector<std::string>{
                      "NameStore.AsyncDeleter: the stop left 3 deletions undone; the names go with the engine"});
}

TEST(NameStoreAsyncDeleterTest, FlushBeforeStartReturnsAndAFullQueueLosesNothing) {
  // No main context exists yet, so there is no runner. The flush must return at once and not wait
  // for one.
  ASSERT_EQ(nullptr, Context::bookKeepingJobs.load());
  NameStore::AsyncDeleter::flushUntilAsyncDeletersCompleted();
  // More jobs than the queue's maximum, queued before the runner starts.
  std::vector<std::shared_ptr<NameStore::AsyncDeleter>> jobs;
  for (unsigned long i = 0; i < NameStore::AsyncDeleter::kQueueMaximum + 5; ++i) {
    jobs.push_back(std::make_shared<NameStore::AsyncDeleter>(std::vector<uint32_t>{}, std::string()));
    NameStore::AsyncDeleter::submit(jobs.back());
  }
  // With nothing taking jobs out, the queue holds five more than its maximum: submit neither
  // blocks nor drops a job.
  EXPECT_EQ(NameStore::AsyncDeleter::kQueueMaximum + 5, NameStore::AsyncDeleter::queue.size());
  // Starts the runner, which then works off the waiting jobs. Their id lists are empty, so only
  // the queueing is tested.
  Context::initMainContext();
  for (auto& job : jobs) job->getDone().wait();
  jobs.clear();
  NameStore::AsyncDeleter::flushUntilAsyncDeletersCompleted();
  Context::postShutdown();
  EXPECT_EQ(0u, NameStore::AsyncDeleter::queue.size());
  EXPECT_EQ(0, NameStore::numDeleters.load());
}

TEST(NameStoreAsyncDeleterExitTest, AProcessLeavingWithTheRunnerUpEnds) {
  // A program that links the engine and returns from main without shutting
  // it down: the runner waits on the queue when the static destructors run.
  // The alarm turns a hang at exit into a death by SIGALRM.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in a child process, so neither its exit nor its alarm touches the test program.
  // The child passes only if it leaves with code 0, which a death by signal is not.
  EXPECT_EXIT(
      {
        Context::initMainContext();
        alarm(60);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(NameStoreLockerTest, ReadersShareAndWritersWait) {
  // Two read locks are held at once and lookups work under them. A writer's try fails without
  // waiting for as long as they are held.
  NameStoreReadLock first(true);
  NameStoreReadLock second(true);
  EXPECT_EQ(NameStore::root, NameStore::lookup(1));
  EXPECT_FALSE(NameStore::namestoreLock.tryWrite());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
