#include "interpreter/DebugInterpreter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "events/ZavuvivivuEvent.h"
#include "execution/BreakpointRegistry.h"
#include "execution/Context.h"
#include "execution/InterpreterRuntimeException.h"
#include "execution/MThread.h"
#include "execution/ZavuvivivuSynch.h"
#include "interpreter/Coverage.h"
#include "interpreter/CoverageReport.h"
#include "interpreter/DebuggerFacade.h"
#include "interpreter/InterpreterState.h"
#include "logging/MultiReaderSingleWriter.h"
#include "platform/Platform.h"
#include "testsupport/BytecodeAssembler.h"
#include "testsupport/DebuggedRun.h"
#include "testsupport/FakeCallables.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/TestMonitor.h"
#include "threads/AutoMutex.h"
#include "types/Monitor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::BytecodeAssembler;
using testsupport::DebuggedRun;
using testsupport::InterpreterHarness;

constexpr unsigned STEP = ZavuvivivuSynch::DEBUG_STEP;
constexpr unsigned OVER = ZavuvivivuSynch::DEBUG_STEPOVER;
constexpr unsigned OUT = ZavuvivivuSynch::DEBUG_STEPOUT;
constexpr unsigned RUN = ZavuvivivuSynch::DEBUG_RUN;

ZavuvivivuValue I(int64_t v) { return ZavuvivivuValue::fromInt(v); }

// Where and why the engine stopped, as the debugger sees it.
struct Stop {
  std::string reason;
  const ZavuvivivuAction* action;
  // The stopped instruction's opcode position.
  unsigned position;
  bool operator==(const Stop& o) const {
    return reason == o.reason && action == o.action && position == o.position;
  }
};

std::ostream& operator<<(std::ostream& out, const Stop& s) {
  return out << s.reason << "@" << (s.action != nullptr ? s.action->getName() : "?") << ":" << s.position;
}

class DebugInterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wasUnoptimised_ = ZavuvivivuImplementation::nooptimize.exchange(true);
    synch.interpreterMode.store(ZavuvivivuSynch::kDebugMode);
  }
  void TearDown() override {
    synch.interpreterMode.store(0);
    synch.breakOnErrors.store(false);
    synch.stoppedContext.store(nullptr);
    ZavuvivivuImplementation::nooptimize.store(wasUnoptimised_);
    // Every lock is free again.
    EXPECT_TRUE(synch.restartLock.tryWrite());
    synch.restartLock.writeUnlock();
    EXPECT_TRUE(synch.modeLock.tryWrite());
    synch.modeLock.writeUnlock();
  }

  // Plays the debugger until every run has finished: answers each stop with
  // the next command of script (RUN once it is used up) and lists the stops.
  std::vector<Stop> drive(const std::vector<DebuggedRun*>& runs, std::vector<unsigned> script,
                          std::vector<Context*>* contexts = nullptr) {
    std::vector<Stop> stops;
    auto allFinished = [&] {
      for (DebuggedRun* run : runs) {
        if (!run->finished.load()) return false;
      }
      return true;
    };
    const unsigned long deadline = Platform::sysTime() + 20000;
    while (!allFinished() && Platform::sysTime() < deadline) {
      {
        AutoMutex lock(&synch.commandLock);
        if (!synch.wait_break(Platform::sysTime() + 20)) continue;
        Context* const at = synch.stoppedContext.load();
        for (DebuggedRun* run : runs) {
          if (run->h_.context.get() != at) continue;
          const InterpreterState& s = *run->state;
          stops.push_back({synch.reason.load(), s.action, static_cast<unsigned>(s.pc - s.action->code.items()) - 1});
        }
        if (contexts != nullptr) contexts->push_back(at);
      }
      const unsigned command = script.empty() ? RUN : script.front();
      if (!script.empty()) script.erase(script.begin());
      synch.debugger_request(command, false);
    }
    EXPECT_TRUE(allFinished()) << "the runs finish";
    for (DebuggedRun* run : runs) run->join();
    synch.stoppedContext.store(nullptr);
    return stops;
  }

  // The stops of one run of action that starts stepping in (so it stops at
  // its first instruction), answered with script.
  std::vector<Stop> stepThrough(ZavuvivivuAction* action, const std::vector<unsigned>& script,
                                const std::vector<ZavuvivivuValue>& args = {}) {
    DebuggedRun run(h, action, args);
    run.state->stepMode = STEP_IN;
    run.start();
    std::vector<Stop> stops = drive({&run}, script);
    EXPECT_FALSE(run.threw);
    return stops;
  }

  // The SELFCALL operand naming a.
  static unsigned self(const ZavuvivivuAction* a) { return a->constantIndex; }

  ZavuvivivuSynch& synch = *globalthreadsynch;
  InterpreterHarness h;

 private:
  bool wasUnoptimised_ = false;
};

// main: line 1 NOP (0); line 2 SELFVOIDCALL callee (1), NOP (4); line 3
// RETURNVOID (5). callee: line 10 NOP (0); line 11 RETURNVOID (1).
class SteppingTest : public DebugInterpreterTest {
 protected:
  void SetUp() override {
    DebugInterpreterTest::SetUp();
    BytecodeAssembler c;
    c.line(10).op("NOP").line(11).op("RETURNVOID");
    callee = h.action(c, 0, 0, 8);
    BytecodeAssembler m;
    m.line(1).op("NOP").line(2).op("SELFVOIDCALL").u16(self(callee)).op("NOP").line(3).op("RETURNVOID");
    main = h.action(m, 0, 0, 8);
  }
  Stop inMain(unsigned position, const char* reason = "step") { return {reason, main, position}; }
  Stop inCallee(unsigned position, const char* reason = "step") { return {reason, callee, position}; }

  ZavuvivivuAction* callee = nullptr;
  ZavuvivivuAction* main = nullptr;
};

TEST_F(SteppingTest, StepInOverAndOutStopWhereTheLineChanges) {
  struct Case {
    const char* name;
    std::vector<unsigned> script;
    std::vector<Stop> expected;
  };
  const std::vector<Case> cases = {
      // In: into the callee's first instruction, then back after the call.
      {"in",
       {STEP, STEP, STEP, STEP},
       {inMain(0), inMain(1), inCallee(0), inCallee(1), inMain(4)}},
      // Over: the call runs whole; the stop is at the instruction after it,
      // on the caller's line.
      {"over", {STEP, OVER}, {inMain(0), inMain(1), inMain(4)}},
      // Out: from the callee to the instruction after its call.
      {"out", {STEP, STEP, OUT}, {inMain(0), inMain(1), inCallee(0), inMain(4)}},
      // Out of the outermost action: the run finishes.
      {"out of the first frame", {OUT}, {inMain(0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, stepThrough(main, c.script));
  }
}

TEST_F(SteppingTest, StepOverACallThatMeetsABreakpointStopsThereFirst) {
  const uint32_t id = synch.breakpoints->addBreak(nullptr, nullptr, "M", callee->getName().c_str(), 11, callee,
                                                   false, 1);
  DebuggerFacade::frob_breakpoint(callee, 1, ZavuvivivuAction::kBreakOpcode, id);
  // The breakpoint stop replaces the step: a step from there stops after
  // the return.
  EXPECT_EQ((std::vector<Stop>{inMain(0), inMain(1), inCallee(1, "breakpoint"), inMain(4)}),
            stepThrough(main, {STEP, OVER, STEP}));
  synch.breakpoints->removeBreak(id);
  DebuggerFacade::frob_breakpoint(callee, 1, ZavuvivivuAction::kNopOpcode, 0);
}

TEST_F(SteppingTest, ACallIsLoggedWithTheCalleesFirstLine) {
  testsupport::LogLineRecorder log(logging::LoggingService::DEBUG);
  stepThrough(main, {RUN});
  EXPECT_TRUE(log.has(testsupport::format("%s:10 : called action %s", h.monitor->monitor->getFullName().c_str(),
                                          callee->getName().c_str())));
  EXPECT_TRUE(log.has(testsupport::format("%s.%s [%lu]:1 : entering vuzezezovuver interpreter (Debug)",
                                          h.monitor->monitor->getFullName().c_str(), main->getName().c_str(),
                                          static_cast<unsigned long>(h.instance->getId()))));
}

TEST_F(SteppingTest, TheEndOfActionBreakpointStopsAfterTheReturnOnce) {
  for (uint8_t marker : {ZavuvivivuAction::kBreakOpcode, ZavuvivivuAction::kBreakOnceOpcode}) {
    SCOPED_TRACE(static_cast<int>(marker));
    DebuggerFacade::frob_breakpoint(main, DebuggerFacade::kNoPosition, marker, 0);
    DebuggedRun run(h, main);
    run.start();
    // The stop names the calling instruction's last byte (the return position
    // is one past it).
    EXPECT_EQ((std::vector<Stop>{inMain(3, "breakpoint")}), drive({&run}, {}));
    EXPECT_EQ(marker == ZavuvivivuAction::kBreakOnceOpcode ? ZavuvivivuAction::kNopOpcode : marker,
              main->entryOpcode);
    DebuggerFacade::frob_breakpoint(main, DebuggerFacade::kNoPosition, ZavuvivivuAction::kNopOpcode, 0);
  }
}

TEST_F(DebugInterpreterTest, ALoopOnOneLineStopsOncePerIteration) {
  // n rounds of n = n - 1 on line 5 (LLOAD at 0, ICONST1 at 3), then line 6.
  BytecodeAssembler code;
  code.line(5).text("loop: LLOAD 0; ICONST1; ISUB; LSTORE 0; LLOAD 0; ICONST0; IGT; IF loop");
  code.line(6).op("RETURNVOID");
  ZavuvivivuAction* loop = h.action(code, 1, 0, 8);
  const unsigned end = code.size() - 1;
  EXPECT_EQ((std::vector<Stop>{{"step", loop, 0}, {"step", loop, 3}, {"step", loop, 3}, {"step", loop, end}}),
            stepThrough(loop, {STEP, STEP, STEP, STEP}, {I(3)}));
}

class BreakpointTest : public DebugInterpreterTest {
 protected:
  // line 1 NOP (0), line 2 NOP (1, the breakpoint), line 3 ICONST1 (2),
  // RETURN (3).
  ZavuvivivuAction* guarded(InterpreterHarness& on, uint8_t marker, uint32_t* id) {
    BytecodeAssembler code;
    code.line(1).op("NOP").line(2).op("NOP").line(3).op("ICONST1").op("RETURN");
    ZavuvivivuAction* a = on.action(code, 0, 0, 8);
    *id = synch.breakpoints->addBreak(nullptr, nullptr, "M", a->getName().c_str(), 2, a,
                                      marker == ZavuvivivuAction::kBreakOnceOpcode, 1);
    DebuggerFacade::frob_breakpoint(a, 1, marker, *id);
    return a;
  }
  void unguard(ZavuvivivuAction* a, uint32_t id) {
    synch.breakpoints->removeBreak(id);
    DebuggerFacade::frob_breakpoint(a, 1, ZavuvivivuAction::kNopOpcode, 0);
  }
};

TEST_F(BreakpointTest, AStepOntoABreakpointIsOneBreakpointStop) {
  uint32_t id = 0;
  ZavuvivivuAction* a = guarded(h, ZavuvivivuAction::kBreakOpcode, &id);
  EXPECT_EQ((std::vector<Stop>{{"step", a, 0}, {"breakpoint", a, 1}, {"step", a, 2}}),
            stepThrough(a, {STEP, STEP, RUN}));
  unguard(a, id);
}

TEST_F(BreakpointTest, ABreakpointRunsTheInstructionItReplaced) {
  // The replaced ICONST1 still pushes its value.
  BytecodeAssembler code;
  code.line(1).op("ICONST1").line(2).op("RETURN");
  ZavuvivivuAction* a = h.action(code, 0, 0, 8);
  const uint32_t id = synch.breakpoints->addBreak(nullptr, nullptr, "M", a->getName().c_str(), 1, a, false, 0);
  DebuggerFacade::frob_breakpoint(a, 0, ZavuvivivuAction::kBreakOpcode, id);
  DebuggedRun run(h, a);
  run.start();
  EXPECT_EQ((std::vector<Stop>{{"breakpoint", a, 0}}), drive({&run}, {RUN}));
  EXPECT_EQ(1, run.value.i);
  synch.breakpoints->removeBreak(id);
  DebuggerFacade::frob_breakpoint(a, 0, ZavuvivivuAction::kNopOpcode, 0);
}

TEST_F(BreakpointTest, AOneShotBreakpointStopsOnceAndIsGone) {
  uint32_t id = 0;
  ZavuvivivuAction* a = guarded(h, ZavuvivivuAction::kBreakOnceOpcode, &id);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    DebuggedRun run(h, a);
    run.start();
    std::vector<Stop> expected;
    if (round == 0) expected.push_back({"breakpoint", a, 1});
    EXPECT_EQ(expected, drive({&run}, {RUN}));
    EXPECT_EQ(1, run.value.i);
  }
  EXPECT_EQ(ZavuvivivuAction::kNopOpcode, a->code[1]);
  std::unique_ptr<BreakpointIterator> listed(synch.breakpoints->getBreakpoint(id));
  EXPECT_FALSE(listed->valid());
}

TEST_F(BreakpointTest, OfTwoContextsAtBreakpointsOneStopsAndTheOtherAfterIt) {
  InterpreterHarness other;
  uint32_t idA = 0;
  uint32_t idB = 0;
  ZavuvivivuAction* a = guarded(h, ZavuvivivuAction::kBreakOpcode, &idA);
  ZavuvivivuAction* b = guarded(other, ZavuvivivuAction::kBreakOpcode, &idB);
  DebuggedRun runA(h, a);
  DebuggedRun runB(other, b);
  runA.start();
  runB.start();
  std::vector<Context*> contexts;
  const std::vector<Stop> stops = drive({&runA, &runB}, {RUN, RUN}, &contexts);
  ASSERT_EQ(2u, stops.size());
  EXPECT_NE(contexts[0], contexts[1]) << "each context stops once, one after the other";
  EXPECT_EQ("breakpoint", stops[0].reason);
  EXPECT_EQ("breakpoint", stops[1].reason);
  EXPECT_EQ(1, runA.value.i);
  EXPECT_EQ(1, runB.value.i);
  unguard(a, idA);
  unguard(b, idB);
}

TEST_F(DebugInterpreterTest, ErrorsStopWhenTheDebuggerBreaksOnThem) {
  struct Case {
    const char* name;
    const char* code;
    bool breakOnErrors;
    bool died;
  } cases[] = {
      {"die", "NOP; DIE", true, true},
      {"die, not breaking", "NOP; DIE", false, true},
      {"escaping error", "NOP; ERROP", true, false},
      {"escaping error, not breaking", "NOP; ERROP", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    synch.breakOnErrors.store(c.breakOnErrors);
    ZavuvivivuAction* a = h.action(c.code, 0, 0, 8);
    DebuggedRun run(h, a);
    run.start();
    std::vector<Stop> expected;
    if (c.breakOnErrors) expected.push_back({"error", a, 1});
    EXPECT_EQ(expected, drive({&run}, {STEP}));
    EXPECT_EQ(c.died, run.died) << "the instance is killed after any command";
    EXPECT_EQ(!c.died, run.threw);
  }
}

TEST_F(DebugInterpreterTest, ACaughtErrorInASteppedOverCallStopsAtTheHandler) {
  // callee: ERROP. main: line 1 TRY to handler (0); line 2 SELFVOIDCALL
  // callee (7); line 3 handler.
  ZavuvivivuAction* callee = h.action("ERROP", 0, 0, 8);
  const std::string anyType = std::to_string(h.monitor->monitor->addPeerType(ZavuvivivuType::integerType));
  BytecodeAssembler m;
  m.line(1).text("TRY handler " + anyType + " 65535").line(2).op("SELFVOIDCALL").u16(self(callee));
  m.text("ICONST1; RETURN").line(3).text("handler: ICONST0; RETURN");
  ZavuvivivuAction* main = h.action(m, 0, 0, 8);
  const unsigned handler = m.positionOf("handler");
  EXPECT_EQ((std::vector<Stop>{{"step", main, 0}, {"step", main, 7}, {"step", main, handler}}),
            stepThrough(main, {STEP, OVER, RUN}));
}

// An action that returns what a plug-in method of its monitor returns, the
// method running body first.
ZavuvivivuAction* callingPlugin(InterpreterHarness& h, std::function<void()> body) {
  Monitor* owner = h.monitor->monitor;
  auto* plugin = new testsupport::FunctionMethod(owner, "plugin", ZavuvivivuType::integerType, {}, true, true,
                                                 [body](MThread*, ZavuvivivuValue*) {
                                                   body();
                                                   return ZavuvivivuMethod::CallResult(nullptr, I(7));
                                                 });
  plugin->pluginCall = true;
  unsigned index = 0;
  {
    NameStore::Locker locked;
    owner->addMethod(plugin);
    index = owner->addPeerRoutine(plugin);
  }
  return h.action("METHOD " + std::to_string(index) + "; RETURN", 0, 0, 8);
}

TEST_F(DebugInterpreterTest, APluginCallLeavesTheStateInspectable) {
  DebuggedRun* current = nullptr;
  bool dataFree = false;
  bool modeFree = false;
  ZavuvivivuAction* a = callingPlugin(h, [&] {
    // The debugger can read the frames and another party can pause the
    // engine while the call runs.
    dataFree = current->state->dataLock()->tryReadLock();
    if (dataFree) current->state->dataLock()->readUnlock();
    modeFree = synch.modeLock.tryWrite();
    if (modeFree) synch.modeLock.writeUnlock();
  });
  DebuggedRun run(h, a);
  current = &run;
  run.start();
  EXPECT_TRUE(drive({&run}, {}).empty());
  EXPECT_EQ(7, run.value.i);
  EXPECT_TRUE(dataFree);
  EXPECT_TRUE(modeFree);
}

TEST_F(DebugInterpreterTest, DebuggingSwitchedOffInAPluginCallGoesOnInTheStandardInterpreter) {
  ZavuvivivuAction* a = callingPlugin(h, [this] { synch.interpreterMode.store(0); });
  testsupport::LogLineRecorder log(logging::LoggingService::DEBUG);
  DebuggedRun run(h, a);
  run.start();
  EXPECT_TRUE(drive({&run}, {}).empty());
  EXPECT_EQ(7, run.value.i) << "the call's value is delivered";
  const std::string entry = testsupport::format("%s.%s [%lu]:1 : entering vuzezezovuver interpreter",
                                                h.monitor->monitor->getFullName().c_str(), a->getName().c_str(),
                                                static_cast<unsigned long>(h.instance->getId()));
  EXPECT_TRUE(log.has(entry + " (Debug)"));
  EXPECT_TRUE(log.has(entry)) << "the run suspended after the call and went on in the standard interpreter";
}

TEST_F(DebugInterpreterTest, EachExecutedPositionIsReportedOnlyWhileCoverageIsOn) {
  CoverageReport& report = CoverageReport::coverageReport;
  // NOP (0), GOTO end (1), NOP (4, skipped), end: RETURNVOID (5).
  ZavuvivivuAction* a = h.action("NOP; GOTO end; NOP; end: RETURNVOID", 0, 0, 8);
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    report.setCoverageEnabled(on);
    std::shared_ptr<Coverage> records[6];
    for (unsigned position : {0u, 4u, 5u}) {
      records[position] = std::make_shared<Coverage>();
      records[position]->set("cov.mon", 100 + position, CoverageReport::CODE);
      a->debugInfo[position].coverage = records[position];
    }
    DebuggedRun run(h, a);
    run.start();
    EXPECT_TRUE(drive({&run}, {}).empty());
    EXPECT_EQ(on, records[0]->executedCount.load() != 0);
    EXPECT_EQ(0u, records[4]->executedCount.load()) << "never executed";
    EXPECT_EQ(on, records[5]->executedCount.load() != 0);
    for (unsigned position : {0u, 4u, 5u}) a->debugInfo[position].coverage.reset();
  }
  report.setCoverageEnabled(false);
}

TEST_F(DebugInterpreterTest, TheDebugFormComputesWhatTheStandardOneDoes) {
  ZavuvivivuAction* fib = h.action("RETURN", 1, 0, 8);
  BytecodeAssembler code;
  code.text("LLOAD 0; ICONST1; ICONST1; IADD; ILT; IFNOT rec; LLOAD 0; RETURN;"
            "rec: LLOAD 0; ICONST1; ISUB; SELFCALL " +
            std::to_string(self(fib)) + "; LLOAD 0; ICONST1; ICONST1; IADD; ISUB; SELFCALL " +
            std::to_string(self(fib)) + "; IADD; RETURN");
  code.install(*fib, 16);
  DebuggedRun run(h, fib, {I(15)});
  run.start();
  EXPECT_TRUE(drive({&run}, {}).empty());
  EXPECT_EQ(610, run.value.i);
}

// A persistent instance runs the debugging form that tells the persistence
// layer about every store into an object's field, as the standard
// interpreter's persistent form does.
TEST_F(DebugInterpreterTest, APersistentInstanceMarksTheObjectsItStoresInto) {
  // The event's type outlives the instance that owns the event.
  testsupport::TestMonitor fields("debug.F", {{"f", ZavuvivivuType::integerType}});
  InterpreterHarness persistent(true);
  ASSERT_TRUE(persistent.instance->isPersistent());
  ZavuvivivuEvent* event =
      ZavuvivivuEvent::factory(fields.globalsType, MThread::getCorrObjConsArgs(persistent.instance.get()));
  auto* stored = dynamic_cast<PersistentEvent*>(event);
  ASSERT_NE(nullptr, stored);
  stored->clearDirty();
  ZavuvivivuAction* store = persistent.action("LLOAD 0; ICONST1; OSTORE 0; RETURNVOID", 1, 0, 8);
  DebuggedRun run(persistent, store, {ZavuvivivuValue::fromObject(event)});
  run.start();
  EXPECT_TRUE(drive({&run}, {}).empty());
  EXPECT_FALSE(run.threw);
  EXPECT_EQ(1, event->slot(0).i);
  EXPECT_TRUE(stored->isDirty());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
