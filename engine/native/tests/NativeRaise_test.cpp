// Raising ROZ exceptions from native code on a real runner: through the
// native frames of NativeFrames.ll (compiled into this program) to a catch,
// or, with no catch on the stack, out of the run to the scheduler.
//
//   entry (C++) -> nativeOuter -> nativeMiddle -> passThroughFrame (C++) -> nativeInner -> raiseFromTest (C++)
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "execution/InterpreterRuntimeException.h"
#include "execution/LLVMStackTrace.h"
#include "execution/MThread.h"
#include "native/NativeExceptions.h"
#include "native/tests/NativeFrames.h"
#include "runtime/MethodRuntimeError.h"
#include "testsupport/NativeRun.h"
#include "testsupport/TestMonitor.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuEPLException.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuType.h"

using com::veloq::VeloqException_t;
using com::veloq::zavuvivivu::MThread;
using com::veloq::zavuvivivu::ZavuvivivuEPLException;

namespace {
// What raiseFromTest does.
std::function<void(MThread*)> raiser;
}  // namespace

extern "C" {
// Hands the raise to whatever the running test has put in raiser. A test must set raiser before it
// starts the run, because calling an empty std::function throws std::bad_function_call instead of
// a ROZ exception.
void raiseFromTest(MThread* thread) { raiser(thread); }
// A plain C++ frame in the middle of the native ones. It has no catch, so a raise from below has
// to unwind through it, and it must not show up as an entry in the expected stack traces.
void passThroughFrame(MThread* thread) { nativeInner(thread); }
void landingPadEntered(int) {}
}  // extern "C"

namespace com::veloq {
namespace {

using zavuvivivu::InterpreterRuntimeException;
using zavuvivivu::InterpreterRuntimeExceptionException;
using zavuvivivu::ZavuvivivuAction;
using zavuvivivu::ZavuvivivuValue;
using Escaping = InterpreterRuntimeExceptionException<ZavuvivivuEPLException*>;

class NativeRaiseTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the global record pointers that the native
  // frames read must be pointed at the new fixture's records here, or they would still refer to
  // those of an earlier test.
  void SetUp() override {
    outer_ = native_.harness.monitor->action("outer", {});
    middle_ = native_.harness.monitor->action("middle", {});
    inner_ = native_.harness.monitor->action("inner", {});
    // The three lines differ, so an expected trace such as inner 30, middle 20, outer 10 shows
    // both which frame was probed and in which order.
    trace(innerRecord_, inner_, 30);
    trace(middleRecord_, middle_, 20);
    trace(outerRecord_, outer_, 10);
    catchRecord_.kind = VeloqException_t::kCatch;
    catchRecord_.value = 1;
    innerTrace = &innerRecord_;
    middleTrace = &middleRecord_;
    outerTrace = &outerRecord_;
    outerCatch = &catchRecord_;
  }
  static void trace(VeloqException_t& record, ZavuvivivuAction* action, int line) {
    record.kind = VeloqException_t::kStackTrace;
    record.action = action;
    record.line = line;
  }
  // Runs the frames natively with raiser at the innermost point; the
  // exception value that the outer frame caught (null when none).
  ZavuvivivuEPLException* caughtThroughFrames(const std::function<void(MThread*)>& raiserFn, int64_t* selector) {
    ::raiser = raiserFn;
    // Stays null unless the outer frame stores a caught value. If nothing catches the raise,
    // nativeOuter does not return, the selector keeps the caller's starting value and the
    // exception leaves run.
    ZavuvivivuEPLException* caught = nullptr;
    native_.run([&](MThread* thread) {
      *selector = nativeOuter(thread, &caught);
      return ZavuvivivuValue();
    });
    return caught;
  }
  // The lines of the value's stack dump after "Stack dump:", each without
  // the owner's name: "<action>() <file>:<line>".
  static std::vector<std::string> frames(ZavuvivivuEPLException* e) {
    // Cuts the dump at every newline and tab pair, so the heading before the first pair is
    // dropped. For an entry "pkg.M.inner() :30" the search goes back from the bracket to the dot
    // before "inner" and keeps "inner() :30"; with no dot, rfind gives npos, npos + 1 wraps to 0
    // and the whole entry is kept.
    std::vector<std::string> lines;
    const std::string dump = e->toStringOnlyStackTrace();
    for (std::size_t at = dump.find("\n\t"); at != std::string::npos;) {
      const std::size_t next = dump.find("\n\t", at + 2);
      // The 2 skips the newline and tab themselves. With separators at 10 and 30 the entry starts
      // at 12 and is 18 characters long; the last entry runs to the end of the dump.
      const std::string line = dump.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
      lines.push_back(line.substr(line.rfind('.', line.find('(')) + 1));
      at = next;
    }
    return lines;
  }

  zavuvivivu::testsupport::NativeRun native_;
  ZavuvivivuAction* outer_ = nullptr;
  ZavuvivivuAction* middle_ = nullptr;
  ZavuvivivuAction* inner_ = nullptr;
  VeloqException_t innerRecord_{}, middleRecord_{}, outerRecord_{}, catchRecord_{};
  // A record of neither kind.
  VeloqException_t noClause_{};
};

TEST_F(NativeRaiseTest, ARuntimeErrorIsCaughtUpTheNativeFramesWithTheProbedStackTrace) {
  int64_t selector = -1;
  ZavuvivivuEPLException* caught = caughtThroughFrames(
      [](MThread* thread) { throwRuntimeErrorImpl(thread, "Integer divide by zero", "ArithmeticException", nullptr); },
      &selector);
  // The selector starts at -1, so a 2 shows that the outer frame really returned one.
  EXPECT_EQ(2, selector);
  ASSERT_NE(nullptr, caught);
  EXPECT_STREQ("Integer divide by zero", caught->getMessage());
  EXPECT_STREQ("ArithmeticException", caught->getExceptionType());
  EXPECT_EQ((std::vector<std::string>{"inner() :30", "middle() :20", "outer() :10"}), frames(caught));
  // The trace is still on the instance after the catch, with the innermost frame as entry 0.
  LLVMStackTrace* trace = native_.instance()->getLLVMStackTrace();
  ASSERT_EQ(3u, trace->size());
  EXPECT_EQ(inner_, trace->entry(0).action);
}

TEST_F(NativeRaiseTest, EachRaiseEmptiesTheTraceBeforeProbing) {
  // A stale entry left before the raise. With three frames probed, a trace that was not emptied
  // first would hold four entries.
  native_.instance()->getLLVMStackTrace()->appendEntry(outer_, 99);
  int64_t selector = -1;
  caughtThroughFrames([](MThread* thread) { throwRuntimeErrorImpl(thread, "m", "IllegalArgumentException", nullptr); },
                      &selector);
  EXPECT_EQ(3u, native_.instance()->getLLVMStackTrace()->size());
}

TEST_F(NativeRaiseTest, ThrowingAnExceptionValueRaisesThatSameObjectAndFillsItsEmptyTrace) {
  ZavuvivivuEPLException* value = nullptr;
  int64_t selector = -1;
  ZavuvivivuEPLException* caught = caughtThroughFrames(
      [&](MThread* thread) {
        // Made inside the run because the factory takes the running thread. The pointer is kept so
        // that the caught object can be compared by identity and not only by its text.
        value = ZavuvivivuEPLException::factory(ZavuvivivuValue(), ZavuvivivuValue(), thread);
        throwImpl(thread, value);
      },
      &selector);
  EXPECT_EQ(value, caught);
  EXPECT_EQ((std::vector<std::string>{"inner() :30", "middle() :20", "outer() :10"}), frames(caught));
}

TEST_F(NativeRaiseTest, AnExceptionNoNativeFrameCatchesEndsTheRunCarryingItsValue) {
  // The record lives in the fixture, so the pointer stays valid for the run, and the next SetUp
  // puts the catch record back.
  outerCatch = &noClause_;  // no catch clause left
  ::raiser = [](MThread* thread) { throwRuntimeErrorImpl(thread, "Out of bounds", "IndexOutOfBoundsException", nullptr); };
  try {
    native_.run([](MThread* thread) {
      ZavuvivivuEPLException* out = nullptr;
      nativeOuter(thread, &out);
      return ZavuvivivuValue();
    });
    FAIL() << "the run did not fail";
  } catch (const Escaping& e) {
    EXPECT_STREQ("Out of bounds", e.what());
    EXPECT_STREQ("IndexOutOfBoundsException", e.getType());
    // An ASSERT, since the lines after it read through the payload.
    ASSERT_NE(nullptr, e.getPayload());
    EXPECT_STREQ("Out of bounds", e.getPayload()->getMessage());
    EXPECT_EQ((std::vector<std::string>{"inner() :30", "middle() :20", "outer() :10"}), frames(e.getPayload()));
  }
}

// What rethrowExceptionAsLLVM makes of each kind of exception that engine
// code may be handling.
struct Conversion {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::function<void()> thrower;
  const char* message;
  const char* type;
};

// Takes the runner from NativeRaiseTest and adds one table row as its parameter. The native frames
// are set up but not called here.
class RethrowTest : public NativeRaiseTest, public ::testing::WithParamInterface<Conversion> {};

TEST_P(RethrowTest, TheHandledExceptionBecomesAnROZException) {
  const Conversion& c = GetParam();
  try {
    native_.run([&](MThread* thread) {
      try {
        c.thrower();
      } catch (...) {
        // Must be called inside the handler, because the exception being handled is its input and
        // is not passed as an argument. Were it to return, the run would end normally and reach
        // the FAIL below.
        rethrowExceptionAsLLVM(thread);
      }
      return ZavuvivivuValue();
    });
    FAIL() << "the run did not fail";
  } catch (const Escaping& e) {
    EXPECT_STREQ(c.message, e.what());
    EXPECT_STREQ(c.type, e.getType());
    ASSERT_NE(nullptr, e.getPayload());
    // The message and type are checked twice, on the C++ exception that leaves the run and on the
    // ROZ value it carries.
    EXPECT_STREQ(c.message, e.getPayload()->getMessage());
    EXPECT_STREQ(c.type, e.getPayload()->getExceptionType());
  }
}

// The first three kinds bring their own type name, which must survive. A standard exception keeps
// only its what() text, and a thrown int has no text at all, so those two rows expect
// OtherInternalException, the last with a fixed message.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RethrowTest,
    ::testing::Values(
        Conversion{"RuntimeError",
                   [] { throw InterpreterRuntimeException("bad index", "IndexOutOfBoundsException", nullptr, nullptr,
                                                          nullptr); },
                   "bad index", "IndexOutOfBoundsException"},
        Conversion{"MethodRuntimeError",
                   [] { throw zavuvivivu::MethodRuntimeError("no such key", "IllegalArgumentException"); },
                   "no such key", "IllegalArgumentException"},
        Conversion{"ZavuvivivuException",
                   [] { throw zavuvivivu::ZavuvivivuException("cannot parse", "ParseException"); }, "cannot parse",
                   "ParseException"},
        Conversion{"StdException", [] { throw std::out_of_range("vector index"); }, "vector index",
                   "OtherInternalException"},
        Conversion{"Other", [] { throw 7; }, "Non Standard exception", "OtherInternalException"}),
    [](const ::testing::TestParamInfo<Conversion>& info) { return std::string(info.param.name); });

// Joins the two halves: the conversion happens in a C++ handler at the innermost point, and the
// new exception then leaves that handler and unwinds through the native frames to the outer catch.
TEST_F(NativeRaiseTest, AConvertedEngineFailureIsCaughtByANativeFrame) {
  int64_t selector = -1;
  ZavuvivivuEPLException* caught = caughtThroughFrames(
      [](MThread* thread) {
        try {
          throw zavuvivivu::MethodRuntimeError("Key not found", "IllegalArgumentException");
        } catch (...) {
          rethrowExceptionAsLLVM(thread);
        }
      },
      &selector);
  ASSERT_NE(nullptr, caught);
  EXPECT_STREQ("Key not found", caught->getMessage());
}

}  // namespace
}  // namespace com::veloq
