/*
 * Runs small bytecode programs on real interpreter states and checks how a failure becomes an
 * exception value, which catch block takes it, what the handler finds, and what leaves the
 * interpreter when no block is open. The fixture wraps C++ lambdas as built-in methods, so a
 * program can throw from native code or look at the interpreter in the middle of a run. The text
 * that call returns is spliced into the program, h.action assembles it, and h.run or escape
 * executes it. A called action must be assembled before its caller, whose code contains its index.
 * Many lambdas capture test locals by reference, so they may run only while those locals live.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "execution/Continuation.h"
#include "execution/InterpreterRuntimeException.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterState.h"
#include "interpreter/InterpreterUnwind.h"
#include "interpreter/StandardInterpreter.h"
#include "runtime/MethodRuntimeError.h"
#include "testsupport/BytecodeAssembler.h"
#include "testsupport/FakeCallables.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/TestMonitor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuEPLException.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::FunctionMethod;
using testsupport::InterpreterHarness;
using testsupport::LogLineRecorder;
using EscapingException = InterpreterRuntimeExceptionException<ZavuvivivuEPLException*>;

ZavuvivivuValue I(int64_t v) { return ZavuvivivuValue::fromInt(v); }
ZavuvivivuValue O(ZavuvivivuObjectBase* o) { return ZavuvivivuValue::fromObject(o); }
// An unchecked cast, valid only for a slot that holds an exception or null. A program that ends
// with ICONST0 yields null here, which is how the tests notice that its handler did not run.
ZavuvivivuEPLException* X(ZavuvivivuValue v) { return static_cast<ZavuvivivuEPLException*>(v.o); }

class ExceptionsTest : public ::testing::Test {
 protected:
  // A built-in void method of the monitor with params integer parameters,
  // at the returned index of the monitor's peer routines.
  unsigned method(unsigned params, FunctionMethod::Body body) {
    Monitor* owner = h.monitor->monitor;
    // The counter gives the methods distinct names, m1, m2 and so on, so several can live on the
    // same monitor.
    auto* m = new FunctionMethod(owner, ("m" + std::to_string(++methods_)).c_str(), nullptr,
                                 std::vector<ZavuvivivuType*>(params, ZavuvivivuType::integerType), true, true,
                                 std::move(body));
    // One hold of the lock covers both adding the method and giving it its peer index.
    NameStore::Locker locked;
    owner->addMethod(m);
    return owner->addPeerRoutine(m);
  }
  std::string call(unsigned params, FunctionMethod::Body body) {
    return "VOIDMETHOD " + std::to_string(method(params, std::move(body)));
  }
  // The SELFCALL operand of a.
  static std::string self(ZavuvivivuAction* a) { return std::to_string(a->constantIndex); }
  // An exception value of the instance without a stack trace.
  ZavuvivivuEPLException* fresh(const char* message, const char* type) {
    return ZavuvivivuEPLException::factory(message, type, nullptr, h.instance.get());
  }
  // The escaping exception of running a; fails when it finishes.
  EscapingException escape(ZavuvivivuAction* a, const std::vector<ZavuvivivuValue>& args = {}) {
    try {
      h.run(a, args);
    } catch (const EscapingException& e) {
      return e;
    }
    ADD_FAILURE() << "nothing escaped";
    return EscapingException(nullptr, InterpreterRuntimeException("", "", nullptr, nullptr, nullptr), nullptr,
                             nullptr, nullptr);
  }

  // Members are initialized in the order declared: anyType needs h, and T needs anyType. Keep the
  // three in this order.
  InterpreterHarness h;
  // The catch type operand of every TRY (recorded, never compared).
  const unsigned anyType = h.monitor->monitor->addPeerType(ZavuvivivuType::integerType);
  const std::string T = std::to_string(anyType);
  unsigned methods_ = 0;
};

// main(7) records its state, opens a block, pushes 1, 1 and 7, and calls down to f3, which divides
// 7 by 0. The two ones are still on main's stack when the failure comes, so the handler works only
// if the unwinding drops the three callee frames and also cuts main's own stack back.
TEST_F(ExceptionsTest, FailureThreeCallsDeepContinuesAtTheHandlerWithTheTryFrame) {
  ZavuvivivuAction* f3 = h.action("LLOAD 0; ICONST0; IDIV; RETURN", 1, 0, 8);
  ZavuvivivuAction* f2 = h.action("LLOAD 0; SELFCALL " + self(f3) + "; RETURN", 1, 0, 8);
  ZavuvivivuAction* f1 = h.action("LLOAD 0; SELFCALL " + self(f2) + "; RETURN", 1, 0, 8);
  // A method records the top slot and the argument it is given, before the
  // TRY and in the handler.
  std::vector<ZavuvivivuValue*> tops;
  std::vector<int64_t> seen;
  const std::string record = call(1, [&](MThread*, ZavuvivivuValue* args) {
    // args points at the pushed argument, so args - 1 is the slot below it: the top of the stack
    // as it was before the argument went on. Any leftover value would shift it.
    tops.push_back(args - 1);
    seen.push_back(args[0].i);
    return FunctionMethod::CallResult{nullptr, ZavuvivivuValue()};
  });
  // main(x), local 1 takes the exception.
  ZavuvivivuAction* main = h.action("LLOAD 0; " + record + "; TRY h " + T + " 1; ICONST1; ICONST1; LLOAD 0; SELFCALL " +
                                        self(f1) + "; IADD; IADD; CATCH; RETURN;" +
                                        "h: LLOAD 0; " + record + "; LLOAD 1; RETURN",
                                    1, 1, 8);
  ZavuvivivuEPLException* e = X(h.run(main, {I(7)}));
  ASSERT_NE(nullptr, e);
  EXPECT_STREQ("Integer divide by zero", e->getMessage());
  EXPECT_STREQ("ArithmeticException", e->getExceptionType());
  // The trace covers the whole call chain at the moment of failure, though the frames of f3, f2
  // and f1 are gone by the time the handler runs.
  EXPECT_EQ(4u, e->getStackTrace()->size()) << "f3, f2, f1 and main";
  ASSERT_EQ(2u, tops.size());
  EXPECT_EQ(tops[0], tops[1]) << "the handler runs at the stack height of the TRY";
  EXPECT_EQ(7, seen[1]) << "with the TRY's locals";
}

// Each case throws a different C++ type out of a native method. Exceptions that carry a type name
// keep it. Another standard exception keeps only its text, and a thrown int has neither, so both
// end up as OtherInternalException.
TEST_F(ExceptionsTest, EngineFailuresBecomeExceptionsOfTheirTypes) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    const char* message;
    const char* type;
  };
  const std::vector<Case> cases = {
      {"method error", [] { throw MethodRuntimeError("bad index", "IndexOutOfBoundsException"); }, "bad index",
       "IndexOutOfBoundsException"},
      {"engine exception", [] { throw ZavuvivivuException("bad text", "ParseException"); }, "bad text",
       "ParseException"},
      {"runtime error", [] { throw InterpreterRuntimeException("bad cast", "CastException", nullptr, nullptr, nullptr); },
       "bad cast", "CastException"},
      {"other standard", [] { throw std::length_error("too long"); }, "too long", "OtherInternalException"},
      {"non standard", [] { throw 42; }, "Non Standard exception", "OtherInternalException"},
  };
  for (const Case& c : cases) {
    // c is captured by reference, which holds because the method is run within the same loop pass.
    const std::string fail = call(0, [&c](MThread*, ZavuvivivuValue*) -> FunctionMethod::CallResult {
      c.fail();
      return {};
    });
    // Without a failure the program returns 0, which X turns into null and the assertion below
    // reports.
    ZavuvivivuAction* a = h.action("TRY h " + T + " 0; " + fail + "; ICONST0; RETURN; h: LLOAD 0; RETURN", 0, 1, 8);
    ZavuvivivuEPLException* e = X(h.run(a));
    ASSERT_NE(nullptr, e) << c.name;
    EXPECT_STREQ(c.message, e->getMessage()) << c.name;
    EXPECT_STREQ(c.type, e->getExceptionType()) << c.name;
  }
}

TEST_F(ExceptionsTest, CatchWithoutVariableDropsTheException) {
  ZavuvivivuAction* a =
      h.action("ICONST1; LSTORE 0; TRY h " + T + " 65535; ICONST1; ICONST0; IDIV; RETURN; h: LLOAD 0; RETURN", 0, 1, 8);
  EXPECT_EQ(1, h.run(a).i);
}

TEST_F(ExceptionsTest, InnermostBlockTakesTheFailureThenTheOuterOne) {
  LogLineRecorder log(LoggingService::DEBUG);
  // First 1 / 0 fails and goes to inner, leaving one open block. There the remainder of 1 and -1
  // is 0 without a failure, then 0 / 0 fails and goes to outer, leaving none. A block is removed
  // before its handler runs; otherwise the second failure would enter inner again without end.
  ZavuvivivuAction* a = h.action("TRY outer " + T + " 0; TRY inner " + T + " 0; ICONST1; ICONST0; IDIV; RETURN;" +
                                     "inner: ICONST1; ICONSTM1; IMOD; ICONST0; IDIV; RETURN; outer: ICONST1; RETURN",
                                 0, 1, 8);
  EXPECT_EQ(1, h.run(a).i) << "the inner handler's own failure goes to the outer block";
  EXPECT_TRUE(log.has("Caught exception Integer divide by zero in ROZ, exceptionStack has 1 entries remaining"));
  EXPECT_TRUE(log.has("Caught exception Integer divide by zero in ROZ, exceptionStack has 0 entries remaining"));
}

// The first CATCH runs with no block open and must do nothing. The second closes the block just
// opened, so the division after it has no handler and leaves the interpreter.
TEST_F(ExceptionsTest, CatchClosesTheInnermostBlockAndIgnoresAnEmptyList) {
  ZavuvivivuAction* a =
      h.action("CATCH; TRY h " + T + " 0; CATCH; ICONST1; ICONST0; IDIV; RETURN; h: ICONST1; RETURN", 0, 1, 8);
  EscapingException e = escape(a);
  EXPECT_STREQ("ArithmeticException", e.getType()) << "the closed block catches nothing";
}

TEST_F(ExceptionsTest, ClosingBlocksGivesStorageBackAtAQuarterOfTheCapacity) {
  std::vector<std::pair<unsigned long, unsigned long>> seen;  // count, capacity
  const std::string look = call(0, [&](MThread*, ZavuvivivuValue*) {
    // The method runs inside the invocation it observes, so the thread's current state is the one
    // whose blocks are being counted.
    const vqtl::Vector<CatchBlock>& blocks = Interpreter::getCurrentState()->catchBlocks;
    seen.emplace_back(blocks.count(), blocks.capacity());
    return FunctionMethod::CallResult{nullptr, ZavuvivivuValue()};
  });
  // open(n, keep): opens n blocks, looks, closes all but keep, looks.
  ZavuvivivuAction* a = h.action("open: TRY h " + T + " 65535; LLOAD 2; ICONST1; IADD; LSTORE 2;" +
                                     "LLOAD 2; LLOAD 0; ILT; IF open; " + look + ";" +
                                     "close: CATCH; LLOAD 2; ICONST1; ISUB; LSTORE 2;" +
                                     "LLOAD 2; LLOAD 1; IGT; IF close; " + look + "; RETURNVOID; h: RETURNVOID",
                                 2, 1, 8);
  // The two runs sit on either side of the limit. With 40 blocks the capacity is 64, a quarter of
  // which is 16. Closing down to 17 keeps 64, while closing one more, to 16, halves it to 32.
  h.run(a, {I(40), I(17)});
  h.run(a, {I(40), I(16)});
  using Seen = std::vector<std::pair<unsigned long, unsigned long>>;
  EXPECT_EQ((Seen{{40, 64}, {17, 64}, {40, 64}, {16, 32}}), seen);
}

// With no block open the failure is logged and then thrown out of the interpreter as a C++
// exception that carries the exception value. Message, type and full text must agree between the
// two.
TEST_F(ExceptionsTest, UncaughtFailureLogsItsFullTextThenTheStackAndEscapes) {
  LogLineRecorder log(LoggingService::ERROR);
  testsupport::BytecodeAssembler code;
  code.line(12).text("ICONST1; ICONST0; IDIV; RETURN");
  ZavuvivivuAction* a = h.action(code, 0, 0, 8);
  EscapingException e = escape(a);
  ASSERT_NE(nullptr, e.getPayload());
  EXPECT_STREQ("Integer divide by zero", e.what());
  EXPECT_STREQ("ArithmeticException", e.getType());
  EXPECT_STREQ("ArithmeticException", e.getPayload()->getExceptionType());
  const InterpreterRuntimeException expected("Integer divide by zero", "ArithmeticException", h.instance.get(), a,
                                             a->code.items() + 2);
  EXPECT_NE(std::string::npos, expected.getFullText().find("line 12")) << expected.getFullText();
  EXPECT_EQ(expected.getFullText(), e.getFullText()) << "computed for the failing instruction";
  const std::vector<std::string> errors = log.linesAt(LoggingService::ERROR);
  ASSERT_EQ(2u, errors.size());
  EXPECT_EQ(expected.getFullText(), errors[0]);
  // Only the start of the dump is compared, which is the monitor's full name and the instance id;
  // the frames after it are left open.
  const std::string dumpLead = h.monitor->monitor->getFullName() + " [" + std::to_string(h.instance->getId()) +
                               "] Stack dump:\n\t";
  EXPECT_EQ(dumpLead, errors[1].substr(0, dumpLead.size())) << errors[1];
}

// An exception gets its stack trace at its first THROW, not when it is created. fresh makes one
// without a trace, and the first run fills it in with two frames. The second run throws the same
// value from another action, and the trace must still be the first one, so that it tells where the
// failure began.
TEST_F(ExceptionsTest, ThrowGivesANewExceptionTheThrowStackAndARethrowKeepsIt) {
  testsupport::BytecodeAssembler thrower;
  thrower.line(5).text("LLOAD 0; THROW");
  ZavuvivivuAction* f = h.action(thrower, 1, 0, 8);
  ZavuvivivuAction* main = h.action("TRY h " + T + " 1; LLOAD 0; SELFVOIDCALL " + self(f) +
                                        "; ICONST0; RETURN; h: LLOAD 1; RETURN",
                                    1, 1, 8);
  ZavuvivivuEPLException* thrown = fresh("my message", "MyException");
  ZavuvivivuEPLException* caught = X(h.run(main, {O(thrown)}));
  EXPECT_EQ(thrown, caught) << "the thrown value itself";
  ASSERT_EQ(2u, thrown->getStackTrace()->size()) << "the thrower and main";
  const std::string trace = thrown->toStringOnlyStackTrace();
  EXPECT_NE(std::string::npos, trace.find(":5\n")) << trace;

  ZavuvivivuAction* rethrow = h.action("LLOAD 0; THROW", 1, 0, 8);
  EscapingException e = escape(rethrow, {O(thrown)});
  EXPECT_EQ(thrown, e.getPayload());
  EXPECT_STREQ("my message", e.what());
  EXPECT_STREQ("MyException", e.getType());
  EXPECT_EQ(trace, thrown->toStringOnlyStackTrace()) << "a rethrow keeps the trace it had";
}

TEST_F(ExceptionsTest, ThrowOfNullIsANullPointerException) {
  // Local 1 is never written, so THROW finds null there. The handler then receives a new exception
  // in local 0 in place of the missing one.
  ZavuvivivuAction* a = h.action("TRY h " + T + " 0; LLOAD 1; THROW; h: LLOAD 0; RETURN", 0, 2, 8);
  ZavuvivivuEPLException* e = X(h.run(a));
  ASSERT_NE(nullptr, e);
  EXPECT_STREQ("NullPointerException", e->getExceptionType());
}

// The method starts a second run on the same thread, and the failure crosses native code between
// the two runs. The outer block must receive the payload of that C++ exception, not a new value
// wrapped around it, so its identity, type and trace survive.
TEST_F(ExceptionsTest, EscapeFromANestedRunIsDeliveredAsTheSameValueOutside) {
  ZavuvivivuAction* inner = h.action("ICONST1; ICONST0; IDIV; RETURNVOID", 0, 0, 8);
  ZavuvivivuEPLException* innerValue = nullptr;
  const std::string nested = call(0, [&](MThread* thread, ZavuvivivuValue*) {
    try {
      Interpreter::runAction(*thread, inner, nullptr, false);
    } catch (const EscapingException& e) {
      innerValue = e.getPayload();
      // A bare throw passes on the exception being handled with its payload intact.
      throw;
    }
    return FunctionMethod::CallResult{nullptr, ZavuvivivuValue()};
  });
  ZavuvivivuAction* outer = h.action("TRY h " + T + " 0; " + nested + "; ICONST0; RETURN; h: LLOAD 0; RETURN", 0, 1, 8);
  LogLineRecorder log(LoggingService::ERROR);
  ZavuvivivuEPLException* caught = X(h.run(outer));
  ASSERT_NE(nullptr, innerValue);
  EXPECT_EQ(innerValue, caught);
  // The two lines are the failure text and the stack dump of the nested run. The outer run finds a
  // handler, so it adds none.
  EXPECT_EQ(2u, log.linesAt(LoggingService::ERROR).size()) << "logged once, where it left the nested run";
}

// Two things pass an open block untouched: the exception that stops the monitor, and a failure
// raised while pending work is being resumed, before any further instruction runs.
TEST_F(ExceptionsTest, ControlExceptionsAndFailuresAtEntryAreNotCatchable) {
  const std::string stop = call(0, [](MThread*, ZavuvivivuValue*) -> FunctionMethod::CallResult {
    throw MonitorStopped();
  });
  ZavuvivivuAction* stopped = h.action("TRY h " + T + " 0; " + stop + "; RETURNVOID; h: RETURNVOID", 0, 1, 8);
  EXPECT_THROW(h.run(stopped), MonitorStopped);

  // A method whose pending work fails when the invocation resumes it.
  struct Failing : Continuation<ZavuvivivuValue, void> {
    void toString(StringBuffer& out) override { out << "failing"; }
    Result resume(Context*) override { throw MethodRuntimeError("late", "IllegalStateException"); }
  };
  const std::string wait = call(0, [](MThread*, ZavuvivivuValue*) {
    return FunctionMethod::CallResult{new Failing(), ZavuvivivuValue()};
  });
  ZavuvivivuAction* a = h.action("TRY h " + T + " 0; " + wait + "; RETURNVOID; h: RETURNVOID", 0, 1, 8);
  std::unique_ptr<InterpreterState> state = h.start(a, {});
  // The first resume runs up to the method and suspends. The second enters through the
  // continuation, whose error comes out as the plain MethodRuntimeError, not turned into an
  // exception value. resumeImpl is called directly so that both steps can be seen.
  ASSERT_EQ(Interpreter::SUSPENDED, StandardInterpreter::resumeImpl(state.get()));
  EXPECT_THROW(StandardInterpreter::resumeImpl(state.get()), MethodRuntimeError);
  EXPECT_EQ(1u, state->catchBlocks.count()) << "the block stays as it was";
}

TEST_F(ExceptionsTest, NestedRunsOnOneThreadStopAtTheLimitWithAStackOverflow) {
  // An action whose method runs the action again on the same thread.
  ZavuvivivuAction* again = nullptr;
  unsigned deepest = 0;
  InterpreterState* outerSeen = nullptr;
  const std::string recurse = call(0, [&](MThread* thread, ZavuvivivuValue*) {
    // Taken on entry, before the next level starts, so it ends up as the depth of the last run
    // that was allowed.
    deepest = std::max(deepest, InterpreterUnwind::NestedInvocation::depth());
    InterpreterState* const outer = Interpreter::getCurrentState();
    try {
      Interpreter::runAction(*thread, again, nullptr, false);
    } catch (...) {
      // Checked at every level on the way out. If a failed nested run left its own state as the
      // current one, the run around it would go on with the wrong state.
      outerSeen = Interpreter::getCurrentState();
      EXPECT_EQ(outer, outerSeen) << "a nested run gives the thread's state back";
      throw;
    }
    return FunctionMethod::CallResult{nullptr, ZavuvivivuValue()};
  });
  again = h.action(recurse + "; RETURNVOID", 0, 0, 8);
  ZavuvivivuAction* top = h.action("TRY h " + T + " 0; " + recurse + "; ICONST0; RETURN; h: LLOAD 0; RETURN", 0, 1, 8);
  ZavuvivivuEPLException* e = nullptr;
  {
    // The recorder is set to FATAL for this run alone, as a failure that leaves a run is logged at
    // ERROR.
    LogLineRecorder quiet(LoggingService::FATAL);
    e = X(h.run(top));
  }
  ASSERT_NE(nullptr, e);
  EXPECT_STREQ("Stack overflow", e->getMessage());
  EXPECT_STREQ("StackOverflowException", e->getExceptionType());
  // The limit itself is still reached; it is the run beyond it that is refused, with an exception
  // the outermost block can catch.
  EXPECT_EQ(InterpreterUnwind::kMaxNestedInvocations, deepest);
  // The count must return to zero after unwinding by exception, or later runs on this thread would
  // hit the limit too early.
  EXPECT_EQ(0u, InterpreterUnwind::NestedInvocation::depth());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
