/*
 * Exercises the debugger facade against a real engine state: switching debug mode, placing and
 * removing breakpoint markers in byte code, finding contexts, and reading the stack, locals and
 * variables of a stopped invocation. The tests share the process-wide globalthreadsynch and the
 * static nooptimize flag, so a test that takes a lock, publishes a stop or sets a mode has to undo
 * it before the next one runs. Simple tests build an InterpreterHarness and call the facade
 * directly. Those that need a live stop derive from StoppedRunTest, which holds an invocation at
 * its first instruction for the test body and lets it run out in TearDown.
 */
#include "interpreter/DebuggerFacade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "execution/BreakpointRegistry.h"
#include "interpreter/DebugBreak.h"
#include "interpreter/InterpreterState.h"
#include "execution/ZavuvivivuSynch.h"
#include "logging/MultiReaderSingleWriter.h"
#include "platform/Platform.h"
#include "testsupport/BytecodeAssembler.h"
#include "testsupport/DebuggedRun.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/TestMonitor.h"
#include "threads/AutoMutex.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuAction.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::BytecodeAssembler;
using testsupport::DebuggedRun;
using testsupport::InterpreterHarness;

// Runs a test with the engine optimised or not, and the mode cleared.
class EngineSetting {
 public:
  // Only the flag is changed here. The interpreter mode is left as found, so a test that depends
  // on a mode stores it after creating this object.
  explicit EngineSetting(bool nooptimize) : saved_(ZavuvivivuImplementation::nooptimize.load()) {
    ZavuvivivuImplementation::nooptimize.store(nooptimize);
  }
  // Being a destructor, this also runs when a test is left early. The mode goes back to 0 rather
  // than to an earlier value.
  ~EngineSetting() {
    ZavuvivivuImplementation::nooptimize.store(saved_);
    globalthreadsynch->interpreterMode.store(0);
  }

 private:
  bool saved_;
};

// The two directions are treated differently with nooptimize false: switching on throws, while
// switching off is accepted although debugging was never on.
TEST(DebuggerFacadeTest, AnOptimisedEngineRefusesToStartDebuggingButMaySwitchItOff) {
  EngineSetting optimised(false);
  // Another mode bit is set beforehand, so the last check can show that neither the refused nor
  // the accepted call disturbed it.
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
  // The result is the debugger state after the call, not a success flag: false here means that the
  // debugger is off.
  EXPECT_FALSE(DebuggerFacade::toggleDebugger(false));
  EXPECT_EQ(ZavuvivivuSynch::kProfileMode, globalthreadsynch->interpreterMode.load());
}

TEST(DebuggerFacadeTest, SwitchingWaitsForRunningInterpretersAndChangesOnlyTheDebugBit) {
  EngineSetting debuggable(true);
  globalthreadsynch->interpreterMode.store(ZavuvivivuSynch::kProfileMode);
  // This thread plays the running interpreter by holding the read side of modeLock, which keeps a
  // writer out.
  globalthreadsynch->modeLock.readLock(false, false);  // an interpreter runs byte code
  // The switch needs a thread of its own: it blocks until the read lock goes, and this thread is
  // the one that must release it.
  std::thread toggler([] { EXPECT_TRUE(DebuggerFacade::toggleDebugger(true)); });
  while (!globalthreadsynch->modeSwitchPending.load()) std::this_thread::yield();
  // The pending flag shows that the toggler has announced itself, and the read lock still held
  // here shows that it cannot have finished. Without waiting for the flag, this check could pass
  // merely because the thread had not started.
  EXPECT_FALSE(DebuggerFacade::debuggerState()) << "not while the interpreter runs";
  globalthreadsynch->modeLock.readUnlock();  // it leaves at its stop point
  toggler.join();
  EXPECT_TRUE(DebuggerFacade::debuggerState());
  // A pending flag left set would keep asking interpreters to leave for a switch that is already
  // over.
  EXPECT_FALSE(globalthreadsynch->modeSwitchPending.load());
  EXPECT_FALSE(DebuggerFacade::toggleDebugger(false));
  // The profile bit stored at the start has survived both switching on and switching off.
  EXPECT_EQ(ZavuvivivuSynch::kProfileMode, globalthreadsynch->interpreterMode.load());
}

// Holding restartLock stands for a stop in progress. The switch runs on a second thread, so the
// lock belongs to somebody else, and it has to give up with LockTimeoutException instead of
// waiting for good.
TEST(DebuggerFacadeTest, AStopInProgressMakesTheSwitchTimeOutWithNothingChanged) {
  EngineSetting debuggable(true);
  globalthreadsynch->restartLock.writeLock(0);
  std::thread toggler([] { EXPECT_THROW(DebuggerFacade::toggleDebugger(true), LockTimeoutException); });
  toggler.join();
  globalthreadsynch->restartLock.writeUnlock();
  EXPECT_FALSE(DebuggerFacade::debuggerState());
  // Getting the write lock at once shows that the timed-out switch left no hold on modeLock. It is
  // released straight away because the lock is shared with the other tests.
  EXPECT_TRUE(globalthreadsynch->modeLock.tryWrite());
  globalthreadsynch->modeLock.writeUnlock();
}

// The answer depends on two things together, a held restartLock and a published stop. The test
// adds them one at a time and then takes the lock away again.
TEST(DebuggerFacadeTest, EveryStopTheDebuggerHoldsCountsAsAtBreakpoint) {
  ZavuvivivuSynch& synch = *globalthreadsynch;
  EXPECT_FALSE(DebuggerFacade::atBreakpoint());
  // Whoever holds the restart lock owns a stop or a switch in progress;
  // only a published stop counts.
  synch.restartLock.writeLock(0);
  EXPECT_FALSE(DebuggerFacade::atBreakpoint());
  {
    // enterStopLocked and leaveStopLocked are called with commandLock held, here and in the other
    // tests.
    AutoMutex lock(&synch.commandLock);
    synch.enterStopLocked(false, nullptr, "request");
  }
  // The stop was entered with false and no context, so a stop counts even when no context stands
  // at a breakpoint.
  EXPECT_TRUE(DebuggerFacade::atBreakpoint());  // the debugger's own stop request
  synch.stoppedInInterpreter.store(true);
  EXPECT_TRUE(DebuggerFacade::atBreakpoint());
  synch.restartLock.writeUnlock();
  // Nobody holds the engine: a stale flag does not count.
  EXPECT_FALSE(DebuggerFacade::atBreakpoint());
  // The stop is still published at this point, since releasing restartLock did not withdraw it.
  // Both it and the flag are cleared by hand, or a later test that takes restartLock would seem to
  // be at a breakpoint.
  AutoMutex lock(&synch.commandLock);
  synch.leaveStopLocked();
  synch.stoppedInInterpreter.store(false);
}

TEST(DebuggerFacadeTest, MarkersKeepTheReplacedOpcodeAndTheirId) {
  InterpreterHarness h;
  ZavuvivivuAction* a = h.action("NOP; LLOAD 0; POP; RETURNVOID", 1, 0, 6);
  // NOP takes one byte, so index 1 is the LLOAD opcode. It is read before any marker overwrites
  // it.
  const uint8_t lload = a->code[1];
  constexpr uint8_t kBreak = ZavuvivivuAction::kBreakOpcode;
  constexpr uint8_t kOnce = ZavuvivivuAction::kBreakOnceOpcode;
  constexpr uint8_t kRemove = ZavuvivivuAction::kNopOpcode;
  // The rows run in order on the same byte, so each starts from what the row before left. In the
  // second row the byte already holds kBreak; saving it again would store kBreak as the original
  // opcode, and the removal in the third row would then put back a marker instead of LLOAD.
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
    SCOPED_TRACE(static_cast<int>(s.marker));
    DebuggerFacade::frob_breakpoint(a, 1, s.marker, s.id);
    EXPECT_EQ(s.code, a->code[1]);
    EXPECT_EQ(s.saved, a->debugInfo[1].savedOpcode);
    EXPECT_EQ(s.id, a->debugInfo[1].breakpointId);
  }
  // Past the code: the action's own end-of-action slot.
  DebuggerFacade::frob_breakpoint(a, DebuggerFacade::kNoPosition, kOnce, 7);
  // kNoPosition selects entryOpcode, a slot outside the code array, so an action can be marked
  // even when no byte fits.
  EXPECT_EQ(kOnce, a->entryOpcode);
  DebuggerFacade::frob_breakpoint(a, DebuggerFacade::kNoPosition, kRemove, 0);
  EXPECT_EQ(kRemove, a->entryOpcode);
  // A position beyond the code changes nothing.
  DebuggerFacade::frob_breakpoint(a, a->code.count(), kBreak, 8);
  // The index code.count() is one past the last byte. Unlike kNoPosition it does not stand for the
  // entry slot, so the request is dropped.
  EXPECT_EQ(lload, a->code[1]);
}


// --- breakpoints ---

// Lines by code byte: 10 10 12 11 12 (five one-byte instructions).
ZavuvivivuAction* unorderedLines(InterpreterHarness& h) {
  BytecodeAssembler c;
  c.line(10).op("NOP").op("NOP").line(12).op("NOP").line(11).op("NOP").line(12).op("RETURNVOID");
  return h.action(c, 0, 0, 6);
}

TEST(DebuggerFacadeTest, TheLineSearchGivesTheFirstPositionAndTheBestDistance) {
  InterpreterHarness h;
  ZavuvivivuAction* a = unorderedLines(h);
  constexpr unsigned long kNone = DebuggerFacade::kNoPosition;
  struct Case {
    unsigned line;
    unsigned long position, first, best;
  } cases[] = {
      {10, 0, 0, 0},
      {5, 0, 5, 5},
      // The first byte at or after line 11 is on 12; a later one is on 11.
      {11, 2, 1, 0},
      {12, 2, 0, 0},
      // Past the last line: no position, the distance wraps.
      {13, kNone, 99, 0xFFFFFFFFul},
  };
  for (const Case& c : cases) {
    unsigned long position = 7, first = 99, best = 7;
    DebuggerFacade::findbytecode(a, c.line, position, first, best);
    EXPECT_EQ(c.position, position) << c.line;
    EXPECT_EQ(c.first, first) << c.line;
    EXPECT_EQ(c.best, best) << c.line;
  }
  // Without code there is nothing to measure: position and best both come back as kNoPosition, and
  // first again keeps the caller's value.
  ZavuvivivuAction* empty = h.monitor->action("empty", {});
  unsigned long position = 0, first = 99, best = 0;
  DebuggerFacade::findbytecode(empty, 1, position, first, best);
  EXPECT_EQ(kNone, position);
  EXPECT_EQ(kNone, best);
  EXPECT_EQ(99u, first);
}

// A breakpoint's registry record by id.
struct Recorded {
  bool found = false;
  unsigned line = 0;
  std::string owner, action;
  bool once = false;
};

// Copies the record into plain strings, so the result stays usable after the iterator is gone and
// after the breakpoint is removed.
Recorded recorded(unsigned id) {
  std::unique_ptr<BreakpointIterator> at(globalthreadsynch->breakpoints->getBreakpoint(id));
  Recorded r;
  // An id without a record gives an iterator that is not valid. It must not be read, and the
  // default found == false is the answer.
  if (!at->valid()) return r;
  r.found = true;
  r.line = at->getLine();
  // A null owner or action becomes an empty string, because a std::string must not be built from a
  // null pointer.
  r.owner = at->getOwner() != nullptr ? at->getOwner() : "";
  r.action = at->getAction() != nullptr ? at->getAction() : "";
  r.once = at->once();
  return r;
}

// Follows one breakpoint through both places that describe it, the marker in the action's code and
// the record in the registry, which have to change together.
TEST(DebuggerFacadeTest, AnOwnersActionGetsItsMarkerAndRecordAndLosesThemById) {
  InterpreterHarness h;
  BytecodeAssembler c;
  c.line(1).op("NOP").line(3).op("NOP").op("RETURNVOID");
  ZavuvivivuAction* a = h.action(c, 0, 0, 6);
  const std::string owner = h.monitor->monitor->getFullName();
  const uint8_t nop = a->code[1];
  // Line 2 has no code: the next line that has some takes the breakpoint.
  vqtl::Vector<unsigned> ids =
      DebuggerFacade::addBreakpoint(owner.c_str(), a->getName().c_str(), nullptr, nullptr, "2", false);
  ASSERT_EQ(1u, ids.count());
  Recorded r = recorded(ids[0]);
  EXPECT_TRUE(r.found);
  // The record holds the line actually marked: 2 asked for plus a first distance of 1 gives 3.
  EXPECT_EQ(3u, r.line);
  EXPECT_EQ(owner, r.owner);
  EXPECT_EQ(a->getName(), r.action);
  EXPECT_EQ(ZavuvivivuAction::kBreakOpcode, a->code[1]);
  EXPECT_EQ(nop, a->debugInfo[1].savedOpcode);
  EXPECT_EQ(ids[0], a->debugInfo[1].breakpointId);
  // Set again (one-shot): the opcode saved first stays, the old record goes.
  vqtl::Vector<unsigned> again =
      DebuggerFacade::addBreakpoint(owner.c_str(), a->getName().c_str(), nullptr, nullptr, "3", true);
  ASSERT_EQ(1u, again.count());
  // One position carries one breakpoint, so setting it again makes the earlier id unknown.
  EXPECT_FALSE(recorded(ids[0]).found);
  EXPECT_TRUE(recorded(again[0]).once);
  EXPECT_EQ(ZavuvivivuAction::kBreakOnceOpcode, a->code[1]);
  EXPECT_EQ(nop, a->debugInfo[1].savedOpcode);

  EXPECT_TRUE(DebuggerFacade::removeBreakpoint(again[0]));
  EXPECT_EQ(nop, a->code[1]);
  EXPECT_EQ(0u, a->debugInfo[1].breakpointId);
  // The id is gone after the first removal, so the second one reports false and leaves the code
  // alone.
  EXPECT_FALSE(DebuggerFacade::removeBreakpoint(again[0]));
  EXPECT_EQ(nop, a->code[1]);
}


// When no byte lies at or after the line, the breakpoint goes to the action's entry slot instead
// of being refused.
TEST(DebuggerFacadeTest, ALinePastTheCodeMarksTheActionAtTheLineAskedFor) {
  InterpreterHarness h;
  BytecodeAssembler c;
  c.line(1).op("NOP").op("RETURNVOID");
  ZavuvivivuAction* a = h.action(c, 0, 0, 6);
  const std::string owner = h.monitor->monitor->getFullName();
  vqtl::Vector<unsigned> ids =
      DebuggerFacade::addBreakpoint(owner.c_str(), a->getName().c_str(), nullptr, nullptr, "40", false);
  ASSERT_EQ(1u, ids.count());
  // No position, so no first distance: the record keeps line 40 itself.
  EXPECT_EQ(40u, recorded(ids[0]).line);
  EXPECT_EQ(ZavuvivivuAction::kBreakOpcode, a->entryOpcode);
  // The first instruction is untouched; the marker sits in entryOpcode alone.
  EXPECT_EQ(ZavuvivivuAction::kNopOpcode, a->code[0]);
  DebuggerFacade::removeBreakpoint(owner.c_str(), a->getName().c_str(), nullptr, nullptr, "40");
  EXPECT_EQ(ZavuvivivuAction::kNopOpcode, a->entryOpcode);
  EXPECT_FALSE(recorded(ids[0]).found);
}

TEST(DebuggerFacadeTest, RefusedBreakpointRequestsNameTheirReasonAndChangeNothing) {
  InterpreterHarness h;
  ZavuvivivuAction* a = h.action("NOP; RETURNVOID", 0, 0, 6);
  ZavuvivivuAction* empty = h.monitor->action("nocode", {});
  const std::string owner = h.monitor->monitor->getFullName();
  const std::string action = a->getName();
  // Owner, action and file may be null; the row with a file leaves out the other two. 4294967296
  // is 2 to the power 32 and would become 0 in a 32-bit unsigned, and 3x would pass as 3 if
  // reading stopped at the first non-digit.
  struct Case {
    const char* owner;
    const char* action;
    const char* file;
    const char* line;
    const char* message;
  } cases[] = {
      {owner.c_str(), action.c_str(), nullptr, "0", "Breakpoint not processed: Cannot parse line number."},
      {owner.c_str(), action.c_str(), nullptr, "x", "Breakpoint not processed: Cannot parse line number."},
      {owner.c_str(), action.c_str(), nullptr, nullptr, "Breakpoint not processed: Cannot parse line number."},
      // A line is read whole: no sign, no text after it, no wrapping.
      {owner.c_str(), action.c_str(), nullptr, "-3", "Breakpoint not processed: Cannot parse line number."},
      {owner.c_str(), action.c_str(), nullptr, "3x", "Breakpoint not processed: Cannot parse line number."},
      {owner.c_str(), action.c_str(), nullptr, "4294967296", "Breakpoint not processed: Cannot parse line number."},
      {"no.such.Owner", action.c_str(), nullptr, "1", "Breakpoint not processed: Cannot find owner."},
      {owner.c_str(), "nosuch", nullptr, "1", "Breakpoint not processed: Cannot find action."},
      {nullptr, nullptr, "nowhere.mon", "1", "Breakpoint not processed: Cannot find action."},
      // An action without code has nothing to mark.
      {owner.c_str(), empty->getName().c_str(), nullptr, "1", "Breakpoint not processed: Cannot find action."},
  };
  std::unique_ptr<BreakpointIterator> before(globalthreadsynch->breakpoints->getBreakpoints());
  for (const Case& c : cases) {
    try {
      DebuggerFacade::addBreakpoint(c.owner, c.action, c.file, nullptr, c.line, false);
      ADD_FAILURE() << "accepted " << (c.line != nullptr ? c.line : "null");
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(c.message, e.what());
    }
  }
  std::unique_ptr<BreakpointIterator> after(globalthreadsynch->breakpoints->getBreakpoints());
  EXPECT_EQ(before->valid(), after->valid());
  // kNopOpcode in the entry slot means unmarked, so these checks cover both places where a marker
  // could have been put.
  EXPECT_EQ(ZavuvivivuAction::kNopOpcode, a->code[0]);
  EXPECT_EQ(ZavuvivivuAction::kNopOpcode, a->entryOpcode);
  EXPECT_EQ(ZavuvivivuAction::kNopOpcode, empty->entryOpcode);
}

// --- contexts and inspection ---

TEST(DebuggerFacadeTest, ContextsAreFoundByNameByIdOrAsTheStoppedOne) {
  InterpreterHarness h;
  const std::string name = h.context->getName();
  EXPECT_EQ(h.context.get(), DebuggerFacade::getNamedContext(name, "test").get());
  EXPECT_EQ(h.context.get(),
            DebuggerFacade::getIdContext(std::to_string(h.context->getContextId()), "test").get());
  std::list<std::string> all;
  DebuggerFacade::getContexts(all);
  EXPECT_NE(all.end(), std::find(all.begin(), all.end(), name));
  // Each lookup is wrapped in a function so that one loop can run calls of different kinds and
  // compare the message thrown. The last two rows depend on no stop being published yet.
  struct Case {
    std::function<void()> lookup;
    const char* message;
  } cases[] = {
      {[] { DebuggerFacade::getNamedContext("no such context", "test"); }, "Invalid context name: 'no such context'"},
      // Not a number: the id 0, which no context has.
      {[] { DebuggerFacade::getIdContext("abc", "test"); }, "Invalid context id: 'abc'"},
      {[] { DebuggerFacade::getNamedOrStoppedContext("", "test"); }, "No stopped contexts"},
      {[] { DebuggerFacade::getIdOrStoppedContext("", "test"); }, "No stopped contexts"},
  };
  for (const Case& c : cases) {
    try {
      c.lookup();
      ADD_FAILURE() << c.message;
    } catch (const DebuggerFacadeException& e) {
      EXPECT_STREQ(c.message, e.what());
    }
  }
  ZavuvivivuSynch& synch = *globalthreadsynch;
  {
    AutoMutex lock(&synch.commandLock);
    // From here an empty name or id has something to resolve to: the same calls that just threw
    // now return this context.
    synch.enterStopLocked(true, h.context.get(), "step");
  }
  EXPECT_EQ(h.context.get(), DebuggerFacade::getNamedOrStoppedContext("", "test").get());
  EXPECT_EQ(h.context.get(), DebuggerFacade::getIdOrStoppedContext("", "test").get());
  AutoMutex lock(&synch.commandLock);
  synch.leaveStopLocked();
  // The synch object outlives the harness, so its pointer to the harness's context is cleared
  // before h is destroyed.
  synch.stoppedContext.store(nullptr);
  synch.stoppedInInterpreter.store(false);
}

// The locks object does not take locks itself. The caller takes them and records each in flags,
// and the destructor releases what flags lists.
TEST(DebuggerFacadeTest, ScopedLocksReleaseEveryLockTheyRecord) {
  InterpreterHarness h;
  ZavuvivivuAction* a = h.action("NOP; RETURNVOID", 0, 0, 6);
  std::unique_ptr<InterpreterState> state = h.start(a, {});
  ZavuvivivuSynch& synch = *globalthreadsynch;
  // The locks object is given only a context, so the state has to be registered with that context
  // for its data lock to be found.
  h.context->validInterpreterState(state.get());
  {
    DebuggerScopedLocks locks(DebuggerFacade::ContextRef(h.context.get(), "test"));
    ASSERT_TRUE(synch.restartLock.tryWrite());
    // A flag is set after its lock has been obtained. Set earlier, a failed attempt would make the
    // destructor release a lock that is not held.
    locks.flags |= DebuggerScopedLocks::kRestartLock;
    synch.modeLock.writeLock(0);
    locks.flags |= DebuggerScopedLocks::kModeLock;
    synch.commandLock.lock();
    locks.flags |= DebuggerScopedLocks::kCommandLock;
    state->dataLock()->readLock(false, false);
    locks.flags |= DebuggerScopedLocks::kStateLock;
    // The four flags together make 0x1111, so four releases are due when the scope ends.
    EXPECT_EQ(0x1111, locks.flags);
  }
  // A write attempt succeeds only if the read lock taken above is gone. Each lock that is tried
  // here is given back at once.
  EXPECT_TRUE(state->dataLock()->tryWrite());
  state->dataLock()->writeUnlock();
  EXPECT_TRUE(synch.commandLock.tryLock());
  synch.commandLock.unlock();
  EXPECT_TRUE(synch.modeLock.tryWrite());
  synch.modeLock.writeUnlock();
  EXPECT_TRUE(synch.restartLock.tryWrite());
  synch.restartLock.writeUnlock();
  // The state is withdrawn from the context while it still exists, so the context is not left
  // pointing to a destroyed object.
  h.context->invalidInterpreterState(state.get());
}

// An invocation stopped by the debugging interpreter at its first
// instruction, inspected while it stands there.
class StoppedRunTest : public ::testing::Test {
 protected:
  // The instance gets two variables: count holds 42 and name holds a default-constructed value.
  // The inspection tests read them back.
  StoppedRunTest()
      : h({{"count", ZavuvivivuType::integerType}, {"name", ZavuvivivuType::stringType}},
          {ZavuvivivuValue::fromInt(42), ZavuvivivuValue()}) {}
  // The flag and the debug mode are set before the run starts, so that its first instruction is
  // already executed under the debugger. If the stop is not reached, the assertion skips the test
  // body, but TearDown still runs.
  void SetUp() override {
    wasUnoptimised_ = ZavuvivivuImplementation::nooptimize.exchange(true);
    synch.interpreterMode.store(ZavuvivivuSynch::kDebugMode);
    action = DebuggedRun::twoLineAction(h);
    run = std::make_unique<DebuggedRun>(h, action, std::vector<ZavuvivivuValue>{ZavuvivivuValue::fromInt(5)});
    ASSERT_TRUE(run->stopAtFirstInstruction());
  }
  // The run is brought to its end first, because it still uses the mode, the context and the
  // harness. After the switch-off test the run has already ended and been joined, so resumeToEnd
  // must also cope with that.
  void TearDown() override {
    run->resumeToEnd();
    EXPECT_FALSE(run->threw);
    synch.interpreterMode.store(0);
    synch.stoppedContext.store(nullptr);
    ZavuvivivuImplementation::nooptimize.store(wasUnoptimised_);
  }
  DebuggerFacade::ContextRef context() { return DebuggerFacade::ContextRef(h.context.get(), "test"); }

  ZavuvivivuSynch& synch = *globalthreadsynch;
  InterpreterHarness h;
  ZavuvivivuAction* action = nullptr;
  // Declared after h so that it is destroyed before the harness it was built on.
  std::unique_ptr<DebuggedRun> run;

 private:
  bool wasUnoptimised_ = false;
};

TEST_F(StoppedRunTest, TheStackAndTheLocalsOfTheStoppedContextAreRead) {
  std::list<stack_tuple> frames;
  // An empty name selects the stopped context, and the return value is the id of the context that
  // was chosen.
  EXPECT_EQ(h.context->getContextId(), DebuggerFacade::getContextStack("", frames));
  ASSERT_EQ(1u, frames.size());
  EXPECT_EQ(action->getName(), frames.front().action);
  EXPECT_EQ(h.monitor->monitor->getFullName(), frames.front().owner);
  EXPECT_EQ(7u, frames.front().line);
  EXPECT_EQ("monitor", frames.front().ownerType);
  EXPECT_EQ(static_cast<uint32_t>(h.instance->getId()), frames.front().mthreadid);

  std::list<DebuggerFacade::LocalEntry> locals;
  // Frame 0 is the stopped action's own frame. Its first local is the argument 5 passed in SetUp,
  // with the type in tuple element 1 and the value as text in element 2.
  DebuggerFacade::getLocalsById(std::to_string(h.context->getContextId()), 0, locals);
  ASSERT_EQ(2u, locals.size());
  EXPECT_EQ("5", std::get<2>(locals.front()));
  EXPECT_EQ("integer", std::get<1>(locals.front()));
  std::list<DebuggerFacade::LocalEntry> past;
  // The stack has one frame, so index 5 is past its end. That gives an empty list, not an
  // exception.
  DebuggerFacade::getLocals(h.context->getName(), 5, past);
  EXPECT_TRUE(past.empty());
}

// Switching the debugger off while it holds a context at a stop ends the
// stop, where the switch used to wait for the stop's locks and time out:
// the run goes on to its end, and the mode is off.
TEST_F(StoppedRunTest, SwitchingTheDebuggerOffLetsTheStoppedRunGoOnToItsEnd) {
  // The fixture's run stands at a stop when this is called, and nothing else resumes it before the
  // join below.
  EXPECT_FALSE(DebuggerFacade::toggleDebugger(false));
  // Joining comes before the checks, so finished and threw are read when the run's thread can no
  // longer change them.
  run->join();
  EXPECT_TRUE(run->finished.load());
  EXPECT_FALSE(run->threw);
  EXPECT_FALSE(DebuggerFacade::debuggerState());
  EXPECT_FALSE(DebuggerFacade::atBreakpoint());
}

TEST_F(StoppedRunTest, InstanceVariablesAreListedAndRead) {
  // The harness's instance joins its context's tables for the test.
  h.context->addMThread(h.instance.get());
  // Removes the instance again when the body is left, also by a failed ASSERT. It happens before
  // TearDown resumes the run.
  struct Leave {
    ~Leave() { h.context->removeMThread(h.instance.get()); }
    InterpreterHarness& h;
  } leave{h};
  std::list<DebuggerFacade::VariableEntry> variables;
  const auto id = static_cast<unsigned>(h.instance->getId());
  DebuggerFacade::getMThreadVariablesByRef(context(), id, variables);
  EXPECT_EQ((std::list<DebuggerFacade::VariableEntry>{{"count", "integer", 0}, {"name", "string", 0}}), variables);
  EXPECT_EQ("42", DebuggerFacade::getVariableValueByRef(context(), id, "count"));
  // id + 1000 is an id the context does not know, and a default-constructed ContextRef refers to
  // no context. Each gets its own message.
  struct Case {
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {[&] { DebuggerFacade::getVariableValueByRef(context(), id, "nothing"); }, "Non-existant variable: nothing"},
      {[&] { DebuggerFacade::getVariableValueByRef(context(), id + 1000, "count"); },
       "Invalid mThread id: " + std::to_string(id + 1000)},
      {[&] { DebuggerFacade::getMThreadVariablesByRef(context(), id + 1000, variables); },
       "Invalid mThread id: " + std::to_string(id + 1000)},
      {[&] { DebuggerFacade::getMThreadVariablesByRef(DebuggerFacade::ContextRef(), id, variables); },
       "Invalid context name"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.message;
    } catch (const DebuggerFacadeException& e) {
      EXPECT_EQ(c.message, e.what());
    }
  }
  std::list<std::string> monitors;
  DebuggerFacade::getContextMonitorsByRef(context(), monitors);
  EXPECT_EQ(std::list<std::string>{h.monitor->monitor->getFullName()}, monitors);
  std::list<DebuggerFacade::InstanceEntry> instances;
  DebuggerFacade::getContextMonitorMThreadsByRef(context(), "no.such.Monitor", instances);
  // An unknown monitor name gives an empty list, unlike an unknown mThread id, which throws.
  EXPECT_TRUE(instances.empty());
  DebuggerFacade::getContextMonitorMThreadsByRef(context(), h.monitor->monitor->getFullName(), instances);
  ASSERT_EQ(1u, instances.size());
  EXPECT_EQ("dummy package", std::get<0>(instances.front()));
  EXPECT_EQ(id, std::get<3>(instances.front()));
}

// The context exists and is found by name, but no stop has been published for it, so its frames
// may not be read.
TEST(DebuggerFacadeTest, ARunningContextCannotBeInspected) {
  InterpreterHarness h;
  std::list<stack_tuple> frames;
  try {
    DebuggerFacade::getContextStack(h.context->getName(), frames);
    ADD_FAILURE() << "inspected";
  } catch (const DebuggerFacadeException& e) {
    EXPECT_EQ("Context " + h.context->getName() + " cannot be inspected at this time", e.what());
  }
  // Every lock the attempt took is free again.
  EXPECT_TRUE(globalthreadsynch->restartLock.tryWrite());
  // Given back because the try above took it, and the lock is shared with the other tests.
  globalthreadsynch->restartLock.writeUnlock();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
