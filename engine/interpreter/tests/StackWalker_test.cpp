/*
 * Checks how a StackWalker reports an interpreter's call stack, from the innermost frame outwards.
 * A test starts an action through the harness, may push a second frame by hand with enterInner,
 * and then moves a walker over the resulting state with next() until end(). At each frame the
 * owner, name, line, source or variables are compared with what the fixture put there. Variable
 * lists are arrays closed by an entry with a null name, and each list obtained from a walker is
 * given back through freeVariables.
 */
#include "interpreter/StackWalker.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "types/CodeSource.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "interpreter/InterpreterCalls.h"
#include "interpreter/InterpreterState.h"
#include "testsupport/BytecodeAssembler.h"
#include "testsupport/InterpreterHarness.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::BytecodeAssembler;

// Two actions: the monitor's `outer` (one integer parameter, one integer
// local), which stands at the call on line 11, and `inner` of an event type
// (an integer parameter, then an any and a string local), stopped on line
// 21 or at its start.
class StackWalkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.monitor->monitor->setSource(new CodeSource(CodeSource::VUZEZEZOVUVER, "counter.mon", "hash"));
    BytecodeAssembler outerCode;
    outerCode.line(10).text("LLOAD 0").line(11).text("LLOAD 0").label("after").line(12).text("RETURN");
    outer = h.action(outerCode, 1, 1, 8);
    afterCall = outerCode.positionOf("after");

    // The lock covers the creation of the type under NameStore::root and everything added to it.
    // TearDown takes it again to delete the type.
    NameStore::Locker locked;
    event = new ZavuvivivuEventType("walker.Helper", NameStore::root);
    event->activate();
    vqtl::Vector<ZavuvivivuType*> types;
    types.add(ZavuvivivuType::integerType);
    vqtl::Vector<std::string> names;
    names.add("n");
    inner = new ZavuvivivuAction(event, "inner", nullptr, types, names, false, false);
    event->addAction(inner);
    inner->addMember(new ZavuvivivuMember("anything", ZavuvivivuType::anyType));
    inner->addMember(new ZavuvivivuMember("text", ZavuvivivuType::stringType));
    inner->lookupEnabled = false;
    BytecodeAssembler innerCode;
    innerCode.line(20).text("LLOAD 0").line(21).text("LLOAD 0").label("here").line(22).text("RETURN");
    innerCode.install(*inner, 8);
    innerHere = innerCode.positionOf("here");
  }

  void TearDown() override {
    // The state goes first: after enterInner its owner and action point at the event type and at
    // `inner`, which must not disappear under it.
    state.reset();
    NameStore::Locker locked;
    delete event;
  }

  // The state of outer(7) with the frame of inner(5) pushed as a call at
  // line 11 makes it, inner standing at position.
  void enterInner(unsigned position) {
    state = h.start(outer, {ZavuvivivuValue::fromInt(7)});
    ZavuvivivuValue* sp = state->stackTop;
    *++sp = ZavuvivivuValue::fromInt(5);
    // The argument just pushed doubles as the callee's first local. With one parameter `first`
    // equals sp, and the loop then adds empty slots for locals 1 and 2, which gives the frame n,
    // anything, text.
    ZavuvivivuValue* first = sp + 1 - inner->paramCount;
    for (uint64_t i = inner->paramCount; i < InterpreterCalls::localCount(inner); ++i) *++sp = ZavuvivivuValue();
    // The link record keeps the caller's owner, locals, action and return position, in that order.
    // It must be filled before the state's fields are overwritten below, since they are its
    // source. The top ends on the fourth slot, the return position.
    sp[1].p = state->owner;
    sp[2].p = state->locals;
    sp[3].p = state->action;
    sp[4].p = outer->code.items() + afterCall;
    state->stackTop = sp + InterpreterCalls::kLinkSlots;
    state->locals = first;
    state->owner = event;
    state->action = inner;
    state->pc = inner->code.items() + position;
  }

  static std::vector<std::string> namesOf(StackVariable* vars) {
    std::vector<std::string> names;
    for (StackVariable* v = vars; v->name != nullptr; ++v) names.emplace_back(v->name);
    return names;
  }

  testsupport::InterpreterHarness h;
  ZavuvivivuAction* outer = nullptr;
  ZavuvivivuAction* inner = nullptr;
  ZavuvivivuEventType* event = nullptr;
  unsigned afterCall = 0;
  unsigned innerHere = 0;
  std::unique_ptr<InterpreterState> state;
};

TEST_F(StackWalkerTest, ASingleFrameIsReportedOnceAtTheLineOfItsFirstByte) {
  state = h.start(outer, {ZavuvivivuValue::fromInt(7)});
  StackWalker walker(state.get());
  ASSERT_FALSE(walker.end());
  EXPECT_EQ(h.monitor->monitor->getFullName(), walker.owner());
  EXPECT_EQ(outer->getName(), walker.name());
  EXPECT_EQ(10u, walker.line()) << "a counter at the start reads the first byte, not one before the code";
  ASSERT_TRUE(walker.source());
  EXPECT_STREQ("counter.mon", walker.source()->getFilename());
  EXPECT_STREQ("monitor", walker.ownerType());
  walker.next();
  EXPECT_TRUE(walker.end()) << "the first frame's caller is null";
  // A further step on a finished walk leaves it finished.
  walker.next();
  EXPECT_TRUE(walker.end());
}

TEST_F(StackWalkerTest, NestedFramesGiveEachOwnerAndTheLineOfTheCall) {
  enterInner(innerHere);
  StackWalker walker(state.get());
  ASSERT_FALSE(walker.end());
  EXPECT_STREQ("walker.Helper", walker.owner());
  EXPECT_STREQ("inner", walker.name());
  EXPECT_EQ(21u, walker.line()) << "the byte before the counter";
  EXPECT_FALSE(walker.source()) << "the event type has no code source";
  EXPECT_STREQ("event", walker.ownerType());

  walker.next();
  ASSERT_FALSE(walker.end());
  EXPECT_EQ(h.monitor->monitor->getFullName(), walker.owner());
  EXPECT_EQ(11u, walker.line()) << "a caller stands after its call instruction";
  ASSERT_TRUE(walker.source());
  EXPECT_STREQ("counter.mon", walker.source()->getFilename());
  EXPECT_STREQ("event", walker.ownerType()) << "the innermost action's owner, for every frame";
  EXPECT_EQ(1u, walker.paramCount());
  EXPECT_EQ(7, walker.frame()[0].i);

  walker.next();
  EXPECT_TRUE(walker.end());
  // These two describe the whole state and not one frame, so they still answer after the last
  // frame.
  EXPECT_EQ(h.monitor->monitor->getFullName(), walker.monitor());
  EXPECT_EQ(static_cast<unsigned>(h.instance->getId()), walker.mthreadid());
}

TEST_F(StackWalkerTest, VariablesShowWhatTheirSlotsHold) {
  enterInner(0);
  StackWalker walker(state.get());
  EXPECT_EQ(20u, walker.line());

  StackVariable* params = walker.params();
  ASSERT_EQ((std::vector<std::string>{"n"}), namesOf(params));
  EXPECT_STREQ("integer", params[0].typeName);
  EXPECT_TRUE(params[0].hasValue);
  EXPECT_STREQ("5", params[0].valueText);
  StackWalker::freeVariables(params);

  StackVariable* locals = walker.locals();
  ASSERT_EQ((std::vector<std::string>{"anything", "text"}), namesOf(locals));
  EXPECT_TRUE(locals[0].hasValue) << "an empty any is still shown";
  ASSERT_NE(nullptr, locals[0].valueText);
  EXPECT_FALSE(locals[1].hasValue) << "a null reference is not";
  // valueText is null whenever hasValue is false here, so a reader has to test one of them before
  // using the text.
  EXPECT_EQ(nullptr, locals[1].valueText);
  StackWalker::freeVariables(locals);

  // The same slot once it holds a string.
  walker.frame()[2] = ZavuvivivuValue::fromObject(
      ZavuvivivuString::create("hi", MThread::getCorrObjConsArgs(h.instance.get()), false));
  // The write through frame() went to the state's own slots, so this walker sees it without being
  // made again. Slot 2 is `text`, after n at 0 and anything at 1. Strings are shown in quotes.
  StackVariable* text = walker.stackvars(2, 1);
  EXPECT_TRUE(text[0].hasValue);
  EXPECT_STREQ("\"hi\"", text[0].valueText);
  EXPECT_EQ(nullptr, text[1].name);
  StackWalker::freeVariables(text);
}

TEST_F(StackWalkerTest, VariableRangesPastTheFrameAreCut) {
  enterInner(0);  // inner's frame: n, anything, text
  StackWalker walker(state.get());
  // A range is cut to the 3 slots of the frame. A plain first + count would mislead in unsigned
  // arithmetic: 1 + UINT_MAX is 0 and would list nothing, while UINT_MAX + 2 is 1 and would look
  // like an end inside the frame.
  struct Case {
    unsigned first, count;
    std::vector<std::string> names;
  } cases[] = {
      {1, UINT_MAX, {"anything", "text"}},  // first + count would wrap
      {2, 5, {"text"}},
      {3, 1, {}},
      {UINT_MAX, 2, {}},
      {0, 0, {}},
  };
  for (const Case& c : cases) {
    StackVariable* vars = walker.stackvars(c.first, c.count);
    EXPECT_EQ(c.names, namesOf(vars)) << "first " << c.first << ", count " << c.count;
    StackWalker::freeVariables(vars);
  }
  // Past the last frame there is nothing to list.
  walker.next();
  walker.next();
  ASSERT_TRUE(walker.end());
  StackVariable* none = walker.stackvars(0, 3);
  EXPECT_EQ(nullptr, none[0].name);
  StackWalker::freeVariables(none);
}

TEST_F(StackWalkerTest, TheWalkerKeepsTheSourceOfItsFrameAlive) {
  state = h.start(outer, {ZavuvivivuValue::fromInt(7)});
  // Counted while the monitor still holds counter.mon. Putting replaced.mon in its place adds one
  // source, and the old one survives only through the walker: sources + 1 while the walker exists,
  // then sources again.
  const size_t sources = CodeSource::countAll();
  {
    StackWalker walker(state.get());
    // The monitor lets go of its source while the walk stands on it.
    h.monitor->monitor->setSource(new CodeSource(CodeSource::VUZEZEZOVUVER, "replaced.mon", "other"));
    EXPECT_EQ(sources + 1, CodeSource::countAll());
    CodeSource::Ref held = walker.source();
    ASSERT_TRUE(held);
    EXPECT_EQ(2, held->getRefCount()) << "the walker's reference and this copy";
    EXPECT_STREQ("counter.mon", held->getFilename());
  }
  EXPECT_EQ(sources, CodeSource::countAll()) << "the walker's reference was the last one";
}

TEST_F(StackWalkerTest, AStateOutsideAnInstanceHasNoMonitor) {
  state = h.start(outer, {ZavuvivivuValue::fromInt(7)});
  MThread* instance = state->thread;
  // Without a thread there is no instance to name, so the walker falls back on "(unknown)" and 0.
  // The line still comes from the frame.
  state->thread = nullptr;
  {
    StackWalker walker(state.get());
    EXPECT_STREQ("(unknown)", walker.monitor());
    EXPECT_EQ(0u, walker.mthreadid());
    EXPECT_EQ(10u, walker.line());
  }
  // Put back so that TearDown destroys the state with the thread it was started with.
  state->thread = instance;
}

TEST_F(StackWalkerTest, AnActionWithoutParametersListsNone) {
  ZavuvivivuAction* bare = h.action("RETURNVOID", 0, 0, 4);
  state = h.start(bare, {});
  StackWalker walker(state.get());
  // An empty list is still an array with its closing entry, so a caller can loop over it without a
  // null test. freeVariables accepts that array as well as null.
  StackVariable* params = walker.params();
  EXPECT_EQ(nullptr, params[0].name);
  StackWalker::freeVariables(params);
  StackWalker::freeVariables(nullptr);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
