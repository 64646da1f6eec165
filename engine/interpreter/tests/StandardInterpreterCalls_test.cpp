/*
 * Exercises how the standard interpreter enters and leaves actions, built-in methods and closures,
 * and how it treats jumps, breakpoints and methods that wait. Short assembled programs run on one
 * InterpreterState, whose slot area holds the locals, link records and operands of all nested
 * frames. With stepping on, a run ends at the next stop point, so a test can look at slots, owner,
 * action and pc between two steps; with it off, finish() runs to the end and gives the returned
 * value. The stepping switch is global and must be off again before another test runs.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "execution/Context.h"
#include "execution/Continuation.h"
#include "execution/InterpreterRuntimeException.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "execution/ZavuvivivuSynch.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterState.h"
#include "interpreter/MethodCallReturnValueContinuation.h"
#include "interpreter/StandardInterpreter.h"
#include "testsupport/BytecodeAssembler.h"
#include "testsupport/FakeCallables.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/TestMonitor.h"
#include "types/NameStore.h"
#include "types/OpcodeLookup.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::BytecodeAssembler;
using testsupport::FunctionMethod;
using testsupport::InterpreterHarness;
using testsupport::TestMonitor;

ZavuvivivuValue I(int64_t v) { return ZavuvivivuValue::fromInt(v); }
ZavuvivivuValue O(ZavuvivivuObjectBase* o) { return ZavuvivivuValue::fromObject(o); }

// A harness whose runs can be taken one interpreter run at a time: with
// `stepping` every stop point suspends, so each call and return can be
// looked at between runs.
class CallsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // A failed ASSERT leaves a test before its own stepping(false). Left set, the flag would make
    // the runs of the next test suspend.
    globalthreadsynch->modeSwitchPending.store(false);
    state.reset();
  }

  // A new invocation of a with args, made the test's state.
  void start(ZavuvivivuAction* a, const std::vector<ZavuvivivuValue>& args = {}) { state = h.start(a, args); }
  // One run of the standard interpreter over the state.
  Interpreter::InterpreterResultState runOnce() { return StandardInterpreter::resumeImpl(state.get()); }
  // Runs until the invocation finishes; its value.
  ZavuvivivuValue finish() {
    // Suspended runs are simply resumed, so this also works for methods that wait. It does not
    // come back for code that never ends.
    while (runOnce() != Interpreter::FINISHED) {
    }
    // The last return has taken the value off the stack, so it is read one slot above the top.
    return state->stackTop[1];
  }
  void stepping(bool on) { globalthreadsynch->modeSwitchPending.store(on); }
  // The runtime error the next run raises; fails when none.
  InterpreterRuntimeException runtimeError() {
    // The error is returned as a copy, so the caller can check its message, type, position and
    // action after the handler has ended. Without an error the failure is recorded and an empty
    // exception is returned, and the test goes on to its own checks.
    try {
      runOnce();
    } catch (const InterpreterRuntimeException& e) {
      return e;
    }
    ADD_FAILURE() << "no runtime error";
    return InterpreterRuntimeException("", "", nullptr, nullptr, nullptr);
  }
  // A built-in integer method of the harness's monitor with params integer
  // parameters, at the returned index of the monitor's peer routines.
  unsigned method(unsigned params, FunctionMethod::Body body, FunctionMethod** made = nullptr) {
    Monitor* owner = h.monitor->monitor;
    auto* m = new FunctionMethod(owner, ("m" + std::to_string(++methods_)).c_str(), ZavuvivivuType::integerType,
                                 std::vector<ZavuvivivuType*>(params, ZavuvivivuType::integerType), true, true,
                                 std::move(body));
    // Both registrations happen under the name store's lock. The index returned is the operand of
    // METHOD and VOIDMETHOD; `made` is for tests that need the object itself, to pass it as a
    // value or to set its flag.
    NameStore::Locker locked;
    owner->addMethod(m);
    if (made != nullptr) *made = m;
    return owner->addPeerRoutine(m);
  }
  // The SELFCALL operand of a: its index in the owner's constant table.
  static std::string self(ZavuvivivuAction* a) { return std::to_string(a->constantIndex); }
  // The instruction that binds the top value to routine's first parameter,
  // with the closure type and the routine entered as the monitor's peers.
  std::string createClosure(ZavuvivivuAction* routine) {
    // The operands are two peer indices, the closure type first and the routine second. The
    // instruction replaces the value on the top with the closure, so the code after it pushes only
    // the remaining arguments.
    Monitor* owner = h.monitor->monitor;
    const unsigned closedType = owner->addPeerType(
        ZavuvivivuDynamicCallableType::getType(routine->getCallableType()->getSig().closed(), nullptr));
    return "CREATECLOSURE " + std::to_string(closedType) + " " + std::to_string(owner->addPeerRoutine(routine));
  }

  InterpreterHarness h;
  std::unique_ptr<InterpreterState> state;
  // Counts the methods made so far, which keeps their names apart: m1, m2 and so on.
  unsigned methods_ = 0;
};

TEST_F(CallsTest, CallKeepsArgumentsAsLocalsAndReturnLeavesOneSlot) {
  // sub(a, b) with two further locals: l0 = a - b; return l0.
  ZavuvivivuAction* sub = h.action("LLOAD 0; LLOAD 1; ISUB; LSTORE 2; LLOAD 2; RETURN", 2, 2, 8);
  // main(x, y): pushes a marker, then calls sub(x, y) and adds the marker.
  ZavuvivivuAction* main = h.action("LLOAD 0; LLOAD 0; LLOAD 1; SELFCALL " + self(sub) + "; IADD; RETURN", 2, 0, 8);
  start(main, {I(10), I(3)});
  ZavuvivivuValue* const topBefore = state->stackTop;
  stepping(true);

  ASSERT_EQ(Interpreter::SUSPENDED, runOnce()) << "stop point at the callee's first instruction";
  EXPECT_EQ(sub, state->action);
  EXPECT_EQ(sub->code.items(), state->pc);
  // Measured from topBefore, the marker is at +1, the arguments at +2 and +3, the two zeroed
  // locals at +4 and +5, and the link record at +6 to +9. The arguments are not copied: the callee
  // works on the slots its caller pushed.
  EXPECT_EQ(topBefore + 2, state->locals) << "the arguments are the callee's first locals";
  EXPECT_EQ(10, state->locals[0].i);
  EXPECT_EQ(3, state->locals[1].i);
  EXPECT_EQ(0u, state->locals[2].u);
  EXPECT_EQ(0u, state->locals[3].u);
  ZavuvivivuValue* link = state->locals + 4;
  EXPECT_EQ(link + 3, state->stackTop) << "stackTop is the return-position slot";
  EXPECT_EQ(static_cast<void*>(main->getOwner()), link[0].p);
  EXPECT_EQ(static_cast<void*>(state->slotsBegin()), link[1].p);
  EXPECT_EQ(static_cast<void*>(main), link[2].p);
  // Three LLOADs of three bytes put SELFCALL at byte 9. Its opcode and two operand bytes end at
  // byte 11, so the caller goes on at 12 with IADD.
  EXPECT_EQ(static_cast<void*>(main->code.items() + 12), link[3].p) << "after SELFCALL's operands";

  ASSERT_EQ(Interpreter::SUSPENDED, runOnce()) << "stop point after the return";
  EXPECT_EQ(main, state->action);
  EXPECT_EQ(state->slotsBegin(), state->locals);
  EXPECT_EQ(main->code.items() + 12, state->pc);
  // The result 10 - 3 = 7 lands in the slot of the first argument, and everything above it falls
  // away with the top. IADD then adds the marker: 10 + 7 = 17.
  EXPECT_EQ(topBefore + 2, state->stackTop) << "the marker and the result: one slot for both arguments";
  EXPECT_EQ(7, state->stackTop->i);
  EXPECT_EQ(10, state->stackTop[-1].i);

  stepping(false);
  EXPECT_EQ(17, finish().i);
}

TEST_F(CallsTest, CalleeWithoutFurtherLocalsPushesOnlyTheLinkRecord) {
  ZavuvivivuAction* id = h.action("LLOAD 0; RETURN", 1, 0, 5);
  ZavuvivivuAction* main = h.action("LLOAD 0; SELFCALL " + self(id) + "; RETURN", 1, 0, 8);
  start(main, {I(42)});
  ZavuvivivuValue* const topBefore = state->stackTop;
  stepping(true);
  ASSERT_EQ(Interpreter::SUSPENDED, runOnce());
  EXPECT_EQ(topBefore + 1, state->locals) << "locals is the first argument";
  // One argument at +1 and four link slots at +2 to +5. With no further locals there is nothing to
  // zero between them.
  EXPECT_EQ(topBefore + 5, state->stackTop);
  stepping(false);
  EXPECT_EQ(42, finish().i);
}

// The caller has pushed 1, 5 and 5. The void return sets the top just below the first argument, so
// the caller's RETURN finds the 1.
TEST_F(CallsTest, VoidReturnDropsTheArguments) {
  ZavuvivivuAction* sink = h.action("RETURNVOID", 2, 1, 8);
  ZavuvivivuAction* main =
      h.action("ICONST1; LLOAD 0; LLOAD 0; SELFVOIDCALL " + self(sink) + "; RETURN", 1, 0, 8);
  start(main, {I(5)});
  EXPECT_EQ(1, finish().i) << "only the value pushed before the arguments is left";
}

// fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2), through SELFCALL.
ZavuvivivuAction* fibIn(InterpreterHarness& on) {
  // The body has to name the action's own constant index, which is known only once the action
  // exists. It is therefore made with a stub body and given its real code by install.
  ZavuvivivuAction* fib = on.action("RETURNVOID", 1, 0, 8);
  const std::string self = std::to_string(fib->constantIndex);
  BytecodeAssembler code;
  // The constant 2 is built as ICONST1 + ICONST1. The deepest point is in the second argument,
  // where fib(n - 1), n, 1 and 1 make 4 operands, so the frame size is 1 local + 4 - 1 parameter +
  // 4 link slots = 8, the number passed to install.
  code.text("LLOAD 0; ICONST1; ICONST1; IADD; ILT; IFNOT rec; LLOAD 0; RETURN;"
            "rec: LLOAD 0; ICONST1; ISUB; SELFCALL " + self +
            "; LLOAD 0; ICONST1; ICONST1; IADD; ISUB; SELFCALL " + self + "; IADD; RETURN");
  code.install(*fib, 8);
  return fib;
}

// The same program runs on a default and on a persistent instance and must give fib(10) = 55 on
// both. The first result of each level waits on the stack while the second call runs, so a return
// that moved the top wrongly would spoil the sum.
TEST_F(CallsTest, RecursionRunsOnOneStateInBothForms) {
  EXPECT_EQ(55, h.run(fibIn(h), {I(10)}).i);
  InterpreterHarness persistent(true);
  ASSERT_TRUE(persistent.instance->isPersistent());
  EXPECT_EQ(55, persistent.run(fibIn(persistent), {I(10)}).i);
}

// The free slots are those from the top slot (inclusive) to the end of the
// area: an action without locals starts with 4094 of them.
TEST_F(CallsTest, CallWhoseFrameSizeEqualsTheFreeSlotsOverflows) {
  struct Case {
    uint32_t calleeFrame;
    bool overflows;
  };
  // The count of free slots includes the top slot, which is already in use, so 4094 free slots
  // leave 4093 to push on. A frame of 4093 therefore fits and one of 4094 does not.
  const Case cases[] = {{4094, true}, {4093, false}, {5000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calleeFrame);
    ZavuvivivuAction* callee = h.action("RETURNVOID", 0, 0, c.calleeFrame);
    ZavuvivivuAction* main = h.action("NOP; SELFVOIDCALL " + self(callee) + "; ICONST1; RETURN", 0, 0, 5);
    start(main);
    // The case table rests on this number: if the start of a frame took more or fewer slots, 4093
    // and 4094 would no longer lie on either side of the limit.
    ASSERT_EQ(4094, state->slotsEnd() - state->stackTop);
    if (!c.overflows) {
      EXPECT_EQ(1, finish().i);
      continue;
    }
    ZavuvivivuValue* const topBefore = state->stackTop;
    InterpreterRuntimeException e = runtimeError();
    EXPECT_STREQ("Stack overflow", e.what());
    EXPECT_STREQ("StackOverflowException", e.getType());
    // NOP fills byte 0, so the position is that of the call itself at byte 1 and not of the
    // instruction after it.
    EXPECT_EQ(main->code.items() + 1, e.getPosition());
    EXPECT_EQ(main, e.getAction());
    EXPECT_EQ(topBefore, state->stackTop) << "nothing pushed";
    EXPECT_EQ(main, state->action) << "the failing frame is the caller's";
  }
}

TEST_F(CallsTest, EndlessRecursionStopsAtTheEndOfTheSlotArea) {
  // The stub is needed for the constant index, as in fibIn. The frame size 6 is 2 locals + depth 1
  // - 1 parameter + 4 link slots. It is also how far each nested call moves the top: 1 argument, 1
  // further local and 4 link slots.
  ZavuvivivuAction* rec = h.action("RETURNVOID", 1, 1, 6);
  BytecodeAssembler code;
  code.text("LLOAD 0; SELFVOIDCALL " + std::to_string(rec->constantIndex) + "; RETURNVOID");
  code.install(*rec, 6);
  start(rec, {I(1)});
  InterpreterRuntimeException e = runtimeError();
  EXPECT_STREQ("Stack overflow", e.what());
  // At the refusal at most 6 slots are free, counting the top one. The two bounds together show
  // that the area is used up to its end and not passed.
  EXPECT_GE(state->stackTop + 6, state->slotsEnd()) << "refused only when the next frame does not fit";
  EXPECT_LT(state->stackTop, state->slotsEnd());
}

// An action whose code was never analysed (frame size 0) still needs its
// further locals and link record: the call is refused rather than writing
// past the area.
TEST_F(CallsTest, UnanalysedCalleeStillNeedsRoomForItsLocalsAndLink) {
  // The 1500 locals of main leave 4094 - 1500 = 2594 free slots, while `wide` needs 3000 locals
  // and 4 link slots. A check of the frame size alone would compare 0 and let the call through.
  ZavuvivivuAction* wide = h.action("RETURNVOID", 0, 3000, 0);
  ZavuvivivuAction* main = h.action("SELFVOIDCALL " + self(wide) + "; RETURNVOID", 0, 1500, 1504);
  start(main);
  EXPECT_STREQ("Stack overflow", runtimeError().what());
}

TEST_F(CallsTest, OtherCallRunsWithTheCalleesOwnerAndRestoresTheCaller) {
  TestMonitor other("calls.Other", {});
  ZavuvivivuAction* twice = other.action("twice", {ZavuvivivuType::integerType});
  BytecodeAssembler code;
  code.text("LLOAD 0; LLOAD 0; IADD; RETURN");
  twice->lookupEnabled = false;
  code.install(*twice, 6);
  // OTHERCALL takes an index into the peer routines of the calling monitor, so the foreign action
  // is entered there. Its own constantIndex refers to the other monitor's table and would be wrong
  // here.
  const unsigned peer = h.monitor->monitor->addPeerRoutine(twice);
  ZavuvivivuAction* main = h.action("LLOAD 0; OTHERCALL " + std::to_string(peer) + "; RETURN", 1, 0, 8);
  start(main, {I(21)});
  stepping(true);
  ASSERT_EQ(Interpreter::SUSPENDED, runOnce());
  // The owner changes together with the action, and the link record brings it back on return.
  // Operands such as constant and peer indices are relative to the owner, so a caller resumed with
  // the wrong one would look up the wrong entries.
  EXPECT_EQ(other.monitor, state->owner);
  EXPECT_EQ(twice, state->action);
  ASSERT_EQ(Interpreter::SUSPENDED, runOnce());
  EXPECT_EQ(h.monitor->monitor, state->owner);
  EXPECT_EQ(main, state->action);
  stepping(false);
  EXPECT_EQ(42, finish().i);
}

// --- jumps ---

TEST_F(CallsTest, ConditionalJumpsReadOnlyTheLowByte) {
  struct Case {
    const char* op;
    int64_t condition;
    int64_t expected;  // 1: jumped, 0: fell through
  };
  // A condition is one byte of its slot and the other bytes do not count: 0x100 has low byte 0 and
  // is false, 0x7F01 has low byte 1 and is true. IFNOT on 0x200 sees 0 and jumps.
  const Case cases[] = {
      {"IF", 1, 1},     {"IF", 0, 0},     {"IF", 0x100, 0},  {"IF", 0x7F01, 1},
      {"IFNOT", 1, 0}, {"IFNOT", 0, 1}, {"IFNOT", 0x200, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.condition));
    ZavuvivivuAction* a =
        h.action(std::string("LLOAD 0; ") + c.op + " yes; ICONST0; RETURN; yes: ICONST1; RETURN", 1, 0, 6);
    start(a, {I(c.condition)});
    EXPECT_EQ(c.expected, finish().i);
    EXPECT_EQ(state->slotsBegin() + 3, state->stackTop) << "the boolean is popped either way";
  }
}

TEST_F(CallsTest, EveryJumpTakenOrNotAdvancesTheCheckCounter) {
  // Entry, then IF (not taken), IFNOT (not taken), GOTO.
  ZavuvivivuAction* a = h.action("ICONST0; IF end; ICONST1; IFNOT end; GOTO end; end: RETURNVOID", 0, 0, 6);
  start(a);
  const uint32_t before = h.context->advanceRescheduleCheck();
  finish();
  // Reading the counter advances it too. Entry, IF, IFNOT and GOTO make the 4, this second reading
  // makes the 1, and RETURNVOID adds nothing.
  EXPECT_EQ(before + 4 + 1, h.context->advanceRescheduleCheck());
}

TEST_F(CallsTest, SelfLoopEndsByAMonitorStopWithoutSavingTheFrame) {
  // The NOP puts the loop at byte 1, so a pc still at byte 0 shows that the run did not write the
  // frame back. The loop has no exit of its own: the run can end only because the stop, requested
  // beforehand, is noticed while it is going round.
  ZavuvivivuAction* a = h.action("NOP; loop: GOTO loop", 0, 0, 4);
  start(a);
  h.monitor->monitor->stop();
  EXPECT_EQ(Interpreter::FINISHED, runOnce());
  EXPECT_EQ(a->code.items(), state->pc) << "the frame is not saved";
}

TEST_F(CallsTest, SelfLoopSuspendsAtItsStopPointWithPcAtTheJump) {
  ZavuvivivuAction* a = h.action("NOP; loop: GOTO loop", 0, 0, 4);
  start(a);
  stepping(true);
  EXPECT_EQ(Interpreter::SUSPENDED, runOnce());
  // The jump's target is the jump itself at byte 1, and the frame is saved with the pc already
  // there. The next run goes round once more and stops in the same place.
  EXPECT_EQ(a->code.items() + 1, state->pc);
  EXPECT_EQ(Interpreter::SUSPENDED, runOnce());
  EXPECT_EQ(a->code.items() + 1, state->pc);
}

// --- breakpoints ---

TEST_F(CallsTest, BreakpointRunsTheDisplacedInstruction) {
  ZavuvivivuAction* a = h.action("LLOAD 0; IFNOT no; ICONST1; RETURN; no: ICONST0; RETURN", 1, 0, 6);
  // LLOAD 0 fills bytes 0 to 2. Only the opcode byte is exchanged below; the operand of IFNOT
  // stays in the code, where the displaced instruction, known from savedOpcode, still finds its
  // target.
  const unsigned at = 3;
  ASSERT_EQ(OP_IFNOT, a->code[at]);
  a->debugInfo[at].savedOpcode = OP_IFNOT;
  for (uint8_t breakOp : {OP_BREAK, OP_BREAKONCE}) {
    SCOPED_TRACE(opcodeLookup[breakOp].name);
    a->code[at] = breakOp;
    start(a, {I(1)});
    EXPECT_EQ(1, finish().i);
    start(a, {I(0)});
    EXPECT_EQ(0, finish().i);
  }
  start(a, {I(0)});
  h.monitor->monitor->stop();
  EXPECT_EQ(Interpreter::FINISHED, runOnce()) << "the displaced jump's stop test runs too";
  a->code[at] = OP_IFNOT;
}

TEST_F(CallsTest, BreakpointOverABreakpointIsAnInternalError) {
  ZavuvivivuAction* a = h.action("NOP; RETURNVOID", 0, 0, 4);
  a->code[0] = OP_BREAK;
  // savedOpcode tells what to run in place of the breakpoint. A breakpoint stored there would lead
  // back to the same record, so it is reported as an error at the breakpoint's own position.
  a->debugInfo[0].savedOpcode = OP_BREAKONCE;
  start(a);
  InterpreterRuntimeException e = runtimeError();
  EXPECT_STREQ("Unknown error in interpreter runtime", e.what());
  EXPECT_EQ(a->code.items(), e.getPosition());
  a->code[0] = OP_NOP;
}

// --- action values and closures ---

// The slot below the result, after the stop point that follows a call
// (the code goes on with SWAP; POP, dropping the callable).
TEST_F(CallsTest, DynamicCallOfAnActionLeavesTheCallableBelowTheResult) {
  ZavuvivivuAction* sub = h.action("LLOAD 0; LLOAD 1; ISUB; RETURN", 2, 0, 6);
  // main(callable, a, b) returns callable(a, b).
  ZavuvivivuAction* main = h.action("LLOAD 0; LLOAD 1; LLOAD 2; DYNAMICCALL 2; SWAP; POP; RETURN", 3, 0, 8);
  start(main, {O(sub), I(9), I(4)});
  // Nothing is pushed yet, so this is the slot the first LLOAD will fill with the callable. The
  // arguments follow in the two slots above it.
  ZavuvivivuValue* const callableSlot = state->stackTop + 1;
  stepping(true);
  ASSERT_EQ(Interpreter::SUSPENDED, runOnce());
  EXPECT_EQ(sub, state->action);
  EXPECT_EQ(callableSlot + 1, state->locals) << "the first argument above the callable";
  ASSERT_EQ(Interpreter::SUSPENDED, runOnce());
  // The result has taken the slot of the first argument, and the callable is still below it.
  // Removing it is the caller's task: SWAP and POP leave 9 - 4 = 5 for RETURN.
  EXPECT_EQ(callableSlot + 1, state->stackTop);
  EXPECT_EQ(static_cast<ZavuvivivuObjectBase*>(sub), callableSlot->o);
  stepping(false);
  EXPECT_EQ(5, finish().i);

  ZavuvivivuAction* sink = h.action("RETURNVOID", 1, 0, 6);
  ZavuvivivuAction* voidMain = h.action("LLOAD 0; LLOAD 1; DYNAMICVOIDCALL 1; RETURN", 2, 0, 8);
  start(voidMain, {O(sink), I(9)});
  EXPECT_EQ(static_cast<ZavuvivivuObjectBase*>(sink), finish().o) << "only the callable is left";
}

TEST_F(CallsTest, DynamicCallOfNullRaisesNullPointerException) {
  ZavuvivivuAction* main = h.action("LLOAD 0; DYNAMICCALL 0; RETURN", 1, 0, 6);
  start(main, {O(nullptr)});
  InterpreterRuntimeException e = runtimeError();
  EXPECT_STREQ("Called uninitialised action value", e.what());
  EXPECT_STREQ("NullPointerException", e.getType());
  // LLOAD 0 fills bytes 0 to 2, so byte 3 is the call instruction.
  EXPECT_EQ(main->code.items() + 3, e.getPosition());
}

TEST_F(CallsTest, ClosureBindsTheTopValueAsTheFirstArgument) {
  ZavuvivivuAction* sub = h.action("LLOAD 0; LLOAD 1; ISUB; RETURN", 2, 0, 6);
  // closure(b) = 50 - b: the bound value is the first argument.
  ZavuvivivuAction* one =
      h.action("LLOAD 0; " + createClosure(sub) + "; LLOAD 1; DYNAMICCALL 1; SWAP; POP; RETURN", 2, 0, 8);
  start(one, {I(50), I(8)});
  ZavuvivivuValue* const callableSlot = state->stackTop + 1;
  stepping(true);
  ASSERT_EQ(Interpreter::SUSPENDED, runOnce());
  ASSERT_EQ(sub, state->action);
  // The caller bound 50, pushed 8 and called with one argument, yet the callee has two. The bound
  // value is put in ahead of the 8, so the callee computes 50 - 8 = 42 like any directly called
  // action.
  EXPECT_EQ(50, state->locals[0].i);
  EXPECT_EQ(8, state->locals[1].i);
  ASSERT_EQ(Interpreter::SUSPENDED, runOnce());
  EXPECT_EQ(callableSlot + 1, state->stackTop) << "the result directly above the closure";
  ASSERT_NE(nullptr, callableSlot->o);
  EXPECT_NE(static_cast<ZavuvivivuObjectBase*>(sub), callableSlot->o);
  stepping(false);
  EXPECT_EQ(42, finish().i);

  // With no argument of its own the bound value is the only one.
  ZavuvivivuAction* id = h.action("LLOAD 0; RETURN", 1, 0, 5);
  ZavuvivivuAction* zero = h.action("LLOAD 0; " + createClosure(id) + "; DYNAMICCALL 0; SWAP; POP; RETURN", 1, 0, 8);
  start(zero, {I(77)});
  // DYNAMICCALL 0 pushes no argument, so the slot above the closure is needed for the bound value
  // alone.
  EXPECT_EQ(77, finish().i);
}

TEST_F(CallsTest, ClosureOnTheLastSlotRaisesItsOwnOverflow) {
  ZavuvivivuAction* id = h.action("LLOAD 0; RETURN", 1, 0, 5);
  // 4092 locals: the top slot starts at the last but one; the closure goes
  // on the last.
  ZavuvivivuAction* main = h.action("LLOAD 0; " + createClosure(id) + "; DYNAMICCALL 0; RETURN", 1, 4091, 0);
  start(main, {I(1)});
  // An action without locals starts with 4094 free slots, so 4092 locals leave 2: the top and one
  // above it. LLOAD 0 fills the last slot and CREATECLOSURE reuses it, which leaves no room for
  // the bound value when the closure is called.
  ASSERT_EQ(state->slotsEnd() - 2, state->stackTop);
  try {
    runOnce();
    FAIL() << "no overflow";
  } catch (const InterpreterRuntimeException& e) {
    // The engine's error reaches ROZ with its message and type.
    EXPECT_STREQ("Stack overflow (in closure)", e.what());
    EXPECT_STREQ("StackOverflowException", e.getType());
  }
  EXPECT_EQ(state->slotsEnd() - 1, state->stackTop) << "the stack is as it was";
}

// --- built-in methods ---

TEST_F(CallsTest, MethodsTakeTheirArgumentsInPlace) {
  const unsigned noArgs =
      method(0, [](MThread*, ZavuvivivuValue*) { return FunctionMethod::CallResult{nullptr, I(9)}; });
  int64_t seen = 0;
  const unsigned record = method(2, [&](MThread*, ZavuvivivuValue* args) {
    seen = args[0].i * 10 + args[1].i;
    return FunctionMethod::CallResult{nullptr, I(-1)};
  });
  // METHOD with no argument pushes its value; VOIDMETHOD pops its arguments.
  ZavuvivivuAction* a = h.action("ICONST1; METHOD " + std::to_string(noArgs) + "; ICONST1; ICONST1; IADD; VOIDMETHOD " +
                                     std::to_string(record) + "; RETURN",
                                 0, 0, 8);
  // The stack holds 1, then 9 from METHOD, then 1 + 1 = 2. VOIDMETHOD receives the 9 and the 2 as
  // args[0] and args[1], so `seen` becomes 9 * 10 + 2 = 92. Its result of -1 is dropped, and
  // RETURN finds the first 1.
  start(a);
  EXPECT_EQ(1, finish().i);
  EXPECT_EQ(92, seen);
}

TEST_F(CallsTest, DynamicCallOfAMethodValueUsesTheMethodProtocol) {
  FunctionMethod* twice = nullptr;
  // The index method() returns is not needed: the method is reached as a value in main's first
  // argument, not through the monitor's peers.
  method(1, [](MThread*, ZavuvivivuValue* args) { return FunctionMethod::CallResult{nullptr, I(args[0].i * 2)}; },
         &twice);
  ZavuvivivuAction* main = h.action("LLOAD 0; LLOAD 1; DYNAMICCALL 1; SWAP; POP; RETURN", 2, 0, 8);
  start(main, {O(twice), I(21)});
  ZavuvivivuValue* const callableSlot = state->stackTop + 1;
  stepping(true);
  // A built-in method gets no frame of its own, so the first stop already comes after it, with the
  // value 21 * 2 = 42 in the argument's slot. An action called the same way stops at its entry
  // first.
  ASSERT_EQ(Interpreter::SUSPENDED, runOnce()) << "stop point after the method";
  EXPECT_EQ(callableSlot + 1, state->stackTop);
  EXPECT_EQ(42, state->stackTop->i);
  EXPECT_EQ(static_cast<ZavuvivivuObjectBase*>(twice), callableSlot->o);
  stepping(false);
  EXPECT_EQ(42, finish().i);

  ZavuvivivuAction* voidMain = h.action("LLOAD 0; LLOAD 1; DYNAMICVOIDCALL 1; RETURN", 2, 0, 8);
  start(voidMain, {O(twice), I(21)});
  EXPECT_EQ(static_cast<ZavuvivivuObjectBase*>(twice), finish().o) << "the value is dropped, the callable stays";
}

TEST_F(CallsTest, MethodSeesTheCallerSavedAndItsMayBlockFlagUntilTheInterpreterExits) {
  struct Seen {
    // 9 is neither of the two values expected of the flag, so a method that did not run in the
    // first round would show up.
    uint8_t mayBlock = 9;
    uint8_t* pc = nullptr;
    ZavuvivivuValue* top = nullptr;
    ZavuvivivuAction* action = nullptr;
  };
  Seen seen;
  FunctionMethod* blocking = nullptr;
  const unsigned index = method(1, [&](MThread*, ZavuvivivuValue* args) {
    // The body reads the test's own `state`, so the action has to be started through start().
    // h.run does not set that member.
    seen = {state->methodMayBlock, state->pc, state->stackTop, state->action};
    EXPECT_EQ(args, state->stackTop) << "METHOD: the top is the slot for the value";
    return FunctionMethod::CallResult{nullptr, I(args[0].i + 1)};
  }, &blocking);
  for (const bool mayBlock : {true, false}) {
    blocking->pluginCall = mayBlock;
    ZavuvivivuAction* a = h.action("LLOAD 0; METHOD " + std::to_string(index) + "; RETURN", 1, 0, 8);
    start(a, {I(4)});
    EXPECT_EQ(5, finish().i);
    EXPECT_EQ(mayBlock ? 1 : 0, seen.mayBlock);
    // LLOAD 0 and METHOD take three bytes each, so the saved pc is 6. The frame is saved before
    // the method is entered, which lets the method, or work it leaves pending, rely on the state.
    EXPECT_EQ(a->code.items() + 6, seen.pc) << "the caller at the next instruction";
    EXPECT_EQ(a, seen.action);
    EXPECT_EQ(0, state->methodMayBlock) << "every exit clears the flag";
  }
}

// A method's pending work: answers `value` at its last resumption,
// replacing itself at each earlier one.
class Countdown : public Continuation<ZavuvivivuValue, void> {
 public:
  Countdown(int left, int64_t value) : left_(left), value_(value) {}
  void toString(StringBuffer& out) override { out << "countdown"; }
  Result resume(Context*) override {
    // Returning another continuation means the work is not done and goes on with that object;
    // returning a value ends it. Countdown(2, v) thus needs two resumptions: the first gives
    // Countdown(1, v), the second v.
    if (left_ > 1) return new Countdown(left_ - 1, value_);
    return Result(ZavuvivivuValue::fromInt(value_));
  }

 private:
  int left_;
  int64_t value_;
};

TEST_F(CallsTest, MethodThatWaitsDeliversItsValueIntoTheSlot) {
  const unsigned slow = method(1, [](MThread*, ZavuvivivuValue* args) {
    // A continuation in the result makes the call wait. METHOD owes the caller a value, so the
    // continuation is wrapped in one that stores the value in its slot once it is known.
    return FunctionMethod::CallResult{new Countdown(2, args[0].i + 1), ZavuvivivuValue()};
  });
  ZavuvivivuAction* a = h.action("ICONST1; LLOAD 0; METHOD " + std::to_string(slow) + "; IADD; RETURN", 1, 0, 8);
  start(a, {I(40)});
  ASSERT_EQ(Interpreter::SUSPENDED, runOnce());
  Continuation<ZavuvivivuValue, void>* pending = state->pendingContinuation;
  ASSERT_NE(nullptr, dynamic_cast<MethodCallReturnValueContinuation*>(pending));
  // ICONST1 is byte 0, LLOAD bytes 1 to 3 and METHOD bytes 4 to 6, so the caller will go on at 7
  // and the method is not called again.
  EXPECT_EQ(a->code.items() + 7, state->pc) << "the caller at the next instruction";
  StringBuffer text;
  pending->toString(text);
  EXPECT_EQ("MethodCallReturnValueContinuation(countdown)", std::string(text.data, text.size));

  ASSERT_EQ(Interpreter::SUSPENDED, runOnce()) << "the inner work replaced itself";
  EXPECT_EQ(pending, state->pendingContinuation) << "the same wrapper waits, with the new inner work";
  // The last resumption yields 40 + 1 = 41, which goes into the slot, and IADD adds the 1 below
  // it.
  EXPECT_EQ(42, finish().i);
  EXPECT_EQ(42, h.run(a, {I(40)}).i) << "the state's own resumption waits for the method the same way";
}

TEST_F(CallsTest, VoidMethodThatWaitsLeavesItsOwnContinuationPending) {
  Countdown* work = nullptr;
  const unsigned slow = method(0, [&](MThread*, ZavuvivivuValue*) {
    work = new Countdown(1, 0);
    return FunctionMethod::CallResult{work, ZavuvivivuValue()};
  });
  ZavuvivivuAction* a = h.action("VOIDMETHOD " + std::to_string(slow) + "; ICONST1; RETURN", 0, 0, 8);
  start(a);
  ASSERT_EQ(Interpreter::SUSPENDED, runOnce());
  // A void call has no slot to fill, so there is no wrapper: the method's own object is pending,
  // and its value 0 never reaches the stack.
  EXPECT_EQ(work, state->pendingContinuation);
  EXPECT_EQ(1, finish().i);
}

// --- try blocks and returns ---

TEST_F(CallsTest, ReturnEndsTheTryBlocksOfTheReturningFrameOnly) {
  // A method stands in for TRY: it records a block at the frame's stack top.
  const unsigned openTry = method(0, [this](MThread*, ZavuvivivuValue* args) {
    // The caller's frame is saved before a method runs, so state->action and state->locals
    // describe the action that called it. With no parameters args points just above the operands,
    // and args - 1 is the frame's top.
    CatchBlock block{};
    block.action = state->action;
    block.stackTop = args - 1;
    block.locals = state->locals;
    state->catchBlocks.add(block);
    return FunctionMethod::CallResult{nullptr, ZavuvivivuValue()};
  });
  const std::string open = "VOIDMETHOD " + std::to_string(openTry);
  ZavuvivivuAction* callee = h.action(open + "; " + open + "; RETURNVOID", 0, 0, 6);
  ZavuvivivuAction* main = h.action(open + "; SELFVOIDCALL " + self(callee) + "; RETURNVOID", 0, 0, 6);
  start(main);
  stepping(true);
  ASSERT_EQ(Interpreter::SUSPENDED, runOnce());  // after the caller's block
  ASSERT_EQ(Interpreter::SUSPENDED, runOnce());  // entered the callee
  // This run and the next each open one of the callee's blocks, which with main's block makes 3.
  ASSERT_EQ(Interpreter::SUSPENDED, runOnce());
  ASSERT_EQ(Interpreter::SUSPENDED, runOnce());
  ASSERT_EQ(3u, state->catchBlocks.count());
  ASSERT_EQ(Interpreter::SUSPENDED, runOnce());  // returned to main
  ASSERT_EQ(main, state->action);
  // A block that outlived its frame would offer a handler in an action that has already returned.
  // The callee's 2 blocks are dropped with its frame, and main's stays until main itself ends.
  ASSERT_EQ(1u, state->catchBlocks.count());
  EXPECT_EQ(main, state->catchBlocks[0].action) << "the caller's block stays open";
  EXPECT_EQ(Interpreter::FINISHED, runOnce());
  EXPECT_EQ(0u, state->catchBlocks.count());
  EXPECT_EQ(0u, state->catchBlocks.capacity()) << "the first frame's end releases the storage";
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
