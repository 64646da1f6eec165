// The profiling interpreter: byte code runs as in the standard interpreter
// while the context's profiler call stack follows the ROZ calls. Every run
// happens inside a job on the harness's context (runOn), so that the
// context holds a call stack as it does in the engine; a built-in method
// ("probe") records the stack where the byte code calls it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "execution/CallStack.h"
#include "execution/Context.h"
#include "execution/InterpreterRuntimeException.h"
#include "execution/MThread.h"
#include "execution/ZavuvivivuSynch.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterState.h"
#include "interpreter/ProfilingInterpreter.h"
#include "interpreter/StandardInterpreter.h"
#include "testsupport/BytecodeAssembler.h"
#include "testsupport/FakeCallables.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/TestMonitor.h"
#include "types/Monitor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuEPLException.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::FunctionMethod;
using testsupport::InterpreterHarness;
using Stack = std::vector<uint32_t>;
using EscapingException = InterpreterRuntimeExceptionException<ZavuvivivuEPLException*>;

ZavuvivivuValue I(int64_t v) { return ZavuvivivuValue::fromInt(v); }

// The entries of ctx's call stack, outermost first; {UINT32_MAX} without one.
Stack entriesOf(Context* ctx) {
  const CallStack* stack = ctx->getCallStack();
  if (stack == nullptr) return {UINT32_MAX};
  Stack out;
  for (uint32_t i = 0; i < stack->depth(); ++i) out.push_back(stack->at(i));
  return out;
}

// Persistent or not: both forms keep the stack alike.
class ProfilingInterpreterTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { globalthreadsynch->interpreterMode.store(ZavuvivivuSynch::kProfileMode); }
  void TearDown() override {
    globalthreadsynch->interpreterMode.store(0);
    globalthreadsynch->modeSwitchPending.store(false);
  }

  // A built-in void method of the monitor, called with VOIDMETHOD; body
  // runs with the instance's context.
  std::string call(std::function<void(Context*)> body) {
    Monitor* owner = h.monitor->monitor;
    auto* m = new FunctionMethod(owner, ("m" + std::to_string(++methods_)).c_str(), nullptr, {}, true, true,
                                 [body](MThread* t, ZavuvivivuValue*) {
                                   body(t->getContext());
                                   return FunctionMethod::CallResult{nullptr, ZavuvivivuValue()};
                                 });
    NameStore::Locker locked;
    owner->addMethod(m);
    return "VOIDMETHOD " + std::to_string(owner->addPeerRoutine(m));
  }
  // A method that appends the call stack to seen.
  std::string probe() {
    return call([this](Context* ctx) { seen.push_back(entriesOf(ctx)); });
  }
  static std::string self(ZavuvivivuAction* a) { return std::to_string(a->constantIndex); }
  static uint32_t id(ZavuvivivuAction* a) { return ProfilingInterpreter::entryOf(a); }

  // Runs body as a job of the harness's context (which holds a call stack
  // while it runs); after, the stack as the job left it. Waits for the run
  // to end, so that the next call is a job run of its own (a run still
  // going would take the next job into the same run).
  Stack inJob(const std::function<void()>& body) {
    Stack after;
    testsupport::runOn(*h.context, [&](Context* ctx) {
      body();
      after = entriesOf(ctx);
    });
    testsupport::waitUntilIdle(*h.context);
    return after;
  }
  // One resumption of state in the profiling interpreter.
  Interpreter::InterpreterResultState once(InterpreterState* state) { return ProfilingInterpreter::resumeImpl(state); }

  InterpreterHarness h{GetParam()};
  std::vector<Stack> seen;
  const std::string T = std::to_string(h.monitor->monitor->addPeerType(ZavuvivivuType::integerType));
  unsigned methods_ = 0;
};

TEST_P(ProfilingInterpreterTest, CallsPushTheirCalleeReturnsPopAndTheEndEmptiesTheStack) {
  ZavuvivivuAction* leaf = h.action(probe() + "; RETURNVOID", 0, 0, 8);
  ZavuvivivuAction* mid = h.action(probe() + "; SELFVOIDCALL " + self(leaf) + "; " + probe() + "; RETURNVOID", 0, 0, 8);
  ZavuvivivuAction* main = h.action("SELFVOIDCALL " + self(mid) + "; " + probe() + "; ICONST1; RETURN", 0, 0, 8);
  Stack after;
  std::unique_ptr<InterpreterState> state = h.start(main, {});
  after = inJob([&] { EXPECT_EQ(Interpreter::FINISHED, once(state.get())) << "no stop with only profiling on"; });
  EXPECT_EQ(1, state->stackTop[1].i);
  EXPECT_EQ((std::vector<Stack>{{id(main), id(mid)}, {id(main), id(mid), id(leaf)}, {id(main), id(mid)}, {id(main)}}),
            seen);
  EXPECT_EQ(Stack{}, after);
  EXPECT_NE(0u, leaf->profilerEntry) << "the id is cached in the action";
}

TEST_P(ProfilingInterpreterTest, RecursionPushesOnceALevel) {
  // rec(n): n > 0 ? rec(n - 1) : probe.
  ZavuvivivuAction* rec = h.action("RETURNVOID", 1, 0, 8);
  testsupport::BytecodeAssembler code;
  code.text("LLOAD 0; ICONST0; IGT; IFNOT leaf; LLOAD 0; ICONST1; ISUB; SELFVOIDCALL " + self(rec) +
            "; RETURNVOID; leaf: " + probe() + "; RETURNVOID");
  code.install(*rec, 8);
  inJob([&] { h.run(rec, {I(3)}); });
  EXPECT_EQ((std::vector<Stack>{Stack(4, id(rec))}), seen);
}

TEST_P(ProfilingInterpreterTest, CaughtFailureCutsTheStackBackToItsTry) {
  // A failure three calls deep, caught in the outermost action.
  ZavuvivivuAction* f3 = h.action(probe() + "; ICONST1; ICONST0; IDIV; RETURN", 0, 0, 8);
  ZavuvivivuAction* f2 = h.action("SELFCALL " + self(f3) + "; RETURN", 0, 0, 8);
  ZavuvivivuAction* f1 = h.action("SELFCALL " + self(f2) + "; RETURN", 0, 0, 8);
  ZavuvivivuAction* main =
      h.action("TRY h " + T + " 0; SELFCALL " + self(f1) + "; CATCH; RETURN; h: " + probe() + "; ICONST1; RETURN", 0, 1, 8);
  Stack after = inJob([&] { EXPECT_EQ(1, h.run(main).i); });
  EXPECT_EQ((std::vector<Stack>{{id(main), id(f1), id(f2), id(f3)}, {id(main)}}), seen);
  EXPECT_EQ(Stack{}, after);
}

TEST_P(ProfilingInterpreterTest, ThrowCaughtAFrameUpCutsTheStackBack) {
  ZavuvivivuAction* thrower = h.action("LLOAD 0; THROW", 1, 0, 8);
  ZavuvivivuAction* main = h.action("TRY h " + T + " 1; LLOAD 0; SELFVOIDCALL " + self(thrower) +
                                        "; CATCH; ICONST0; RETURN; h: " + probe() + "; ICONST1; RETURN",
                                    1, 1, 8);
  ZavuvivivuEPLException* e = ZavuvivivuEPLException::factory("thrown", "TestException", nullptr, h.instance.get());
  inJob([&] { EXPECT_EQ(1, h.run(main, {ZavuvivivuValue::fromObject(e)}).i); });
  EXPECT_EQ((std::vector<Stack>{{id(main)}}), seen);
}

TEST_P(ProfilingInterpreterTest, EveryWayOutOfTheInvocationEmptiesTheStack) {
  ZavuvivivuAction* fails = h.action("ICONST1; ICONST0; IDIV; RETURN", 0, 0, 8);
  ZavuvivivuAction* thrower = h.action("LLOAD 0; THROW", 1, 0, 8);
  ZavuvivivuAction* dies = h.action("DIE; RETURNVOID", 0, 0, 8);
  ZavuvivivuAction* loops = h.action("loop: GOTO loop", 0, 0, 8);
  struct Case {
    const char* name;
    std::string code;
    std::vector<ZavuvivivuValue> args;
    Interpreter::InterpreterResultState result;  // SUSPENDED: it throws
    bool stopped;
  };
  ZavuvivivuEPLException* e = ZavuvivivuEPLException::factory("thrown", "TestException", nullptr, h.instance.get());
  const std::vector<Case> cases = {
      {"failure", "SELFCALL " + self(fails) + "; RETURN", {}, Interpreter::SUSPENDED, false},
      {"escaping throw", "LLOAD 0; SELFVOIDCALL " + self(thrower) + "; RETURNVOID", {ZavuvivivuValue::fromObject(e)},
       Interpreter::SUSPENDED, false},
      {"die", "SELFVOIDCALL " + self(dies) + "; RETURNVOID", {}, Interpreter::DIED, false},
      {"monitor stopped at a jump", "SELFVOIDCALL " + self(loops) + "; RETURNVOID", {}, Interpreter::FINISHED, true},
  };
  for (const Case& c : cases) {
    ZavuvivivuAction* main = h.action(c.code, static_cast<unsigned>(c.args.size()), 0, 8);
    std::unique_ptr<InterpreterState> state = h.start(main, c.args);
    Stack atStop;
    const Stack after = inJob([&] {
      // Every monitor stopping: the loop's first jump finishes the invocation.
      if (c.stopped) Monitor::allStopped.store(true);
      if (c.result == Interpreter::SUSPENDED) {
        EXPECT_THROW(once(state.get()), EscapingException) << c.name;
      } else {
        EXPECT_EQ(c.result, once(state.get())) << c.name;
      }
      Monitor::allStopped.store(false);
    });
    EXPECT_EQ(Stack{}, after) << c.name;
  }
}

TEST_P(ProfilingInterpreterTest, StopPointsIgnoreTheProfilingBitOnly) {
  ZavuvivivuAction* leaf = h.action("RETURNVOID", 0, 0, 8);
  ZavuvivivuAction* main = h.action("SELFVOIDCALL " + self(leaf) + "; ICONST1; RETURN", 0, 0, 8);
  std::unique_ptr<InterpreterState> state = h.start(main, {});
  const Stack after = inJob([&] {
    globalthreadsynch->interpreterMode.store(ZavuvivivuSynch::kProfileMode | ZavuvivivuSynch::kDebugMode);
    EXPECT_EQ(Interpreter::SUSPENDED, once(state.get())) << "debugging too: stops at the call's stop point";
    EXPECT_EQ(leaf, state->action);
  });
  EXPECT_EQ((Stack{id(main), id(leaf)}), after);
  // A stop request stops it as well; with the request gone it runs on.
  inJob([&] {
    globalthreadsynch->interpreterMode.store(ZavuvivivuSynch::kProfileMode);
    globalthreadsynch->modeSwitchPending.store(true);
    EXPECT_EQ(Interpreter::SUSPENDED, once(state.get())) << "stops at the return's stop point";
    globalthreadsynch->modeSwitchPending.store(false);
    EXPECT_EQ(Interpreter::FINISHED, once(state.get()));
  });
}

TEST_P(ProfilingInterpreterTest, ResumeInterpretationPicksTheInterpreterByMode) {
  ZavuvivivuAction* main = h.action(probe() + "; RETURNVOID", 0, 0, 8);
  struct Case {
    uint32_t mode;
    Stack expected;
  };
  // With the debugging bit the debugging interpreter runs, which keeps the
  // call stack as the profiling one does.
  const std::vector<Case> cases = {
      {0, {}},
      {ZavuvivivuSynch::kProfileMode, {id(main)}},
      {ZavuvivivuSynch::kProfileMode | ZavuvivivuSynch::kDebugMode, {id(main)}},
  };
  for (const Case& c : cases) {
    seen.clear();
    globalthreadsynch->interpreterMode.store(c.mode);
    std::unique_ptr<InterpreterState> state = h.start(main, {});
    inJob([&] { Interpreter::resumeInterpretation(state.get()); });
    EXPECT_EQ((std::vector<Stack>{c.expected}), seen) << "mode " << c.mode;
  }
}

TEST_P(ProfilingInterpreterTest, InvocationBegunInTheStandardInterpreterIsCountedFromTheNextJobRun) {
  ZavuvivivuAction* leaf = h.action(probe() + "; RETURNVOID", 0, 0, 8);
  // main(n): n rounds of probe and a call of leaf; local 1 counts them.
  ZavuvivivuAction* main = h.action("loop: " + probe() + "; SELFVOIDCALL " + self(leaf) +
                                        "; LLOAD 1; ICONST1; IADD; LSTORE 1; LLOAD 1; LLOAD 0; ILT; IF loop; RETURNVOID",
                                    1, 1, 8);
  std::unique_ptr<InterpreterState> state = h.start(main, {I(2)});
  inJob([&] {
    // Profiling on: the standard interpreter leaves at its first stop point
    // (after the first probe), having pushed nothing.
    EXPECT_EQ(Interpreter::SUSPENDED, StandardInterpreter::resumeImpl(state.get()));
    // Resumed in the same job run, the profiling interpreter pushes and pops
    // for the call only (a stop request ends each resumption at its first
    // stop point) until leaf has returned.
    globalthreadsynch->modeSwitchPending.store(true);
    do {
      EXPECT_EQ(Interpreter::SUSPENDED, once(state.get()));
    } while (state->action != main);
    globalthreadsynch->modeSwitchPending.store(false);
  });
  // The next job run's first time-slice test starts the stack with main.
  const Stack after = inJob([&] { EXPECT_EQ(Interpreter::FINISHED, once(state.get())); });
  EXPECT_EQ((std::vector<Stack>{{}, {id(leaf)}, {id(main)}, {id(main), id(leaf)}}), seen);
  EXPECT_EQ(Stack{}, after);
}

TEST_P(ProfilingInterpreterTest, CatchIntoATryOfTheStandardInterpreterLeavesTheStackAsItIs) {
  ZavuvivivuAction* fails = h.action(probe() + "; ICONST1; ICONST0; IDIV; RETURN", 0, 0, 8);
  ZavuvivivuAction* main = h.action("TRY h " + T + " 0; SELFCALL " + self(fails) + "; CATCH; RETURN; h: " + probe() +
                                        "; ICONST1; RETURN",
                                    0, 1, 8);
  std::unique_ptr<InterpreterState> state = h.start(main, {});
  inJob([&] {
    // TRY's own stop point: the standard interpreter leaves there.
    EXPECT_EQ(Interpreter::SUSPENDED, StandardInterpreter::resumeImpl(state.get()));
  });
  // The job run's first time-slice test starts the stack with main; the
  // catch into the block without a depth cuts nothing.
  inJob([&] { EXPECT_EQ(Interpreter::FINISHED, once(state.get())); });
  EXPECT_EQ((std::vector<Stack>{{id(main), id(fails)}, {id(main), id(fails)}}), seen);
}

TEST_P(ProfilingInterpreterTest, EntryLineNamesTheProfilingInterpreter) {
  testsupport::LogLineRecorder log(LoggingService::DEBUG);
  ZavuvivivuAction* main = h.action("RETURNVOID", 0, 0, 8);
  inJob([&] { h.run(main); });
  bool found = false;
  for (const std::string& line : log.linesAt(LoggingService::DEBUG)) {
    found = found || line.find("entering vuzezezovuver interpreter (Profiling)") != std::string::npos;
  }
  EXPECT_TRUE(found);
}

TEST(ProfilingInterpreterTimeSliceTest, EmptyStackRestartsOnlyAtMultiplesOfTheRestartPeriod) {
  InterpreterHarness h;
  ZavuvivivuAction* a = h.action("RETURNVOID", 0, 0, 4);
  testsupport::runOn(*h.context, [&](Context* ctx) {
    const uint32_t entry = ProfilingInterpreter::entryOf(a);
    for (const uint32_t count :
         {1u, ProfilingInterpreter::kChecksPerRestart - 1, ProfilingInterpreter::kChecksPerRestart + 1}) {
      ProfilingInterpreter::atTimeSlice(ctx, a, count);
      EXPECT_EQ(0u, ctx->getCallStack()->depth()) << count;
    }
    ProfilingInterpreter::atTimeSlice(ctx, a, 3 * ProfilingInterpreter::kChecksPerRestart);
    EXPECT_EQ(Stack{entry}, entriesOf(ctx));
    EXPECT_EQ(entry, ctx->getProfilerState());
    ctx->addCall(9);
    ProfilingInterpreter::atTimeSlice(ctx, a, 0);
    EXPECT_EQ((Stack{entry, 9}), entriesOf(ctx)) << "a stack in use is left alone";
    ctx->allCallsFinished();
  });
}

INSTANTIATE_TEST_SUITE_P(Forms, ProfilingInterpreterTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Persistent") : std::string("Transient");
                         });

}  // namespace
}  // namespace com::veloq::zavuvivivu
