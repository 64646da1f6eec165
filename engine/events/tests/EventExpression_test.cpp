/*
 * Drives EventExpression through a fake listener and a leaf node whose answer the test sets, and
 * checks when trees are deleted, when the action runs and when the listener deletes itself.
 * Evaluating a live tree fires the action within the call; starting a listener with evaluate
 * instead queues a trigger on the context's fast-track queue, which runFastTrack then empties.
 * Results are read from a ListenerRecord, because the listener may be gone once a call returns.
 * Suspended work has to be resumed to its end, by finish or by runFastTrack.
 */
#include "events/EventExpression.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "events/EventExpressionTrigger.h"
#include "events/FalseNode.h"
#include "events/HyperTree.h"
#include "events/HyperVolume.h"
#include "events/TimePattern.h"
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
  // The answer is read through a pointer that copies share, so one assignment in a test changes
  // the compiled leaf and its live copies together. The counter, if given, counts the destruction
  // of copies too.
  explicit SettableLeaf(uint8_t* result, int* deleted = nullptr) : result_(result), deleted_(deleted) {}
  ~SettableLeaf() override {
    if (deleted_ != nullptr) ++*deleted_;
  }
  uint8_t evaluate(bool) override { return *result_; }
  void stopEvaluation() override {}
  // Records how many slots it was handed and fills none, so the firings in these tests hold null
  // events.
  void coassign(vqtl::Vector<ZavuvivivuEvent*>& slots) override { coassignedInto = slots.count(); }
  // A copy shares the answer and the counter and takes over repeating as it is now, so repeating
  // must be set on the compiled leaf before a tree is made from it, or on the copy itself.
  EventExpressionNode* copy(EventExpression*) override {
    auto* leaf = new SettableLeaf(result_, deleted_);
    leaf->repeating = repeating;
    return leaf;
  }
  void setRoot(EventExpressionNode*) override {}
  void persistValues(persistence::TypedValuesIterator&) override {}
  bool isRepeating() override { return repeating; }
  Result<void> treeTriggered(EventExpression* listener) override {
    // A repeating tree returns here and so stays with its listener after firing; otherwise the
    // base class ends the tree.
    if (repeating) return {};
    return EventExpressionNode::treeTriggered(listener);
  }

  // No test has this many slots, so the value still being 99 would mean that coassign was not
  // called.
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
    // A continuation that suspends again may return itself, and then it is still needed. It is
    // deleted just when the result is done or names another one.
    if (result.continuation() != c) delete c;
  }
}

// Runs what the context's fast-track queue holds, each to its end, then
// ends the pass, as the context does after the current work.
void runFastTrack(Context& context) {
  vqtl::Vector<Executor*>& queue = context.getFastTrackQueue();
  // The count is read anew on each turn, so jobs that a running job adds to the queue are run in
  // the same pass.
  for (unsigned long i = 0; i < queue.count(); ++i) {
    Executor::ExecResult r = queue[i]->execute(&context);
    while (!r.isDone()) {
      Continuation<Executor*>* c = r.continuation();
      r = c->resume(&context);
      if (r.continuation() != c) delete c;
    }
  }
  // Not reached if a job throws, so a test that expects an error calls endOfPass itself.
  context.endOfPass();
}

class EventExpressionTest : public ::testing::Test {
 protected:
  // A listener on the compiled leaf, started.
  FakeEventExpression* started(unsigned coassignments = 2) {
    FakeEventExpression* listener = makeListener(coassignments);
    // The root must be set before evaluate, which makes the live tree from it. If that tree is
    // false forever, the listener has already deleted itself and the returned pointer must not be
    // used.
    listener->setRoot(&compiled);
    listener->evaluate();
    return listener;
  }

  FakeEventExpression* makeListener(unsigned coassignments = 2) {
    // The listener lives on the heap because it deletes itself when it ends. A test deletes it
    // just where it is still alive at the end.
    auto* listener = new FakeEventExpression(&context, nullptr, coassignments, record);
    return listener;
  }
  EventExpressionNode* liveTree(FakeEventExpression* listener) {
    // createTree copies the compiled leaf and addTree hands the copy to the listener. Nothing is
    // evaluated yet, so the test chooses when that happens.
    EventExpressionNode* tree = listener->createTree(&compiled);
    listener->addTree(tree);
    return tree;
  }

  Context context{"listeners"};
  ListenerRecord record;
  uint8_t result = EventExpressionNode::kWaiting;
  int deleted = 0;
  // Declared last: it takes the addresses of result and deleted, and its own destructor still
  // counts up deleted when the fixture goes.
  SettableLeaf compiled{&result, &deleted};
};

TEST_F(EventExpressionTest, IdentitiesRiseAndTheDestructorRecordsTheEnd) {
  // The counters are static and shared by all listeners, so the checks are differences from the
  // values found here.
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

  // Copied now, because the id is all that is left to ask the context about once the listener is
  // deleted.
  const int64_t id = first->getId();
  EXPECT_FALSE(context.isFinishedListener(id));
  delete first;
  // The two live trees; the compiled leaf belongs to the fixture and is not deleted with the
  // listener.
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
  // Both trees now answer false forever, but a tree goes just when it is evaluated. Tree b
  // therefore keeps the listener alive through the first call, and its removal then ends the
  // listener.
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
  // One slot per coassignment, null where the tree captured nothing. An action can thus count on
  // three slots here.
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

  // The tree survives each firing, so the same pointer can be evaluated again, and
  // listenerFinished is reported per firing although the listener goes on.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(listener->evaluateTree(tree).isDone());
    EXPECT_EQ(record.triggers, i);
    EXPECT_EQ(record.listenerFinished, i);
  }
  EXPECT_FALSE(record.destroyed);
  delete listener;
}

// The captured events' storage is the thread's own while one firing holds
// it: a firing inside an action gets storage of its own, and each later
// firing finds a full set of empty slots again.
TEST_F(EventExpressionTest, AFiringInsideAnActionGetsSlotsOfItsOwn) {
  FakeEventExpression* outer = makeListener(3);
  auto* outerTree = static_cast<SettableLeaf*>(liveTree(outer));
  outerTree->repeating = true;
  ListenerRecord innerRecord;
  // 40 slots against the outer listener's 3, so storage used by both at once would show as a wrong
  // count in one of the records.
  auto* inner = new FakeEventExpression(&context, nullptr, 40, innerRecord);
  auto* innerTree = static_cast<SettableLeaf*>(inner->createTree(&compiled));
  innerTree->repeating = true;
  inner->addTree(innerTree);
  // Runs while the outer firing still holds its captured events, which makes this a firing within
  // a firing.
  outer->onAction = [inner, innerTree] { EXPECT_TRUE(inner->evaluateTree(innerTree).isDone()); };
  result = EventExpressionNode::kTrueForNow;

  // Each round fires the outer tree once and the inner tree twice, first from the outer action and
  // then directly: 3 outer and 6 inner firings in all.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(outer->evaluateTree(outerTree).isDone());
    EXPECT_TRUE(inner->evaluateTree(innerTree).isDone());
  }
  ASSERT_EQ(record.firings.size(), 3u);
  for (const std::vector<ZavuvivivuEvent*>& firing : record.firings) {
    EXPECT_EQ(firing, (std::vector<ZavuvivivuEvent*>{nullptr, nullptr, nullptr}));
  }
  ASSERT_EQ(innerRecord.firings.size(), 6u);
  for (const std::vector<ZavuvivivuEvent*>& firing : innerRecord.firings) {
    EXPECT_EQ(firing, std::vector<ZavuvivivuEvent*>(40, nullptr));
  }
  EXPECT_EQ(outerTree->coassignedInto, 3u);
  delete inner;
  delete outer;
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
    // Deletes the listener from within its own firing; evaluateTree must not touch the listener or
    // the tree after that.
    if (c.quitInAction) listener->onAction = [listener] { delete listener; };
    result = EventExpressionNode::kTrueForever;
    // Reset here because the cases share the fixture's counter.
    deleted = 0;

    Result<void> r = listener->evaluateTree(tree);
    EXPECT_EQ(r.isDone(), !c.suspend);
    finish(r, context);
    EXPECT_EQ(seen.triggers, 1);
    EXPECT_EQ(seen.listenerFinished, c.listenerFinished);
    if (c.listenerFinished == 1) {
      EXPECT_TRUE(seen.destroyed);  // the fired tree was the last one
    } else if (!c.quitInAction) {
      // Not completed: the tree is neither removed nor the listener ended, so the test has to
      // delete it.
      EXPECT_FALSE(seen.destroyed);
      EXPECT_TRUE(listener->hasTree(tree));
      delete listener;
    }
    // The tree goes exactly once whichever way it ends: by the firing, with the listener deleted
    // in the action, or with the one deleted just above.
    EXPECT_EQ(deleted, 1);
    context.endOfPass();
  }
}

// A listener ends when it has neither trees nor pending triggers. Here the last tree goes while
// the count is 1, so the listener waits, and removePendingTrigger, which brings the count to 0, is
// what deletes it.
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

// Removing the last tree can itself suspend. The listener must then stay alive until the removal
// has been resumed to its end, since the resumed work still belongs to it.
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
  // The buffer is not a C string until terminated, and the check below reads it as one.
  out.terminate();
  EXPECT_STREQ(out.data, "()");
  delete listener;
}

// evaluate makes and adds the live tree itself, hence the tree count of 1 without a call to
// liveTree.
TEST_F(EventExpressionTest, StartedWaitingTreeStaysAndNothingIsQueued) {
  FakeEventExpression* listener = started();
  EXPECT_EQ(listener->treeCount(), 1u);
  EXPECT_EQ(record.triggers, 0);
  EXPECT_EQ(context.getFastTrackQueue().count(), 0u);
  delete listener;
  EXPECT_EQ(deleted, 1);
}

TEST_F(EventExpressionTest, StartedFalseForeverTreeEndsTheListenerAtOnce) {
  result = EventExpressionNode::kFalseForever;
  const int32_t treesBefore = EventExpression::nSubListeners.load();
  // The returned pointer is dropped because the listener is already deleted by then. Unlike a true
  // answer, false forever needs no action, so nothing is queued and the end comes within evaluate.
  started();
  EXPECT_TRUE(record.destroyed);
  EXPECT_EQ(record.removingTree, 1);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(record.triggers, 0);
  EXPECT_EQ(context.getFastTrackQueue().count(), 0u);
  EXPECT_EQ(EventExpression::nSubListeners.load(), treesBefore);
}

// True at its first evaluation: the action does not run inside the
// statement that started the listener but from the fast-track queue; the
// pending trigger keeps the instance alive once its tree is gone.
TEST_F(EventExpressionTest, StartedTrueTreeFiresFromTheFastTrackQueue) {
  result = EventExpressionNode::kTrueForever;
  FakeEventExpression* listener = started(3);
  EXPECT_EQ(record.triggers, 0);
  EXPECT_EQ(deleted, 1);  // non-repeating: the tree went at once
  EXPECT_EQ(listener->treeCount(), 0u);
  // This count is what stands between the listener and its end: the tree count is already 0.
  EXPECT_EQ(listener->pendingTriggers(), 1);
  EXPECT_FALSE(record.destroyed);
  ASSERT_EQ(context.getFastTrackQueue().count(), 1u);

  runFastTrack(context);
  ASSERT_EQ(record.triggers, 1);
  EXPECT_EQ(record.firings[0].size(), 3u);
  // A queued trigger does not report listenerFinished, unlike a firing through evaluateTree.
  EXPECT_EQ(record.listenerFinished, 0);
  EXPECT_TRUE(record.destroyed);
  EXPECT_EQ(record.removingTree, 1);
}

TEST_F(EventExpressionTest, StartedTrueRepeatingTreeKeepsTheListenerAfterItsTrigger) {
  result = EventExpressionNode::kTrueForNow;
  // Set before the start, as the live tree takes the flag when it is copied. With the tree still
  // there, the count of pending triggers falling to 0 does not end the listener.
  compiled.repeating = true;
  FakeEventExpression* listener = started();
  EXPECT_EQ(listener->treeCount(), 1u);
  runFastTrack(context);
  EXPECT_EQ(record.triggers, 1);
  EXPECT_FALSE(record.destroyed);
  EXPECT_EQ(listener->pendingTriggers(), 0);
  delete listener;
}

// How a queued trigger ends, by what happened to the listener meanwhile and
// what its action and removal do.
TEST_F(EventExpressionTest, QueuedTriggerEndsTheListenerOnlyWhenItIsStillThere) {
  struct Case {
    const char* name;
    bool quitBeforeRun;
    bool quitInAction;
    bool suspend;
    bool suspendRemoval;
    int triggers;
    int removingTree;
  };
  const Case cases[] = {
      {"runs and ends the listener", false, false, false, false, 1, 1},
      {"listener quit before the trigger ran", true, false, false, false, 0, 0},
      {"action quits the listener", false, true, false, false, 1, 0},
      {"action suspends", false, false, true, false, 1, 1},
      {"action suspends and quits", false, true, true, false, 1, 0},
      {"removal suspends", false, false, false, true, 1, 1},
  };
  result = EventExpressionNode::kTrueForever;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListenerRecord seen;
    auto* listener = new FakeEventExpression(&context, nullptr, 1, seen);
    listener->setRoot(&compiled);
    listener->suspend = c.suspend;
    listener->suspendRemoval = c.suspendRemoval;
    if (c.quitInAction) listener->onAction = [listener] { delete listener; };
    listener->evaluate();
    // The trigger is still in the queue after this and must find out that its listener no longer
    // exists: no action, no removal.
    if (c.quitBeforeRun) delete listener;

    runFastTrack(context);
    EXPECT_EQ(seen.triggers, c.triggers);
    EXPECT_EQ(seen.removingTree, c.removingTree);
    EXPECT_TRUE(seen.destroyed);
  }
}

// The error reaches the caller of execute, but the pending trigger is given back on the way.
// Otherwise the count would stay at 1 and the listener, which has no trees left, would never end.
TEST_F(EventExpressionTest, ActionErrorInAQueuedTriggerStillEndsTheListener) {
  result = EventExpressionNode::kTrueForever;
  FakeEventExpression* listener = started();
  listener->onAction = [] { throw std::runtime_error("action failed"); };
  ASSERT_EQ(context.getFastTrackQueue().count(), 1u);
  Executor* trigger = context.getFastTrackQueue()[0];
  EXPECT_THROW(trigger->execute(&context), std::runtime_error);
  EXPECT_TRUE(record.destroyed);
  context.endOfPass();
}

TEST_F(EventExpressionTest, TriggerTextNamesNoMonitorForOtherListeners) {
  FakeEventExpression* listener = makeListener();
  auto* events = new vqtl::Vector<ZavuvivivuEvent*>(1, false);
  (*events)[0] = nullptr;
  auto* trigger = new EventExpressionTrigger(listener, events);
  // The trigger's constructor adds the pending trigger; the test does not.
  EXPECT_EQ(listener->pendingTriggers(), 1);
  EXPECT_EQ(trigger->getListenerId(), listener->getId());
  EXPECT_EQ(trigger->getProfilerNumber(), 0);
  StringBuffer out;
  trigger->toString(out);
  out.terminate();
  EXPECT_STREQ(out.data, "Event Expression trigger");
  // Deleted before the listener it refers to.
  delete trigger;
  delete listener;
}

TEST_F(EventExpressionTest, CopyTakesThePreparedDataButNoTreesAndANewIdentity) {
  // Both volumes point to this index, so it has to outlive the two listeners.
  HyperTree index(1, 0, 0, 0);
  FakeEventExpression* original = makeListener();
  original->setTemplates({{nullptr, new HyperVolume(&index, false)}, {nullptr, nullptr}});
  original->setTimeValues({1.5, 0.25});
  TimePatternBase everyMinute;
  // The fields are bit masks, one bit per value: bit 0 alone means second 0, and all bits set
  // means any minute, hour and so on.
  everyMinute.seconds = 1;  // second 0 of every minute
  everyMinute.minutes = ~uint64_t{0};
  everyMinute.hours = ~uint32_t{0};
  everyMinute.daysOfMonth = ~uint32_t{0};
  everyMinute.months = 0x0FFF;
  everyMinute.daysOfWeek = 0x7F;
  original->setTimePatternCount(1);
  original->setTimePattern(0, new TimePattern(everyMinute, true, true));
  original->setRoot(&compiled);
  // Gives the original a root and a live tree, so that the copy's missing root and zero trees
  // really show that neither is taken over.
  original->evaluate();
  const int32_t instancesBefore = EventExpression::nEventExpressions.load();

  auto* copy = new FakeEventExpression(*original);
  EXPECT_EQ(EventExpression::nEventExpressions.load(), instancesBefore + 1);
  EXPECT_GT(copy->getId(), original->getId());
  EXPECT_EQ(copy->getContext(), &context);
  EXPECT_EQ(copy->getRoot(), nullptr);
  EXPECT_EQ(copy->treeCount(), 0u);
  EXPECT_EQ(copy->pendingTriggers(), 0);
  ASSERT_EQ(copy->getTemplateCount(), 2u);
  ASSERT_NE(copy->getVolume(0), nullptr);
  // A volume of its own on the same index; the template without a volume stays null.
  EXPECT_NE(copy->getVolume(0), original->getVolume(0));
  EXPECT_EQ(copy->getVolume(0)->getTree(), &index);
  EXPECT_EQ(copy->getVolume(1), nullptr);
  ASSERT_EQ(copy->getTimeValueCount(), 2u);
  EXPECT_EQ(copy->getTimeValue(0), 1.5);
  EXPECT_EQ(copy->getTimeValue(1), 0.25);
  ASSERT_EQ(copy->getTimePatternCount(), 1u);
  EXPECT_NE(copy->getTimePattern(0), original->getTimePattern(0));
  // 90.5 is half a minute into the second minute. The next second 0 is at 120, and the fraction .5
  // of the start time is kept, giving 120.5.
  EXPECT_EQ(copy->getTimePattern(0)->nextTime(90.5, false, 0), 120.5);

  // Each frees its own volume and pattern (checked by the sanitizer runs).
  delete original;
  // The copy's pattern still works with the original gone. 120.5 already lies in a second 0, so
  // the result is the following minute, 180.5: the next time is later than the given one.
  EXPECT_EQ(copy->getTimePattern(0)->nextTime(120.5, false, 0), 180.5);
  delete copy;
}

TEST_F(EventExpressionTest, RevertedCountsLeaveTheInstanceUncounted) {
  const int32_t before = EventExpression::nEventExpressions.load();
  FakeEventExpression* listener = makeListener();
  // Takes this instance out of the count while it stays alive; revertDecrements puts it back. The
  // two must be paired before the delete, whose own decrement would otherwise leave the count one
  // too low.
  listener->revertIncrements();
  EXPECT_EQ(EventExpression::nEventExpressions.load(), before);
  listener->revertDecrements();
  EXPECT_EQ(EventExpression::nEventExpressions.load(), before + 1);
  delete listener;
  EXPECT_EQ(EventExpression::nEventExpressions.load(), before);
}

// Suspended listener work that nobody waits for (the firing of a tree that
// `all` spawned) is finished from the fast-track queue, not dropped.
TEST_F(EventExpressionTest, UnwaitedSuspendedWorkIsFinishedFromTheFastTrackQueue) {
  class Counting : public Continuation<void> {
   public:
    // Counts into the test's variable, as the continuation is gone by the time the total is
    // checked.
    explicit Counting(int& resumes) : resumes_(resumes) {}
    Result resume(Context*) override {
      ++resumes_;
      // The first resume returns itself, still suspended, and the second is done. A total of 2
      // therefore means that the work was driven to its end and not resumed just once.
      if (resumes_ < 2) return this;
      return {};
    }

   private:
    int& resumes_;
  };
  int resumes = 0;
  // A result that is already done leaves nothing to queue.
  EventExpression::continueInContext(&context, Result<void>());
  EXPECT_EQ(context.getFastTrackQueue().count(), 0u);
  EventExpression::continueInContext(&context, new Counting(resumes));
  ASSERT_EQ(context.getFastTrackQueue().count(), 1u);
  EXPECT_EQ(resumes, 0);
  runFastTrack(context);
  EXPECT_EQ(resumes, 2);

  resumes = 0;
  // Without a context there is no queue to put the work in, so it is resumed to its end before the
  // call returns.
  EventExpression::continueInContext(nullptr, new Counting(resumes));
  EXPECT_EQ(resumes, 2);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
