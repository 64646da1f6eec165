/*
 * Checks the texts of runtime errors and their conversion into exception values that the running
 * code can handle. An error is built from a message, a type, an instance, an action and a position
 * or line, and its full text grows with how many of these are known. An error that wraps a payload
 * keeps the message and type of its cause but describes its own place. The conversion either
 * reuses an exception value found in the error or makes a new one with the interpreter's stack, on
 * top of which registered walks may put foreign frames.
 */
#include "execution/InterpreterRuntimeException.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "execution/ForeignStackWalks.h"
#include "execution/MThread.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterState.h"
#include "testsupport/BytecodeAssembler.h"
#include "testsupport/FakeCallables.h"
#include "testsupport/InterpreterHarness.h"
#include "types/CodeSource.h"
#include "types/Monitor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuEPLException.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::BytecodeAssembler;
using testsupport::InterpreterHarness;

// Owner types of actions: the monitor Counter (counter.mon), the event type
// Tally (tally.mon), an aggregate Totals (totals.mon) and an event type
// Loose without a file. Each action's code is 3 bytes on line 1, then 2
// bytes on line 12.
class RuntimeErrorTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    {
      // The monitor is created, and later deleted, under the name store's lock. The inner block
      // gives the lock up before the types are made.
      NameStore::Locker locked;
      counter = new Monitor("Counter", new CodeSource(CodeSource::VUZEZEZOVUVER, "counter.mon", "h1"));
    }
    tally = testsupport::rootType("Tally");
    tally->setSource(new CodeSource(CodeSource::VUZEZEZOVUVER, "tally.mon", "h2"));
    totals = testsupport::rootType("Totals");
    totals->setSource(new CodeSource(CodeSource::VUZEZEZOVUVER, "totals.mon", "h3"));
    loose = testsupport::rootType("Loose");
    // This hook decides between the words aggregate and event in the text. The lambda captures
    // nothing, as totals is static, and compares by identity, so only Totals counts as an
    // aggregate.
    InterpreterRuntimeException::setAggregateOwnerTest(
        [](const ZavuvivivuTypeDependent* owner) { return owner == totals; });
  }
  static void TearDownTestSuite() {
    // The hook is not tied to a test object, so it has to be taken back or it would stay in force
    // for later suites.
    InterpreterRuntimeException::setAggregateOwnerTest(nullptr);
    NameStore::Locker locked;
    delete counter;
  }

  void SetUp() override { instance = std::make_unique<MThread>(counter, nullptr, uint64_t{7}); }

  // The action named name of owner, with its code installed; the test owns
  // it (it is not entered in its owner).
  ZavuvivivuAction* action(ZavuvivivuTypeDependent* owner, const char* name) {
    actions.emplace_back(new ZavuvivivuAction(owner, name, nullptr, vqtl::Vector<ZavuvivivuType*>(),
                                              vqtl::Vector<std::string>(), false, false));
    ZavuvivivuAction* a = actions.back().get();
    a->lookupEnabled = false;
    BytecodeAssembler code;
    code.text("ICONST1; ICONST1; POP").line(12).text("IDIV; POP");
    code.install(*a, 4);
    return a;
  }
  std::string fullText(MThread* thread, ZavuvivivuAction* a, unsigned offset) {
    // Without an action there is no code to point into, so the position is null and the offset is
    // ignored.
    return InterpreterRuntimeException("Integer divide by zero", "ArithmeticException", thread, a,
                                       a != nullptr ? a->code.items() + offset : nullptr)
        .getFullText();
  }

  static inline Monitor* counter = nullptr;
  static inline ZavuvivivuType* tally = nullptr;
  static inline ZavuvivivuType* totals = nullptr;
  static inline ZavuvivivuType* loose = nullptr;
  std::unique_ptr<MThread> instance;
  std::vector<std::unique_ptr<ZavuvivivuAction>> actions;
};

TEST_F(RuntimeErrorTextTest, FullTextNamesLineOwnerAndFileWhenKnown) {
  const std::string what = ": ArithmeticException - Integer divide by zero";
  ZavuvivivuAction* inMonitor = action(counter, "increment");
  struct Case {
    const char* what;
    MThread* thread;
    ZavuvivivuAction* action;
    unsigned offset;  // of the failing opcode in the action's code
    std::string expected;
  };
  // An action of the monitor is not named, only the monitor is, while an action of a type is named
  // together with its owner. The file comes last, and only when the line is known. With no
  // position the monitor's name comes from the instance; with no instance, type and message are
  // all that is left.
  const Case cases[] = {
      {"monitor action", instance.get(), inMonitor, 3, "Error on line 12 of monitor Counter" + what + " - counter.mon"},
      {"event action", instance.get(), action(tally, "increment"), 4,
       "Error on line 12 in action increment in event Tally" + what + " - tally.mon"},
      {"aggregate action", instance.get(), action(totals, "add"), 3,
       "Error on line 12 in action add in aggregate Totals" + what + " - totals.mon"},
      {"owner without a file", instance.get(), action(loose, "f"), 3, "Error on line 12 in action f in event Loose" + what},
      {"no position", instance.get(), nullptr, 0, "Error in monitor Counter" + what},
      {"no instance", nullptr, inMonitor, 3, "ArithmeticException - Integer divide by zero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, fullText(c.thread, c.action, c.offset));
  }
  // Without a position the action is known but not the line.
  EXPECT_EQ("Error in monitor Counter" + what,
            InterpreterRuntimeException("Integer divide by zero", "ArithmeticException", instance.get(), inMonitor,
                                        static_cast<unsigned char*>(nullptr))
                .getFullText());
}

TEST_F(RuntimeErrorTextTest, GivenLineStandsForThePosition) {
  ZavuvivivuAction* a = action(counter, "increment");
  const InterpreterRuntimeException atLine("m", "T", instance.get(), a, 40u);
  EXPECT_EQ("Error on line 40 of monitor Counter: T - m - counter.mon", atLine.getFullText());
  EXPECT_EQ(nullptr, atLine.getPosition());
  EXPECT_EQ("Error in monitor Counter: T - m", InterpreterRuntimeException("m", "T", instance.get(), a, 0u).getFullText())
      << "line 0 is unknown";
  EXPECT_EQ("Counter", atLine.getMonitorName());
  // The name comes from the instance, so it is empty here even though the action belongs to
  // Counter.
  EXPECT_EQ("", InterpreterRuntimeException("m", "T", nullptr, a, 40u).getMonitorName());
}

TEST_F(RuntimeErrorTextTest, EscapingExceptionKeepsCauseButRecomputesItsText) {
  ZavuvivivuAction* inEvent = action(tally, "increment");
  // The cause knows neither instance nor position, so its own full text would be only the type and
  // the message.
  const InterpreterRuntimeException cause("Integer divide by zero", "ArithmeticException", nullptr, nullptr,
                                          static_cast<unsigned char*>(nullptr));
  ZavuvivivuEPLException* value =
      ZavuvivivuEPLException::factory("Integer divide by zero", "ArithmeticException", nullptr, instance.get());
  try {
    throw InterpreterRuntimeExceptionException<ZavuvivivuEPLException*>(value, cause,
                                                                        instance.get(), inEvent,
                                                                        inEvent->code.items() + 3);
  } catch (const InterpreterRuntimeException& e) {
    EXPECT_STREQ("Integer divide by zero", e.what());
    EXPECT_STREQ("ArithmeticException", e.getType());
    EXPECT_EQ("Counter", e.getMonitorName());
    EXPECT_EQ(
        "Error on line 12 in action increment in event Tally: ArithmeticException - Integer divide by zero - tally.mon",
        e.getFullText());
    // Catching by reference keeps the whole thrown object. Caught by value, it would be cut down
    // to the base class and this cast would find no payload.
    const auto* escaped = dynamic_cast<const InterpreterRuntimeExceptionException<ZavuvivivuEPLException*>*>(&e);
    ASSERT_NE(nullptr, escaped);
    EXPECT_EQ(value, escaped->getPayload());
  }
}

TEST(InterpreterKillThisThreadExceptionTest, SaysTheInterpreterKilledTheInstance) {
  EXPECT_STREQ("Interpreter killed mthread", InterpreterKillThisThreadException().what());
}

// The conversion of runtime errors into ROZ exception values, for an
// invocation of one action that stands at its first instruction (line 3).
class ConversionTest : public ::testing::Test {
 protected:
  // A plug-in's foreign frames as its error carries them, outermost first.
  struct ForeignFrame {
    const char* file;
    const char* function;
    unsigned line;
  };
  using ForeignError = InterpreterRuntimeExceptionException<std::vector<ForeignFrame>>;

  void SetUp() override {
    state = h.start(h.action(BytecodeAssembler().line(3).text("RETURNVOID"), 0, 0, 4), {});
    rozFrame = "\t" + h.monitor->monitor->getFullName() + "." + state->action->getName() + "() :3";
  }
  void TearDown() override {
    // Registered walks outlive the test that added them and would affect the next one. Both are
    // removed after every test, also where they were never registered or are already gone.
    unregisterForeignStackWalk(&declines);
    unregisterForeignStackWalk(&walkForeign);
  }

  // Recognises nothing.
  static bool declines(const InterpreterRuntimeException&, ZavuvivivuEPLException&) { return false; }
  // Prepends a ForeignError's frames, the last one first, so that the
  // outermost ends up on top.
  static bool walkForeign(const InterpreterRuntimeException& error, ZavuvivivuEPLException& exception) {
    const auto* foreign = dynamic_cast<const ForeignError*>(&error);
    // Returning false tells the conversion that this walk does not know the error; the exception
    // must be left untouched in that case.
    if (foreign == nullptr) return false;
    for (auto f = foreign->getPayload().rbegin(); f != foreign->getPayload().rend(); ++f) {
      // The file also stands in the place of the owner's name, which is why the frames read
      // outer.py.main() outer.py:10.
      exception.prependStack(f->file, f->function, f->file, f->line);
    }
    return true;
  }

  // The message and type given here are for a newly made value; the error itself may be null.
  ZavuvivivuEPLException* convert(const InterpreterRuntimeException* error) {
    return Interpreter::constructEPLExceptionFromException(state.get(), error, h.instance.get(), "bad", "MyException");
  }

  InterpreterHarness h;
  // Declared after the harness and so destroyed before it, while the instance it was started on
  // still exists.
  std::unique_ptr<InterpreterState> state;
  std::string rozFrame;
};

TEST_F(ConversionTest, NewValueHasMessageTypeAndTheStateStack) {
  const InterpreterRuntimeException plain("ignored", "Ignored", nullptr, nullptr, static_cast<unsigned char*>(nullptr));
  // No error and an error without a payload take the same way: a new value with the given message
  // and type. The plain error's own texts must not show up in it.
  for (const InterpreterRuntimeException* error : {static_cast<const InterpreterRuntimeException*>(nullptr), &plain}) {
    SCOPED_TRACE(error == nullptr ? "no error" : "plain runtime error");
    ZavuvivivuEPLException* e = convert(error);
    EXPECT_STREQ("bad", e->getMessage());
    EXPECT_STREQ("MyException", e->getExceptionType());
    EXPECT_EQ("Stack dump:\n" + rozFrame, e->toStringOnlyStackTrace());
  }
}

TEST_F(ConversionTest, EscapedValueIsReusedWithItsOwnStack) {
  ZavuvivivuEPLException* raised = ZavuvivivuEPLException::factory("first", "FirstException", nullptr, h.instance.get());
  const InterpreterRuntimeException cause("first", "FirstException", nullptr, nullptr, static_cast<unsigned char*>(nullptr));
  const InterpreterRuntimeExceptionException<ZavuvivivuEPLException*> escaped(raised, cause,
                                                                             nullptr, nullptr, nullptr);
  // The very same object has to come back, not a copy.
  EXPECT_EQ(raised, convert(&escaped));
  // The value was made without a stack and the conversion adds none, so the frame of the current
  // state is absent.
  EXPECT_EQ("Stack dump:\n\t<empty>", raised->toStringOnlyStackTrace());
}

TEST_F(ConversionTest, ForeignFramesLeadTheRozFrames) {
  // A walk that declines must not keep the other from being asked, whichever of them comes first.
  registerForeignStackWalk(&declines);
  registerForeignStackWalk(&walkForeign);
  // Were it kept twice, the single removal further down would leave one behind and the last check
  // would still see foreign frames.
  registerForeignStackWalk(&walkForeign);  // once only
  const InterpreterRuntimeException cause("bad", "MyException", nullptr, nullptr, static_cast<unsigned char*>(nullptr));
  // Outermost first: walkForeign prepends inner.py and then outer.py, so outer.py heads the dump
  // and the interpreter's own frame closes it.
  const ForeignError foreign(std::vector<ForeignFrame>{{"outer.py", "main", 10}, {"inner.py", "helper", 20}}, cause,
                             nullptr, nullptr, nullptr);
  EXPECT_EQ("Stack dump:\n\touter.py.main() outer.py:10\n\tinner.py.helper() inner.py:20\n" + rozFrame,
            convert(&foreign)->toStringOnlyStackTrace());
  EXPECT_EQ("Stack dump:\n" + rozFrame, convert(&cause)->toStringOnlyStackTrace()) << "not a foreign error";

  unregisterForeignStackWalk(&walkForeign);
  // An error that no walk recognises is still converted; its foreign frames are simply left out.
  EXPECT_EQ("Stack dump:\n" + rozFrame, convert(&foreign)->toStringOnlyStackTrace()) << "no walk knows it";
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
