/*
 * Drives AllNode through whole expression trees and checks when it spawns a new tree, when the
 * listener fires and which leaves stay registered. Most tests build a compiled tree on the stack,
 * have the listener make a live copy, and then fire scripted leaves by name through the board; the
 * last fixture repeats the first case with real event types and dispatch. ListenerRecord outlives
 * the listener, so triggers and destruction can still be read after it is gone. A listener is
 * deleted by its test unless it has already ended during the test.
 */
#include "events/AllNode.h"

#include <gtest/gtest.h>

#include <string>

#include "execution/EventExpressionActivation.h"
#include "events/EventExpressionDead.h"
#include "events/EventTemplateNode.h"
#include "events/FollowbyNode.h"
#include "events/NotNode.h"
#include "events/OrNode.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "runtime/ObjectCounter.h"
#include "testsupport/FakeEventExpression.h"
#include "testsupport/ScriptedLeaf.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeEventExpression;
using testsupport::LeafBoard;
using testsupport::ListenerRecord;
using testsupport::ScriptedLeaf;
using testsupport::textOf;

class AllNodeTest : public ::testing::Test {
 protected:
  void TearDown() override { context.endOfPass(); }

  // A live tree of listener made from compiled, evaluated once.
  EventExpressionNode* start(EventExpressionNode& compiled) {
    // The live tree is a copy, and its nodes point back to the compiled ones, so compiled must
    // outlive the listener. The tree is added before it is evaluated because evaluation may
    // already spawn further trees or fire.
    EventExpressionNode* tree = listener->createTree(&compiled);
    listener->addTree(tree);
    listener->evaluateTree(tree);
    return tree;
  }

  Context context{"all"};
  ListenerRecord record;
  LeafBoard board;
  // A raw pointer, since a listener can delete itself when its last tree is discarded. The fixture
  // therefore never deletes it; each test does so, or ends it on the way.
  FakeEventExpression* listener = new FakeEventExpression(&context, nullptr, 0, record);
};

// Traces two pairs. The first l moves the tree on to waiting for r; the r then completes the
// operand, which spawns a tree waiting for l and runs the action. The second l and r do the same
// with the spawned tree, giving two triggers.
TEST_F(AllNodeTest, OverFollowedByFiresOncePerPairAndLeavesOneTreeWaitingForTheLeft) {
  AllNode compiled(new FollowbyNode(new ScriptedLeaf(board, "l"), new ScriptedLeaf(board, "r")));
  start(compiled);
  // The new tree exists, registered, before the present tree's action.
  std::vector<std::size_t> treesDuringAction;
  listener->onAction = [&] { treesDuringAction.push_back(listener->treeCount()); };

  for (const char* event : {"l", "r", "l", "r"}) {
    SCOPED_TRACE(event);
    EXPECT_EQ(board.fire(event, context), 1);
  }
  EXPECT_EQ(record.triggers, 2);
  // At each firing both the tree that matched and its successor exist; the matched one goes
  // afterwards, which brings the count back to 1.
  EXPECT_EQ(treesDuringAction, (std::vector<std::size_t>{2, 2}));
  EXPECT_EQ(listener->treeCount(), 1u);
  EXPECT_EQ(board.registeredCount("l"), 1);
  // The right leaf registers only once a left event has arrived, and the surviving tree has not
  // seen one.
  EXPECT_EQ(board.registeredCount("r"), 0);
  delete listener;
  EXPECT_TRUE(board.registered.empty());
}

TEST_F(AllNodeTest, TheSpawnedTreeKeepsWhatTheRestOfTheTreeDecided) {
  // x -> all a: once x has fired, every a fires the listener.
  FollowbyNode compiled(new ScriptedLeaf(board, "x"), new AllNode(new ScriptedLeaf(board, "a")));
  start(compiled);
  // The right side is not registered until x has fired, so this event reaches no leaf.
  EXPECT_EQ(board.fire("a", context), 0);
  EXPECT_EQ(board.fire("x", context), 1);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(board.fire("a", context), 1);
    EXPECT_EQ(record.triggers, i);
    // Each firing replaces the tree rather than adding one. The replacement keeps x as decided, so
    // x is not registered again and only a waits.
    EXPECT_EQ(listener->treeCount(), 1u);
    EXPECT_EQ(board.registeredCount("x"), 0);
    EXPECT_EQ(board.registeredCount("a"), 1);
  }
  delete listener;
}

// With no a seen, the negation is true on its first evaluation. Each spawned tree would be true at
// once too and spawn the next, so the node throws instead of recursing.
TEST_F(AllNodeTest, AnOperandTrueAtOnceIsUncontrolledTriggering) {
  AllNode compiled(new NotNode(new ScriptedLeaf(board, "a")));
  EventExpressionNode* tree = listener->createTree(&compiled);
  listener->addTree(tree);
  try {
    listener->evaluateTree(tree);
    FAIL() << "no exception";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ(e.what(), "Uncontrolled triggering of \"all\" operator - infinite loop");
    EXPECT_STREQ(e.getType(), "StackOverflowException");
  }
  // The first spawned tree belongs to the listener and goes with it.
  EXPECT_EQ(listener->treeCount(), 2u);
  // The exception leaves evaluateTree before the action of either tree has run.
  EXPECT_EQ(record.triggers, 0);
  delete listener;
  EXPECT_TRUE(board.registered.empty());
}

TEST_F(AllNodeTest, RecoveringNeverSpawns) {
  AllNode compiled(new ScriptedLeaf(board, "a"));
  EventExpressionNode* tree = listener->createTree(&compiled);
  listener->addTree(tree);
  EXPECT_EQ(tree->evaluate(true), 0x00);
  // The leaf is fired directly, not through the board, so that the test can make the next
  // evaluation itself and pass the recovering flag.
  board.registered.front()->fire(0x11);
  // Empties the call log, so the next take shows only what the second evaluation did.
  board.take();
  EXPECT_EQ(tree->evaluate(true), 0x11);
  // Once the operand is true for ever it is stopped, and the node remembers that it fired; outside
  // recovery this is the point where a new tree would be spawned.
  EXPECT_EQ(board.take(), "a.evaluate(recovering) a.stop");
  EXPECT_EQ(listener->treeCount(), 1u);
  EXPECT_TRUE(static_cast<AllNode*>(tree)->hasFired());
  // Fired: true for ever without asking the operand.
  EXPECT_EQ(tree->evaluate(false), 0x11);
  EXPECT_EQ(board.take(), "");
  delete listener;
}

TEST_F(AllNodeTest, AnOperandFalseForEverDiscardsTheTreeWithoutSpawning) {
  AllNode compiled(new ScriptedLeaf(board, "a"));
  start(compiled);
  // The tree can no longer fire and is the listener's only one, so the listener ends with it. That
  // is why this test has no delete.
  board.fire("a", context, EventExpressionNode::kFalseForever);
  EXPECT_EQ(record.triggers, 0);
  EXPECT_TRUE(record.destroyed);  // its only tree was discarded
  EXPECT_TRUE(board.registered.empty());
}

TEST_F(AllNodeTest, ListenerEndingWhileTheNewTreeRunsEndsTheActivation) {
  // The new tree fires at once through c and its action ends the listener,
  // deleting the present tree while its `all` is spawning.
  OrNode compiled(new AllNode(new ScriptedLeaf(board, "a")), new ScriptedLeaf(board, "c"));
  EventExpressionNode* tree = start(compiled);
  for (ScriptedLeaf* leaf : board.registered) {
    // Only sets what c will answer, without evaluating the present tree. The copy of c in the
    // spawned tree answers the same and makes that tree fire on its first evaluation.
    if (leaf->name() == "c") leaf->setResult(EventExpressionNode::kTrueForNow);
  }
  listener->onAction = [this] { delete listener; };
  // Built while both objects are alive, because their ids are read here. After the evaluation
  // below, its two pointers refer to deleted objects.
  EventExpressionActivation activation{tree, listener, tree->getId(), listener->getId()};
  for (ScriptedLeaf* leaf : board.registered) {
    if (leaf->name() == "a") {
      leaf->fire(EventExpressionNode::kTrueForever);
      break;
    }
  }
  // The exception unwinds out of the node that was spawning, whose own tree has just been deleted;
  // returning normally would go on using it. The single trigger comes from the spawned tree.
  EXPECT_THROW(listener->evaluateTree(tree), EventExpressionDead);
  EXPECT_EQ(record.triggers, 1);
  EXPECT_TRUE(record.destroyed);
  EXPECT_TRUE(board.registered.empty());
  // The activation of the ended listener does nothing.
  EXPECT_TRUE(activation.evaluate(context).isDone());
}

TEST_F(AllNodeTest, CopiesRememberTheCompiledNodeAndRegisterAWaitingOperand) {
  AllNode compiled(new ScriptedLeaf(board, "a"));
  EXPECT_EQ(compiled.getCompiledNode(), nullptr);
  EventExpressionNode* tree = listener->createTree(&compiled);
  listener->addTree(tree);
  auto* live = static_cast<AllNode*>(tree);
  EXPECT_EQ(live->getCompiledNode(), &compiled);
  EXPECT_EQ(live->getRoot(), tree);
  EXPECT_EQ(live->getListener(), listener);
  EXPECT_FALSE(live->isOperandActive());
  EXPECT_FALSE(live->isFresh());
  EXPECT_FALSE(live->hasFired());
  EXPECT_EQ(board.registeredCount("a"), 0);  // a copy of a compiled node waits for its first evaluation

  live->evaluate(false);
  EXPECT_TRUE(live->isOperandActive());
  // The source operand is already waiting, so its copy must register at once or it would miss
  // events. This gives two registrations of a, unlike the copy of the compiled node, which
  // registered none.
  auto* copy = static_cast<AllNode*>(live->copy(listener));
  EXPECT_EQ(copy->getCompiledNode(), &compiled);  // through copies, not the source
  EXPECT_TRUE(copy->isOperandActive());
  EXPECT_EQ(copy->getId(), 0);
  EXPECT_EQ(board.registeredCount("a"), 2);
  // This copy was never added to the listener, so the test owns it. Deleting it withdraws its own
  // registration and leaves that of the source.
  delete copy;
  EXPECT_EQ(board.registeredCount("a"), 1);
  delete listener;
}

// A leaf whose copies of copies fail when they are evaluated.
class FailsWhenCopied : public eventexpression::LeafNode {
 public:
  // The generation counts copies from the compiled leaf: 0 is compiled, 1 is in the live tree, 2
  // is in a copy of that tree. The destruction counter is shared by all of them.
  FailsWhenCopied(int& destroyed, int generation) : destroyed_(destroyed), generation_(generation) {}
  ~FailsWhenCopied() override { ++destroyed_; }
  uint8_t evaluate(bool) override {
    // Generation 1 must still wait normally, or the test could not get a live tree with an active
    // operand to copy.
    if (generation_ >= 2) throw ZavuvivivuException("no registration", "Exception");
    return kWaiting;
  }
  void stopEvaluation() override {}
  void coassign(vqtl::Vector<ZavuvivivuEvent*>&) override {}
  EventExpressionNode* copy(EventExpression*) override { return new FailsWhenCopied(destroyed_, generation_ + 1); }
  void persistValues(persistence::TypedValuesIterator&) override {}

 private:
  int& destroyed_;
  int generation_;
};

TEST_F(AllNodeTest, ACopyWhoseOperandFailsToRegisterDeletesTheOperand) {
  // Declared before compiled, whose leaf still increments it when the test's scope ends.
  int destroyed = 0;
  AllNode compiled(new FailsWhenCopied(destroyed, 0));
  EventExpressionNode* tree = listener->createTree(&compiled);
  // Makes the operand active, so that copying the tree evaluates the copied operand, which is what
  // throws.
  tree->evaluate(false);
  EXPECT_THROW(tree->copy(listener), ZavuvivivuException);
  EXPECT_EQ(destroyed, 1);  // the failed operand copy only
  delete tree;
  // Generation 2 went with the failed copy and generation 1 goes with the tree; the compiled leaf
  // is still alive here.
  EXPECT_EQ(destroyed, 2);
  delete listener;
}

TEST_F(AllNodeTest, TextAndSize) {
  AllNode compiled(new ScriptedLeaf(board, "a"));
  EXPECT_EQ(textOf(compiled), "( all , a ) ");
  memprofiler::ObjectCounter counter;
  ScriptedLeaf leaf(board, "b");
  // The estimate is the node itself plus its operand. The separate leaf has a name of the same
  // length, so it can stand for the operand that compiled owns.
  EXPECT_EQ(compiled.estimateSizeCount(counter), sizeof(AllNode) + leaf.estimateSizeCount(counter));
  delete listener;
}

// The same expression over real event templates, fed through dispatch.
class AllOverTemplatesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    NameStore::Locker locked;
    // Iterates over the addresses of the static pointers, so that each new type is stored in the
    // fixture and shared by its tests.
    for (auto* type : {&left, &right}) {
      *type = new ZavuvivivuEventType(type == &left ? "AllTestLeft" : "AllTestRight", NameStore::root);
      (*type)->addMember(new ZavuvivivuMember("k", ZavuvivivuType::integerType));
      (*type)->activate();
    }
  }
  void TearDown() override { context.endOfPass(); }

  void send(ZavuvivivuEventType* type) {
    ZavuvivivuEvent* e = ZavuvivivuEvent::factory(type, ZavuvivivuObjectBase::nullArgs);
    e->slot(0) = ZavuvivivuValue::fromInt(1);
    // With logging on the event comes back for its postexecute step.
    Result<Executor*> r = type->processEvent(e, context, true);
    ASSERT_TRUE(r.isDone());
    ASSERT_EQ(static_cast<Executor*>(e), r.value());
    // Dispatch handed the event back instead of disposing of it, so it is released here.
    e->deepDelete();
  }

  static ZavuvivivuEventType* left;
  static ZavuvivivuEventType* right;
  Context context{"all over templates"};
  ListenerRecord record;
};

ZavuvivivuEventType* AllOverTemplatesTest::left = nullptr;
ZavuvivivuEventType* AllOverTemplatesTest::right = nullptr;

TEST_F(AllOverTemplatesTest, LeftRightLeftRightRunsTheActionTwice) {
  auto* listener = new FakeEventExpression(&context, nullptr, 0, record);
  listener->setTemplates({{left, nullptr}, {right, nullptr}});
  // The first argument is the position in the template list set above: 0 for left, 1 for right.
  AllNode compiled(new FollowbyNode(new EventTemplateNode(0, -1), new EventTemplateNode(1, -1)));
  EventExpressionNode* tree = listener->createTree(&compiled);
  listener->addTree(tree);
  listener->evaluateTree(tree);
  // Baselines are taken after the first evaluation, so the left count already includes the waiting
  // tree. Equal counts at the end mean that again one tree waits on left and none on right.
  const int32_t leftListeners = left->getListenerCount();
  const int32_t rightListeners = right->getListenerCount();

  send(right);  // before any left: not seen
  EXPECT_EQ(record.triggers, 0);
  for (ZavuvivivuEventType* type : {left, right, left, right}) send(type);
  EXPECT_EQ(record.triggers, 2);
  EXPECT_EQ(listener->treeCount(), 1u);
  EXPECT_EQ(left->getListenerCount(), leftListeners);   // one tree waits for the left template
  EXPECT_EQ(right->getListenerCount(), rightListeners);  // nobody for the right one
  delete listener;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
