#include "execution/MonitorDependantsRecovery.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "testsupport/ActionRunner.h"
#include "testsupport/TemporaryPersistence.h"
#include "testsupport/ResumeToEnd.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu {
namespace {

// An action continuation that waits once, then completes.
class WaitOnce : public Continuation<ZavuvivivuValue> {
 public:
  Result resume(Context*) override {
    if (!waited_) {
      waited_ = true;
      return this;
    }
    return ZavuvivivuValue();
  }

 private:
  bool waited_ = false;
};

class MonitorDependantsRecoveryTest : public ::testing::Test {
 protected:
  // A monitor whose "onBeginRecovery" records the instance it runs on and
  // suspends once.
  Monitor* makeMonitor(const char* name, bool persistent) {
    NameStore::Locker locked;
    auto* monitor = new Monitor(name, nullptr, persistent);
    auto* callback = new ZavuvivivuAction(monitor, "onBeginRecovery", nullptr, vqtl::Vector<ZavuvivivuType*>(),
                                          vqtl::Vector<std::string>(), false, false);
    monitor->addAction(callback);
    runner.define(callback, [this](MThread& instance, ZavuvivivuValue*) {
      ran.push_back(instance.getId());
      return MThread::RunResult(new WaitOnce());
    });
    monitors.push_back(monitor);
    return monitor;
  }
  void TearDown() override {
    // Instances whose action ran have ended (and freed themselves, as
    // instances a context holds do); the others are freed here.
    for (MThread* instance : idle) {
      context.removeMThread(instance);
      delete instance;
    }
    NameStore::Locker locked;
    for (Monitor* monitor : monitors) delete monitor;
  }
  void makeInstance(Monitor* monitor, uint64_t id) {
    auto* instance = new MThread(monitor, &context, id);
    context.addMThread(instance);
    if (!monitor->isPersistent()) idle.push_back(instance);
  }

  testsupport::TemporaryPersistence store;
  testsupport::ActionRunner runner;
  Context context{"recovering"};
  std::vector<Monitor*> monitors;
  std::vector<MThread*> idle;
  std::vector<uint64_t> ran;
};

TEST_F(MonitorDependantsRecoveryTest, InstancesRunOneAfterTheOtherAndOnlyForPersistentMonitors) {
  Monitor* persistent = makeMonitor("mdr.Persistent", true);
  Monitor* transient = makeMonitor("mdr.Transient", false);
  makeInstance(persistent, 71);
  makeInstance(transient, 72);
  makeInstance(persistent, 73);
  auto* job = new MonitorDependantsRecovery("onBeginRecovery");
  StringBuffer text;
  job->toString(text);
  EXPECT_EQ("execute onBeginRecovery", std::string(text.data, text.size));

  Executor::ExecResult r = job->execute(&context);
  ASSERT_FALSE(r.isDone());
  // The first instance's action waits: the second has not started.
  EXPECT_EQ(std::vector<uint64_t>{71}, ran);
  testsupport::resumeToEnd(r);
  EXPECT_EQ((std::vector<uint64_t>{71, 73}), ran);
}

TEST_F(MonitorDependantsRecoveryTest, AContextWithoutPersistentInstancesIsDoneAtOnce) {
  makeInstance(makeMonitor("mdr.Plain", false), 80);
  auto* job = new MonitorDependantsRecovery("onBeginRecovery");
  EXPECT_TRUE(job->execute(&context).isDone());
  EXPECT_TRUE(ran.empty());
}

// A recovery job that counts its destruction.
class CountedRecovery : public MonitorDependantsRecovery {
 public:
  CountedRecovery(int& destroyed) : MonitorDependantsRecovery("onBeginRecovery"), destroyed_(destroyed) {}
  ~CountedRecovery() override { ++destroyed_; }

 private:
  int& destroyed_;
};

// The job queued on every context is freed by the last context to run it,
// even while that context's instances are still being handled.
TEST_F(MonitorDependantsRecoveryTest, TheLastContextToRunTheSharedJobFreesIt) {
  makeInstance(makeMonitor("mdr.Shared", true), 90);
  int destroyed = 0;
  auto* job = new CountedRecovery(destroyed);
  job->incrExecRefCount(1);
  Executor::ExecResult first = job->execute(&context);
  testsupport::resumeToEnd(first);
  EXPECT_EQ(0, destroyed);
  Executor::ExecResult last = job->execute(&context);
  EXPECT_EQ(1, destroyed);
  testsupport::resumeToEnd(last);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
