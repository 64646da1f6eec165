/*
 * Checks how the debugger is switched, when the engine counts as held at a breakpoint, and how
 * breakpoint markers are written into an action's code, by direct calls without the pages. The
 * switching and stop tests work on the shared globalthreadsynch, taking its locks or setting its
 * flags by hand to play a running interpreter or a stop. What they take or set must be undone
 * before they end, or later tests would block or see a false stop. EngineSetting does this for the
 * mode and nooptimize; locks and stop flags are undone in the tests themselves.
 */
#include "http/DebuggerFacade.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/ZavuvivivuImplementation.h"
#include "interpreter/ZavuvivivuSynch.h"
#include "logging/MultiReaderSingleWriter.h"
#include "testsupport/InterpreterHarness.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::InterpreterHarness;

// Runs a test with the engine optimised or not, and the mode cleared.
class EngineSetting {
 public:
  // The old value is read in the initialiser, before the body overwrites it.
  explicit EngineSetting(bool nooptimize) : saved_(ZavuvivivuImplementation::nooptimize.load()) {
    ZavuvivivuImplementation::nooptimize.store(nooptimize);
  }
  // nooptimize returns to its old value, but the mode goes to 0 whatever it was before. As a
  // destructor it also runs when a test is left early.
  ~EngineSetting() {
    ZavuvivivuImplementation::nooptimize.store(saved_);
    globalthreadsynch->interpreterMode.store(0);
  }

 private:
  bool saved_;
};

TEST(DebuggerFacadeTest, AnOptimisedEngineRefusesToStartDebuggingButMaySwitchItOff) {
  EngineSetting optimised(false);
  // Another mode bit is set beforehand, so the last check can show that neither the refused start
  // nor the switch-off touched it.
  globalthreadsynch->interpreterMode.store(ZavuvivivuSynch::kProfileMode);
  try {
    DebuggerFacade::toggleDebugger(true);
    ADD_FAILURE() << "not refused";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("Cannot start debugging: you must run the zavuvivivu with the -g argument to use the debugger",
                 e.what());
    EXPECT_STREQ("IllegalStateException", e.getType());
  }
  EXPECT_FALSE(DebuggerFacade::debuggerState());
  // The result is the state after the call, so a successful switch-off returns false.
  EXPECT_FALSE(DebuggerFacade::toggleDebugger(false));
  EXPECT_EQ(ZavuvivivuSynch::kProfileMode, globalthreadsynch->interpreterMode.load());
}

TEST(DebuggerFacadeTest, SwitchingWaitsForRunningInterpretersAndChangesOnlyTheDebugBit) {
  EngineSetting debuggable(true);
  globalthreadsynch->interpreterMode.store(ZavuvivivuSynch::kProfileMode);
  globalthreadsynch->modeLock.readLock(false, false);  // an interpreter runs byte code
  // The call blocks until the read lock taken above is released, so it needs a thread of its own.
  std::thread toggler([] { EXPECT_TRUE(DebuggerFacade::toggleDebugger(true)); });
  while (!globalthreadsynch->modeSwitchPending.load()) std::this_thread::yield();
  // The pending flag shows that the switch has been requested, so this check does not pass merely
  // because the thread had not started.
  EXPECT_FALSE(DebuggerFacade::debuggerState()) << "not while the interpreter runs";
  globalthreadsynch->modeLock.readUnlock();  // it leaves at its stop point
  toggler.join();
  EXPECT_TRUE(DebuggerFacade::debuggerState());
  EXPECT_FALSE(globalthreadsynch->modeSwitchPending.load());
  EXPECT_FALSE(DebuggerFacade::toggleDebugger(false));
  EXPECT_EQ(ZavuvivivuSynch::kProfileMode, globalthreadsynch->interpreterMode.load());
}

TEST(DebuggerFacadeTest, AStopInProgressMakesTheSwitchTimeOutWithNothingChanged) {
  EngineSetting debuggable(true);
  globalthreadsynch->restartLock.writeLock(0);
  std::thread toggler([] { EXPECT_THROW(DebuggerFacade::toggleDebugger(true), LockTimeoutException); });
  toggler.join();
  globalthreadsynch->restartLock.writeUnlock();
  EXPECT_FALSE(DebuggerFacade::debuggerState());
  // This succeeds only if the timed-out switch holds no part of modeLock any more. The lock is
  // given back at once.
  EXPECT_TRUE(globalthreadsynch->modeLock.tryWrite());
  globalthreadsynch->modeLock.writeUnlock();
}

TEST(DebuggerFacadeTest, OnlyAStopInsideAnInterpreterHoldsTheEngineAtABreakpoint) {
  EXPECT_FALSE(DebuggerFacade::atBreakpoint());
  // Both flags are needed. The test sets them one after the other, then clears just the first to
  // show that the second alone does not count.
  globalthreadsynch->stopped.store(true);
  EXPECT_FALSE(DebuggerFacade::atBreakpoint());  // the debugger's own stop request
  globalthreadsynch->stoppedInInterpreter.store(true);
  EXPECT_TRUE(DebuggerFacade::atBreakpoint());
  globalthreadsynch->stopped.store(false);
  EXPECT_FALSE(DebuggerFacade::atBreakpoint());  // the stop has ended
  globalthreadsynch->stoppedInInterpreter.store(false);
}

TEST(DebuggerFacadeTest, MarkersKeepTheReplacedOpcodeAndTheirId) {
  InterpreterHarness h;
  ZavuvivivuAction* a = h.action("NOP; LLOAD 0; POP; RETURNVOID", 1, 0, 6);
  // NOP takes position 0, so LLOAD is at 1. Its opcode is read before a marker covers it.
  const uint8_t lload = a->code[1];
  constexpr uint8_t kBreak = ZavuvivivuAction::kBreakOpcode;
  constexpr uint8_t kOnce = ZavuvivivuAction::kBreakOnceOpcode;
  constexpr uint8_t kRemove = ZavuvivivuAction::kNopOpcode;
  // The steps build on each other at one position. The second writes kOnce over kBreak; had it
  // saved the byte it found, savedOpcode would be kBreak, and the removal would put a marker back
  // instead of LLOAD.
  struct Step {
    uint8_t marker;
    unsigned id;
    uint8_t code;
    uint8_t saved;
  } steps[] = {
      {kBreak, 4, kBreak, lload},
      {kOnce, 5, kOnce, lload},  // set again: the first saved opcode stays
      {kRemove, 0, lload, lload},
      {kOnce, 6, kOnce, lload},
      {kRemove, 0, lload, lload},
  };
  for (const Step& s : steps) {
    // Cast because a uint8_t would be printed as a character.
    SCOPED_TRACE(static_cast<int>(s.marker));
    DebuggerFacade::frob_breakpoint(a, 1, s.marker, s.id);
    EXPECT_EQ(s.code, a->code[1]);
    EXPECT_EQ(s.saved, a->debugInfo[1].savedOpcode);
    EXPECT_EQ(s.id, a->debugInfo[1].breakpointId);
  }
  // Past the code: the action's own end-of-action slot.
  DebuggerFacade::frob_breakpoint(a, DebuggerFacade::kNoPosition, kOnce, 7);
  // This slot is separate from the code bytes, and removing its marker leaves kNopOpcode there.
  EXPECT_EQ(kOnce, a->entryOpcode);
  DebuggerFacade::frob_breakpoint(a, DebuggerFacade::kNoPosition, kRemove, 0);
  EXPECT_EQ(kRemove, a->entryOpcode);
  // A position beyond the code changes nothing.
  DebuggerFacade::frob_breakpoint(a, a->code.count(), kBreak, 8);
  // count() is the first position past the end, so the marker and id 8 must be dropped without a
  // write.
  EXPECT_EQ(lload, a->code[1]);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
