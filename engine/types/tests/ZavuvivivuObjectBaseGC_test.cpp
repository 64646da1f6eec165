/*
 * Runs the collector of one MThread over small graphs of GraphNode and checks where every object
 * ends up. A new object normally sits in the instance's pile; its first collection copies it to a
 * new pile and its second promotes it to a linked list, where objects stay put and are swept if
 * unmarked. Variables of the instance act as roots, and since collection moves pile objects, nodes
 * are fetched again through their root slot afterwards. A further collection is requested with
 * setMayNeedGC(), or it could be skipped.
 */
#include "types/ZavuvivivuObjectBaseGC.h"

#include <gtest/gtest.h>

#include "execution/MThread.h"
#include "testsupport/GraphNode.h"
#include "types/MarkObjectValue.h"
#include "types/ObjectCC.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::GraphNode;

class CollectionTest : public ::testing::Test {
 protected:
  void SetUp() override { type = testsupport::makeNodeType("CollectionTest_Node"); }
  void TearDown() override {
    // The instance goes first because its objects are nodes of this type; the type can be
    // destroyed only after them.
    instance.reset();
    testsupport::destroyNodeType(type);
  }

  // The returned pointer is good only until the next collection, which moves or drops pile
  // objects.
  GraphNode* node(int64_t payload) {
    return GraphNode::make(type, MThread::getCorrObjConsArgs(instance.get()), payload);
  }
  // markObjectValue is registered with the variable so that the collector can follow the value and
  // store the object's new address in the slot.
  unsigned root(GraphNode* n) { return instance->addVariable(type, markObjectValue, ZavuvivivuValue::fromObject(n)); }
  GraphNode* at(unsigned slot) { return static_cast<GraphNode*>(instance->variable(slot).o); }
  unsigned long listLength() {
    unsigned long n = 0;
    for (ZavuvivivuObjectBaseGC* o = instance->objectListHead(); o != nullptr; o = o->linkedObject()) ++n;
    return n;
  }

  ZavuvivivuType* type = nullptr;
  // Held by pointer so that TearDown() can destroy it ahead of the type.
  std::unique_ptr<MThread> instance = std::make_unique<MThread>(nullptr, nullptr, false);
};

TEST_F(CollectionTest, NewObjectsAreCountedAsPileOrListObjects) {
  GraphNode* young = node(1);
  EXPECT_EQ(0u, young->state());
  EXPECT_EQ(instance->getPile(), young->getPile());
  EXPECT_EQ(1u, instance->pileObjectCount());
  EXPECT_TRUE(instance->mayNeedGC()) << "a pile object asks for the next collection too";

  // The third argument asks for an individually managed list object instead of one in the pile.
  CorrObjBaseConstructorArgs listArgs(instance.get(), nullptr, true);
  GraphNode* listed = GraphNode::make(type, listArgs, 2);
  EXPECT_EQ(ZavuvivivuObjectBaseGC::kListState, listed->state());
  EXPECT_EQ(nullptr, listed->getPile());
  EXPECT_EQ(1u, instance->individualObjectCount());
  EXPECT_TRUE(instance->mayNeedGC());
  // New list objects are linked in at the head.
  EXPECT_EQ(listed, instance->objectListHead());
}

TEST_F(CollectionTest, SurvivorIsCopiedThenPromotedAndSharingKept) {
  GraphNode* a = node(1);
  GraphNode* shared = node(2);
  a->add(shared);
  // Together with its root below, shared is now referenced three times, and all three references
  // must still lead to one object after copying.
  a->add(shared);
  unsigned first = root(a);
  unsigned second = root(shared);

  instance->reallygc();
  GraphNode* a1 = at(first);
  // The old pointer is compared by address only; the object it referred to has moved and must not
  // be read.
  EXPECT_NE(a, a1);
  EXPECT_EQ(1u, a1->state()) << "first survival: copied into the new pile";
  EXPECT_EQ(instance->getPile(), a1->getPile());
  EXPECT_EQ(a1->child(0), a1->child(1)) << "an object reached twice is copied once";
  EXPECT_EQ(at(second), a1->child(0));
  // Four references lead to two distinct objects, so the count is 2.
  EXPECT_EQ(2u, instance->lastCopied());
  EXPECT_EQ(0u, listLength());

  instance->setMayNeedGC();  // as after an action: a collection is not skipped
  instance->reallygc();
  GraphNode* a2 = at(first);
  EXPECT_EQ(ZavuvivivuObjectBaseGC::kListState, a2->state()) << "second survival: promoted";
  EXPECT_EQ(nullptr, a2->getPile());
  EXPECT_EQ(a2->child(0), a2->child(1));
  EXPECT_EQ(at(second), a2->child(0));
  EXPECT_EQ(2u, listLength()) << "both promoted copies were marked and kept by the sweep";
  EXPECT_EQ(2, a2->child(0)->payload);
  for (ZavuvivivuObjectBaseGC* o = instance->objectListHead(); o != nullptr; o = o->linkedObject()) {
    // Marks have to be back at 0, or the next collection would take these objects for already
    // reached.
    EXPECT_EQ(0u, o->markCount()) << "the sweep unmarks what it keeps";
  }

  instance->setMayNeedGC();
  instance->reallygc();
  EXPECT_EQ(a2, at(first)) << "list objects do not move";
  EXPECT_EQ(2u, listLength());
}

TEST_F(CollectionTest, CyclesSurviveAsCycles) {
  GraphNode* a = node(1);
  GraphNode* b = node(2);
  a->add(b);
  b->add(a);
  // Only a is a root; b survives because a refers to it.
  unsigned slot = root(a);
  // The rounds cover the three stages: copying within the pile, promotion to the list, and marking
  // in place.
  for (int round = 0; round < 3; ++round) {
    instance->setMayNeedGC();  // each round as after an action
    instance->reallygc();
    GraphNode* x = at(slot);
    ASSERT_EQ(x, x->child(0)->child(0)) << "round " << round;
    EXPECT_EQ(2, x->child(0)->payload);
  }
}

TEST_F(CollectionTest, UnreachableListObjectsAreDeletedAndListObjectsCountMarks) {
  CorrObjBaseConstructorArgs listArgs(instance.get(), nullptr, true);
  GraphNode* kept = GraphNode::make(type, listArgs, 1);
  // Nothing refers to this node, so it is the one object the sweep deletes.
  GraphNode::make(type, listArgs, 2);
  GraphNode* holder = GraphNode::make(type, listArgs, 3);
  holder->add(kept);
  holder->add(kept);
  holder->add(kept);
  // The slot number is not needed, because list objects do not move and the pointers above stay
  // valid.
  root(holder);

  // The counter is static and carries over between tests, so only the difference is meaningful.
  long before = GraphNode::destroyed.load();
  instance->reallygc();
  EXPECT_EQ(before + 1, GraphNode::destroyed.load());
  EXPECT_EQ(2u, listLength());
  EXPECT_EQ(0u, kept->markCount());
}

TEST_F(CollectionTest, ListObjectReachedThreeTimesHasThreeMarks) {
  CorrObjBaseConstructorArgs listArgs(instance.get(), nullptr, true);
  GraphNode* target = GraphNode::make(type, listArgs, 1);
  unsigned long copied = 0;
  unsigned long promoted = 0;
  vqtl::Vector<GCState::PendingMark> pending;
  // The state is built by hand to call the marker without a full collection; the counters and the
  // pending list must outlive it.
  GCState state(instance.get(), nullptr, &copied, &promoted, &pending);
  // Each call adds one mark and returns the same address, as a list object is not copied.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(target, markObjectValue(type, ZavuvivivuValue::fromObject(target), state));
  EXPECT_EQ(3u, target->markCount());
  EXPECT_TRUE(target->isMarked());
  // One call clears all three marks together.
  target->unmark();
  EXPECT_FALSE(target->isMarked());
  EXPECT_EQ(nullptr, markObjectValue(type, ZavuvivivuValue(), state));
}

TEST_F(CollectionTest, DelFreesListObjectsOnly) {
  GraphNode* young = node(1);
  long before = GraphNode::destroyed.load();
  young->del(instance.get());
  EXPECT_EQ(before, GraphNode::destroyed.load()) << "a pile object goes with its pile";

  // Without an owner there is no pile to live in, so the node gets list state even though it was
  // not asked for.
  GraphNode* unowned = GraphNode::make(type, ZavuvivivuObjectBase::nullArgs, 2);
  EXPECT_EQ(ZavuvivivuObjectBaseGC::kListState, unowned->state());
  unowned->del(nullptr);
  EXPECT_EQ(before + 1, GraphNode::destroyed.load());
}

TEST_F(CollectionTest, ChangeSizeUsedCountsOnlyListObjectsWithOwner) {
  GraphNode* young = node(1);
  young->changeSizeUsed(100);
  // The total stays at 0: the size of a pile object is not tracked individually.
  EXPECT_EQ(0, instance->sizeTotal());
  CorrObjBaseConstructorArgs listArgs(instance.get(), nullptr, true);
  GraphNode::make(type, listArgs, 2)->changeSizeUsed(100);
  EXPECT_EQ(100, instance->sizeTotal());
}

TEST_F(CollectionTest, DeepChainIsCollectedWithoutRecursion) {
  // One nested call per node would mean 300000 stack frames, more than a typical stack holds, so
  // marking has to keep its pending work elsewhere.
  constexpr int kDepth = 300000;
  GraphNode* head = node(0);
  GraphNode* tail = head;
  // Payloads number the nodes from 0 to 299999, which lets the final walk check the order as well
  // as the length.
  for (int i = 1; i < kDepth; ++i) {
    GraphNode* next = node(i);
    tail->add(next);
    tail = next;
  }
  unsigned slot = root(head);
  instance->reallygc();
  instance->setMayNeedGC();  // as after an action: a collection is not skipped
  // The first collection copies the chain and this one promotes it, so both paths are taken at
  // full depth.
  instance->reallygc();
  int length = 0;
  // The walk ends at the node without children, and the assertion stops it at the first payload
  // out of sequence.
  for (GraphNode* n = at(slot); n != nullptr; n = n->childCount ? n->child(0) : nullptr) ASSERT_EQ(length++, n->payload);
  EXPECT_EQ(kDepth, length);
  EXPECT_EQ(static_cast<unsigned long>(kDepth), listLength());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
