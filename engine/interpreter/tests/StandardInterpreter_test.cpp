/*
 * Runs short bytecode programs through the interpreter and checks where a run ends, what the saved
 * frame holds then, and what it answers or throws. An InterpreterHarness turns assembler text into
 * an action and start() builds a state for it without running it.
 * Interpreter::resumeInterpretation drives that state and returns true for a finished invocation
 * or false for one that stopped and can go on, while h.resume drives it as a continuation and
 * gives a result. Several tests change process-wide settings such as the synchroniser's fields,
 * the clock and the scheduler's backlog question. SynchSetting and BusyEngine put these back in
 * their destructors, so their scope decides how long a setting lasts.
 */
#include "interpreter/StandardInterpreter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "execution/InterpreterRuntimeException.h"
#include "execution/MThread.h"
#include "execution/ZavuvivivuSynch.h"
#include "interpreter/InterpreterState.h"
#include "testsupport/BytecodeAssembler.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/LogLineRecorder.h"
#include "types/Monitor.h"
#include "types/NameStore.h"
#include "types/OpcodeLookup.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::BytecodeAssembler;
using testsupport::InterpreterHarness;

// The runtime error a run raises; fails the test when it raises none.
InterpreterRuntimeException errorOf(InterpreterHarness& h, ZavuvivivuAction* action) {
  try {
    h.run(action);
  } catch (const InterpreterRuntimeException& e) {
    return e;
  }
  ADD_FAILURE() << "no runtime error";
  // ADD_FAILURE does not leave the function, so a value must still be returned; the caller's
  // checks then run against a blank error.
  return InterpreterRuntimeException("", "", nullptr, nullptr, nullptr);
}

// Sets the synchroniser's fields for a test and clears them at its end.
class SynchSetting {
 public:
  // Settings must not be nested: the destructor writes 0 and false, not the values found here.
  SynchSetting(uint32_t mode, bool switchPending) {
    globalthreadsynch->interpreterMode.store(mode);
    globalthreadsynch->modeSwitchPending.store(switchPending);
  }
  ~SynchSetting() {
    globalthreadsynch->interpreterMode.store(0);
    globalthreadsynch->modeSwitchPending.store(false);
  }
};

TEST(StandardInterpreterTest, ErropAndBytesWithoutInstructionRaiseTheInternalError) {
  InterpreterHarness h;
  struct Case {
    const char* what;
    BytecodeAssembler code;
    unsigned position;
  };
  Case cases[3];
  cases[0].what = "ERROP after two NOPs";
  cases[0].code.op("NOP").op("NOP").op("ERROP");
  cases[0].position = 2;
  cases[1].what = "opcode 145";
  cases[1].code.op("NOP").raw(145);
  cases[1].position = 1;
  cases[2].what = "opcode 255";
  cases[2].code.raw(255);
  cases[2].position = 0;
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZavuvivivuAction* a = h.action(c.code, 0, 0, 4);
    InterpreterRuntimeException e = errorOf(h, a);
    EXPECT_STREQ("Unknown error in interpreter runtime", e.what());
    EXPECT_STREQ("OtherInternalException", e.getType());
    // The position is the start of the failing instruction itself, not the one after it: behind
    // two NOPs, ERROP sits at 2.
    EXPECT_EQ(a->code.items() + c.position, e.getPosition());
    EXPECT_EQ(a, e.getAction());
    EXPECT_EQ(h.instance.get(), e.getThread());
  }
}

TEST(StandardInterpreterTest, FirstFrameHoldsArgumentsNullLocalsAndTheTopSlot) {
  InterpreterHarness h;
  ZavuvivivuAction* bare = h.action("RETURNVOID", 0, 0, 4);
  std::unique_ptr<InterpreterState> s = h.start(bare, {});
  // The top slot lies at arguments + locals + 2. Here that is 0 + 0 + 2 = 2; the second action
  // below has 2 + 2 + 2 = 6.
  EXPECT_EQ(s->slotsBegin() + 2, s->stackTop) << "no locals: the top slot is the third";
  EXPECT_EQ(s->slotsBegin(), s->locals);
  EXPECT_EQ(bare->code.items(), s->pc);
  EXPECT_EQ(bare->getOwner(), s->owner);
  EXPECT_EQ(0u, s->stackTop[0].u);
  EXPECT_EQ(0, s->entered);

  ZavuvivivuAction* withLocals = h.action("RETURNVOID", 2, 2, 8);
  std::unique_ptr<InterpreterState> t =
      h.start(withLocals, {ZavuvivivuValue::fromInt(-7), ZavuvivivuValue::fromInt(9)});
  ZavuvivivuValue* slot = t->slotsBegin();
  EXPECT_EQ(-7, slot[0].i);
  EXPECT_EQ(9, slot[1].i);
  // Slots 2 and 3 are the two locals and slot 6 is the top slot; all of them must start as zero.
  for (int i = 2; i < 7; ++i) EXPECT_EQ(0u, slot[i].u) << "slot " << i;
  EXPECT_EQ(slot + 6, t->stackTop);
}

TEST(StandardInterpreterTest, AnActionWhoseOwnFrameDoesNotFitRaisesStackOverflow) {
  InterpreterHarness h;
  // Two arguments, so the first frame needs frame size + 1 slots.
  ZavuvivivuAction* fits = h.action("RETURNVOID", 2, 0, InterpreterState::kSlotCount - 1);
  // The frame size is one less than the slot count, so the frame takes exactly all slots. The next
  // action asks for one more and must fail.
  EXPECT_NO_THROW(h.start(fits, {ZavuvivivuValue(), ZavuvivivuValue()}));
  ZavuvivivuAction* tooBig = h.action("RETURNVOID", 2, 0, InterpreterState::kSlotCount);
  try {
    h.start(tooBig, {ZavuvivivuValue(), ZavuvivivuValue()});
    ADD_FAILURE() << "no error";
  } catch (const InterpreterRuntimeException& e) {
    EXPECT_STREQ("Stack overflow", e.what());
    EXPECT_STREQ("StackOverflowException", e.getType());
    EXPECT_EQ(tooBig, e.getAction());
  }
  // Without a frame size, the locals alone decide.
  ZavuvivivuAction* manyLocals = h.action("RETURNVOID", 0, InterpreterState::kSlotCount - 2, 0);
  // With kSlotCount - 2 locals the top slot would have index kSlotCount, one past the last slot.
  EXPECT_THROW(h.start(manyLocals, {}), InterpreterRuntimeException);
}

TEST(StandardInterpreterTest, DieEndsTheInvocationWithTheKillException) {
  InterpreterHarness h;
  ZavuvivivuAction* a = h.action("NOP; DIE; ERROP", 0, 0, 4);
  std::unique_ptr<InterpreterState> s = h.start(a, {});
  // ERROP behind DIE tells the two ends apart: had the run gone on past DIE, an
  // InterpreterRuntimeException would come out instead.
  EXPECT_THROW(Interpreter::resumeInterpretation(s.get()), InterpreterKillThisThreadException);
  EXPECT_EQ(a->code.items() + 2, s->pc) << "the frame is saved past DIE";
  // As the instance's action runner: the state goes with the exception.
  EXPECT_THROW(Interpreter::runAction(*h.instance, a, nullptr, false), InterpreterKillThisThreadException);
}

TEST(StandardInterpreterTest, JumpsOfAStoppedMonitorFinishTheInvocationWithoutSavingTheFrame) {
  InterpreterHarness h;
  ZavuvivivuAction* a = h.action("NOP; loop: GOTO loop", 0, 0, 4);
  std::unique_ptr<InterpreterState> s = h.start(a, {});
  h.monitor->monitor->stop();
  // The answer is true, as for a finished invocation, although the code never reaches a return.
  // The loop has no other way out, so the jump has to notice the stop.
  EXPECT_TRUE(Interpreter::resumeInterpretation(s.get()));
  EXPECT_EQ(a->code.items(), s->pc) << "the frame is not saved";
}

TEST(StandardInterpreterTest, JumpsAdvanceTheTimeSliceCounterOncePerJumpAfterTheEntry) {
  InterpreterHarness h;
  // The labels name the instruction right behind each jump, so the path is the same straight line
  // whether or not a jump is taken.
  ZavuvivivuAction* a = h.action("GOTO one; one: IF two; two: IFNOT three; three: DIE", 0, 0, 4);
  std::unique_ptr<InterpreterState> s = h.start(a, {});
  // IF and IFNOT pop a boolean each.
  s->stackTop[1] = ZavuvivivuValue::fromBool(false);
  s->stackTop[2] = ZavuvivivuValue::fromBool(true);
  // stackTop points at the top slot itself, so pushed values start at index 1. IF pops the true on
  // top and IFNOT the false below it, so both conditional jumps are taken.
  s->stackTop += 2;
  // Reading the counter also advances it, which is why the second reading counts itself: 1 for the
  // entry, 3 for the jumps and 1 for the call make 5.
  const uint32_t before = h.context->advanceRescheduleCheck();
  EXPECT_THROW(Interpreter::resumeInterpretation(s.get()), InterpreterKillThisThreadException);
  EXPECT_EQ(before + 5, h.context->advanceRescheduleCheck()) << "entry, three jumps, this call";
}

TEST(StandardInterpreterTest, AFinishedInvocationAnswersTheFirstFramesValue) {
  InterpreterHarness h;
  // Two arguments and one local: LLOAD 1 loads the second argument, so the answer is -11 and not
  // 4.
  ZavuvivivuAction* a = h.action("LLOAD 1; RETURN", 2, 1, 8);
  std::vector<ZavuvivivuValue> args = {ZavuvivivuValue::fromInt(4), ZavuvivivuValue::fromInt(-11)};
  // Preset to this context, so that the null checked at the end shows that the finishing call
  // cleared it.
  globalthreadsynch->stoppedContext.store(h.context.get());
  Continuation<ZavuvivivuValue, void>::Result r = Interpreter::runAction(*h.instance, a, args.data(), false);
  ASSERT_TRUE(r.isDone());
  EXPECT_EQ(-11, r.value().i);
  EXPECT_EQ(nullptr, globalthreadsynch->stoppedContext.load()) << "the stepped context's call finished";
}

TEST(StandardInterpreterTest, ADebuggingEngineHoldsTheModeLockOnlyWhileItInterprets) {
  InterpreterHarness h;
  ZavuvivivuAction* a = h.action("DIE", 0, 0, 4);
  ZavuvivivuImplementation::nooptimize.store(true);
  {
    std::unique_ptr<InterpreterState> s = h.start(a, {});
    EXPECT_THROW(Interpreter::resumeInterpretation(s.get()), InterpreterKillThisThreadException);
    // A write lock can be had only when no reader is left, so success shows that the exception
    // released the interpreter's hold. The attempt takes the lock and must be followed by an
    // unlock.
    EXPECT_TRUE(globalthreadsynch->modeLock.tryWrite()) << "released as the kill exception left";
    globalthreadsynch->modeLock.writeUnlock();
    // A writer of the mode lock keeps states from being destroyed.
    globalthreadsynch->modeLock.writeLock(0);
    std::atomic<bool> destroyed{false};
    // release() hands the state to the thread, which becomes its sole owner; the emptied
    // unique_ptr deletes nothing at the end of the block.
    std::thread destroyer([&destroyed, state = s.release()] {
      delete state;
      destroyed.store(true);
    });
    // Gives the destroyer time to reach its delete and block there.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(destroyed.load());
    // Must come before the join: the destroyer waits for this lock, and joining it while the lock
    // is held would never return.
    globalthreadsynch->modeLock.writeUnlock();
    destroyer.join();
    EXPECT_TRUE(destroyed.load());
  }
  // The state is destroyed before the flag goes back, so it does not live across the change.
  ZavuvivivuImplementation::nooptimize.store(false);
}

// A clock that moves a second per reading and a scheduler's backlog as a
// test tells, for the test's lifetime.
class BusyEngine {
 public:
  // backlog answers each question about the scheduler.
  explicit BusyEngine(bool (*backlog)())
      : savedClock_(Context::timeSource), savedBacklog_(Context::schedulerBacklogged) {
    // The lambda can do without a capture because now is static. The first reading gives 1001, the
    // next 1002, so a few readings pass for seconds of work.
    Context::timeSource = [] { return now += 1.0; };
    Context::schedulerBacklogged = backlog;
  }
  ~BusyEngine() {
    Context::timeSource = savedClock_;
    Context::schedulerBacklogged = savedBacklog_;
  }
  // Not reset between tests, so the clock never runs backwards within the process.
  static inline double now = 1000.0;

 private:
  Context::TimeSource savedClock_;
  bool (*savedBacklog_)();
};

TEST(StandardInterpreterTest, ALoopYieldsWhenItsTimeSliceIsOverAndOtherWorkWaits) {
  InterpreterHarness h;
  ZavuvivivuAction* a = h.action("NOP; loop: GOTO loop", 0, 0, 4);
  std::unique_ptr<InterpreterState> s = h.start(a, {});
  testsupport::LogLineRecorder log(logging::LoggingService::DEBUG);
  BusyEngine busy([] { return true; });
  h.context->startRescheduleChecks();
  EXPECT_FALSE(Interpreter::resumeInterpretation(s.get()));
  // The loop is a jump to itself at position 1, so the saved pc is the same whichever pass the
  // slice ended in.
  EXPECT_EQ(a->code.items() + 1, s->pc);
  bool yielded = false;
  for (const std::string& line : log.lines()) yielded |= line.find(":1 yielding") != std::string::npos;
  EXPECT_TRUE(yielded);
  // As a continuation: the state is handed back to be rescheduled.
  Continuation<ZavuvivivuValue, void>::Result r = h.resume(*s);
  // With a backlog that never clears, the state cannot go on by itself and returns itself as the
  // continuation.
  EXPECT_EQ(s.get(), r.continuation());
}

TEST(StandardInterpreterTest, AYieldWithoutWaitingWorkGoesOnOnTheSameThread) {
  InterpreterHarness h;
  // Static because BusyEngine takes a plain function pointer, which a capturing lambda cannot
  // become.
  static int questions = 0;
  // Counts local 0 down from 2000, past several time-slice checks.
  ZavuvivivuAction* a = h.action(
      "loop: LLOAD 0; ICONST0; IGT; IFNOT done; LLOAD 0; ICONST1; ISUB; LSTORE 0; GOTO loop;"
      "done: LLOAD 0; RETURN",
      1, 0, 8);
  // The time slice sees a backlog and stops the run; by the time the state
  // asks, the work has gone.
  BusyEngine alternating([] { return ++questions % 2 == 1; });
  std::unique_ptr<InterpreterState> s = h.start(a, {ZavuvivivuValue::fromInt(2000)});
  Continuation<ZavuvivivuValue, void>::Result r = h.resume(*s);
  ASSERT_TRUE(r.isDone());
  EXPECT_EQ(0, r.value().i);
  // One stop takes two questions: an odd one, answered true, ends the slice, and an even one,
  // answered false, lets the state go on. Four questions are therefore two stops.
  EXPECT_LE(4, questions) << "the run stopped and went on more than once";
}

TEST(StandardInterpreterTest, ALiteralLoopStoppedAtItsSlicesGoesOnWithItsFrameAndConstants) {
  InterpreterHarness h;
  static int questions = 0;
  // The parity of the count decides the answer, so it starts at zero even when the test is
  // repeated in one process: question 1 then finds a backlog.
  questions = 0;
  // The body is a placeholder. The real code needs the constants' indexes, and those come from the
  // owner of an action that already exists.
  ZavuvivivuAction* a = h.action("RETURNVOID", 1, 2, 8);
  unsigned seven, thirteen;
  {
    NameStore::Locker lock;
    ZavuvivivuTypeDependent* owner = a->getOwner();
    // The count before the add is the index the new constant will get, so it has to be read before
    // each addConstant.
    seven = owner->numConstants();
    owner->addConstant(ZavuvivivuValue::fromInt(7), ZavuvivivuType::integerType, "seven");
    thirteen = owner->numConstants();
    owner->addConstant(ZavuvivivuValue::fromInt(13), ZavuvivivuType::integerType, "thirteen");
  }
  // s := s + (i * 7) % 13 for i below local 0; i is local 1, s local 2.
  BytecodeAssembler code;
  code.text("LSTORE0 1; LSTORE0 2;"
            "loop: LLOAD 1; LLOAD 0; ILT; IFNOT done;"
            "LLOAD 2; LLOAD 1; CLOAD " + std::to_string(seven) + "; IMUL; CLOAD " + std::to_string(thirteen) +
            "; IMOD; IADD; LSTORE 2;"
            "LLOAD 1; ICONST1; IADD; LSTORE 1; GOTO loop;"
            "done: LLOAD 2; RETURN");
  // Replaces the placeholder body; the argument and the two locals declared above stay.
  code.install(*a, 8);
  int64_t expected = 0;
  // The terms begin 0, 7, 1, 8 (for i = 2, 14 % 13 = 1). A local or constant lost at one of the
  // stops would change the sum.
  for (int64_t i = 0; i < 3000; ++i) expected += (i * 7) % 13;
  // Every other question finds a backlog: the run stops at a slice and goes on.
  BusyEngine alternating([] { return ++questions % 2 == 1; });
  std::unique_ptr<InterpreterState> s = h.start(a, {ZavuvivivuValue::fromInt(3000)});
  Continuation<ZavuvivivuValue, void>::Result r = h.resume(*s);
  ASSERT_TRUE(r.isDone());
  EXPECT_EQ(expected, r.value().i);
  EXPECT_LE(4, questions) << "the run stopped and went on more than once";
}

TEST(StandardInterpreterTest, AModeChangeStopsTheRunAtTheNextStopPoint) {
  InterpreterHarness h;
  ZavuvivivuAction* a = h.action("NOP; GOTO next; NOP; next: NOP; ERROP", 0, 0, 4);
  // (The profiling bit alone runs the profiling interpreter, which does not
  // stop for it; the debugging bit runs the debugging one. A bit that no
  // interpreter serves stops them all.)
  constexpr uint32_t kForeignMode = 4;
  const struct {
    uint32_t mode;
    bool pending;
  } cases[] = {{ZavuvivivuSynch::kProfileMode | kForeignMode, false}, {kForeignMode, false}, {0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.pending);
    std::unique_ptr<InterpreterState> s = h.start(a, {});
    {
      // The setting lives only in this inner block, so the second run below starts with the mode
      // cleared.
      SynchSetting setting(c.mode, c.pending);
      EXPECT_FALSE(Interpreter::resumeInterpretation(s.get()));
      // NOP is at 0, GOTO with its operand takes 1 to 3 and the skipped NOP is at 4, which puts
      // next at 5 and ERROP at 6.
      EXPECT_EQ(a->code.items() + 5, s->pc) << "stopped at the jump's target";
      EXPECT_EQ(nullptr, s->pendingContinuation);
    }
    // The next run goes on from there.
    try {
      Interpreter::resumeInterpretation(s.get());
      ADD_FAILURE() << "ERROP did not run";
    } catch (const InterpreterRuntimeException& e) {
      EXPECT_EQ(a->code.items() + 6, e.getPosition());
    }
  }
}

TEST(StandardInterpreterTest, OnlyTheListedInstructionsAreStopPoints) {
  const struct {
    const char* code;  // ends with the instruction under test
    bool stops;
  } cases[] = {
      {"NOP", false},
      {"ICONST1; POP", false},
      {"LLOAD 0; LSTORE 0", false},
      {"ICONST1; ICONST0; IADD; POP", false},
      {"LLOAD 0; LLOAD 0; L2LOAD 0 0; POP; POP; POP; POP", false},
      {"GOTO 0", true},
      {"BCONSTTRUE; IF 0", true},
      {"ICONST0; IFNOT 0", true},
  };
  InterpreterHarness h;
  // A mode bit that no interpreter serves.
  SynchSetting foreignMode(4, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    BytecodeAssembler code;
    // ERROP right behind the tested instruction separates the outcomes: a stop point returns false
    // before ERROP runs, anything else runs into it and throws.
    code.text(c.code).label("after").op("ERROP");
    ZavuvivivuAction* a = h.action(code, 1, 0, 12);
    std::unique_ptr<InterpreterState> s = h.start(a, {ZavuvivivuValue::fromInt(1)});
    if (c.stops) {
      EXPECT_FALSE(Interpreter::resumeInterpretation(s.get()));
      // A jump operand of 0 leads to the instruction behind the jump, so the target of the
      // stopping cases is this label. Both conditional cases have a condition that takes the jump.
      EXPECT_EQ(a->code.items() + code.positionOf("after"), s->pc);
    } else {
      EXPECT_THROW(Interpreter::resumeInterpretation(s.get()), InterpreterRuntimeException);
    }
  }
}

// A continuation that waits for `waits` resumptions, then finishes (or,
// with a successor, hands over to it once).
class Waiting : public Continuation<ZavuvivivuValue, void> {
 public:
  explicit Waiting(int waits, Continuation<ZavuvivivuValue, void>* successor = nullptr)
      : waits_(waits), successor_(successor) {}
  ~Waiting() override { ++destroyed; }
  Result resume(Context*) override {
    seenState = Interpreter::getCurrentState();
    // The exchange empties successor_ before handing it out, so the handover happens once. The
    // receiver then owns the successor, and the destructor here leaves it alone.
    if (successor_ != nullptr) return Result(std::exchange(successor_, nullptr));
    // Returning itself means still waiting. With waits 2, the first call leaves 1 and returns
    // this; the second reaches 0 and finishes.
    return --waits_ > 0 ? Result(this) : Result(ZavuvivivuValue());
  }
  void toString(StringBuffer& out) override { out << "waiting"; }
  State getState() override { return BLOCKED; }
  // Shared by all instances and never reset, so tests compare it with a count taken beforehand.
  static inline int destroyed = 0;
  // The state the interpreting thread named when this was last resumed.
  static inline InterpreterState* seenState = nullptr;

 private:
  int waits_;
  Continuation<ZavuvivivuValue, void>* successor_;
};

TEST(StandardInterpreterTest, APendingContinuationRunsFirstAndKeepsTheFrameWhileItWaits) {
  InterpreterHarness h;
  ZavuvivivuAction* a = h.action("NOP; ERROP", 0, 0, 4);
  std::unique_ptr<InterpreterState> s = h.start(a, {});
  // Set by hand to ERROP, as if an earlier run had saved its frame there.
  s->pc = a->code.items() + 1;
  auto* last = new Waiting(2);
  s->pendingContinuation = new Waiting(1, last);
  const int destroyedBefore = Waiting::destroyed;
  // Round 0 resumes the first continuation, which is replaced by last without last being resumed
  // yet. Round 1 resumes last, taking its waits from 2 to 1. The resumption after the loop takes
  // them to 0 and lets the code run.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ZavuvivivuValue* top = s->stackTop;
    Continuation<ZavuvivivuValue, void>::Result r = h.resume(*s);
    ASSERT_FALSE(r.isDone());
    EXPECT_EQ(s.get(), r.continuation());
    EXPECT_EQ(last, s->pendingContinuation) << "the replacement waits in its place";
    EXPECT_EQ(BaseContinuation::BLOCKED, s->getState());
    EXPECT_EQ(a->code.items() + 1, s->pc);
    EXPECT_EQ(top, s->stackTop);
    // The first round raises this from 0 to 1, and the second must not count the entry again.
    EXPECT_EQ(1, s->entered);
  }
  // One deletion in two rounds: last is still pending and must survive them.
  EXPECT_EQ(destroyedBefore + 1, Waiting::destroyed) << "the replaced continuation is deleted";
  EXPECT_EQ(s.get(), Waiting::seenState) << "the thread names the state it interprets";
  EXPECT_EQ(nullptr, Interpreter::getCurrentState()) << "and only while it does";
  StringBuffer text;
  s->toString(text);
  std::string expected = "interpreter(" + h.monitor->monitor->getFullName() + "." + a->getName() +
                         ", file=" + h.monitor->monitor->getFilename() + ":1, waiting)";
  EXPECT_EQ(expected, std::string(text.data, text.size));

  // The last wait ends: the code goes on at the saved pc.
  InterpreterRuntimeException e = [&] {
    // The error is caught inside the lambda so that the state can be examined afterwards. Without
    // an error, the blank one returned below fails the position check.
    try {
      h.resume(*s);
    } catch (const InterpreterRuntimeException& error) {
      return error;
    }
    return InterpreterRuntimeException("", "", nullptr, nullptr, nullptr);
  }();
  EXPECT_EQ(a->code.items() + 1, e.getPosition());
  EXPECT_EQ(destroyedBefore + 2, Waiting::destroyed);
  EXPECT_EQ(nullptr, s->pendingContinuation);
  EXPECT_EQ(BaseContinuation::RUNNABLE, s->getState());
}

TEST(StandardInterpreterTest, APendingContinuationThatThrowsIsDeletedAndTheErrorPropagates) {
  class Failing : public Waiting {
   public:
    // Deriving from Waiting lets its destructor count this deletion too.
    Failing() : Waiting(1) {}
    Result resume(Context*) override { throw std::runtime_error("plug-in failed"); }
  };
  InterpreterHarness h;
  std::unique_ptr<InterpreterState> s = h.start(h.action("RETURNVOID", 0, 0, 4), {});
  s->pendingContinuation = new Failing();
  const int destroyedBefore = Waiting::destroyed;
  // The exception keeps its own type and is not turned into an interpreter error.
  EXPECT_THROW(h.resume(*s), std::runtime_error);
  EXPECT_EQ(destroyedBefore + 1, Waiting::destroyed);
  // The pointer must be cleared along with the deletion, or the state would keep naming a dead
  // object.
  EXPECT_EQ(nullptr, s->pendingContinuation);
}

TEST(StandardInterpreterTest, EntryLineShowsAPendingContinuation) {
  InterpreterHarness h;
  ZavuvivivuAction* a = h.action("ERROP", 0, 0, 4);
  testsupport::LogLineRecorder log(logging::LoggingService::DEBUG);
  const std::string entering = h.monitor->monitor->getFullName() + "." + a->getName() + " [" +
                               std::to_string(h.instance->getId()) + "]:1 : entering vuzezezovuver interpreter";
  for (bool pending : {false, true}) {
    SCOPED_TRACE(pending);
    log.clear();
    std::unique_ptr<InterpreterState> s = h.start(a, {});
    // One wait ends at the first resumption, so ERROP runs within the same call and both rounds
    // end in the same exception.
    if (pending) s->pendingContinuation = new Waiting(1);
    EXPECT_THROW(h.resume(*s), InterpreterRuntimeException);
    EXPECT_TRUE(log.has(entering + (pending ? " (with continuation)" : ""))) << log.lines().size();
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
