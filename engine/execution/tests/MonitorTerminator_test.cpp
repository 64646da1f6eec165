/*
 * Runs a terminator, which ends one monitor's instances in a context, against contexts filled by
 * hand, and checks what got ended, in which order, and when the terminator itself is freed. The
 * fixture's ondie action writes a log line for each instance it runs on, so the log is the record
 * of the ending order. Ids put in waiting make that action suspend, which moves the remaining
 * instances into a continuation that the test must resume. The terminator is reference counted: a
 * context's finished run releases one count, and the last release deletes it.
 */
#include "execution/MonitorTerminator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "testsupport/ActionRunner.h"
#include "testsupport/LifecycleActions.h"
#include "testsupport/StreamTestNode.h"
#include "types/Monitor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::ActionRunner;
using testsupport::optionalText;
using testsupport::WaitOnce;

// Records its destruction, which the last context's release causes.
class WatchedTerminator : public MonitorTerminator {
 public:
  // The flag is held by reference and written in the destructor, so it must outlive the
  // terminator; the tests declare it first.
  WatchedTerminator(uint32_t id, bool& destroyed) : MonitorTerminator(id), destroyed_(destroyed) {}
  ~WatchedTerminator() override { destroyed_ = true; }

 private:
  bool& destroyed_;
};

// A monitor "monterm.M<n>" whose ondie(optional<exception>, optional<string>)
// logs "<id> <reason>" and waits for the instances listed in waiting.
class MonitorTerminatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::Locker locked;
    monitor = new Monitor(("monterm.M" + std::to_string(++monitorsMade)).c_str());
    ZavuvivivuAction* ondie = testsupport::addOndieAction(monitor);
    monitor->setLifecycleActions(0, -1);
    // Capturing this lets a test fill waiting after SetUp, since the list is read when ondie runs.
    runner.define(ondie, [this](MThread& instance, ZavuvivivuValue* args) -> MThread::RunResult {
      // Logged before the wait is decided, so an instance whose ondie suspends already shows in
      // the log.
      log.push_back(std::to_string(instance.getId()) + " " + optionalText(args[1]));
      for (uint64_t id : waiting) {
        if (id == instance.getId()) return new WaitOnce;
      }
      return ZavuvivivuValue();
    });
  }
  void TearDown() override {
    NameStore::Locker locked;
    if (NameStore::lookupLocked(monitor->getId()) == monitor) delete monitor;
  }

  // An instance with that id held by context, kept alive by a queued node.
  void instance(Context& context, uint64_t id) {
    auto* made = new MThread(monitor, &context, id);
    keepers.push_back(testsupport::StreamTestNode::keepingAlive(*made));
    context.addMThread(made);
  }

  // Runs terminator on context as a context does: executes it, then
  // resumes what it hands back until it is done.
  static void runOn(Context& context, MonitorTerminator* terminator) {
    Executor::ExecResult r = terminator->execute(&context);
    while (!r.isDone()) {
      Continuation<Executor*>* c = r.continuation();
      r = c->resume(&context);
      // A resume that waits again returns the same continuation, which must then stay alive; it is
      // deleted once the result no longer names it.
      if (r.continuation() != c) delete c;
    }
  }

  // Static because each test gets a new fixture: the count goes on across tests and keeps the
  // monitor names distinct.
  static unsigned monitorsMade;
  ActionRunner runner;
  Monitor* monitor = nullptr;
  std::vector<std::string> log;
  std::vector<uint64_t> waiting;
  // Members outlive the contexts local to a test body, so these nodes are released after those
  // contexts are gone.
  std::vector<std::unique_ptr<testsupport::StreamTestNode>> keepers;
};

unsigned MonitorTerminatorTest::monitorsMade = 0;

TEST_F(MonitorTerminatorTest, InstancesEndInAscendingIdOrderAlsoAcrossAWait) {
  for (bool waits : {false, true}) {
    SCOPED_TRACE(waits ? "instance 3's ondie waits" : "no wait");
    log.clear();
    waiting.clear();
    if (waits) waiting.push_back(3);
    Context context("terminate");
    // Added out of order, so that the expected 3, 5, 7 cannot come from insertion order.
    for (uint64_t id : {7, 3, 5}) instance(context, id);
    // Gives the context a constant table for this monitor; otherwise the check below that it was
    // freed would prove nothing.
    context.loadConstants(monitor->getId());
    bool destroyed = false;
    auto* terminator = new WatchedTerminator(monitor->getId(), destroyed);

    Executor::ExecResult r = terminator->execute(&context);
    if (waits) {
      ASSERT_FALSE(r.isDone());
      EXPECT_EQ(log, (std::vector<std::string>{"3 EPL_DELETED"})) << "the rest waits for 3's ondie";
      EXPECT_FALSE(destroyed);
      StringBuffer text;
      r.continuation()->toString(text);
      EXPECT_EQ("MonitorTerminatorContinuation(", std::string(text.data, text.size).substr(0, 30));
      Continuation<Executor*>* c = r.continuation();
      r = c->resume(&context);
      EXPECT_EQ(r.continuation(), c) << "3's ondie waits once more";
      // This resume completes 3 and goes on to 5 and 7, which takes the log from one entry to
      // three.
      r = c->resume(&context);
      ASSERT_TRUE(r.isDone());
      delete c;
    }
    ASSERT_TRUE(r.isDone());
    EXPECT_EQ(log, (std::vector<std::string>{"3 EPL_DELETED", "5 EPL_DELETED", "7 EPL_DELETED"}));
    EXPECT_TRUE(context.copyMThreads().empty());
    EXPECT_FALSE(context.hasConstantTable(monitor->getId())) << "the context's constants of it are freed";
    EXPECT_TRUE(destroyed) << "the only context released the terminator";
  }
}

TEST_F(MonitorTerminatorTest, IdsBeyond32BitsEndInTheirWholeIdsOrder) {
  // The value is 4294967299. Cut to 32 bits it would equal 3 and sort before 5, whereas the whole
  // id must come last.
  const uint64_t above = (uint64_t{1} << 32) + 3;  // low 32 bits: 3
  Context context("wide ids");
  for (uint64_t id : {above, uint64_t{5}, uint64_t{3}}) instance(context, id);
  waiting.push_back(5);  // the rest waits in the continuation's copy
  runOn(context, new MonitorTerminator(monitor->getId()));
  EXPECT_EQ(log, (std::vector<std::string>{"3 EPL_DELETED", "5 EPL_DELETED", std::to_string(above) + " EPL_DELETED"}));
  EXPECT_TRUE(context.copyMThreads().empty());
}

TEST_F(MonitorTerminatorTest, EachContextEndsItsOwnInstancesAndTheLastReleaseDeletes) {
  Context first("first");
  Context second("second");
  instance(first, 20);
  instance(second, 21);
  instance(second, 22);
  bool destroyed = false;
  auto* terminator = new WatchedTerminator(monitor->getId(), destroyed);
  // A new terminator starts with one count, so this makes two: the first context's run leaves one,
  // the second's leaves none.
  terminator->incrExecRefCount(1);  // two holders, as injectToAll makes them

  runOn(first, terminator);
  EXPECT_EQ(log, (std::vector<std::string>{"20 EPL_DELETED"}));
  EXPECT_TRUE(first.copyMThreads().empty());
  EXPECT_EQ(2u, second.copyMThreads().size());
  EXPECT_FALSE(destroyed);
  runOn(second, terminator);
  EXPECT_EQ(log, (std::vector<std::string>{"20 EPL_DELETED", "21 EPL_DELETED", "22 EPL_DELETED"}));
  EXPECT_TRUE(destroyed);
}

TEST_F(MonitorTerminatorTest, OnlyTheMonitorsOwnInstancesAndOnlyWhileItExists) {
  Context context("others");
  Monitor* other;
  {
    NameStore::Locker locked;
    other = new Monitor(("monterm.Other" + std::to_string(monitorsMade)).c_str());
  }
  auto* foreign = new MThread(other, &context, uint64_t{1});
  keepers.push_back(testsupport::StreamTestNode::keepingAlive(*foreign));
  context.addMThread(foreign);
  instance(context, 2);

  bool destroyed = false;
  // An id that names nothing any more: nothing ends.
  runOn(context, new WatchedTerminator(999999, destroyed));
  // The run releases the terminator even when its id matches no monitor.
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(2u, context.copyMThreads().size());
  EXPECT_FALSE(context.hasConstantTable(999999));

  runOn(context, new MonitorTerminator(monitor->getId()));
  EXPECT_EQ(log, (std::vector<std::string>{"2 EPL_DELETED"}));
  EXPECT_EQ(context.copyMThreads(), std::vector<MThread*>{foreign}) << "another monitor's instance stays";
  // The terminator left this instance alone, so it is shut down by hand before its monitor is
  // deleted.
  foreign->cleanShutdown(nullptr, false);
  NameStore::Locker locked;
  delete other;
}

TEST(MonitorTerminatorTextTest, NamesTheMonitorId) {
  auto* terminator = new MonitorTerminator(42);
  StringBuffer text;
  terminator->toString(text);
  EXPECT_EQ("Delete monitor: 42", std::string(text.data, text.size));
  // Read before the release below, as the terminator must not be used after its one count is
  // dropped.
  const int entry = terminator->getProfilerNumber();
  EXPECT_NE(0, entry);
  terminator->decrExecRefCount();
  auto* second = new MonitorTerminator(43);
  EXPECT_EQ(entry, second->getProfilerNumber()) << "one entry serves every terminator";
  second->decrExecRefCount();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
