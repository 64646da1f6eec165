/*
 * Checks the stack dumps of an invocation halted inside a nested call: the full dump of a live
 * state, the dump made on a crash signal, and the dump of an escaped exception. The fixture
 * suspends the invocation at the start of the inner action, and a test either dumps that state
 * directly or resumes it so that a built-in method runs the test's own code in the middle of the
 * invocation. The global allocation operators are replaced to count allocations, and a log
 * recorder with fixed storage captures the crash dump without adding to that count.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "execution/MThread.h"
#include "execution/ZavuvivivuSynch.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterState.h"
#include "interpreter/StandardInterpreter.h"
#include "testsupport/BytecodeAssembler.h"
#include "testsupport/FakeCallables.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/LogLineRecorder.h"
#include "types/Monitor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuEPLException.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

// Counts the allocations made while `counting` is set: the crash-time dump
// must make none.
namespace {
// Atomic because these operators serve the whole process, so threads other than the test's may
// allocate while the flag is set.
std::atomic<bool> counting{false};
std::atomic<unsigned> allocations{0};
}  // namespace

// GCC cannot see that every allocation below comes from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which operator new must not do for a successful request, so a zero
  // size asks for one byte.
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form, so an array allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
// Every form that the deletes below may free is replaced, so that no block
// from the library's allocator reaches free (sanitizers report that).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  // A failed allocation comes back as null here, as the nothrow form requires, instead of
  // throwing.
  return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::BytecodeAssembler;
using testsupport::FunctionMethod;
using testsupport::InterpreterHarness;
using testsupport::LogLineRecorder;

// A recorder that keeps its lines in fixed storage, so that it allocates
// nothing itself; with reenter set, its first line runs the crash dump
// again, as a fault inside the dump would.
class FixedLog : public LogLineRecorder {
 public:
  FixedLog() : LogLineRecorder(LoggingService::INFO) {}

  // Formats each item into the next free row. vsnprintf cuts it to 159 characters and a
  // terminator, and items after the 32nd are dropped, so count_ never passes kLines.
  bool logItemArgs(const char*, int, const char* fmt, va_list args, const char*) override {
    if (count_ < kLines) std::vsnprintf(lines_[count_++], kWidth, fmt, args);
    if (reenter) {
      // Cleared before the nested call, so that a dump which did let itself be entered again would
      // not recurse without end.
      reenter = false;
      dumpEplStackTrace(SIGSEGV);
    }
    return true;
  }

  // Builds strings and so allocates; call it once the counting is over.
  std::vector<std::string> fixedLines() const { return std::vector<std::string>(lines_, lines_ + count_); }

  bool reenter = false;

 private:
  static constexpr unsigned kLines = 32;
  static constexpr unsigned kWidth = 160;
  char lines_[kLines][kWidth] = {};
  unsigned count_ = 0;
};

// An invocation stopped in a nested call: main(p0) on line 2 calls sub(p0)
// on line 5, whose locals are a float, a boolean, a string and a string left
// null. sub's first instruction calls a built-in method that runs `inSub`.
class StackDumpTest : public ::testing::Test {
 protected:
  // The order follows the indexes built into the code: sub's code holds the number of the built-in
  // method, and main's code holds sub's constantIndex, so each must exist before its caller is
  // assembled.
  void SetUp() override {
    Monitor* owner = h.monitor->monitor;
    // The lambda captures the fixture and reads inSub only when called, so a test can assign inSub
    // after set-up.
    auto* method = new FunctionMethod(owner, "probe", nullptr, {}, true, true, [this](MThread*, ZavuvivivuValue*) {
      inSub();
      return FunctionMethod::CallResult{nullptr, ZavuvivivuValue()};
    });
    unsigned probe = 0;
    {
      NameStore::Locker locked;
      owner->addMethod(method);
      probe = owner->addPeerRoutine(method);
    }
    sub = h.action(BytecodeAssembler().line(5).text("VOIDMETHOD " + std::to_string(probe) + "; RETURNVOID"), 1, 4, 12);
    // Member 0 is the parameter p0, so the locals l0 to l3 are members 1 to 4.
    sub->members[1]->type = ZavuvivivuType::floatType;
    sub->members[2]->type = ZavuvivivuType::boolType;
    sub->members[3]->type = ZavuvivivuType::stringType;
    sub->members[4]->type = ZavuvivivuType::stringType;
    main = h.action(
        BytecodeAssembler().line(2).text("LLOAD 0; SELFVOIDCALL " + std::to_string(sub->constantIndex)).line(3).text(
            "RETURNVOID"),
        1, 0, 12);
    state = h.start(main, {ZavuvivivuValue::fromInt(42)});
    // Every stop point suspends: the first run stops at sub's first
    // instruction.
    globalthreadsynch->modeSwitchPending.store(true);
    ASSERT_EQ(Interpreter::SUSPENDED, StandardInterpreter::resumeImpl(state.get()));
    // Left set, the request would suspend the later resumptions as well, and the probe method
    // might never run.
    globalthreadsynch->modeSwitchPending.store(false);
    ASSERT_EQ(sub, state->action);
    // The state now stands in sub, so these are sub's slots. Its code stores nothing in them,
    // hence the values are planted here; slot 4 is left alone to serve as the null string.
    state->locals[1].f = 2.5;
    state->locals[2] = ZavuvivivuValue::fromBool(true);
    state->locals[3].o = ZavuvivivuString::create("x", MThread::getCorrObjConsArgs(h.instance.get()), false);
  }
  // Also runs when the assertion in SetUp fails, which returns before the flag is cleared there.
  void TearDown() override { globalthreadsynch->modeSwitchPending.store(false); }

  // "<monitor> [<id>] ", the lead of every dump.
  std::string lead() const {
    return h.monitor->monitor->getFullName() + " [" + std::to_string(h.instance->getId()) + "] ";
  }
  std::string frame(ZavuvivivuAction* a, unsigned line) const {
    return "\t" + h.monitor->monitor->getFullName() + "." + a->getName() + "() :" + std::to_string(line);
  }

  // Declared before state and so destroyed after it: the state goes while its instance and monitor
  // still exist.
  InterpreterHarness h;
  ZavuvivivuAction* sub = nullptr;
  ZavuvivivuAction* main = nullptr;
  std::unique_ptr<InterpreterState> state;
  // An empty lambda rather than an empty std::function, which would throw when called.
  std::function<void()> inSub = [] {};
};

TEST_F(StackDumpTest, LiveStateDumpListsFramesInnermostFirstWithOrWithoutVariables) {
  LogLineRecorder log(LoggingService::ERROR);
  Interpreter::dumpStack(h.instance.get(), state.get(), false);
  Interpreter::dumpStack(h.instance.get(), state.get(), true);
  const std::string frames[] = {frame(sub, 5), frame(main, 2)};
  const std::vector<std::string> expected = {
      lead() + "Stack dump:\n" + frames[0] + "\n" + frames[1],
      lead() + "Stack dump:\n" + frames[0] +
          "\n\t\tinteger p0 = 42\n\tLocals:\n\t\tfloat l0 = 2.5\n\t\tboolean l1 = true\n\t\tstring l2 = \"x\""
          "\n\t\tstring l3 = <uninitialized>\n" +
          frames[1] + "\n\t\tinteger p0 = 42\n\tLocals:",
  };
  EXPECT_EQ(expected, log.linesAt(LoggingService::ERROR));
}

TEST_F(StackDumpTest, CrashDumpShowsOnlyValuesThatNeedNoAllocation) {
  FixedLog log;
  // The allocations of one call, counted across the engine library.
  auto allocationsOf = [](const std::function<void()>& call) {
    // The std::function argument is built before this point, so its own allocation is not counted.
    allocations.store(0);
    counting.store(true);
    call();
    counting.store(false);
    return allocations.load();
  };
  // Both start with values that fail the checks below, so the test cannot pass if inSub is never
  // run.
  unsigned crashDump = 1;
  unsigned liveDump = 0;
  // The crash dump takes no state as argument and finds the one being interpreted, so it has to be
  // called from inside the running invocation.
  inSub = [&] {
    crashDump = allocationsOf([] { dumpEplStackTrace(SIGSEGV); });
    liveDump = allocationsOf([&] { Interpreter::dumpStack(h.instance.get(), Interpreter::getCurrentState(), true); });
  };
  ASSERT_TRUE(Interpreter::resumeInterpretation(state.get()));
  EXPECT_EQ(0u, crashDump) << "allocations during the crash dump";
  EXPECT_LT(0u, liveDump) << "the count sees the engine's allocations";
  const std::vector<std::string> expected = {
      lead() + "Stack dump:",
      frame(sub, 5),
      "\t\tinteger p0 = 42",
      "\tLocals:",
      "\t\tfloat l0 = 2.5",
      "\t\tboolean l1 = true",
      "\t\tstring l2 = <not shown>",
      "\t\tstring l3 = <uninitialized>",
      frame(main, 2),
      "\t\tinteger p0 = 42",
      "\tLocals:",
  };
  const std::vector<std::string> lines = log.fixedLines();
  // Guards the range below, which would run past the end of a shorter vector.
  ASSERT_LE(expected.size(), lines.size());
  EXPECT_EQ(expected, std::vector<std::string>(lines.begin(), lines.begin() + expected.size()))
      << "the crash dump's lines (the live dump's item follows)";
}

TEST_F(StackDumpTest, CrashDumpIsNotEnteredAgainFromInsideItself) {
  FixedLog log;
  log.reenter = true;
  inSub = [] { dumpEplStackTrace(SIGSEGV); };
  ASSERT_TRUE(Interpreter::resumeInterpretation(state.get()));
  const std::vector<std::string> lines = log.fixedLines();
  // Eleven is the heading, sub's frame with p0, its locals heading and four locals, and main's
  // frame with p0 and its locals heading: 1 + 7 + 3.
  ASSERT_EQ(11u, lines.size()) << "one dump, not two";
  EXPECT_EQ(lead() + "Stack dump:", lines[0]);

  // A later crash is reported again.
  FixedLog again;
  inSub = [] { dumpEplStackTrace(SIGSEGV); };
  // The first state has run to its end, so a second crash needs a fresh invocation.
  state = h.start(main, {ZavuvivivuValue::fromInt(1)});
  ASSERT_TRUE(Interpreter::resumeInterpretation(state.get()));
  EXPECT_EQ(11u, again.fixedLines().size());
}

TEST_F(StackDumpTest, CrashDumpOutsideAnInvocationWritesNothing) {
  FixedLog log;
  // The state from SetUp exists but is only suspended, so no invocation is current on this thread.
  dumpEplStackTrace(SIGSEGV);
  EXPECT_TRUE(log.fixedLines().empty());
}

TEST_F(StackDumpTest, EscapedExceptionDumpIsItsStackTraceUnderTheInstance) {
  LogLineRecorder log(LoggingService::ERROR);
  ZavuvivivuEPLException* e =
      ZavuvivivuEPLException::factory("Integer divide by zero", "ArithmeticException", state.get(), h.instance.get());
  Interpreter::dumpStack(h.instance.get(), e);
  // Without an instance the lead falls back to a placeholder name and id 0, while the trace, held
  // by the exception, stays the same.
  Interpreter::dumpStack(nullptr, e);
  const std::string trace = "Stack dump:\n" + frame(sub, 5) + "\n" + frame(main, 2);
  EXPECT_EQ((std::vector<std::string>{lead() + trace, "(unknown) [0] " + trace}), log.linesAt(LoggingService::ERROR));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
