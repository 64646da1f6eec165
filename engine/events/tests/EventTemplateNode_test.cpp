/*
 * Drives the leaves of event expression trees by hand, without a running engine, and checks where
 * they register, what they capture and what they print or log. The usual path is to make a
 * compiled leaf, turn it into a live copy inside a fake listener with live(), register it with
 * evaluate(), fire it with trigger(), and then either evaluate the returned activation or inspect
 * the leaf. Registrations are read back from the fixture's context, and action runs from its
 * record. The two event types are shared by the whole suite, while context and record are new for
 * each test. Listeners and events are raw pointers, so the order in which a test releases them
 * matters.
 */
#include "events/EventTemplateNode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engineclient/StringBuffer.h"
#include "events/AnyEventTemplateNode.h"
#include "events/HyperTree.h"
#include "events/HyperVolume.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "events/ZavuvivivuMatch.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "testsupport/FakeEventExpression.h"
#include "testsupport/LogLineRecorder.h"
#include "types/EventExpressionInfo.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::FakeEventExpression;
using testsupport::format;
using testsupport::ListenerRecord;
using testsupport::LogLineRecorder;

// Drops const so that object pointers can be passed to a %p conversion. The result is only
// printed; nothing writes through it.
void* p(const void* pointer) { return const_cast<void*>(pointer); }

// Where a registered leaf is found.
enum class Table {
  kMatchedTree,
  kMatchedSet,
  kUnmatchedTree,
  kUnmatchedSet,
  kCompletedTree,
  kCompletedSet,
  // The order of the enumerators matters: the registration test treats those before this one as
  // tables of a single event type, which also raise that type's listener count. A new per-type
  // table has to go above this line.
  kAnyMatched,
  kAnyCompleted,
  kAnyUnmatched
};

class EventTemplateNodeTest : public ::testing::Test {
 protected:
  // Runs once for the suite, so a type's listener count may carry over between tests. That is why
  // tests compare it with an earlier reading and not with a fixed number.
  static void SetUpTestSuite() {
    NameStore::Locker locked;
    type = new ZavuvivivuEventType("LeafTestE", NameStore::root);
    // k has to be the first member: event() writes slot 0 and range() bounds the first indexable
    // member, and both mean k.
    type->addMember(new ZavuvivivuMember("k", ZavuvivivuType::integerType));
    type->addMember(new ZavuvivivuMember("s", ZavuvivivuType::stringType));
    type->activate();
    other = new ZavuvivivuEventType("LeafTestOther", NameStore::root);
    other->addMember(new ZavuvivivuMember("x", ZavuvivivuType::integerType));
    other->activate();
  }

  // gtest calls this while the fixture's members still exist, so the context can finish its pass
  // before it and the record are destroyed.
  void TearDown() override { context.endOfPass(); }

  // k in [lo, hi].
  static HyperVolume* range(int64_t lo, int64_t hi) {
    auto* volume = new HyperVolume(type->getIndexPrototype(), false);
    // The dimension is taken from the member's routing index, not assumed to equal its position,
    // so that both bounds land on k.
    const unsigned dim = type->getIndexableMembers()[0]->routingIndex();
    volume->setMin(lo, dim);
    volume->setMax(hi, dim);
    return volume;
  }

  // A listener of one template slot over `type`, with or without a volume
  // (k in [0, 10]).
  FakeEventExpression* listenerFor(bool withVolume, MThread* owner = nullptr) {
    // The caller has to delete the listener, unless its tree has completed and ended it already.
    // Listeners made here all write to the fixture's record, so its trigger count keeps growing
    // when one test creates several of them.
    auto* listener = new FakeEventExpression(&context, owner, 2, record);
    listener->setTemplates({{type, withVolume ? range(0, 10) : nullptr}});
    return listener;
  }

  // The live copy of compiled in listener, as its own tree.
  static EventTemplateBaseNode* live(EventTemplateBaseNode& compiled, EventExpression* listener) {
    // The compiled leaf stays unregistered and still belongs to the test; only the copy is bound
    // to the listener. addTree() hands that copy over, so deleting the listener also ends the
    // leaf. The cast holds because the leaf is itself the root of the tree.
    EventExpressionNode* tree = compiled.copyFromRoot(listener);
    listener->addTree(tree);
    return static_cast<EventTemplateBaseNode*>(tree);
  }

  // Sets k only and leaves s as the factory made it. The caller releases the event with
  // deepDelete().
  static ZavuvivivuEvent* event(int64_t k) {
    ZavuvivivuEvent* e = ZavuvivivuEvent::factory(type, ZavuvivivuObjectBase::nullArgs);
    e->slot(0) = ZavuvivivuValue::fromInt(k);
    return e;
  }

  bool registeredIn(Table table, EventTemplateBaseNode* leaf) {
    // The matcher can be null for a type, which counts as not registered. The sets are asked for
    // this very leaf, but the trees are only checked for a size of one, so a tree answer is
    // meaningful only while no other leaf is registered in that tree.
    ZavuvivivuMatch* m = context.getMatcher(type->getTypeId());
    switch (table) {
      case Table::kMatchedTree:
        return m != nullptr && m->matchedTree->size() == 1;
      case Table::kMatchedSet:
        return m != nullptr && m->wildcardListeners.contains(leaf);
      case Table::kUnmatchedTree:
        return m != nullptr && m->unmatchedTree->size() == 1;
      case Table::kUnmatchedSet:
        return m != nullptr && m->unmatchedNullListeners.contains(leaf);
      case Table::kCompletedTree:
        return m != nullptr && m->completedTree->size() == 1;
      case Table::kCompletedSet:
        return m != nullptr && m->completedWildcardListeners.contains(leaf);
      case Table::kAnyMatched:
        return context.getAnyTypeListeners(MATCHED).contains(leaf);
      case Table::kAnyCompleted:
        return context.getAnyTypeListeners(COMPLETED).contains(leaf);
      case Table::kAnyUnmatched:
        return context.getAnyTypeListeners(UNMATCHED).contains(leaf);
    }
    // Each enumerator returns inside the switch, so this is reached only by a value outside the
    // enum. It gives the function a result on that path too.
    return false;
  }

  // Leaves registered with any table of the test's type or context.
  unsigned registrations() {
    // Counts across the whole context, not for one leaf: a registered source plus its registered
    // copy gives 2. A missing matcher adds 0, and the three sets of any-type listeners are added
    // on top because they do not belong to a type.
    ZavuvivivuMatch* m = context.getMatcher(type->getTypeId());
    unsigned n = m == nullptr ? 0 : m->size();
    for (NodeType kind : {MATCHED, COMPLETED, UNMATCHED}) n += context.getAnyTypeListeners(kind).size();
    return n;
  }

  static ZavuvivivuEventType* type;
  static ZavuvivivuEventType* other;
  // gtest builds a new fixture for each test, so registrations start from none even though the
  // event types are shared.
  Context context{"leaves"};
  // The fake listeners report here: triggers counts the runs of the action, and destroyed becomes
  // true when a listener ends.
  ListenerRecord record;
};

ZavuvivivuEventType* EventTemplateNodeTest::type = nullptr;
ZavuvivivuEventType* EventTemplateNodeTest::other = nullptr;

using LeafMaker = std::function<EventTemplateBaseNode*()>;

// Returns a factory and not a leaf, so that a case table can be set up first and the leaf
// constructed inside the loop, where a log recorder may already be listening. The leaf uses
// template slot 0; the default of -1 means that it captures no event.
template <typename Leaf>
LeafMaker maker(int32_t coassignSlot = -1) {
  return [coassignSlot] { return new Leaf(0, coassignSlot); };
}

// Needs its own factory because repeating is a flag on this class, not a class of its own. The
// flag is set before live() copies the leaf, and the copy takes it over.
LeafMaker repeatingAny() {
  return [] {
    auto* leaf = new AnyEventTemplateNode<MATCHED>(0, -1);
    leaf->setRepeating(true);
    return leaf;
  };
}

// Takes a leaf through registering, evaluating again, stopping twice, registering anew and losing
// its listener. A volume puts a leaf into a tree and the lack of one puts it into a set, but the
// wildcard classes use the set even when the slot has a volume, and the any-type leaves use the
// context's sets.
TEST_F(EventTemplateNodeTest, EachClassRegistersWithItsTableAndLeavesItOnStop) {
  struct Case {
    const char* name;
    LeafMaker make;
    bool withVolume;
    Table table;
  };
  const Case cases[] = {
      {"matched, volume", maker<EventTemplateNode>(), true, Table::kMatchedTree},
      {"matched, no volume", maker<EventTemplateNode>(), false, Table::kMatchedSet},
      {"repeating, volume", maker<RepeatingEventTemplateNode>(), true, Table::kMatchedTree},
      {"repeating, no volume", maker<RepeatingEventTemplateNode>(), false, Table::kMatchedSet},
      {"wildcard ignores the volume", maker<WildcardEventTemplateNode>(), true, Table::kMatchedSet},
      {"repeating wildcard", maker<RepeatingWildcardEventTemplateNode>(), true, Table::kMatchedSet},
      {"unmatched, volume", maker<UnmatchedEventTemplateNode>(), true, Table::kUnmatchedTree},
      {"unmatched, no volume", maker<UnmatchedEventTemplateNode>(), false, Table::kUnmatchedSet},
      {"unmatched wildcard", maker<UnmatchedWildcardEventTemplateNode>(), true, Table::kUnmatchedSet},
      {"completed, volume", maker<CompletedEventTemplateNode>(), true, Table::kCompletedTree},
      {"completed, no volume", maker<CompletedEventTemplateNode>(), false, Table::kCompletedSet},
      {"completed wildcard", maker<CompletedWildcardEventTemplateNode>(), true, Table::kCompletedSet},
      {"any matched", maker<AnyEventTemplateNode<MATCHED>>(), true, Table::kAnyMatched},
      {"any completed", maker<AnyEventTemplateNode<COMPLETED>>(), false, Table::kAnyCompleted},
      {"any unmatched", maker<AnyEventTemplateNode<UNMATCHED>>(), false, Table::kAnyUnmatched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<EventTemplateBaseNode> compiled(c.make());
    FakeEventExpression* listener = listenerFor(c.withVolume);
    EventTemplateBaseNode* leaf = live(*compiled, listener);
    // Any-type leaves do not count as listeners of the type. "matched, volume" therefore raises
    // the count by 1 on evaluation, while "any matched" leaves it at countBefore.
    const bool typed = c.table < Table::kAnyMatched;
    const int32_t countBefore = type->getListenerCount();

    EXPECT_FALSE(leaf->isRegistered());
    EXPECT_EQ(leaf->evaluate(false), 0x00);
    EXPECT_TRUE(leaf->isRegistered());
    EXPECT_TRUE(registeredIn(c.table, leaf));
    EXPECT_EQ(registrations(), 1u);
    EXPECT_EQ(type->getListenerCount(), countBefore + (typed ? 1 : 0));

    // A second evaluation does not register twice.
    EXPECT_EQ(leaf->evaluate(false), 0x00);
    EXPECT_EQ(registrations(), 1u);

    leaf->stopEvaluation();
    EXPECT_FALSE(leaf->isRegistered());
    EXPECT_EQ(registrations(), 0u);
    EXPECT_EQ(type->getListenerCount(), countBefore);
    leaf->stopEvaluation();  // nothing registered: nothing happens

    // Registered again, then the listener's end takes it out.
    leaf->evaluate(false);
    EXPECT_EQ(registrations(), 1u);
    // Ends the leaf as well, so from here on only the totals may be checked, not the leaf itself.
    delete listener;
    EXPECT_EQ(registrations(), 0u);
    EXPECT_EQ(type->getListenerCount(), countBefore);
  }
}

TEST_F(EventTemplateNodeTest, FiringGivesTheActivationAndLeavesTheTable) {
  EventTemplateNode compiled(0, -1);
  FakeEventExpression* listener = listenerFor(true);
  EventTemplateBaseNode* leaf = live(compiled, listener);
  leaf->evaluate(false);
  ZavuvivivuEvent* e = event(5);

  // trigger() marks the leaf as fired, takes it out of its table and returns an activation naming
  // the tree and listener by pointer and by id. The listener's action is run by evaluating that
  // activation, further down.
  const EventExpressionActivation a = leaf->trigger(e, true);
  EXPECT_EQ(a.root, leaf);
  EXPECT_EQ(a.listener, listener);
  EXPECT_EQ(a.rootId, leaf->getId());
  EXPECT_EQ(a.listenerId, listener->getId());
  // A waiting leaf reads 0x00 and a fired one 0x11; evaluate() below returns the same value.
  EXPECT_EQ(leaf->getState(), 0x11);
  EXPECT_FALSE(leaf->isRegistered());
  EXPECT_EQ(registrations(), 0u);
  // A non-coassigning leaf leaves the event alone.
  EXPECT_EQ(leaf->getCapturedEvent(), nullptr);
  EXPECT_EQ(e->slot(0).i, 5);

  // A fired leaf answers at once and does not register again.
  EXPECT_EQ(leaf->evaluate(false), 0x11);
  EXPECT_EQ(registrations(), 0u);

  // The tree is true now: the action runs and the tree ends.
  EXPECT_TRUE(a.evaluate(context).isDone());
  EXPECT_EQ(record.triggers, 1);
  // The listener ended along with its tree, so there is no delete for it here; a second one would
  // free it twice. Only the event is left for the test to release.
  EXPECT_TRUE(record.destroyed);
  e->deepDelete();
}

// Unlike a single leaf, a repeating one stays in its table while it is fired. Evaluating the
// activation runs the action and resets the state to 0x00, and the tree stays with its listener,
// ready for the next event.
TEST_F(EventTemplateNodeTest, RepeatingLeafFiresAgainWithoutRegisteringAgain) {
  struct Case {
    const char* name;
    LeafMaker make;
    Table table;
  };
  const Case cases[] = {
      {"repeating", maker<RepeatingEventTemplateNode>(), Table::kMatchedTree},
      {"repeating wildcard", maker<RepeatingWildcardEventTemplateNode>(), Table::kMatchedSet},
      {"repeating any", repeatingAny(), Table::kAnyMatched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<EventTemplateBaseNode> compiled(c.make());
    FakeEventExpression* listener = listenerFor(true);
    EventTemplateBaseNode* leaf = live(*compiled, listener);
    leaf->evaluate(false);
    // Read after registration, so an equal count at the end shows that three firings neither added
    // nor dropped a registration.
    const int32_t count = type->getListenerCount();
    ZavuvivivuEvent* e = event(3);
    ListenerRecord& seen = record;
    // The record is shared by the three cases, so the starting point moves: it is 0, then 3, then
    // 6, and the second case expects 4, 5 and 6.
    const int before = seen.triggers;

    for (int i = 1; i <= 3; ++i) {
      EXPECT_TRUE(leaf->isRepeating());
      const EventExpressionActivation a = leaf->trigger(e, true);
      EXPECT_EQ(leaf->getState(), 0x11);
      EXPECT_TRUE(registeredIn(c.table, leaf));
      EXPECT_TRUE(a.evaluate(context).isDone());
      EXPECT_EQ(seen.triggers, before + i);
      EXPECT_EQ(leaf->getState(), 0x00);  // treeTriggered reset it
      EXPECT_TRUE(listener->hasTree(leaf));
    }
    EXPECT_EQ(type->getListenerCount(), count);
    delete listener;
    EXPECT_EQ(registrations(), 0u);
    e->deepDelete();
  }
}

// Follows the ownership of a captured event. The leaf, which writes to slot 1, copies the event
// when it fires, and coassign() passes that same copy to the vector and clears the leaf's pointer.
TEST_F(EventTemplateNodeTest, CoassigningLeafKeepsACopyUntilCoassignMovesIt) {
  EventTemplateNode compiled(0, 1);
  FakeEventExpression* listener = listenerFor(false);
  EventTemplateBaseNode* leaf = live(compiled, listener);
  leaf->evaluate(false);
  ZavuvivivuEvent* e = event(7);

  leaf->trigger(e, true);
  ZavuvivivuEvent* captured = leaf->getCapturedEvent();
  ASSERT_NE(captured, nullptr);
  EXPECT_NE(captured, e);
  EXPECT_EQ(captured->slot(0).i, 7);

  vqtl::Vector<ZavuvivivuEvent*> slots(3, true);
  // Null in the other slots makes a write to the wrong index visible.
  for (unsigned i = 0; i < 3; ++i) slots[i] = nullptr;
  leaf->coassign(slots);
  EXPECT_EQ(slots[0], nullptr);
  EXPECT_EQ(slots[1], captured);
  EXPECT_EQ(slots[2], nullptr);
  EXPECT_EQ(leaf->getCapturedEvent(), nullptr);
  // The leaf has given the copy up, so deleting the listener no longer releases it and the test
  // has to. The original event is separate and is released on its own.
  captured->deepDelete();
  e->deepDelete();
  delete listener;
}

TEST_F(EventTemplateNodeTest, LeafWithoutCoassignmentWritesNothing) {
  EventTemplateNode compiled(0, -1);
  FakeEventExpression* listener = listenerFor(false);
  EventTemplateBaseNode* leaf = live(compiled, listener);
  ZavuvivivuEvent* e = event(1);
  leaf->evaluate(false);
  leaf->trigger(e, true);
  vqtl::Vector<ZavuvivivuEvent*> slots(2, true);
  // Both slots start out non-null, so even a leaf that wrote null would be noticed. The marker is
  // the event itself, which leaves just one object to release.
  ZavuvivivuEvent* marker = e;
  slots[0] = marker;
  slots[1] = marker;
  leaf->coassign(slots);
  EXPECT_EQ(slots[0], marker);
  EXPECT_EQ(slots[1], marker);
  delete listener;
  e->deepDelete();
}

// Firing a leaf that still holds a capture replaces the old copy and logs one warning. Events with
// k = 1 and then k = 2 leave 2 in the leaf. Both kinds of leaf behave this way, but their messages
// differ.
TEST_F(EventTemplateNodeTest, CapturingTwiceWarnsAndKeepsTheNewerEvent) {
  struct Case {
    const char* name;
    LeafMaker make;
    bool repeating;
  };
  const Case cases[] = {
      {"single", maker<EventTemplateNode>(1), false},
      {"repeating", maker<RepeatingEventTemplateNode>(1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<EventTemplateBaseNode> compiled(c.make());
    FakeEventExpression* listener = listenerFor(false);
    EventTemplateBaseNode* leaf = live(*compiled, listener);
    leaf->evaluate(false);
    ZavuvivivuEvent* first = event(1);
    ZavuvivivuEvent* second = event(2);
    // Created anew for each case, so the warning of the first case does not count in the second.
    LogLineRecorder log(LoggingService::WARN);

    leaf->trigger(first, true);
    leaf->trigger(second, true);
    EXPECT_EQ(leaf->getCapturedEvent()->slot(0).i, 2);
    const std::vector<std::string> warnings = log.linesAt(LoggingService::WARN);
    // Has to be an ASSERT, because warnings[0] is read next and would be out of range if nothing
    // had been logged.
    ASSERT_EQ(warnings.size(), 1u);
    // The repeating leaf's message also contains the texts of both events, so only its opening and
    // the separator between them are compared. A rfind() with position 0 that returns 0 is a test
    // for a prefix. The single leaf's message is fixed and is compared whole.
    if (c.repeating) {
      EXPECT_EQ(warnings[0].rfind("Internal error: coassigning in a RepeatingEventTemplate twice: Old event: ", 0), 0u)
          << warnings[0];
      EXPECT_NE(warnings[0].find(", new event: "), std::string::npos);
    } else {
      EXPECT_EQ(warnings[0], "Internal error: coassigning in an EventTemplate twice");
    }
    delete listener;  // releases the captured copy (no monitor instance)
    first->deepDelete();
    second->deepDelete();
  }
}

// A copy takes over the registration state of its source: one made before evaluate() is quiet, one
// made after it is in the table at once, without an evaluate() of its own.
TEST_F(EventTemplateNodeTest, CopiesRegisterWhenTheSourceIsRegistered) {
  struct Case {
    const char* name;
    LeafMaker make;
    bool withVolume;
  };
  const Case cases[] = {
      {"matched with volume", maker<EventTemplateNode>(), true},
      {"matched wildcard", maker<WildcardEventTemplateNode>(), false},
      {"unmatched", maker<UnmatchedEventTemplateNode>(), false},
      {"completed wildcard", maker<CompletedWildcardEventTemplateNode>(), false},
      {"any", maker<AnyEventTemplateNode<UNMATCHED>>(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<EventTemplateBaseNode> compiled(c.make());
    FakeEventExpression* listener = listenerFor(c.withVolume);
    EventTemplateBaseNode* source = live(*compiled, listener);

    // An unregistered source gives an unregistered copy.
    EventExpressionNode* quiet = source->copy(listener);
    EXPECT_FALSE(static_cast<EventTemplateBaseNode*>(quiet)->isRegistered());
    // Applied to dereferenced pointers, typeid gives the dynamic class, so this shows that copy()
    // does not fall back to a base class.
    EXPECT_EQ(typeid(*quiet), typeid(*source));
    delete quiet;

    source->evaluate(false);
    auto* copy = static_cast<EventTemplateBaseNode*>(source->copy(listener));
    EXPECT_TRUE(copy->isRegistered());
    EXPECT_EQ(registrations(), 2u);
    EXPECT_GT(copy->getId(), source->getId());
    EXPECT_EQ(copy->getListener(), listener);
    // These copies were never given to the listener with addTree(), so the test deletes them.
    // Deleting a registered copy removes its own entry only: the total goes from 2 to 1 and the
    // source stays.
    delete copy;
    EXPECT_EQ(registrations(), 1u);
    delete listener;
  }
}

// A fired leaf is no longer in its table, so its copy must not register either, or it would fire a
// second time. State and capture are carried over instead.
TEST_F(EventTemplateNodeTest, CopyOfAFiredLeafStaysFiredAndUnregistered) {
  EventTemplateNode compiled(0, 0);
  FakeEventExpression* listener = listenerFor(true);
  EventTemplateBaseNode* leaf = live(compiled, listener);
  leaf->evaluate(false);
  ZavuvivivuEvent* e = event(4);
  leaf->trigger(e, true);

  auto* copy = static_cast<EventTemplateBaseNode*>(leaf->copy(listener));
  EXPECT_EQ(copy->getState(), 0x11);
  EXPECT_FALSE(copy->isRegistered());
  ASSERT_NE(copy->getCapturedEvent(), nullptr);
  // Source and copy each hold an event of their own with k = 4. Were the pointer shared, the two
  // deletes below would release the same event twice.
  EXPECT_NE(copy->getCapturedEvent(), leaf->getCapturedEvent());
  EXPECT_EQ(copy->getCapturedEvent()->slot(0).i, 4);
  EXPECT_EQ(registrations(), 0u);
  delete copy;
  delete listener;
  e->deepDelete();
}

TEST_F(EventTemplateNodeTest, CodeGeneratorCopiesMakeRepeatingLeaves) {
  EventTemplateNode single(0, 1);
  // Converts between classes through a constructor: the coassign slot comes from the source, while
  // repeating comes from the new class. With a null listener the result is a compiled leaf with id
  // 0, in contrast to live copies, whose ids increase.
  RepeatingEventTemplateNode all(single, nullptr);
  EXPECT_EQ(all.getId(), 0);
  EXPECT_EQ(all.getListener(), nullptr);
  EXPECT_EQ(all.getCoassignSlot(), 1);
  EXPECT_TRUE(all.isRepeating());
  EXPECT_FALSE(single.isRepeating());

  WildcardEventTemplateNode wildcard(0, -1);
  RepeatingWildcardEventTemplateNode allWildcard(wildcard, nullptr);
  EXPECT_TRUE(allWildcard.isRepeating());
}

TEST_F(EventTemplateNodeTest, SharedEventIsCopiedOncePerContext) {
  MThread owner(nullptr, &context, false);
  // One compiled leaf serves two listeners, since live() gives each of them its own copy.
  EventTemplateNode compiled(0, 0);
  auto* first = new FakeEventExpression(&context, &owner, 1, record);
  first->setTemplates({{type, nullptr}});
  ListenerRecord otherRecord;
  auto* second = new FakeEventExpression(&context, &owner, 1, otherRecord);
  second->setTemplates({{type, nullptr}});
  EventTemplateBaseNode* a = live(compiled, first);
  EventTemplateBaseNode* b = live(compiled, second);
  ZavuvivivuEvent* e = event(9);

  context.setSharedEvent(true);
  // With the flag set, the first capture also leaves its copy in the context as the shared one.
  // The second listener still receives a different event, and the context keeps pointing to the
  // first.
  ZavuvivivuEvent* copyA = a->doCoassignment(e, true);
  EXPECT_NE(copyA, e);
  EXPECT_EQ(context.getSharedEventCopy(), copyA);
  ZavuvivivuEvent* copyB = b->doCoassignment(e, true);
  EXPECT_NE(copyB, copyA);
  EXPECT_EQ(copyB->slot(0).i, 9);
  EXPECT_EQ(context.getSharedEventCopy(), copyA);
  context.setSharedEvent(false);

  // Without the flag every capture is its own copy.
  ZavuvivivuEvent* plain = a->doCoassignment(e, true);
  EXPECT_NE(plain, e);
  EXPECT_EQ(context.getSharedEventCopy(), nullptr);
  delete first;
  delete second;
  e->deepDelete();
}

// Only a transient local (read by an action that runs within the event's
// dispatch) may hold the dispatcher's own event; a local that keeps it past
// the dispatch, as the left operand of '->' does, needs a copy of its own.
TEST_F(EventTemplateNodeTest, OnlyATransientLocalTakesTheEventItself) {
  EventExpressionInfo info;
  // The index is the coassign slot, read down both arrays: slot 0 is neither a parameter nor
  // transient, slot 1 is a parameter only, slot 2 is both.
  const bool toParam[] = {false, true, true};
  const bool transient[] = {false, false, true};
  for (unsigned i = 0; i < 3; ++i) {
    info.target.coassignSlots.add(static_cast<uint16_t>(i));
    info.target.coassignToParam.add(toParam[i]);
    info.target.coassignCaptured.add(transient[i]);
  }
  EventTemplateNode toVariable(0, 0);
  EventTemplateNode toLocal(0, 1);
  EventTemplateNode toTransientLocal(0, 2);
  FakeEventExpression* listener = listenerFor(false);
  EventTemplateBaseNode* monitorSlot = live(toVariable, listener);
  EventTemplateBaseNode* localSlot = live(toLocal, listener);
  EventTemplateBaseNode* transientSlot = live(toTransientLocal, listener);
  ZavuvivivuEvent* e = event(2);

  // A listener without a description copies every capture.
  ZavuvivivuEvent* copied = transientSlot->doCoassignment(e, true);
  EXPECT_NE(copied, e);
  copied->deepDelete();

  listener->info = &info;
  // The result is the event itself and not a copy, so it must not be released here; the
  // deepDelete() at the end covers it. The copies made for the other two slots are released one by
  // one.
  EXPECT_EQ(transientSlot->doCoassignment(e, true), e);
  for (EventTemplateBaseNode* leaf : {monitorSlot, localSlot}) {
    copied = leaf->doCoassignment(e, true);
    EXPECT_NE(copied, e);
    EXPECT_EQ(copied->slot(0).i, 2);
    copied->deepDelete();
  }
  delete listener;
  e->deepDelete();
}

TEST_F(EventTemplateNodeTest, WildcardFieldsComeFromTheListenerUnlessThereIsNoSlot) {
  FakeEventExpression* listener = listenerFor(false);
  // The entry pairs template slot 0 with field 1. The leaf on slot 0 therefore reports field 1
  // alone as wildcard, whereas the leaf with slot -1 has no slot to look up and answers true for
  // all four fields.
  listener->wildcardFields.insert({0, 1});
  EventTemplateNode slotted(0, -1);
  EventTemplateNode unslotted(-1, -1);
  EventTemplateBaseNode* a = live(slotted, listener);
  EventTemplateBaseNode* b = live(unslotted, listener);
  for (unsigned field = 0; field < 4; ++field) {
    EXPECT_EQ(a->fieldIsWildcard(field), field == 1) << field;
    EXPECT_TRUE(b->fieldIsWildcard(field)) << field;
  }
  delete listener;
}

TEST_F(EventTemplateNodeTest, ReachesItsOwnTypeAndWhatItCaptured) {
  EventTemplateNode compiled(0, -1);
  FakeEventExpression* listener = listenerFor(false);
  EventTemplateBaseNode* leaf = live(compiled, listener);
  // The leaf was neither evaluated nor fired, so the answer rests on the type in the listener's
  // template and not on a registration or a capture.
  EXPECT_TRUE(leaf->reachesViaAny(type));
  EXPECT_FALSE(leaf->reachesViaAny(other));
  delete listener;
}

TEST_F(EventTemplateNodeTest, Texts) {
  struct Case {
    const char* name;
    LeafMaker make;
    bool withVolume;
    // Compared exactly, including the outer spaces that the repeating and any-type leaves print.
    // Unmatched and completed leaves read the same as a matched one.
    const char* text;
  };
  const Case cases[] = {
      {"single, no volume", maker<EventTemplateNode>(), false, "(LeafTestE())"},
      {"unmatched", maker<UnmatchedEventTemplateNode>(), false, "(LeafTestE())"},
      {"completed wildcard", maker<CompletedWildcardEventTemplateNode>(), false, "(LeafTestE())"},
      {"repeating", maker<RepeatingEventTemplateNode>(), false, " ( all LeafTestE() )"},
      {"repeating wildcard", maker<RepeatingWildcardEventTemplateNode>(), false, " ( all LeafTestE() )"},
      {"any", maker<AnyEventTemplateNode<MATCHED>>(), false, " ( any ) "},
      {"repeating any", repeatingAny(), false, " ( all any ) "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<EventTemplateBaseNode> compiled(c.make());
    FakeEventExpression* listener = listenerFor(c.withVolume);
    EventTemplateBaseNode* leaf = live(*compiled, listener);
    StringBuffer out;
    leaf->toString(out);
    // Must come before data is read as a C string, both here and below.
    out.terminate();
    EXPECT_STREQ(out.data, c.text);
    delete listener;
  }

  // With a volume its text sits in the brackets; a capture follows.
  EventTemplateNode compiled(0, 0);
  FakeEventExpression* listener = listenerFor(true);
  EventTemplateBaseNode* leaf = live(compiled, listener);
  leaf->evaluate(false);
  ZavuvivivuEvent* e = event(6);
  leaf->trigger(e, true);
  StringBuffer out;
  leaf->toString(out);
  out.terminate();
  const std::string text = out.data;
  // Only the fixed parts are pinned: the opening with the bounds from range(0, 10), the capture
  // label and the closing bracket. The text of the captured event in between is left open.
  EXPECT_EQ(text.rfind("(LeafTestE([0,10]", 0), 0u) << text;
  EXPECT_NE(text.find(") coassigned:"), std::string::npos) << text;
  EXPECT_EQ(text.back(), ')');
  delete listener;
  e->deepDelete();
}

// The trace lines of every class, in the order they are written.
TEST_F(EventTemplateNodeTest, TraceLines) {
  struct Case {
    const char* name;
    LeafMaker make;
    const char* constructed;  // class::constructor
    // Can differ from the class that triggers: a repeating leaf logs evaluate() under
    // EventTemplateNode but trigger() under its own name, and its constructor line names a base
    // class.
    const char* evaluated;
    const char* triggered;  // class::trigger prefix
    // The character logged right after the leaf's address in the trigger line: a full stop for the
    // plain single leaf, a comma for the others.
    char separator;
  };
  const Case cases[] = {
      {"single", maker<EventTemplateNode>(),
       "MatchedEventTemplateBaseNode::MatchedEventTemplateBaseNode", "EventTemplateNode", "EventTemplateNode", '.'},
      {"repeating", maker<RepeatingEventTemplateNode>(),
       "MatchedEventTemplateBaseNode::MatchedEventTemplateBaseNode", "EventTemplateNode",
       "RepeatingEventTemplateNode", ','},
      {"wildcard", maker<WildcardEventTemplateNode>(),
       "MatchedWildcardEventTemplateBaseNode::MatchedWildcardEventTemplateBaseNode", "WildcardEventTemplateNode",
       "WildcardEventTemplateNode", ','},
      {"repeating wildcard", maker<RepeatingWildcardEventTemplateNode>(),
       "MatchedWildcardEventTemplateBaseNode::MatchedWildcardEventTemplateBaseNode", "WildcardEventTemplateNode",
       "RepeatingWildcardEventTemplateNode", ','},
      {"unmatched", maker<UnmatchedEventTemplateNode>(), "UnmatchedEventTemplateNode::UnmatchedEventTemplateNode",
       "UnmatchedEventTemplateNode", "UnmatchedEventTemplateNode", ','},
      {"unmatched wildcard", maker<UnmatchedWildcardEventTemplateNode>(),
       "UnmatchedWildcardEventTemplateNode::UnmatchedWildcardEventTemplateNode",
       "UnmatchedWildcardEventTemplateNode", "UnmatchedWildcardEventTemplateNode", ','},
      {"completed", maker<CompletedEventTemplateNode>(), "CompletedEventTemplateNode::CompletedEventTemplateNode",
       "CompletedEventTemplateNode", "CompletedEventTemplateNode", ','},
      {"completed wildcard", maker<CompletedWildcardEventTemplateNode>(),
       "CompletedWildcardEventTemplateNode::CompletedWildcardEventTemplateNode",
       "CompletedWildcardEventTemplateNode", "CompletedWildcardEventTemplateNode", ','},
      {"any completed", maker<AnyEventTemplateNode<COMPLETED>>(),
       "AnyEventTemplateNode<COMPLETED>::AnyEventTemplateNode", "AnyEventTemplateNode<COMPLETED>",
       "AnyEventTemplateNode<COMPLETED>", ','},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to exist before make() runs, because the first three expected lines come from
    // constructing the compiled leaf.
    LogLineRecorder log(LoggingService::DEBUG);
    std::unique_ptr<EventTemplateBaseNode> compiled(c.make());
    FakeEventExpression* listener = listenerFor(false);
    EventTemplateBaseNode* leaf = live(*compiled, listener);
    leaf->evaluate(false);
    ZavuvivivuEvent* e = event(1);
    leaf->trigger(e, true);

    // Eight lines: three for the compiled leaf, three for its live copy, one for evaluate() and
    // one for trigger(). Within each group of three the base class comes first, as C++ constructs
    // bases before derived classes. The captured object is null throughout, since these leaves
    // have no coassign slot.
    const std::vector<std::string> expected = {
        format("EventExpressionNode::EventExpressionNode(): %p", p(compiled.get())),
        format("EventTemplateBaseNode::EventTemplateBaseNode(): %p", p(compiled.get())),
        format("%s(): %p", c.constructed, p(compiled.get())),
        format("EventExpressionNode::EventExpressionNode(): %p", p(leaf)),
        format("EventTemplateBaseNode::EventTemplateBaseNode(%p,%p): %p, coassignedObject = %p", p(compiled.get()),
               p(listener), p(leaf), nullptr),
        format("%s(%p,%p): %p", c.constructed, p(compiled.get()), p(listener), p(leaf)),
        format("%s::evaluate(): %p", c.evaluated, p(leaf)),
        format("%s::trigger(%p,true): %p%c coassignedObject = %p", c.triggered, p(e), p(leaf), c.separator, nullptr),
    };
    // The nodes' own lines, without the tables' and the listener's.
    std::vector<std::string> mine;
    for (const std::string& line : log.lines()) {
      if (line.find("Node") == std::string::npos) continue;
      // Looking for "Node" alone would also let through lines of the type or the context that
      // mention a node, so those are dropped by their prefix.
      if (line.rfind("ZavuvivivuType::", 0) == 0 || line.rfind("Context::", 0) == 0) continue;
      mine.push_back(line);
    }
    EXPECT_EQ(mine, expected);
    // Comes after the lines were collected, so nothing logged during destruction enters the
    // comparison.
    delete listener;
    e->deepDelete();
  }
}

// The label in the log follows the flag, not the template argument. The original is constructed
// before setRepeating() and logs MATCHED; its copy is made from a leaf already marked as repeating
// and logs REPEATING, both when constructed and when evaluated.
TEST_F(EventTemplateNodeTest, RepeatingAnyLeafNamesItselfRepeating) {
  LogLineRecorder log(LoggingService::DEBUG);
  auto* leaf = new AnyEventTemplateNode<MATCHED>(0, -1);
  EXPECT_TRUE(log.has(format("AnyEventTemplateNode<MATCHED>::AnyEventTemplateNode(): %p", p(leaf))));
  leaf->setRepeating(true);
  FakeEventExpression* listener = listenerFor(false);
  EventTemplateBaseNode* copy = live(*leaf, listener);
  EXPECT_TRUE(log.has(
      format("AnyEventTemplateNode<REPEATING>::AnyEventTemplateNode(%p,%p): %p", p(leaf), p(listener), p(copy))));
  copy->evaluate(false);
  EXPECT_TRUE(log.has(format("AnyEventTemplateNode<REPEATING>::evaluate(): %p", p(copy))));
  delete listener;
  // The listener owns only the live copy, so the compiled leaf is deleted separately.
  delete leaf;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
