/*
 * Follows an instance through its shutdown, either cleanShutdown or exceptionShutdown called from
 * a catch block. The shutdown runs ondie with the exception or the reason for the end, then
 * onunload if no other live instance of the monitor is left, and then destroys the instance if a
 * context owns it. Either action may suspend or fail without stopping the rest. The fixture's
 * actions write to a shared log, and the tests compare its entries and their order with the
 * monitor's and the process's instance counts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "execution/InterpreterRuntimeException.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "runtime/MethodRuntimeError.h"
#include "testsupport/ActionRunner.h"
#include "testsupport/LifecycleActions.h"
#include "testsupport/ResumeToEnd.h"
#include "testsupport/StreamTestNode.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuEPLException.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuOptional.h"
#include "types/ZavuvivivuOptionalType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::ActionRunner;
using testsupport::optionalText;
using testsupport::resumeToEnd;
using testsupport::WaitOnce;

// The ROZ exception value an optional argument holds, as "<type>: <message>";
// "-" when empty.
std::string exceptionText(ZavuvivivuValue value) {
  // The casts are unchecked: the value must hold an optional, and a set one must contain an
  // exception value.
  auto* optional = static_cast<ZavuvivivuOptional*>(value.o);
  if (!optional->isSet()) return "-";
  auto* exception = static_cast<ZavuvivivuEPLException*>(optional->getValue().o);
  return std::string(exception->getExceptionType()) + ": " + exception->getMessage();
}

// A monitor "mthrterm.M<n>" with ondie(optional<exception>, optional<string>)
// (exceptions are strings here) and onunload; the bodies log what they see.
class MThreadTerminationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::Locker locked;
    // The counter gives each test's monitor a new name: M1, M2 and so on.
    monitor = new Monitor(("mthrterm.M" + std::to_string(++monitorsMade)).c_str());
    ondie = testsupport::addOndieAction(monitor);
    onunload = new ZavuvivivuAction(monitor, "onunload", nullptr, vqtl::Vector<ZavuvivivuType*>(),
                                    vqtl::Vector<std::string>(), false, false);
    monitor->addAction(onunload);  // the monitor owns its actions
    // These are positions in the monitor's list of actions, in the order they were added: ondie is
    // 0 and onunload 1.
    monitor->setLifecycleActions(0, 1);
    runner.define(ondie, [this](MThread& instance, ZavuvivivuValue* args) {
      log.push_back("ondie " + std::to_string(instance.getId()) + " " + exceptionText(args[0]) + " " +
                    optionalText(args[1]));
      // Called when ondie runs, so a test can replace ondieResult after SetUp. The log entry is
      // written first and is there even if ondieResult throws or suspends.
      return ondieResult();
    });
    runner.define(onunload, [this](MThread&, ZavuvivivuValue*) {
      log.push_back("onunload");
      return MThread::RunResult(ZavuvivivuValue());
    });
  }
  void TearDown() override {
    NameStore::Locker locked;
    delete monitor;
  }

  // A recovered instance of the monitor, with no listeners.
  std::unique_ptr<MThread> instance(uint64_t id) { return std::make_unique<MThread>(monitor, nullptr, id); }
  // Keeps the instance's network busy, so that it has something to wait for.
  void keepAlive(MThread& instance) { keepers.push_back(testsupport::StreamTestNode::keepingAlive(instance)); }

  static unsigned monitorsMade;
  ActionRunner runner;
  Monitor* monitor = nullptr;
  ZavuvivivuAction* ondie = nullptr;
  ZavuvivivuAction* onunload = nullptr;
  std::function<MThread::RunResult()> ondieResult = [] { return MThread::RunResult(ZavuvivivuValue()); };
  std::vector<std::string> log;
  // Held by the fixture until the test body is over, so that a node outlives the instance it keeps
  // busy.
  std::vector<std::unique_ptr<testsupport::StreamTestNode>> keepers;
};

unsigned MThreadTerminationTest::monitorsMade = 0;

TEST_F(MThreadTerminationTest, OndieIsToldWhyTheInstanceEnded) {
  // Builds an uncaught ROZ exception in the form that carries the exception value itself, along
  // with a cause of the same text and type.
  auto escaped = [](MThread& i) {
    const InterpreterRuntimeException cause("uncaught", "MyException", &i, nullptr, nullptr);
    return InterpreterRuntimeExceptionException<ZavuvivivuEPLException*>(
        ZavuvivivuEPLException::factory("uncaught", "MyException", nullptr, &i), cause, &i, nullptr, nullptr);
  };
  struct Case {
    const char* what;
    std::function<void(MThread&)> raise;  // null: a clean shutdown
    bool alive;                           // something left to wait for
    bool monitorDeleted;
    const char* told;
  };
  // The expected text is the exception followed by the reason, with a dash for an empty one, so "-
  // DIE_CALLED" means no exception and a reason. Of the clean shutdowns, having nothing to wait
  // for takes precedence over a deleted monitor: the deleted case reports EPL_DELETED while
  // listening but NO_LISTENERS otherwise. A built-in method failure and a stopped monitor tell
  // ondie neither.
  const Case cases[] = {
      {"die", [](MThread&) { throw InterpreterKillThisThreadException(); }, true, false, "- DIE_CALLED"},
      {"uncaught ROZ exception", [&](MThread& i) { throw escaped(i); }, true, false, "MyException: uncaught -"},
      {"runtime error", [](MThread& i) { throw InterpreterRuntimeException("x", "ArithmeticException", &i, nullptr, nullptr); },
       true, false, "ArithmeticException: x -"},
      {"engine error naming its type",
       [](MThread&) { throw ZavuvivivuException("bad key", "IllegalArgumentException"); }, true, false,
       "IllegalArgumentException: bad key -"},
      {"internal error", [](MThread&) { throw std::logic_error("oops"); }, true, false,
       "OtherInternalException: oops -"},
      {"non-standard exception", [](MThread&) { throw 42; }, true, false,
       "OtherInternalException: Non Standard exception -"},
      {"built-in method failure",
       [](MThread&) { throw MethodRuntimeError("Out of bounds", "IndexOutOfBoundsException"); }, true, false, "- -"},
      {"stopped monitor", [](MThread&) { throw MonitorStopped(); }, true, false, "- -"},
      {"nothing left to wait for", nullptr, false, false, "- NO_LISTENERS"},
      {"monitor deleted while listening", nullptr, true, true, "- EPL_DELETED"},
      {"monitor deleted after the last listener", nullptr, false, true, "- NO_LISTENERS"},
      {"shut down while listening", nullptr, true, false, "- -"},
  };
  uint64_t id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    auto i = instance(++id);
    if (c.alive) keepAlive(*i);
    Result<bool> r;
    if (c.raise) {
      try {
        c.raise(*i);
      } catch (...) {
        // exceptionShutdown takes no argument and works from the exception being handled, so it
        // has to be called inside the catch block.
        r = i->exceptionShutdown();
      }
    } else {
      r = i->cleanShutdown(nullptr, c.monitorDeleted);
    }
    ASSERT_TRUE(r.isDone());
    EXPECT_FALSE(r.value());
    EXPECT_TRUE(i->isShuttingDown());
    ASSERT_FALSE(log.empty());
    // Just the first entry is compared, since onunload may follow ondie in the log.
    EXPECT_EQ("ondie " + std::to_string(id) + " " + c.told, log[0]);
  }
}

TEST_F(MThreadTerminationTest, OnunloadRunsOnceAfterTheLastInstancesOndie) {
  auto first = instance(1);
  auto second = instance(2);
  // The live count falls when an instance shuts down, the plain instance count when it is
  // destroyed. This test follows the first from 2 to 0 and reads the second after both resets.
  EXPECT_EQ(2u, monitor->getLiveInstanceCount());
  EXPECT_FALSE(first->cleanShutdown(nullptr, false).value());
  EXPECT_EQ((std::vector<std::string>{"ondie 1 - NO_LISTENERS"}), log);
  // A second shutdown of the same instance does nothing.
  EXPECT_FALSE(first->cleanShutdown(nullptr, false).value());
  EXPECT_EQ(1u, log.size());
  EXPECT_EQ(1u, monitor->getLiveInstanceCount());

  EXPECT_FALSE(second->cleanShutdown(nullptr, false).value());
  EXPECT_EQ((std::vector<std::string>{"ondie 1 - NO_LISTENERS", "ondie 2 - NO_LISTENERS", "onunload"}), log);
  EXPECT_EQ(0u, monitor->getLiveInstanceCount());
  first.reset();
  second.reset();
  EXPECT_EQ(3u, log.size()) << "destruction runs nothing more";
  EXPECT_EQ(0u, monitor->getInstanceCount());
}

TEST_F(MThreadTerminationTest, AnInstanceDestroyedWithoutShutdownStopsCountingAsLive) {
  auto other = instance(1);
  // Destroyed without a shutdown. If it still counted as live, the other instance would not be the
  // last one and onunload would not run.
  instance(2).reset();
  EXPECT_EQ(1u, monitor->getLiveInstanceCount());
  other->cleanShutdown(nullptr, false);
  EXPECT_EQ("onunload", log.back());
}

TEST_F(MThreadTerminationTest, SuspendedOndieDelaysOnunloadAndDestruction) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "ondie fails when resumed" : "ondie completes");
    log.clear();
    ondieResult = [fail] { return MThread::RunResult(new WaitOnce(fail)); };
    // Taken before the instance is made, so that before + 1 means it still exists and before means
    // it was destroyed.
    const uint32_t before = MThread::activeMThreads();
    // Released from the unique_ptr because the shutdown deletes an instance that a context owns;
    // keeping the pointer would delete it twice.
    MThread* i = instance(7).release();
    i->addedToContext();  // the context owns it: the shutdown destroys it
    Result<bool> r = i->cleanShutdown(nullptr, false);
    ASSERT_FALSE(r.isDone());
    EXPECT_EQ(before + 1, MThread::activeMThreads());
    EXPECT_EQ(1u, log.size()) << "onunload waits for ondie";
    // Resumes ondie, which then completes or fails, and goes on to onunload. The instance is
    // destroyed along the way, so i must not be used after this.
    r = resumeToEnd(r);
    EXPECT_FALSE(r.value());
    EXPECT_EQ((std::vector<std::string>{"ondie 7 - NO_LISTENERS", "onunload"}), log);
    EXPECT_EQ(before, MThread::activeMThreads()) << "destroyed once both are done";
  }
}

TEST_F(MThreadTerminationTest, FailingOndieDoesNotStopTheShutdown) {
  // Throws straight from the call, where the test above fails after a suspension. The shutdown is
  // done at once, still runs onunload and still destroys the instance.
  ondieResult = []() -> MThread::RunResult { throw ZavuvivivuException("in ondie", "IllegalStateException"); };
  const uint32_t before = MThread::activeMThreads();
  MThread* i = instance(9).release();
  i->addedToContext();
  Result<bool> r = i->cleanShutdown(nullptr, false);
  ASSERT_TRUE(r.isDone());
  EXPECT_FALSE(r.value());
  EXPECT_EQ("onunload", log.back());
  EXPECT_EQ(before, MThread::activeMThreads());
}

TEST_F(MThreadTerminationTest, OndieWithoutParametersAndStoppedMonitors) {
  ZavuvivivuAction* plain;
  {
    NameStore::Locker locked;
    plain = new ZavuvivivuAction(monitor, "plainOndie", nullptr, vqtl::Vector<ZavuvivivuType*>(),
                                 vqtl::Vector<std::string>(), false, false);
    monitor->addAction(plain);  // the monitor owns it
  }
  // The new action was added third and has position 2; onunload keeps position 1.
  monitor->setLifecycleActions(2, 1);
  runner.define(plain, [this](MThread&, ZavuvivivuValue* args) {
    // An ondie without parameters gets a null argument array, not two empty optionals.
    log.push_back(args == nullptr ? "plain ondie" : "plain ondie with arguments");
    return MThread::RunResult(ZavuvivivuValue());
  });
  instance(3)->cleanShutdown(nullptr, false);
  EXPECT_EQ((std::vector<std::string>{"plain ondie", "onunload"}), log);

  // A stopped monitor's actions are refused; the instance still ends.
  log.clear();
  monitor->stop();
  auto stopped = instance(4);
  EXPECT_FALSE(stopped->cleanShutdown(nullptr, false).value());
  EXPECT_TRUE(log.empty());
  // The count has to fall although neither action ran, so it cannot depend on ondie being carried
  // out.
  EXPECT_EQ(0u, monitor->getLiveInstanceCount());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
