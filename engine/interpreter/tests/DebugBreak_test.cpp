#include "interpreter/DebugBreak.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "execution/BreakpointRegistry.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/ZavuvivivuSynch.h"
#include "interpreter/DebuggerFacade.h"
#include "interpreter/InterpreterState.h"
#include "logging/MultiReaderSingleWriter.h"
#include "platform/Platform.h"
#include "testsupport/BytecodeAssembler.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/LogLineRecorder.h"
#include "threads/AutoMutex.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {
namespace {

using com::veloq::AutoReaderWriter;
using testsupport::BytecodeAssembler;
using testsupport::InterpreterHarness;

// The stop's instruction is the NOP at position 1, on line 7.
constexpr unsigned kStopPosition = 1;
constexpr uint32_t kStopLine = 7;

ZavuvivivuAction* stoppingAction(InterpreterHarness& h) {
  BytecodeAssembler code;
  code.line(5).op("NOP").line(kStopLine).op("NOP").line(8).op("RETURNVOID");
  return h.action(code, 0, 0, 4);
}

// One interpreted run standing at the stop's instruction, with the
// registers and stepping state an interpreter would pass, stopped on a
// thread of its own that holds the locks of a run (the read side of the
// mode lock, the write side of the state's data lock).
class StoppingRun {
 public:
  explicit StoppingRun(InterpreterHarness& h)
      : action(stoppingAction(h)), context(h.context.get()), state(h.start(action, {})) {
    rewind();
  }
  ~StoppingRun() {
    if (thread_.joinable()) thread_.join();
  }

  // The position one past the stop's opcode, as the interpreter passes it.
  void rewind() { pc = action->code.items() + kStopPosition + 1; }

  // Takes the read side of the mode lock, as resumeInterpretation does.
  void enterRun() { globalthreadsynch->modeLock.readLock(false, false); }
  // doBreak with the run's registers; the data lock is taken around it as
  // the debugging interpreter holds it. The mode lock's read side must be
  // held, and is released afterwards (after noting whether it was held).
  bool stopHere(const char* reason, bool retry) {
    com::veloq::MultiReaderSingleWriter* data = state->dataLock();
    data->writeLock(0);
    AutoReaderWriter dataHolder(*data, AutoReaderWriter::kWrite);
    result = doBreak(state.get(), reason, retry, action->getOwner(), pc, state->stackTop, state->locals, state->thread,
                     action, context, stepMode, stepLine, stepFrame, dataHolder);
    dataHeldAfter = dataHolder.side() == AutoReaderWriter::kWrite;
    readersAfter = globalthreadsynch->modeLock.stateWord() & com::veloq::MultiReaderSingleWriter::kReaderMask;
    globalthreadsynch->modeLock.readUnlock();
    return result;
  }
  // The whole run on its own thread.
  void start(const char* reason, bool retry) {
    thread_ = std::thread([this, reason, retry] {
      enterRun();
      stopHere(reason, retry);
    });
  }
  void join() { thread_.join(); }

  ZavuvivivuAction* action;
  Context* context;
  std::unique_ptr<InterpreterState> state;
  uint8_t* pc = nullptr;
  uint32_t stepMode = STEP_IN;
  uint64_t stepLine = 0;
  ZavuvivivuValue* stepFrame = nullptr;
  bool result = false;
  bool dataHeldAfter = false;
  uint32_t readersAfter = 0;

 private:
  std::thread thread_;
};

class DebugBreakTest : public ::testing::Test {
 protected:
  void SetUp() override { synch.interpreterMode.store(ZavuvivivuSynch::kDebugMode); }
  void TearDown() override {
    synch.interpreterMode.store(0);
    synch.stoppedContext.store(nullptr);
    // Every lock is free again.
    EXPECT_TRUE(synch.restartLock.tryWrite());
    synch.restartLock.writeUnlock();
    EXPECT_TRUE(synch.modeLock.tryWrite());
    synch.modeLock.writeUnlock();
  }

  // Whether the engine stops within ms.
  bool stopsWithin(unsigned long ms) {
    AutoMutex lock(&synch.commandLock);
    return synch.wait_break(Platform::sysTime() + ms);
  }

  // Waits for the stop of context and ends it with a run command.
  void runOnceStopped(Context* context) {
    ASSERT_TRUE(stopsWithin(5000));
    EXPECT_EQ(context, synch.stoppedContext.load());
    synch.debugger_request(ZavuvivivuSynch::DEBUG_RUN, true);
  }

  ZavuvivivuSynch& synch = *globalthreadsynch;
};

TEST_F(DebugBreakTest, AStopIsInspectableAndEachCommandSetsItsSteppingState) {
  InterpreterHarness h;
  struct Case {
    unsigned command;
    uint64_t stepLineBefore;
    uint32_t mode;
    uint64_t stepLine;
    bool framesRecorded;
  } cases[] = {
      {ZavuvivivuSynch::DEBUG_STEP, 0, STEP_IN, kStopLine, false},
      {ZavuvivivuSynch::DEBUG_STEP, 3, STEP_IN, 3, false},
      {ZavuvivivuSynch::DEBUG_STEPOVER, 0, STEP_OVER, kStopLine, false},
      {ZavuvivivuSynch::DEBUG_STEPOUT, 0, STEP_OUT, kStopLine, true},
      {ZavuvivivuSynch::DEBUG_RUN, 5, STEP_NONE, 0, false},
      {9, 5, STEP_NONE, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    StoppingRun run(h);
    run.stepLine = c.stepLineBefore;
    run.start("step", false);
    ASSERT_TRUE(stopsWithin(5000));
    {
      AutoMutex lock(&synch.commandLock);
      EXPECT_TRUE(synch.stoppedInInterpreter.load());
      EXPECT_EQ(run.context, synch.stoppedContext.load());
      EXPECT_STREQ("step", synch.reason.load());
      // The registers are stored for the debugger, and the state is free to
      // read while every other run is held off.
      EXPECT_EQ(run.pc, run.state->pc);
      EXPECT_EQ(STEP_NONE, run.state->stepMode);
      EXPECT_TRUE(run.state->dataLock()->tryReadLock());
      run.state->dataLock()->readUnlock();
      EXPECT_FALSE(synch.modeLock.tryReadLock());
    }
    EXPECT_EQ(1u, synch.debugger_request(c.command, true));
    run.join();
    EXPECT_TRUE(run.result);
    EXPECT_EQ(c.mode, run.stepMode);
    EXPECT_EQ(c.stepLine, run.stepLine);
    EXPECT_EQ(c.framesRecorded ? run.state->locals : nullptr, run.stepFrame);
    EXPECT_TRUE(run.dataHeldAfter);
    EXPECT_EQ(1u, run.readersAfter) << "the run holds the mode lock as a reader again";
    EXPECT_FALSE(synch.stopped.load());
    EXPECT_STREQ("step", synch.reason.load()) << "kept after the stop";
    EXPECT_EQ(c.command == ZavuvivivuSynch::DEBUG_RUN ? nullptr : run.context, synch.stoppedContext.load());
    synch.stoppedContext.store(nullptr);
  }
}

TEST_F(DebugBreakTest, AOneShotBreakpointIsGoneFromCodeAndRegistryBeforeTheStopIsSeen) {
  InterpreterHarness h;
  for (uint8_t marker : {ZavuvivivuAction::kBreakOpcode, ZavuvivivuAction::kBreakOnceOpcode}) {
    SCOPED_TRACE(static_cast<int>(marker));
    StoppingRun run(h);
    const uint8_t original = run.action->code[kStopPosition];
    const uint32_t id =
        synch.breakpoints->addBreak(nullptr, nullptr, "M", run.action->getName().c_str(), kStopLine, run.action,
                                    marker == ZavuvivivuAction::kBreakOnceOpcode, kStopPosition);
    DebuggerFacade::frob_breakpoint(run.action, kStopPosition, marker, id);
    run.start("breakpoint", true);
    ASSERT_TRUE(stopsWithin(5000));
    const bool once = marker == ZavuvivivuAction::kBreakOnceOpcode;
    {
      AutoMutex lock(&synch.commandLock);
      EXPECT_STREQ("breakpoint", synch.reason.load());
      EXPECT_EQ(once ? original : marker, run.action->code[kStopPosition]);
      EXPECT_EQ(once ? 0u : id, run.action->debugInfo[kStopPosition].breakpointId);
      std::unique_ptr<BreakpointIterator> listed(synch.breakpoints->getBreakpoint(id));
      EXPECT_EQ(!once, listed->valid());
    }
    synch.debugger_request(ZavuvivivuSynch::DEBUG_RUN, true);
    run.join();
    EXPECT_TRUE(run.result);
    synch.breakpoints->removeBreak(id);
    DebuggerFacade::frob_breakpoint(run.action, kStopPosition, ZavuvivivuAction::kNopOpcode, 0);
  }
}

TEST_F(DebugBreakTest, OfTwoContextsAtBreakpointsOneStopsAndTheOtherAfterIt) {
  InterpreterHarness ha;
  InterpreterHarness hb;
  StoppingRun a(ha);
  StoppingRun b(hb);
  // Both run byte code when a meets its breakpoint.
  b.enterRun();
  a.start("breakpoint", true);
  // a owns the stop and waits for b to leave its byte code.
  while (!synch.modeSwitchPending.load()) std::this_thread::yield();
  EXPECT_FALSE(b.stopHere("breakpoint", true)) << "given up: a is stopping";
  EXPECT_EQ(b.action->code.items() + kStopPosition, b.pc) << "back on the breakpoint instruction";
  EXPECT_EQ(b.pc, b.state->pc);
  EXPECT_FALSE(b.dataHeldAfter);
  EXPECT_EQ(1u, b.readersAfter) << "b's run keeps its read side until it ends";
  // b's run is resumed and meets its breakpoint again until it stops.
  std::thread resumed([&] {
    do {
      b.rewind();
      b.enterRun();
    } while (!b.stopHere("breakpoint", true));
  });
  runOnceStopped(a.context);
  a.join();
  EXPECT_TRUE(a.result);
  runOnceStopped(b.context);
  resumed.join();
  EXPECT_TRUE(b.result);
}

TEST_F(DebugBreakTest, AStopWaitsWhileAnotherContextIsBeingStepped) {
  InterpreterHarness ha;
  InterpreterHarness hb;
  StoppingRun a(ha);
  StoppingRun b(hb);
  a.start("step", false);
  ASSERT_TRUE(stopsWithin(5000));
  synch.debugger_request(ZavuvivivuSynch::DEBUG_STEP, true);
  a.join();
  ASSERT_EQ(a.context, synch.stoppedContext.load()) << "a stays the halted context while it steps";

  b.start("step", false);
  EXPECT_FALSE(stopsWithin(350)) << "b waits for a to be run";
  EXPECT_EQ(0u, synch.debugger_request(ZavuvivivuSynch::DEBUG_RUN, true));
  runOnceStopped(b.context);
  b.join();
  EXPECT_TRUE(b.result);
}

TEST_F(DebugBreakTest, SwitchingTheDebuggerOffWhileAStopWaitsAbandonsIt) {
  InterpreterHarness h;
  struct Case {
    const char* reason;
    // Where the run resumes, relative to the position passed.
    int resumeOffset;
  } cases[] = {{"step", -1}, {"error", -1}, {"breakpoint", 0}};  // the last: an end-of-action stop
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    synch.interpreterMode.store(ZavuvivivuSynch::kDebugMode);
    StoppingRun run(h);
    uint8_t* const passed = run.pc;
    // A mode switch owns the restart lock; the stop waits for it.
    synch.restartLock.writeLock(0);
    run.start(c.reason, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    synch.interpreterMode.store(0);
    synch.restartLock.writeUnlock();
    run.join();
    EXPECT_FALSE(run.result);
    EXPECT_EQ(passed + c.resumeOffset, run.state->pc);
    EXPECT_FALSE(run.dataHeldAfter);
    EXPECT_EQ(1u, run.readersAfter);
    EXPECT_FALSE(synch.stopped.load());
    EXPECT_EQ(nullptr, synch.stoppedContext.load());
  }
}

TEST_F(DebugBreakTest, TheStopAndTheCommandAreLoggedAtDebug) {
  InterpreterHarness h;
  StoppingRun run(h);
  testsupport::LogLineRecorder log(logging::LoggingService::DEBUG);
  run.start("step", false);
  ASSERT_TRUE(stopsWithin(5000));
  synch.debugger_request(ZavuvivivuSynch::DEBUG_STEP, true);
  run.join();
  const unsigned long id = static_cast<unsigned long>(run.state->thread->getId());
  EXPECT_TRUE(
      log.has(testsupport::format("Hit breakpoint in mthread %lu (%s.%s) at line 7 in file %s because of a step", id,
                                  run.action->getOwner()->getFullName().c_str(), run.action->getName().c_str(),
                                  run.action->getOwner()->getFilename().c_str())));
  EXPECT_TRUE(log.has(testsupport::format("Stepping in from line 7 in mthread %lu", id)));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
