#include "events/EventExpression.h"

#include <gtest/gtest.h>

#include "events/FalseNode.h"
#include "events/TrueNode.h"
#include "execution/Context.h"
#include "testsupport/FakeEventExpression.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeEventExpression;
using testsupport::ListenerRecord;

// A leaf whose answer the test sets, and that keeps a marker event pointer
// for coassign.
class SettableLeaf : public eventexpression::LeafNode {
 public:
  explicit SettableLeaf(uint8_t* result, int* deleted = nullptr) : result_(result), deleted_(deleted) {}
  ~SettableLeaf() override {
    if (deleted_ != nullptr) ++*deleted_;
  }
  uint8_t evaluate(bool) override { return *result_; }
  void stopEvaluation() override {}
  void coassign(vqtl::Vector<ZavuvivivuEvent*>& slots) override { coassignedInto = slots.count(); }
  EventExpressionNode* copy(EventExpression*) override { return new SettableLeaf(result_, deleted_); }
  void setRoot(EventExpressionNode*) override {}
  void persistValues(persistence::TypedValuesIterator&) override {}
  bool isRepeating() override { return repeating; }
  Result<void> treeTriggered(EventExpression* listener) override {
    if (repeating) return {};
    return EventExpressionNode::treeTriggered(listener);
  }

  unsigned long coassignedInto = 99;
  bool repeating = false;

 private:
  uint8_t* result_;
  int* deleted_;
};

// Resumes result until done.
void finish(Result<void> result, Context& context) {
  while (!result.isDone()) {
    Continuation<void>* c = result.continuation();
    result = c->resume(&context);
    if (result.continuation() != c) delete c;
  }
}

class EventExpressionTest : public ::testing::Test {
 protected:
  FakeEventExpression* makeListener(unsigned coassignments = 2) {
    auto* listener = new FakeEventExpression(&context, nullptr, coassignments, record);
    return listener;
  }
  EventExpressionNode* liveTree(FakeEventExpression* listener) {
    EventExpressionNode* tree = listener->createTree(&compiled);
    listener->addTree(tree);
    return tree;
  }

  Context context{"listeners"};
  ListenerRecord record;
  uint8_t result = EventExpressionNode::kWaiting;
  int deleted = 0;
  SettableLeaf compiled{&result, &deleted};
};

TEST_F(EventExpressionTest, IdentitiesRiseAndTheDestructorRecordsTheEnd) {
  const int32_t instancesBefore = EventExpression::nEventExpressions.load();
  const int32_t treesBefore = EventExpression::nSubListeners.load();
  FakeEventExpression* first = makeListener();
  FakeEventExpression* second = makeListener();
  EXPECT_GT(second->getId(), first->getId());
  EXPECT_EQ(EventExpression::nEventExpressions.load(), instancesBefore + 2);

  liveTree(first);
  liveTree(first);
  EXPECT_EQ(first->treeCount(), 2u);
  EXPECT_EQ(EventExpression::nSubListeners.load(), treesBefore + 2);

  const int64_t id = first->getId();
  EXPECT_FALSE(context.isFinishedListener(id));
  delete first;
  EXPECT_EQ(deleted, 2);
  EXPECT_TRUE(context.isFinishedListener(id));
  EXPECT_EQ(EventExpression::nSubListeners.load(), treesBefore);
  delete second;
  EXPECT_EQ(EventExpression::nEventExpressions.load(), instancesBefore);
}

TEST_F(EventExpressionTest, WaitingTreeStaysWithoutFiring) {
  FakeEventExpression* listener = makeListener();
  EventExpressionNode* tree = liveTree(listener);
  EXPECT_TRUE(listener->evaluateTree(tree).isDone());
  EXPECT_EQ(record.triggers, 0);
  EXPECT_TRUE(listener->hasTree(tree));
  delete listener;
}

TEST_F(EventExpressionTest, FalseForeverTreeIsDeletedAndTheLastOneEndsTheListener) {
  FakeEventExpression* listener = makeListener();
  EventExpressionNode* a = liveTree(listener);
  EventExpressionNode* b = liveTree(listener);
  result = EventExpressionNode::kFalseForever;

  EXPECT_TRUE(listener->evaluateTree(a).isDone());
  EXPECT_EQ(deleted, 1);
  EXPECT_FALSE(record.destroyed);
  EXPECT_TRUE(listener->evaluateTree(b).isDone());
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(record.removingTree, 1);
  EXPECT_TRUE(record.destroyed);
  EXPECT_EQ(record.triggers, 0);
}

TEST_F(EventExpressionTest, TrueTreeRunsTheActionWithOneSlotPerCoassignmentThenEnds) {
  FakeEventExpression* listener = makeListener(3);
  auto* tree = static_cast<SettableLeaf*>(liveTree(listener));
  result = EventExpressionNode::kTrueForever;

  EXPECT_TRUE(listener->evaluateTree(tree).isDone());
  ASSERT_EQ(record.triggers, 1);
  ASSERT_EQ(record.firings[0].size(), 3u);
  EXPECT_EQ(record.firings[0], (std::vector<ZavuvivivuEvent*>{nullptr, nullptr, nullptr}));
  EXPECT_EQ(record.listenerFinished, 1);
  EXPECT_EQ(deleted, 1);  // a non-repeating tree ends after firing
  EXPECT_TRUE(record.destroyed);
}

TEST_F(EventExpressionTest, RepeatingTreeKeepsTheListener) {
  FakeEventExpression* listener = makeListener();
  auto* tree = static_cast<SettableLeaf*>(liveTree(listener));
  tree->repeating = true;
  result = EventExpressionNode::kTrueForNow;

  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(listener->evaluateTree(tree).isDone());
    EXPECT_EQ(record.triggers, i);
    EXPECT_EQ(record.listenerFinished, i);
  }
  EXPECT_FALSE(record.destroyed);
  delete listener;
}

// The end of the firing depends on the action's flag and on whether the
// action ended the listener.
TEST_F(EventExpressionTest, FiringEndsOnlyForACompletedLiveListener) {
  struct Case {
    const char* name;
    bool completed;
    bool quitInAction;
    bool suspend;
    int listenerFinished;
  };
  const Case cases[] = {
      {"completed", true, false, false, 1},
      {"not completed", false, false, false, 0},
      {"quit in action", true, true, false, 0},
      {"suspended then completed", true, false, true, 1},
      {"suspended and quit", true, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListenerRecord seen;
    auto* listener = new FakeEventExpression(&context, nullptr, 0, seen);
    EventExpressionNode* tree = listener->createTree(&compiled);
    listener->addTree(tree);
    listener->completed = c.completed;
    listener->suspend = c.suspend;
    if (c.quitInAction) listener->onAction = [listener] { delete listener; };
    result = EventExpressionNode::kTrueForever;
    deleted = 0;

    Result<void> r = listener->evaluateTree(tree);
    EXPECT_EQ(r.isDone(), !c.suspend);
    finish(r, context);
    EXPECT_EQ(seen.triggers, 1);
    EXPECT_EQ(seen.listenerFinished, c.listenerFinished);
    if (c.listenerFinished == 1) {
      EXPECT_TRUE(seen.destroyed);  // the fired tree was the last one
    } else if (!c.quitInAction) {
      EXPECT_FALSE(seen.destroyed);
      EXPECT_TRUE(listener->hasTree(tree));
      delete listener;
    }
    EXPECT_EQ(deleted, 1);
    context.endOfPass();
  }
}

TEST_F(EventExpressionTest, PendingTriggerKeepsTheListenerUntilItFinishes) {
  FakeEventExpression* listener = makeListener();
  EventExpressionNode* tree = liveTree(listener);
  listener->addPendingTrigger();
  result = EventExpressionNode::kFalseForever;

  EXPECT_TRUE(listener->evaluateTree(tree).isDone());
  EXPECT_EQ(listener->treeCount(), 0u);
  EXPECT_FALSE(record.destroyed);
  EXPECT_TRUE(listener->removePendingTrigger().isDone());
  EXPECT_TRUE(record.destroyed);
}

TEST_F(EventExpressionTest, SuspendedRemovalDeletesTheListenerWhenResumed) {
  FakeEventExpression* listener = makeListener();
  EventExpressionNode* tree = liveTree(listener);
  listener->suspendRemoval = true;
  result = EventExpressionNode::kFalseForever;

  Result<void> r = listener->evaluateTree(tree);
  ASSERT_FALSE(r.isDone());
  EXPECT_FALSE(record.destroyed);
  finish(r, context);
  EXPECT_TRUE(record.destroyed);
}

TEST_F(EventExpressionTest, VolumeTextIsEmptyWithoutAVolume) {
  FakeEventExpression* listener = makeListener();
  listener->setTemplates({{nullptr, nullptr}});
  StringBuffer out;
  listener->toStringVolume(out, 0);
  out.terminate();
  EXPECT_STREQ(out.data, "()");
  delete listener;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
