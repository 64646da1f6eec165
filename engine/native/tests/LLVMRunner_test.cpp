/*
 * Runs C++ lambdas as the native code of an action and checks what comes back through LLVMRunner:
 * a value, a continuation or an exception. A test stores its lambda in the global body, and
 * LLVMRunner::start enters it through runBody on a coroutine stack. From there the lambda calls
 * the runner to suspend, stop, call a plug-in method, build an exception value or emit an event.
 * Many tests then run a second action on the same instance, because a run that ends badly must
 * still leave a usable stack and an instance that is not executing. The later tests cover the
 * choice between native code and interpreter, and the stack pool with its per-thread slot and
 * shared queue.
 */
#include "native/LLVMRunner.h"

#include <gtest/gtest.h>
#include <unwind.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "execution/LLVMStackTrace.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "execution/Profiler.h"
#include "execution/ZavuvivivuSynch.h"
#include "logging/LoggingService.h"
#include "native/LLVMRunnerStack.h"
#include "pyhost/PythonManager.h"
#include "pyhost/PythonObject.h"
#include "runtime/MethodRuntimeError.h"
#include "testsupport/ActionRunner.h"
#include "testsupport/FakeCallables.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/ResumeToEnd.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuEPLException.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq {
namespace {

using logging::LoggingService;
using zavuvivivu::BaseContinuation;
using zavuvivivu::Context;
using zavuvivivu::InterpreterRuntimeException;
using zavuvivivu::InterpreterRuntimeExceptionException;
using zavuvivivu::MethodRuntimeError;
using zavuvivivu::Monitor;
using zavuvivivu::MThread;
using zavuvivivu::NameStore;
using zavuvivivu::ZavuvivivuAction;
using zavuvivivu::ZavuvivivuEPLException;
using zavuvivivu::ZavuvivivuException;
using zavuvivivu::ZavuvivivuMethod;
using zavuvivivu::ZavuvivivuType;
using zavuvivivu::ZavuvivivuValue;
using zavuvivivu::testsupport::FunctionMethod;
using zavuvivivu::testsupport::LogLineRecorder;
using zavuvivivu::testsupport::resumeToEnd;
using Escaping = InterpreterRuntimeExceptionException<ZavuvivivuEPLException*>;
using Value = ZavuvivivuValue;

// The native code of the test actions: C++ functions standing in for
// compiled code, calling the runner's coroutine side as the run-time
// support functions do.
std::function<Value(MThread*, Value*)> body;
// Second entry function, needed where one test has two entries to tell apart: the profiling entry,
// and the inner action of the nested run. It has no default, and calling an empty std::function
// throws, so a test must assign it before a run reaches runProfilingBody.
std::function<Value(MThread*, Value*)> profilingBody;
// The action holds a plain function pointer, which a capturing lambda cannot convert to, so the
// call goes through a global. Threads may run it at the same time as long as nobody reassigns body
// meanwhile.
Value runBody(MThread* thread, Value* args) { return body(thread, args); }
Value runProfilingBody(MThread* thread, Value* args) { return profilingBody(thread, args); }

LLVMRunner* runnerOf(MThread* thread) { return LLVMRunner::current(thread); }

// The calling thread, read afresh: the compiler may keep a thread's
// identity across a call, which a coroutine that moves between threads
// must not see.
__attribute__((noipa)) std::thread::id currentThread() { return std::this_thread::get_id(); }

// Whether address lies on the coroutine stack of runner.
bool onStack(const LLVMRunner* runner, const void* address) {
  // The range is half open: memory() itself belongs to the stack, the byte at memory() + kSize
  // does not.
  const char* low = runner->getStack()->memory();
  const char* p = static_cast<const char*>(address);
  return p >= low && p < low + LLVMRunner::Stack::kSize;
}

// A continuation the native code waits on; counts its destruction.
class Waiting : public zavuvivivu::Continuation<Value> {
 public:
  // The counter belongs to the test and must outlive this object; null means that nobody counts.
  explicit Waiting(std::atomic<int>* destroyed = nullptr) : destroyed_(destroyed) {}
  ~Waiting() override {
    if (destroyed_ != nullptr) ++*destroyed_;
  }
  void toString(StringBuffer& out) override { out << "waiting for room"; }
  void notifyExecutionFinished(Context&) override { ++notified; }
  State getState() override { return BLOCKED; }
  // Finishes at once, so a test that sees 99 knows that the value came from here and not from the
  // native code itself.
  Result resume(Context*) override { return Value::fromInt(99); }
  int notified = 0;

 private:
  std::atomic<int>* destroyed_;
};

std::string textOf(BaseContinuation& c) {
  StringBuffer out;
  c.toString(out);
  // Copies by length, so the buffer needs no terminating zero.
  return std::string(out.data, out.size);
}

// A monitor "runner.M" with an action whose native entry is runBody, and a
// non-persistent instance of it built directly.
class LLVMRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::makingBuiltins = false;
    {
      // The name store lock covers building the monitor and the action and is released at the end
      // of this block, before the instance is made.
      NameStore::Locker locked;
      monitor = new Monitor("runner.M");
      action = new ZavuvivivuAction(monitor, "act", nullptr, vqtl::Vector<ZavuvivivuType*>(),
                                    vqtl::Vector<std::string>(), false, false);
    }
    // Makes the action eligible for a runner; tests that need an action without native code set
    // this back to null.
    action->llvmEntry = &runBody;
    instance = new MThread(monitor, nullptr, false);
    // Replaces the lambda left by the previous test, whose captured references point to locals
    // that no longer exist.
    body = [](MThread*, Value*) { return Value::fromInt(0); };
  }
  void TearDown() override {
    // The instance goes first because it was built on the monitor, and the action goes before the
    // monitor for the same reason. The lock is taken only after the instance is gone.
    delete instance;
    NameStore::Locker locked;
    delete action;
    delete monitor;
  }

  Monitor* monitor = nullptr;
  ZavuvivivuAction* action = nullptr;
  MThread* instance = nullptr;
};

TEST_F(LLVMRunnerTest, AnActionThatReturnsGivesItsValueAndTheStackBackToTheThread) {
  const void* frame = nullptr;
  MThread* seen = nullptr;
  body = [&](MThread* thread, Value* args) {
    seen = thread;
    // The frame address shows which stack the code runs on, and comparing it between two runs
    // shows whether the same stack was entered at the same depth.
    frame = __builtin_frame_address(0);
    EXPECT_TRUE(onStack(runnerOf(thread), frame)) << "native code runs on the coroutine stack";
    EXPECT_TRUE(thread->isExecuting());
    return Value::fromInt(args[0].i * 10 + args[1].i);
  };
  Value args[2] = {Value::fromInt(4), Value::fromInt(2)};
  LLVMRunner::Result r = LLVMRunner::start(*instance, action, args);
  ASSERT_TRUE(r.isDone());
  // The arguments 4 and 2 give 4 * 10 + 2 = 42, which also proves their order.
  EXPECT_EQ(42, r.value().i);
  EXPECT_EQ(instance, seen);
  EXPECT_FALSE(instance->isExecuting());
  EXPECT_EQ(nullptr, instance->peekLLVMData()->runner) << "no runner is current between runs";
  EXPECT_TRUE(LLVMRunner::Stack::pool.threadHasStack()) << "the stack went back to the thread's slot";
  // The next run takes the same stack and enters it without a new context.
  const void* first = frame;
  EXPECT_TRUE(LLVMRunner::start(*instance, action, args).isDone());
  EXPECT_EQ(first, frame);
}

TEST_F(LLVMRunnerTest, TheRecordNamesTheRunnerAndItsStackLimitWhileNativeCodeRuns) {
  body = [&](MThread* thread, Value*) {
    LLVMRunner* runner = runnerOf(thread);
    EXPECT_NE(nullptr, runner);
    const MThread::LLVMData* data = thread->peekLLVMData();
    EXPECT_EQ(runner->getStack()->memory() + LLVMRunner::Stack::kCheckMargin, data->stackLimit);
    // The stack grows downwards, so running code must sit above the limit, which lies kCheckMargin
    // bytes over the lowest address.
    EXPECT_GT(static_cast<const void*>(__builtin_frame_address(0)), data->stackLimit);
    return Value::fromInt(1);
  };
  EXPECT_TRUE(LLVMRunner::start(*instance, action, nullptr).isDone());
}

TEST_F(LLVMRunnerTest, TheProfilingEntryRunsWhileTheProfilerIsOn) {
  profilingBody = [](MThread*, Value*) { return Value::fromInt(2); };
  body = [](MThread*, Value*) { return Value::fromInt(1); };
  action->llvmProfilingEntry = &runProfilingBody;
  zavuvivivu::Profiler::setEnabled(true);
  LLVMRunner::Result profiled = LLVMRunner::start(*instance, action, nullptr);
  // The switch is global, so it is turned off again before the second run and before any
  // expectation is checked. The two entries return 2 and 1 to tell which one ran.
  zavuvivivu::Profiler::setEnabled(false);
  LLVMRunner::Result plain = LLVMRunner::start(*instance, action, nullptr);
  EXPECT_EQ(2, profiled.value().i);
  EXPECT_EQ(1, plain.value().i);
}

// start returns at the _continue call with steps at 1, and its result carries the runner as
// continuation. Resuming the runner re-enters the lambda just after _continue, which raises steps
// to 2 and returns the 99 from Waiting.
TEST_F(LLVMRunnerTest, AWaitingActionHandsItselfToTheSchedulerAndGoesOnInsideTheWait) {
  Waiting* waiting = new Waiting;
  int steps = 0;
  body = [&](MThread* thread, Value*) {
    ++steps;
    runnerOf(thread)->_continue(waiting);
    ++steps;
    // The support function resumes what it waited on itself.
    LLVMRunner::Result r = waiting->resume(nullptr);
    // Once the native code goes on, it disposes of what it waited on. The runner deletes it only
    // when it is dropped while suspended, as a later test checks.
    delete waiting;
    return r.value();
  };
  LLVMRunner::Result r = LLVMRunner::start(*instance, action, nullptr);
  ASSERT_FALSE(r.isDone());
  auto* runner = dynamic_cast<LLVMRunner*>(r.continuation());
  ASSERT_NE(nullptr, runner);
  EXPECT_EQ(1, steps);
  EXPECT_EQ(BaseContinuation::BLOCKED, runner->getState()) << "the state of what it waits on";
  EXPECT_EQ("interpreter(compiled code, waiting for room)", textOf(*runner));
  EXPECT_TRUE(instance->isExecuting()) << "a suspended run still executes";
  // Suspending clears the current runner from the record but leaves the instance executing; the
  // two states are separate.
  EXPECT_EQ(nullptr, instance->peekLLVMData()->runner);
  zavuvivivu::testsupport::InterpreterHarness harness;
  runner->notifyExecutionFinished(*harness.context);
  // The runner passes the notification on to the continuation it waits for.
  EXPECT_EQ(1, waiting->notified);

  LLVMRunner::Result done = resumeToEnd(r);
  EXPECT_EQ(2, steps);
  EXPECT_EQ(99, done.value().i);
  EXPECT_FALSE(instance->isExecuting());
}

TEST_F(LLVMRunnerTest, ARunnerWithoutAPendingContinuationIsRunnable) {
  body = [](MThread* thread, Value*) {
    LLVMRunner* runner = runnerOf(thread);
    EXPECT_EQ("interpreter(compiled code)", textOf(*runner));
    EXPECT_EQ(BaseContinuation::RUNNABLE, runner->getState());
    // With no continuation to ask, the runner answers for itself: it stays RUNNABLE, and its text
    // names no wait.
    runner->_continue(nullptr);  // gives the worker up only
    return Value::fromInt(3);
  };
  LLVMRunner::Result r = LLVMRunner::start(*instance, action, nullptr);
  ASSERT_FALSE(r.isDone());
  EXPECT_EQ(BaseContinuation::RUNNABLE, r.continuation()->getState());
  EXPECT_EQ(3, resumeToEnd(r).value().i);
}

// The native code starts on the test's thread, suspends, and finishes on the worker. Its locals
// and its stack move along, while the thread identity changes between the two readings.
TEST_F(LLVMRunnerTest, ASuspendedRunnerGoesOnWhenAnotherThreadResumesIt) {
  std::thread::id before;
  std::thread::id after;
  body = [&](MThread* thread, Value*) {
    before = currentThread();
    runnerOf(thread)->_continue(nullptr);
    after = currentThread();
    EXPECT_TRUE(onStack(runnerOf(thread), __builtin_frame_address(0)));
    return Value::fromInt(5);
  };
  LLVMRunner::Result r = LLVMRunner::start(*instance, action, nullptr);
  ASSERT_FALSE(r.isDone());
  LLVMRunner::Result done;
  std::thread worker([&] {
    done = resumeToEnd(r);
    // The run ended on this thread, so its stack may now sit in this thread's slot; the slot is
    // emptied before the thread exits.
    LLVMRunner::threadEnded();
  });
  worker.join();
  EXPECT_EQ(5, done.value().i);
  EXPECT_EQ(std::this_thread::get_id(), before);
  EXPECT_NE(before, after);
}

// Stops the action 50 calls deep. The exception must leave start on the caller's side, and the
// next action must not begin below the abandoned frames.
TEST_F(LLVMRunnerTest, AStopThrowsTheKillAndTheStackStartsCleanAfterwards) {
  int depth = 0;
  std::function<void(MThread*, int)> descend = [&](MThread* thread, int n) {
    // The volatile array, read again after the recursive call, gives every level a real frame and
    // keeps the recursion from being turned into a loop.
    volatile char frame[256];
    frame[0] = static_cast<char>(n);
    depth = n;
    // This is the only way out of the recursion: _die does not return.
    if (n == 50) runnerOf(thread)->_die();
    descend(thread, n + 1);
    (void)frame[0];
  };
  body = [&](MThread* thread, Value*) {
    descend(thread, 0);
    return Value::fromInt(-1);
  };
  EXPECT_THROW(LLVMRunner::start(*instance, action, nullptr), LLVMKillThisThreadException);
  EXPECT_EQ(50, depth);
  EXPECT_FALSE(instance->isExecuting());
  body = [](MThread*, Value*) { return Value::fromInt(8); };
  EXPECT_EQ(8, LLVMRunner::start(*instance, action, nullptr).value().i) << "the next action starts at the top";
}

TEST_F(LLVMRunnerTest, AStoppedMonitorStopsTheInstanceToo) {
  // The native code throws MonitorStopped, but the caller sees the same kill exception as after
  // _die.
  body = [](MThread*, Value*) -> Value { throw zavuvivivu::MonitorStopped(); };
  EXPECT_THROW(LLVMRunner::start(*instance, action, nullptr), LLVMKillThisThreadException);
}

// Deleting a suspended runner is the other way to end a run. It must delete the continuation it
// holds, exactly once, and clear the executing state without letting the native code continue.
TEST_F(LLVMRunnerTest, ADroppedWaitingRunnerResetsItsStackAndDeletesWhatItWaitedOn) {
  std::atomic<int> destroyed{0};
  body = [&](MThread* thread, Value*) {
    runnerOf(thread)->_continue(new Waiting(&destroyed));
    ADD_FAILURE() << "a dropped runner never goes on";
    return Value();
  };
  LLVMRunner::Result r = LLVMRunner::start(*instance, action, nullptr);
  ASSERT_FALSE(r.isDone());
  delete r.continuation();
  EXPECT_EQ(1, destroyed.load());
  EXPECT_FALSE(instance->isExecuting());
  body = [](MThread*, Value*) { return Value::fromInt(6); };
  // A new action on the same instance shows that the abandoned frames do not block a later run.
  EXPECT_EQ(6, LLVMRunner::start(*instance, action, nullptr).value().i);
}

// What an entry throws, and what leaves resume.
struct FailureCase {
  // Becomes the suffix of the test name, so it may hold only letters, digits and underscores and
  // must be unique in its list.
  const char* label;
  std::function<void()> raise;
  const char* message;
  const char* type;
};

class LLVMRunnerFailureTest : public LLVMRunnerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LLVMRunnerFailureTest, AFailureOfNativeCodeLeavesResumeAsAMethodRuntimeError) {
  body = [](MThread*, Value*) -> Value {
    // Every case throws here; the return below merely satisfies the lambda's return type. GetParam
    // is static, so the lambda needs no capture.
    GetParam().raise();
    return Value();
  };
  try {
    LLVMRunner::start(*instance, action, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const MethodRuntimeError& e) {
    EXPECT_STREQ(GetParam().message, e.what());
    EXPECT_STREQ(GetParam().type, e.getType());
  }
  EXPECT_FALSE(instance->isExecuting());
  body = [](MThread*, Value*) { return Value::fromInt(4); };
  EXPECT_EQ(4, LLVMRunner::start(*instance, action, nullptr).value().i) << "the stack serves the next action";
}

// The first two cases keep their message and type. A plain std::exception and a
// ZavuvivivuException keep only the message and become OtherInternalException, even though the
// latter was built with IllegalStateException. An empty message and type are both replaced by
// defaults.
INSTANTIATE_TEST_SUITE_P(
    Failures, LLVMRunnerFailureTest,
    ::testing::Values(
        FailureCase{"MethodRuntimeError", [] { throw MethodRuntimeError("Out of bounds", "IndexOutOfBoundsException"); },
                    "Out of bounds", "IndexOutOfBoundsException"},
        FailureCase{"RuntimeError",
                    [] { throw InterpreterRuntimeException("Integer divide by zero", "ArithmeticException", nullptr,
                                                           nullptr, 0u); },
                    "Integer divide by zero", "ArithmeticException"},
        FailureCase{"StdException", [] { throw std::runtime_error("broken"); }, "broken", "OtherInternalException"},
        FailureCase{"EngineException", [] { throw ZavuvivivuException("engine", "IllegalStateException"); }, "engine",
                    "OtherInternalException"},
        FailureCase{"NoMessage", [] { throw MethodRuntimeError("", ""); }, "Exception within LLVM code",
                    "OtherInternalException"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.label); });

TEST_F(LLVMRunnerTest, AnEscapingROZExceptionLeavesWithItsObjectPlacedAtTheInnermostCallSite) {
  ZavuvivivuEPLException* object = ZavuvivivuEPLException::factory("Divide", "ArithmeticException", nullptr, instance);
  body = [&](MThread* thread, Value*) -> Value {
    thread->getLLVMStackTrace()->appendEntry(action, 42);
    throw Escaping(object, "Divide", "ArithmeticException", thread, nullptr, 0u);
  };
  // Must exist before the run starts, since the error is logged during it.
  LogLineRecorder log(LoggingService::ERROR);
  try {
    LLVMRunner::start(*instance, action, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const Escaping& e) {
    // The same object comes out, not a copy, so its identity survives the way from the coroutine
    // to the caller.
    EXPECT_EQ(object, e.getPayload());
    EXPECT_STREQ("Divide", e.what());
    EXPECT_STREQ("ArithmeticException", e.getType());
    EXPECT_EQ(action, e.getAction());
    EXPECT_EQ("Error on line 42 of monitor runner.M: ArithmeticException - Divide", e.getFullText());
  }
  // Reported where it escapes, as the interpreters do.
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("Error on line 42 of monitor runner.M: ArithmeticException - Divide", lines[0]);
  EXPECT_NE(std::string::npos, lines[1].find("runner.M [")) << lines[1];
}

TEST_F(LLVMRunnerTest, TheWorkerBuildsTheExceptionValueOfARuntimeError) {
  ZavuvivivuEPLException* carried = ZavuvivivuEPLException::factory("carried", "T", nullptr, instance);
  body = [&](MThread* thread, Value*) {
    LLVMRunner* runner = runnerOf(thread);
    // With no exception to draw on, a new value is built from the message and type. The request
    // must be back at kNoRequest after the call, or the runner would still show work to do.
    ZavuvivivuEPLException* made = runner->_createEPLException(nullptr, "Out of bounds", "IndexOutOfBoundsException");
    EXPECT_EQ(LLVMRunner::kNoRequest, runner->getRequest());
    EXPECT_STREQ("Out of bounds", made->getMessage());
    EXPECT_STREQ("IndexOutOfBoundsException", made->getExceptionType());
    // An escaping error brings its own value.
    const Escaping escaping(carried, "carried", "T", thread, nullptr, 0u);
    // An Escaping already has a payload, so that very object is returned and no second one is
    // made.
    EXPECT_EQ(carried, runner->_createEPLException(&escaping, "carried", "T"));
    return Value::fromObject(made);
  };
  EXPECT_NE(nullptr, LLVMRunner::start(*instance, action, nullptr).value().o);
}

// A built-in method whose work is body; made per test.
class LLVMRunnerPluginTest : public LLVMRunnerTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the method is built on its monitor. Tear-down runs the
    // other way round.
    LLVMRunnerTest::SetUp();
    NameStore::Locker locked;
    method = new FunctionMethod(monitor, "plugged", nullptr, {}, true, true,
                                [this](MThread* thread, Value* args) { return work(thread, args); });
  }
  void TearDown() override {
    {
      // The lock must be released before the base TearDown, which takes it itself; hence the inner
      // block.
      NameStore::Locker locked;
      delete method;
    }
    LLVMRunnerTest::TearDown();
  }
  // Runs the action, whose native code calls the method through the runner;
  // what the call raised on the coroutine side is handed to check.
  void callFromNativeCode(const std::function<void(const std::exception_ptr&)>& check) {
    body = [&](MThread* thread, Value* args) {
      try {
        // value() expects a finished call, so a test whose method returns a continuation installs
        // its own body instead.
        return runnerOf(thread)->_plugin_call(method, args).value();
      } catch (...) {
        // The check runs inside the native code, which proves that the failure was raised on the
        // coroutine side and did not leave start. The -1 marks this path for the caller.
        check(std::current_exception());
        return Value::fromInt(-1);
      }
    };
    Value args[1] = {Value::fromInt(20)};
    last = LLVMRunner::start(*instance, action, args).value();
  }

  ZavuvivivuMethod* method = nullptr;
  std::function<ZavuvivivuMethod::CallResult(MThread*, Value*)> work;
  Value last;
};

TEST_F(LLVMRunnerPluginTest, APluginMethodRunsOnTheWorkersStackAndItsValueComesBack) {
  // Starts as true so that the test also fails if work is never called.
  bool onCoroutine = true;
  work = [&](MThread* thread, Value* args) {
    onCoroutine = onStack(runnerOf(thread), __builtin_frame_address(0));
    return ZavuvivivuMethod::CallResult(nullptr, Value::fromInt(args[0].i + 1));
  };
  callFromNativeCode([](const std::exception_ptr&) { ADD_FAILURE() << "the call failed"; });
  // The argument 20 set by callFromNativeCode reaches work, which adds 1.
  EXPECT_EQ(21, last.i);
  EXPECT_FALSE(onCoroutine);
}

TEST_F(LLVMRunnerPluginTest, APendingPluginResultReachesTheNativeCode) {
  Waiting* waiting = new Waiting;
  work = [&](MThread*, Value*) { return ZavuvivivuMethod::CallResult(waiting, Value()); };
  body = [&](MThread* thread, Value* args) {
    LLVMRunner::Result r = runnerOf(thread)->_plugin_call(method, args);
    EXPECT_EQ(waiting, r.continuation());
    // A pending result belongs to the native code that receives it, so it is deleted here without
    // being resumed.
    delete r.continuation();
    return Value::fromInt(1);
  };
  EXPECT_EQ(1, LLVMRunner::start(*instance, action, nullptr).value().i);
}

struct PluginFailureCase {
  const char* label;
  std::function<void()> raise;
  const char* message;
  const char* type;
};

class LLVMRunnerPluginFailureTest : public LLVMRunnerPluginTest,
                                    public ::testing::WithParamInterface<PluginFailureCase> {};

TEST_P(LLVMRunnerPluginFailureTest, AFailedPluginCallIsRaisedInTheNativeCode) {
  work = [](MThread*, Value*) -> ZavuvivivuMethod::CallResult {
    GetParam().raise();
    return {};
  };
  bool raised = false;
  callFromNativeCode([&](const std::exception_ptr& failure) {
    try {
      // Rethrowing is the way to look at the type behind an exception_ptr. A local flag records
      // that the check ran at all, since a call that succeeds would skip it.
      std::rethrow_exception(failure);
    } catch (const MethodRuntimeError& e) {
      raised = true;
      EXPECT_STREQ(GetParam().message, e.what());
      EXPECT_STREQ(GetParam().type, e.getType());
    } catch (...) {
      ADD_FAILURE() << "not a MethodRuntimeError";
    }
  });
  EXPECT_TRUE(raised);
  EXPECT_EQ(-1, last.i);
}

// Unlike a failure of the native code itself, a ZavuvivivuException from a plug-in keeps its own
// type. Other standard exceptions get PluginException with their own text, and a thrown double,
// which has no text, gets a fixed message.
INSTANTIATE_TEST_SUITE_P(
    Failures, LLVMRunnerPluginFailureTest,
    ::testing::Values(
        PluginFailureCase{"MethodRuntimeError", [] { throw MethodRuntimeError("no such row", "NoRowException"); },
                          "no such row", "NoRowException"},
        PluginFailureCase{"EngineException", [] { throw ZavuvivivuException("closed", "IllegalStateException"); },
                          "closed", "IllegalStateException"},
        PluginFailureCase{"StdException", [] { throw std::logic_error("plug-in bug"); }, "plug-in bug",
                          "PluginException"},
        PluginFailureCase{"NonStandard", [] { throw 3.5; }, "Exception in plugin", "PluginException"}),
    [](const ::testing::TestParamInfo<PluginFailureCase>& info) { return std::string(info.param.label); });

TEST_F(LLVMRunnerPluginTest, APythonFailureReachesTheNativeCodeWithTheSamePythonObject) {
  // A borrowed handle: nothing is counted, so no interpreter is needed.
  PyObject* frames = reinterpret_cast<PyObject*>(&last);
  work = [&](MThread*, Value*) -> ZavuvivivuMethod::CallResult {
    const InterpreterRuntimeException cause("ValueError: bad", "PluginException", nullptr, nullptr, 0u);
    throw InterpreterRuntimeExceptionException<py::object>(py::object::borrow(frames), cause, nullptr, nullptr,
                                                           nullptr);
  };
  bool raised = false;
  callFromNativeCode([&](const std::exception_ptr& failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const InterpreterRuntimeExceptionException<py::object>& e) {
      raised = true;
      EXPECT_EQ(frames, e.getPayload().get());
      EXPECT_STREQ("ValueError: bad", e.what());
      EXPECT_STREQ("PluginException", e.getType());
      // Thrown with null in this place; the instance is filled in on the way to the native code.
      EXPECT_EQ(instance, e.getThread());
    } catch (...) {
      ADD_FAILURE() << "not the Python failure";
    }
  });
  EXPECT_TRUE(raised);
}

// _Unwind_RaiseException returns to its caller when its search finds no handler. It can report
// _URC_END_OF_STACK only if the unwinder recognises the bottom frame of the coroutine stack as the
// last one.
TEST_F(LLVMRunnerTest, AnUnhandledForeignExceptionReachesTheEndOfTheCoroutineStack) {
  // The exception probe of native code walks every frame up to the bottom
  // of the coroutine stack and must find its end there.
  body = [](MThread*, Value*) {
    _Unwind_Exception header;
    // Clears the cleanup pointer and the unwinder's private fields, which would otherwise hold
    // stack garbage.
    std::memset(&header, 0, sizeof header);
    header.exception_class = 0x7465737400000000ull;
    return Value::fromInt(_Unwind_RaiseException(&header));
  };
  EXPECT_EQ(_URC_END_OF_STACK, LLVMRunner::start(*instance, action, nullptr).value().i);
}

// Unwinding between two frames of the coroutine stack must work without the runner noticing: the
// result is a plain value.
TEST_F(LLVMRunnerTest, ExceptionsThrownAndCaughtInsideNativeCodeStayThere) {
  body = [](MThread*, Value*) {
    try {
      throw MethodRuntimeError("inner", "T");
    } catch (const MethodRuntimeError&) {
      return Value::fromInt(11);
    }
  };
  EXPECT_EQ(11, LLVMRunner::start(*instance, action, nullptr).value().i);
}

TEST_F(LLVMRunnerTest, AnActionWithoutNativeCodeIsRefusedBeforeItRuns) {
  action->llvmEntry = nullptr;
  // The constructor itself refuses, so the instance is never marked as executing and there is
  // nothing to undo.
  EXPECT_THROW(LLVMRunner(instance, action, nullptr), ZavuvivivuException);
  EXPECT_FALSE(instance->isExecuting());
}

// Starts a second action on the same instance from inside the first. The inner run installs its
// own runner and stack limit in the record, and its end must restore both for the outer one; a
// stale limit would make the outer code check against the wrong stack.
TEST_F(LLVMRunnerTest, ARunNestedInNativeCodeHandsTheRecordBackAsItFoundIt) {
  ZavuvivivuAction* inner = nullptr;
  {
    NameStore::Locker locked;
    inner = new ZavuvivivuAction(monitor, "inner", nullptr, vqtl::Vector<ZavuvivivuType*>(),
                                 vqtl::Vector<std::string>(), false, false);
  }
  // Uses the second entry function because body is occupied by the outer action.
  inner->llvmEntry = &runProfilingBody;
  LLVMRunner* innerRunner = nullptr;
  profilingBody = [&](MThread* thread, Value*) {
    innerRunner = runnerOf(thread);
    EXPECT_EQ(innerRunner->getStack()->stackLimit(), thread->peekLLVMData()->stackLimit);
    return Value::fromInt(20);
  };
  body = [&](MThread* thread, Value*) {
    LLVMRunner* outer = runnerOf(thread);
    // Engine code called from native code evaluates another action.
    const int64_t got = LLVMRunner::start(*thread, inner, nullptr).value().i;
    EXPECT_EQ(outer, runnerOf(thread)) << "the outer run is current again";
    EXPECT_EQ(outer->getStack()->stackLimit(), thread->peekLLVMData()->stackLimit);
    // Compares the two pointers only; the inner run is over by now, so innerRunner must not be
    // dereferenced.
    EXPECT_NE(outer, innerRunner);
    return Value::fromInt(got + 1);
  };
  // The inner action gives 20 and the outer one adds 1.
  EXPECT_EQ(21, LLVMRunner::start(*instance, action, nullptr).value().i);
  EXPECT_EQ(nullptr, instance->peekLLVMData()->runner);
  NameStore::Locker locked;
  delete inner;
}

TEST_F(LLVMRunnerTest, EachEntryIntoNativeCodeIsLoggedAtDebug) {
  // Lives in the test and is not handed over: the run is resumed to its end, so the runner is
  // never dropped while holding this pointer. Dropping it there would delete a local.
  Waiting waiting;
  body = [&](MThread* thread, Value*) {
    runnerOf(thread)->_continue(&waiting);
    return Value::fromInt(1);
  };
  LogLineRecorder log(LoggingService::DEBUG);
  LLVMRunner::Result r = LLVMRunner::start(*instance, action, nullptr);
  // The second entry, after the suspension, writes the variant with "(with continuation)".
  resumeToEnd(r);
  const std::string id = std::to_string(instance->getId());
  EXPECT_TRUE(log.has("runner.M.act [" + id + "] : entering native ROZ runtime"));
  EXPECT_TRUE(log.has("runner.M.act [" + id + "] : entering native ROZ runtime (with continuation)"));
}

// Does not use the fixture, so it sets the action's entry and body itself and takes the instance
// from the harness.
TEST(LLVMRunnerEmitTest, AnEmitRunsInTheInstancesContextAndItsResultReachesTheNativeCode) {
  zavuvivivu::testsupport::InterpreterHarness harness;
  ZavuvivivuAction* emitting = harness.action("RETURNVOID", 0, 0, 8);
  emitting->llvmEntry = &runBody;
  bool done = false;
  body = [&](MThread* thread, Value*) {
    LLVMRunner* runner = runnerOf(thread);
    LLVMRunner::Result r = runner->_emit_event("Tick(\"A\",11)", "nrun.out", 7);
    done = r.isDone();
    // The emit has been served by the time the call returns, so no request is left over.
    EXPECT_EQ(LLVMRunner::kNoRequest, runner->getRequest());
    return Value::fromInt(2);
  };
  LogLineRecorder log(LoggingService::DEBUG);
  EXPECT_EQ(2, LLVMRunner::start(*harness.instance, emitting, nullptr).value().i);
  EXPECT_TRUE(done) << "nobody subscribes: nothing waits";
  EXPECT_TRUE(log.has("Context::emitEvent(nrun.out, Tick(\"A\",11))"));
}

// --- the scheduler's choice (MThread::run and MThread::evaluate) ---

TEST_F(LLVMRunnerTest, AnInstanceRunsAnActionWithNativeCodeOnARunner) {
  zavuvivivu::testsupport::ActionRunner interpreter;
  // The interpreted version returns -1 and the native one 42 (14 * 3), so the value shows which
  // was chosen. The run counter confirms it for run, whose result here holds no such number.
  interpreter.define(action, [](MThread&, Value*) { return MThread::RunResult(Value::fromInt(-1)); });
  bool native = false;
  body = [&](MThread* thread, Value* args) {
    native = runnerOf(thread) != nullptr;
    return Value::fromInt(args[0].i * 3);
  };
  Value args[1] = {Value::fromInt(14)};
  EXPECT_EQ(42, resumeToEnd(instance->evaluate(action, args)).value().i);
  EXPECT_TRUE(native);
  EXPECT_EQ(0u, interpreter.runs(action));
  EXPECT_TRUE(resumeToEnd(instance->run(action, args, false)).isDone());
  EXPECT_EQ(0u, interpreter.runs(action));
}

TEST_F(LLVMRunnerTest, PersistentInstancesAndDebuggedEnginesInterpretTheByteCode) {
  zavuvivivu::testsupport::ActionRunner interpreter;
  interpreter.define(action, [](MThread&, Value*) { return MThread::RunResult(Value::fromInt(-1)); });
  body = [](MThread*, Value*) { return Value::fromInt(1); };
  // The last argument makes the instance persistent; the fixture's own instance passes false.
  MThread persistent(monitor, nullptr, true);
  EXPECT_FALSE(LLVMRunner::runsNatively(persistent, action));
  EXPECT_EQ(-1, resumeToEnd(persistent.evaluate(action, nullptr)).value().i);

  std::atomic<uint32_t>& mode = zavuvivivu::globalthreadsynch->interpreterMode;
  // The mode is global to the process, so the old value is saved and put back. Setting the bit
  // with an or keeps the other modes as they were.
  const uint32_t saved = mode.load();
  mode.store(saved | zavuvivivu::ZavuvivivuSynch::kDebugMode);
  EXPECT_FALSE(LLVMRunner::runsNatively(*instance, action));
  EXPECT_EQ(-1, resumeToEnd(instance->evaluate(action, nullptr)).value().i);
  mode.store(saved);
  EXPECT_TRUE(LLVMRunner::runsNatively(*instance, action));
  // One run came from the persistent instance and one from debug mode; the runsNatively calls
  // execute nothing.
  EXPECT_EQ(2u, interpreter.runs(action));

  action->llvmEntry = nullptr;
  EXPECT_FALSE(LLVMRunner::runsNatively(*instance, action)) << "no native code";
}

TEST_F(LLVMRunnerTest, AFailedNativeRunLogsTheNativeStackAndEndsTheInstance) {
  body = [&](MThread* thread, Value*) -> Value {
    thread->getLLVMStackTrace()->appendEntry(action, 42);
    throw MethodRuntimeError("Out of bounds index passed to sequence [] operator", "IndexOutOfBoundsException");
  };
  LogLineRecorder log(LoggingService::ERROR);
  // The failure ends in the value false instead of an exception, unlike a direct
  // LLVMRunner::start.
  zavuvivivu::Result<bool> r = resumeToEnd(instance->run(action, nullptr, false));
  EXPECT_FALSE(r.value()) << "the instance did not survive";
  const std::string id = std::to_string(instance->getId());
  // Both lines take their 42 from the trace entry: the first in the error text, the second in the
  // stack dump.
  const std::vector<std::string> expected = {
      "Error on line 42 of monitor runner.M: IndexOutOfBoundsException - Out of bounds index passed to sequence [] "
      "operator",
      "runner.M [" + id + "] Stack dump:\n\trunner.M.act() :42"};
  EXPECT_EQ(expected, log.lines());
  EXPECT_EQ(nullptr, instance->peekLLVMData()->stackTrace) << "the trace is discarded after the dump";
}

// --- the stack and its pool ---

TEST(LLVMRunnerStackTest, TheStackLimitLeavesTheHelpersTheirMargin) {
  LLVMRunner::Stack stack;
  EXPECT_EQ(stack.memory() + 65536, stack.stackLimit());
  EXPECT_FALSE(stack.started());
  stack.memory()[0] = 1;  // the whole area is usable
  // Touching the first and last byte would fault if the guard page overlapped the usable area.
  stack.memory()[LLVMRunner::Stack::kSize - 1] = 1;
}

TEST(LLVMRunnerStackDeathTest, RunningOffTheStackHitsTheGuardPage) {
  // This style runs the statement in a freshly started copy of the test program, not in a bare
  // fork of a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  LLVMRunner::Stack stack;
  EXPECT_DEATH(
      {
        volatile char* below = stack.memory() - 1;
        *below = 1;
      },
      "");
}

TEST(LLVMRunnerStackTest, TheThreadsOwnStackComesFirstAndTheSharedQueueKeepsAtMostTen) {
  LLVMRunner::Stack::Pool pool;
  std::vector<LLVMRunner::Stack*> stacks;
  // Taking twelve without returning any forces twelve different stacks. On release one goes to the
  // slot and ten to the shared queue, which leaves one to be freed.
  for (int i = 0; i < 12; ++i) stacks.push_back(pool.getStack(nullptr));
  EXPECT_FALSE(pool.threadHasStack());
  EXPECT_EQ(0u, pool.sharedCount());
  for (LLVMRunner::Stack* s : stacks) pool.releaseStack(s);
  EXPECT_TRUE(pool.threadHasStack()) << "the first released stack fills the thread's slot";
  EXPECT_EQ(LLVMRunner::Stack::Pool::kSharedLimit, pool.sharedCount()) << "the twelfth was freed";
  EXPECT_EQ(stacks[0], pool.getStack(nullptr)) << "the thread's own stack is taken first";
  EXPECT_EQ(stacks[1], pool.getStack(nullptr)) << "then the front of the shared queue";
  // The slot is empty again, so this stack fills it and the next one joins the nine left in the
  // queue. Returning both leaves the test holding none.
  pool.releaseStack(stacks[1]);
  pool.releaseStack(stacks[0]);
  pool.threadEnded();
  EXPECT_FALSE(pool.threadHasStack());
}

TEST(LLVMRunnerStackTest, EveryThreadHasASlotOfItsOwn) {
  LLVMRunner::Stack::Pool pool;
  LLVMRunner::Stack* mine = pool.getStack(nullptr);
  pool.releaseStack(mine);
  LLVMRunner::Stack* theirs = nullptr;
  std::thread other([&] {
    theirs = pool.getStack(nullptr);
    pool.releaseStack(theirs);
    // The slot filled here belongs to this thread; the stack in the first thread's slot stays
    // where it is.
    EXPECT_TRUE(pool.threadHasStack());
    pool.threadEnded();
  });
  other.join();
  // A reliable comparison even though theirs has been given up: mine stayed alive throughout, so
  // no other stack could have had its address.
  EXPECT_NE(mine, theirs) << "the other thread did not take this thread's stack";
  EXPECT_EQ(mine, pool.getStack(nullptr));
  pool.releaseStack(mine);
  pool.threadEnded();
}

TEST(LLVMRunnerStackTest, ThreadsShareTheQueueUnderItsLock) {
  LLVMRunner::Stack::Pool pool;
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&pool] {
      for (int round = 0; round < 50; ++round) {
        // Three at once: the slot holds one, the others pass through the
        // shared queue.
        LLVMRunner::Stack* held[3];
        // The loop variable is a reference so that the pointers land in the array. Four threads
        // with three stacks each may hold twelve at once, more than the queue keeps.
        for (LLVMRunner::Stack*& s : held) s = pool.getStack(nullptr);
        for (LLVMRunner::Stack* s : held) pool.releaseStack(s);
      }
      pool.threadEnded();
    });
  }
  for (std::thread& t : threads) t.join();
  // How many remain depends on how the threads interleave, so only the upper bound can be checked.
  EXPECT_LE(pool.sharedCount(), LLVMRunner::Stack::Pool::kSharedLimit);
}

TEST_F(LLVMRunnerTest, RunnersOnManyThreadsEachUseTheirOwnStacks) {
  constexpr int kThreads = 4;
  constexpr int kRuns = 200;
  // Shared by all threads, which is fine because it captures nothing and is not reassigned while
  // they run. A run on the wrong stack gives -1 and spoils the total.
  body = [](MThread* thread, Value* args) {
    if (!onStack(runnerOf(thread), __builtin_frame_address(0))) return Value::fromInt(-1);
    return Value::fromInt(args[0].i + 1);
  };
  std::vector<MThread*> instances;
  // One instance per thread, because an instance holds the record of its current run; the action
  // itself is shared.
  for (int i = 0; i < kThreads; ++i) instances.push_back(new MThread(monitor, nullptr, false));
  std::atomic<long> total{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRuns; ++i) {
        Value args[1] = {Value::fromInt(i)};
        total += LLVMRunner::start(*instances[t], action, args).value().i;
      }
      LLVMRunner::threadEnded();
    });
  }
  for (std::thread& t : threads) t.join();
  for (MThread* m : instances) delete m;
  // Each thread adds 1 + 2 + ... + 200 = 20100, so four threads give 80400.
  EXPECT_EQ(static_cast<long>(kThreads) * kRuns * (kRuns + 1) / 2, total.load());
}

TEST_F(LLVMRunnerTest, OverflowingTheCoroutineStackEndsTheProcessInsteadOfCorruptingMemory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::function<int(int)> recurse = [&](int n) {
          volatile char frame[4096];
          frame[0] = static_cast<char>(n);
          // Adding frame[0] after the call keeps this from becoming a tail call, so each level
          // uses over 4096 bytes until the stack runs out.
          return recurse(n + 1) + frame[0];
        };
        body = [&](MThread*, Value*) { return Value::fromInt(recurse(0)); };
        LLVMRunner::start(*instance, action, nullptr);
      },
      "");
}

}  // namespace
}  // namespace com::veloq
