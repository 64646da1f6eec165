/*
 * Checks the shared bookkeeping behind timer nodes: the static counts of armed timers, the listing
 * drawn from them, and the activation that trigger() returns. A node built on the stack is the
 * compiled form; copyFromRoot makes the live tree for a listener, addTree hands it over, and
 * evaluateTree arms its timers. Since the counts are static, a test either requires them to be
 * zero first or compares against a value it has just read.
 */
#include "events/TimerBaseNode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "events/AtNode.h"
#include "events/RepeatingWaitNode.h"
#include "events/WaitNode.h"
#include "events/WithinNode.h"
#include "execution/Context.h"
#include "testsupport/FakeEventExpression.h"
#include "testsupport/ScriptedLeaf.h"
#include "types/NameStoreInfo.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeEventExpression;
using testsupport::LeafBoard;
using testsupport::ListenerRecord;
using testsupport::ScriptedLeaf;

// The listing's timer entries as "package|name|count", freeing the texts.
std::vector<std::string> listing() {
  NameStoreInfo info;
  TimerBaseNode::listContents(info);
  std::vector<std::string> entries;
  for (unsigned long i = 0; i < info.timers.count(); ++i) {
    NamedTimerInfo& entry = info.timers[i];
    // Both texts are copied into the string here because they are freed right after.
    entries.push_back(std::string(entry.packageName) + "|" + entry.name + "|" + std::to_string(entry.count));
    std::free(entry.packageName);
    std::free(entry.name);
  }
  return entries;
}

TEST(TimerBaseNodeTest, TheListingShowsEachKindWithArmedTimersOnlyWaitsAndRepeatingWaitsTogether) {
  // Nothing else in this program arms timers while the test runs.
  ASSERT_EQ(WaitNode::activeCount.get() + WithinNode::activeCount.get() + AtNode::activeCount.get(), 0u);
  EXPECT_TRUE(listing().empty());

  Context context{"listing"};
  ListenerRecord record;
  LeafBoard board;
  auto* listener = new FakeEventExpression(&context, nullptr, 0, record);
  listener->setTimeValues({5, 7});
  WaitNode wait(0);
  RepeatingWaitNode repeating(1u);
  WithinNode within(0, new ScriptedLeaf(board, "a"));
  for (EventExpressionNode* compiled : {static_cast<EventExpressionNode*>(&wait),
                                        static_cast<EventExpressionNode*>(&repeating),
                                        static_cast<EventExpressionNode*>(&within)}) {
    EventExpressionNode* tree = compiled->copyFromRoot(listener);
    listener->addTree(tree);
    listener->evaluateTree(tree);
  }
  // One wait and one repeating wait add up to a single "wait" entry of 2. No AtNode was armed, so
  // that kind has no entry. The package part before the first bar is empty here.
  EXPECT_EQ(listing(), (std::vector<std::string>{"|wait|2", "|within|1"}));

  // The listener owns its trees, so deleting it disarms all three timers and the kinds drop out of
  // the listing.
  delete listener;
  EXPECT_TRUE(listing().empty());
  context.endOfPass();
}

TEST(TimerBaseNodeTest, ACompiledTimerHasNoIdentityListenerOrTimer) {
  WaitNode wait(4);
  EXPECT_EQ(wait.getId(), 0);
  // The slot is only remembered at construction. No duration is looked up yet, which is why the
  // timeout is still 0.
  EXPECT_EQ(wait.getTimerSlot(), 4u);
  EXPECT_EQ(wait.getListener(), nullptr);
  EXPECT_EQ(wait.getRoot(), nullptr);
  EXPECT_FALSE(wait.isRegistered());
  EXPECT_FALSE(wait.isTriggered());
  EXPECT_EQ(wait.getTimeout(), 0);
  EXPECT_FALSE(wait.isRepeating());
}

TEST(TimerBaseNodeTest, TriggerDisarmsAndAnswersTheActivationOfTheTree) {
  Context context{"trigger"};
  ListenerRecord record;
  auto* listener = new FakeEventExpression(&context, nullptr, 0, record);
  listener->setTimeValues({5});
  WaitNode compiled(0);
  auto* tree = static_cast<WaitNode*>(compiled.copyFromRoot(listener));
  listener->addTree(tree);
  listener->evaluateTree(tree);
  // Read after arming, so the tree's own timer is included and trigger() must bring the count to
  // one less.
  const unsigned armed = WaitNode::activeCount.get();
  // Called directly rather than through the rouser, so the context's time need not reach 5.
  EventExpressionActivation a = tree->trigger();
  // The checks up to the activation's evaluate() read the tree and the listener, so they must come
  // before it: afterwards the listener is destroyed.
  EXPECT_EQ(a.root, tree);
  EXPECT_EQ(a.listener, listener);
  EXPECT_EQ(a.rootId, tree->getId());
  EXPECT_EQ(a.listenerId, listener->getId());
  EXPECT_TRUE(tree->isTriggered());
  EXPECT_FALSE(tree->isRegistered());
  EXPECT_FALSE(context.getRouser().alive());
  EXPECT_EQ(WaitNode::activeCount.get(), armed - 1);
  // Evaluating the activation is what runs the listener's action. With its only tree used up the
  // listener destroys itself, so the test does not delete it.
  EXPECT_TRUE(a.evaluate(context).isDone());
  EXPECT_EQ(record.triggers, 1);
  EXPECT_TRUE(record.destroyed);
  context.endOfPass();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
