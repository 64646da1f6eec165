/*
 * Drives listeners through their whole life against scripted leaves that a test fires by hand. The
 * fixture builds an action, registers a definition with a shared owner type, and makes a listener
 * from it through the factory. A test then calls initialise to capture values, evaluate to start
 * the listener's tree, and fires the leaf or calls trigger. Instead of running real code, the
 * installed runner writes the action's arguments into the global runs record, which SetUp resets.
 * Roots and actions belong to the fixture, so a listener can point at them for the length of a
 * test.
 */
#include "events/ZavuvivivuEventExpression.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "types/CodeSource.h"
#include "engineclient/StringBuffer.h"
#include "events/TimePattern.h"
#include "execution/Context.h"
#include "execution/InterpreterRuntimeException.h"
#include "execution/MThread.h"
#include "runtime/ObjectCounter.h"
#include "runtime/PersistentObject.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/ScriptedLeaf.h"
#include "types/EventExpressionInfo.h"
#include "types/MarkObjectValue.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeAnyHolder;
using testsupport::FakeType;
using testsupport::LeafBoard;
using testsupport::ScriptedLeaf;

// A compiled root that says it repeats (as an `all` listener's does).
class RepeatingLeaf : public ScriptedLeaf {
 public:
  using ScriptedLeaf::ScriptedLeaf;
  bool isRepeating() override { return true; }
};

// What the listener action saw, and what it does.
struct Runs {
  int count = 0;
  std::vector<std::vector<ZavuvivivuValue>> arguments;
  // How many values the runner copies. The runner receives a bare pointer without a length, so
  // this must match the action's parameter count, and listenerAction sets it to 3.
  unsigned argumentCount = 0;
  // Optional work done inside the action, after the call has been recorded. A test uses it to quit
  // a listener in the middle of its own firing.
  std::function<void()> during;
};
// Global because the runner is a free function with no access to the fixture.
Runs runs;

MThread::RunResult recordingRunner(MThread&, ZavuvivivuAction*, ZavuvivivuValue* arguments, bool) {
  ++runs.count;
  // Copies the range from arguments up to arguments + argumentCount before during runs, so the
  // record stays valid even if during deletes the listener that owns the values.
  runs.arguments.emplace_back(arguments, arguments + runs.argumentCount);
  if (runs.during) runs.during();
  return {nullptr, ZavuvivivuValue()};
}

// Moves an object to `moved` when marked.
ZavuvivivuObjectBase* moved = nullptr;
// Reads moved at the moment of the call, so a test can choose the new address just before it
// collects. A null value stays null.
ZavuvivivuObjectBase* markToMoved(ZavuvivivuType*, ZavuvivivuValue value, GCState&) {
  return value.o == nullptr ? nullptr : moved;
}

std::string textOf(const StringBuffer& out) { return std::string(out.data, out.size); }

class ZavuvivivuEventExpressionTest : public ::testing::Test {
 protected:
  // The name store stays locked while both types are made. Nothing here deletes them, so
  // definitions added to owner pile up from test to test. The source name zee.roz comes back in
  // the expected listener texts and profile keys.
  static void SetUpTestSuite() {
    NameStore::Locker locked;
    owner = new FakeType("ZeeTestOwner", NameStore::root);
    owner->setSource(new CodeSource(CodeSource::VUZEZEZOVUVER, "zee.roz", "hash"));
    objectType = new FakeType("ZeeTestObject", NameStore::root);
  }

  void SetUp() override {
    runs = Runs();
    MThread::setActionRunner(&recordingRunner);
  }
  // Runs before the fixture's members are destroyed, so the pass ends while the roots and actions
  // still exist.
  void TearDown() override {
    MThread::setActionRunner(nullptr);
    context.endOfPass();
  }

  // The listener action: parameters a (integer), b (object), c (integer);
  // used as told.
  ZavuvivivuAction* listenerAction(const std::vector<unsigned>& used) {
    vqtl::Vector<ZavuvivivuType*> types;
    types.add(ZavuvivivuType::integerType);
    types.add(objectType);
    types.add(ZavuvivivuType::integerType);
    vqtl::Vector<std::string> names;
    names.add("a");
    names.add("b");
    names.add("c");
    auto* action = new ZavuvivivuAction(owner, "onZ", nullptr, types, names, true, true);
    // One bit for each parameter. With used = {0, 2}, a and c are marked as used and b is not.
    vqtl::BitSet bits(3);
    for (unsigned u : used) bits.set(u, true);
    action->usedLocals = bits;
    actions.emplace_back(action);
    // Keeps the runner's copy length in step with the three parameters added above.
    runs.argumentCount = 3;
    return action;
  }

  // Registers a definition with root and action; coassignment position 0
  // goes to parameter c and makes it transient when transientC is set.
  unsigned define(EventExpressionNode* root, ZavuvivivuAction* action, bool transientC, uint32_t line = 12) {
    EventExpressionInfo info;
    // The running count keeps names distinct on the shared owner: :zee0, then :zee1, and so on.
    info.name = ":zee" + std::to_string(owner->numEventExpressions());
    info.root = root;
    info.line = line;
    info.target.action = action;
    if (transientC) {
      // Slot 2 is c, counting a as 0 and b as 1. The three lists run in parallel, so each needs
      // one entry for coassignment position 0.
      info.target.coassignSlots.add(2);
      info.target.coassignToParam.add(true);
      info.target.coassignCaptured.add(true);
    }
    return owner->addEventExpression(info);
  }

  // The returned handle undoes the listener unless the test releases it. With registerWithThread
  // false the listener is built for the thread but does not join its list.
  ZavuvivivuEventExpression::Handle make(unsigned index, MThread* thread, bool registerWithThread = true) {
    return ZavuvivivuEventExpression::factory(owner, thread, static_cast<unsigned short>(index), &context,
                                              registerWithThread);
  }

  static FakeType* owner;
  static FakeType* objectType;
  Context context{"zee"};
  LeafBoard board;
  std::vector<std::unique_ptr<ZavuvivivuAction>> actions;
  // Members are destroyed in reverse order, so the roots go first, before the board they were
  // built with and before the context.
  std::vector<std::unique_ptr<EventExpressionNode>> roots;
};

FakeType* ZavuvivivuEventExpressionTest::owner = nullptr;
FakeType* ZavuvivivuEventExpressionTest::objectType = nullptr;

TEST_F(ZavuvivivuEventExpressionTest, RegistersWithItsMonitorInstanceUntilQuit) {
  MThread thread(nullptr, &context, false);
  roots.emplace_back(new ScriptedLeaf(board, "a"));
  const unsigned index = define(roots.back().get(), listenerAction({}), false);
  const int before = EventExpression::nEventExpressions.load();

  auto handle = make(index, &thread);
  ZavuvivivuEventExpression* listener = handle.get();
  EXPECT_TRUE(thread.hasListener(listener));
  EXPECT_EQ(roots.back().get(), listener->getRoot());
  listener->initialise(nullptr, nullptr);
  listener->evaluate();
  // From here the handle no longer cleans up, and the listener lives until del below.
  handle.release();
  EXPECT_EQ(1, board.registeredCount("a"));

  // Read before del, because the listener is gone afterwards and its id is what the context
  // remembers.
  const int64_t id = listener->getId();
  EXPECT_TRUE(listener->del().isDone());
  EXPECT_FALSE(thread.hasListener(listener));
  EXPECT_TRUE(context.isFinishedListener(id));
  EXPECT_EQ(0, board.registeredCount("a"));
  // The count was taken before the listener was made, so equality shows that the object itself was
  // destroyed, not merely unregistered.
  EXPECT_EQ(before, EventExpression::nEventExpressions.load());
}

TEST_F(ZavuvivivuEventExpressionTest, UnregisteredListenerLeavesTheInstanceAlone) {
  MThread thread(nullptr, &context, false);
  roots.emplace_back(new ScriptedLeaf(board, "a"));
  const unsigned index = define(roots.back().get(), listenerAction({}), false);
  auto other = make(index, &thread);
  auto handle = make(index, &thread, false);
  EXPECT_EQ(1u, thread.listenerCount());
  EXPECT_FALSE(thread.hasListener(handle.get()));
  // Both listeners share one definition. Destroying the unregistered one must not take the
  // registered one off the thread.
  handle.reset();
  EXPECT_TRUE(thread.hasListener(other.get()));
}

TEST_F(ZavuvivivuEventExpressionTest, HandleUndoesAFailedInitialisation) {
  MThread thread(nullptr, &context, false);
  roots.emplace_back(new ScriptedLeaf(board, "a"));
  EventExpressionInfo info;
  info.name = ":zeeBadPattern";
  info.root = roots.back().get();
  auto* construct = new ZavuvivivuAction(owner, "::zee::construct");
  // minutes: one single value (60, out of range).
  for (uint8_t b : {1, 0}) construct->code.add(b);
  actions.emplace_back(construct);
  info.expressionAction = construct;
  info.timePatternCount = 1;
  info.valueCount = 1;
  const unsigned index = owner->addEventExpression(info);
  const int before = EventExpression::nEventExpressions.load();

  ZavuvivivuValue values[] = {ZavuvivivuValue::fromInt(60)};
  try {
    // The handle lives inside the try block, so the exception destroys it before the catch body
    // runs. That destruction has to take the half-made listener off the thread and out of the
    // global count.
    auto handle = make(index, &thread);
    handle->initialise(values, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const InterpreterRuntimeException& e) {
    EXPECT_STREQ("Invalid minutes value specified in at operator: 60", e.what());
  }
  EXPECT_EQ(0u, thread.listenerCount());
  EXPECT_EQ(before, EventExpression::nEventExpressions.load());
}

TEST_F(ZavuvivivuEventExpressionTest, InitialiseCapturesUsedLocalsAndReadsTimers) {
  MThread thread(nullptr, &context, false);
  roots.emplace_back(new ScriptedLeaf(board, "a"));
  EventExpressionInfo info;
  info.name = ":zeeTimers";
  info.root = roots.back().get();
  info.target.action = listenerAction({0, 1, 2});
  info.target.coassignSlots.add(2);
  info.target.coassignToParam.add(true);
  info.target.coassignCaptured.add(true);
  auto* construct = new ZavuvivivuAction(owner, "::zee::timers");
  // Pattern: minutes 30, hours 9, then wildcards; then a byte beyond.
  for (uint8_t b : {1, 0, 1, 0, 1, 3, 1, 3, 1, 3, 1, 3, 0x77}) construct->code.add(b);
  actions.emplace_back(construct);
  info.expressionAction = construct;
  info.timerCount = 2;
  info.timePatternCount = 1;
  info.valueCount = 4;
  const unsigned index = owner->addEventExpression(info);

  FakeAnyHolder object(objectType, nullptr);
  ZavuvivivuValue locals[] = {ZavuvivivuValue::fromInt(7), ZavuvivivuValue::fromObject(&object),
                              ZavuvivivuValue::fromInt(9)};
  // The listener's four values lie above the caller's -1: two timers, then minutes 30 and hours 9.
  // initialise is given the address of the last value, stack[4], and returns the new top four
  // places lower, stack[0], so the caller's value is left alone.
  ZavuvivivuValue stack[] = {ZavuvivivuValue::fromInt(-1), ZavuvivivuValue::fromFloat(1.5),
                             ZavuvivivuValue::fromFloat(0.0), ZavuvivivuValue::fromInt(30),
                             ZavuvivivuValue::fromInt(9)};
  auto handle = make(index, &thread);
  EXPECT_EQ(&stack[0], handle->initialise(&stack[4], locals));

  const ZavuvivivuValue* captured = handle->getCapturedLocals();
  ASSERT_NE(nullptr, captured);
  EXPECT_EQ(7, captured[0].i);
  EXPECT_EQ(&object, captured[1].o);
  EXPECT_EQ(0, captured[2].i);  // filled by each firing: never captured
  ASSERT_EQ(2u, handle->getTimeValueCount());
  EXPECT_EQ(1.5, handle->getTimeValue(0));
  EXPECT_EQ(0.0, handle->getTimeValue(1));
  ASSERT_EQ(1u, handle->getTimePatternCount());
  // A pattern field is a bit set with one bit for each allowed value. Minute 30 is bit 30 and hour
  // 9 is bit 9. Minutes run to 59 and so need 64 bits, while 32 are enough for hours.
  EXPECT_EQ(uint64_t{1} << 30, handle->getTimePattern(0)->minutes);
  EXPECT_EQ(uint32_t{1} << 9, handle->getTimePattern(0)->hours);
  // True because the captured b holds an object. The listener without locals in the next test
  // answers false.
  EXPECT_TRUE(handle->isGC());
}

TEST_F(ZavuvivivuEventExpressionTest, ListenerWithoutLocalsCapturesNothing) {
  MThread thread(nullptr, &context, false);
  roots.emplace_back(new ScriptedLeaf(board, "a"));
  EventExpressionInfo info;
  info.name = ":zeeNoLocals";
  info.root = roots.back().get();
  // The definition has no action, so there are no parameters to capture and initialise can be
  // given null locals.
  const unsigned index = owner->addEventExpression(info);
  auto handle = make(index, &thread);
  handle->initialise(nullptr, nullptr);
  EXPECT_EQ(nullptr, handle->getCapturedLocals());
  EXPECT_FALSE(handle->isGC());
  EXPECT_EQ(0u, thread.gcListenerCount());
}

TEST_F(ZavuvivivuEventExpressionTest, FiringRunsTheActionWithTheCapturedLocals) {
  MThread thread(nullptr, &context, false);
  roots.emplace_back(new ScriptedLeaf(board, "a"));
  const unsigned index = define(roots.back().get(), listenerAction({0, 2}), false);
  ZavuvivivuValue locals[] = {ZavuvivivuValue::fromInt(3), ZavuvivivuValue(), ZavuvivivuValue::fromInt(4)};
  auto handle = make(index, &thread);
  handle->initialise(nullptr, locals);
  // The firing ends the listener, so the handle lets go first and leaves the listener to remove
  // itself.
  ZavuvivivuEventExpression* listener = handle.release();
  listener->evaluate();

  ASSERT_EQ(1, board.fire("a", context));
  ASSERT_EQ(1, runs.count);
  EXPECT_EQ(3, runs.arguments[0][0].i);
  EXPECT_EQ(4, runs.arguments[0][2].i);
  // Its only tree has fired: the listener ended and left the instance.
  EXPECT_EQ(0u, thread.listenerCount());
}

TEST_F(ZavuvivivuEventExpressionTest, QuittingInsideItsOwnActionDeletesItOnce) {
  MThread thread(nullptr, &context, false);
  roots.emplace_back(new ScriptedLeaf(board, "a"));
  const unsigned index = define(roots.back().get(), listenerAction({}), false);
  // Another listener keeps the instance running.
  auto keeper = make(index, &thread);
  auto handle = make(index, &thread);
  handle->initialise(nullptr, nullptr);
  ZavuvivivuEventExpression* listener = handle.release();
  listener->evaluate();
  const int64_t id = listener->getId();
  // Counted with keeper and listener both alive, so before - 1 below means that exactly one object
  // went: a second deletion or a missed one would change the figure.
  const int before = EventExpression::nEventExpressions.load();
  // Quits the listener while its own firing is still on the call stack. del must report success
  // there, and the firing must then finish without deleting the listener again.
  runs.during = [&] { EXPECT_TRUE(listener->del().isDone()); };

  ASSERT_EQ(1, board.fire("a", context));
  EXPECT_EQ(1, runs.count);
  EXPECT_TRUE(context.isFinishedListener(id));
  EXPECT_EQ(before - 1, EventExpression::nEventExpressions.load());
  EXPECT_EQ(1u, thread.listenerCount());
}

TEST_F(ZavuvivivuEventExpressionTest, TrueAtStartRunsFromTheFastTrackQueueUnlessQuitFirst) {
  for (const bool quitFirst : {false, true}) {
    SCOPED_TRACE(quitFirst ? "quit first" : "left alone");
    // SetUp runs once for the test, not for each round of this loop, so the record is cleared by
    // hand.
    runs = Runs();
    runs.argumentCount = 3;
    MThread thread(nullptr, &context, false);
    // A leaf that is true from the start makes evaluate queue the listener rather than run its
    // action on the spot.
    roots.emplace_back(new ScriptedLeaf(board, "now", EventExpressionNode::kTrueForever));
    const unsigned index = define(roots.back().get(), listenerAction({0}), false);
    auto keeper = make(index, &thread);
    ZavuvivivuValue locals[] = {ZavuvivivuValue::fromInt(8), ZavuvivivuValue(), ZavuvivivuValue()};
    auto handle = make(index, &thread);
    handle->initialise(nullptr, locals);
    ZavuvivivuEventExpression* listener = handle.release();
    const int64_t id = listener->getId();
    listener->evaluate();
    // Not inside the statement that started it.
    EXPECT_EQ(0, runs.count);
    ASSERT_EQ(1u, context.getFastTrackQueue().count());
    if (quitFirst) {
      EXPECT_TRUE(listener->del().isDone());
      EXPECT_TRUE(context.isFinishedListener(id));
    }

    // In the quit round the queue was filled before the listener went away, so processing must
    // cope with an entry whose listener has finished and must not run the action.
    EXPECT_EQ(nullptr, context.processFastTrackQueues());
    if (quitFirst) {
      EXPECT_EQ(0, runs.count);
    } else {
      ASSERT_EQ(1, runs.count);
      EXPECT_EQ(8, runs.arguments[0][0].i);
      EXPECT_FALSE(thread.hasListener(listener));
    }
    EXPECT_EQ(1u, thread.listenerCount());
    context.endOfPass();
  }
}

TEST_F(ZavuvivivuEventExpressionTest, PersistentNonRepeatingListenerIsMarkedDirtyByItsFiring) {
  struct Case {
    const char* name;
    bool persistent;
    bool repeating;
    bool dirty;
  };
  const Case cases[] = {
      {"persistent, once", true, false, true},
      {"persistent, repeating", true, true, false},
      {"not persistent", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MThread thread(nullptr, &context, c.persistent);
    roots.emplace_back(c.repeating ? new RepeatingLeaf(board, "p") : new ScriptedLeaf(board, "p"));
    const unsigned index = define(roots.back().get(), listenerAction({}), false);
    auto handle = make(index, &thread);
    handle->initialise(nullptr, nullptr);
    // A persistent listener is the persistent form, dirty until the
    // snapshot that writes its first row.
    auto* persistent = dynamic_cast<persistence::PersistentObject*>(handle.get());
    EXPECT_EQ(c.persistent, persistent != nullptr);
    // Clears the dirty state left by creation, so that a dirty flag seen below can only come from
    // the firing.
    if (persistent != nullptr) persistent->clearDirty();
    vqtl::Vector<ZavuvivivuEvent*> events;
    // Calls trigger directly, without evaluate or the board, so the handle still owns the
    // listener. A repeating listener stays as it is after firing, so its stored row needs no
    // change; one that fires once does not.
    Result<bool> fired = handle->trigger(events);
    EXPECT_TRUE(fired.isDone());
    EXPECT_EQ(c.dirty, persistent != nullptr && persistent->isDirty());
  }
}

TEST_F(ZavuvivivuEventExpressionTest, TextsListTheLocals) {
  MThread thread(nullptr, &context, false);
  roots.emplace_back(new ScriptedLeaf(board, "tree"));
  ZavuvivivuAction* action = listenerAction({0, 1});
  const unsigned index = define(roots.back().get(), action, true, 34);
  ZavuvivivuValue locals[] = {ZavuvivivuValue::fromInt(5), ZavuvivivuValue(), ZavuvivivuValue::fromInt(6)};
  auto handle = make(index, &thread);
  handle->initialise(nullptr, locals);
  const std::string header =
      "\t\t\t\tListener id " + std::to_string(handle->getId()) + " in zee.roz:34:\n";

  StringBuffer serialised;
  // Before evaluate there is no tree to write, hence the (null) text. After evaluate the same call
  // gives the text of the leaf, tree.
  handle->toStringSerialise(serialised);
  EXPECT_EQ("(null)", textOf(serialised));

  handle->evaluate();
  StringBuffer plain;
  handle->toString(plain);
  EXPECT_EQ(header + "\t\t\t\t\ta = 5\n\t\t\t\t\tb = (null)\n", textOf(plain));

  StringBuffer full;
  handle->toStringWithListeners(full);
  ASSERT_EQ(1u, handle->treeCount());
  const std::string fullText = textOf(full);
  // The text must begin with this prefix, hence position 0. The sub-listener's id differs from run
  // to run, so the check stops there and looks for the end of the line separately. The plain text
  // above leaves c out, while this one shows it as transient.
  EXPECT_EQ(0u, fullText.find(header + "\t\t\t\t\ta = 5\n\t\t\t\t\tb = (null)\n\t\t\t\t\tc = (transient)\n"
                                       "\t\t\t\t\t\tSubListener id "))
      << fullText;
  EXPECT_NE(std::string::npos, fullText.find(" tree\n")) << fullText;

  StringBuffer one;
  handle->toStringSerialise(one);
  EXPECT_EQ("tree", textOf(one));
}

TEST_F(ZavuvivivuEventExpressionTest, CollectorHooksWalkCapturedObjectsAndTrees) {
  MThread thread(nullptr, &context, false);
  roots.emplace_back(new ScriptedLeaf(board, "a"));
  const unsigned index = define(roots.back().get(), listenerAction({1}), false);
  EventExpressionInfo& info = owner->getEventExpressionInfo(index);
  ASSERT_EQ(1u, info.target.markedParams.count());
  // Replaces the marker of b, the one parameter that needs marking, with one that reports a new
  // address.
  info.target.markFunctions[0] = &markToMoved;

  FakeAnyHolder held(objectType, ZavuvivivuType::integerType);
  FakeAnyHolder elsewhere(objectType, ZavuvivivuType::integerType);
  ZavuvivivuValue locals[] = {ZavuvivivuValue(), ZavuvivivuValue::fromObject(&held), ZavuvivivuValue()};
  auto handle = make(index, &thread);
  handle->initialise(nullptr, locals);
  EXPECT_TRUE(thread.gcListenerCount() == 1u);
  EXPECT_TRUE(handle->reachesViaAny(ZavuvivivuType::integerType));
  EXPECT_FALSE(handle->reachesViaAny(ZavuvivivuType::stringType));

  moved = &elsewhere;
  vqtl::Vector<GCState::PendingMark> pending;
  unsigned long copied = 0;
  unsigned long promoted = 0;
  GCState state(&thread, nullptr, &copied, &promoted, &pending);
  handle->gc(state);
  // The listener has to store the address that the marker returned. If it kept the old one, it
  // would point at the place the object had moved away from.
  EXPECT_EQ(&elsewhere, handle->getCapturedLocals()[1].o);
  moved = nullptr;
  // The definition sits on the shared owner and outlives this test, so the ordinary marker is put
  // back.
  info.target.markFunctions[0] = &markObjectValue;
}

TEST_F(ZavuvivivuEventExpressionTest, MemoryProfileCountsTheListenerUnderItsSourceLine) {
  MThread thread(nullptr, &context, false);
  roots.emplace_back(new ScriptedLeaf(board, "a"));
  const unsigned index = define(roots.back().get(), listenerAction({}), false, 77);
  auto handle = make(index, &thread);
  handle->initialise(nullptr, nullptr);
  memprofiler::ObjectCounter counter;
  handle->estimateSizeCount(counter);
  EXPECT_EQ(1u, counter.count("Listener - zee.roz:77"));
  // The bytes must exceed the bare object size, since the estimate also counts what the listener
  // holds beyond its own fields.
  EXPECT_LT(sizeof(ZavuvivivuEventExpression), counter.bytes("Listener - zee.roz:77"));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
