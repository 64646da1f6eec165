/*
 * Checks the deferred evaluation of a tree: it runs for a live listener, is skipped for one that
 * has ended and stops quietly if the listener dies midway. An activation holds pointers to tree
 * and listener together with their identities.
 */
#include "execution/EventExpressionActivation.h"

#include <gtest/gtest.h>

#include "events/EventExpressionDead.h"
#include "events/TrueNode.h"
#include "execution/Context.h"
#include "testsupport/FakeEventExpression.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeEventExpression;
using testsupport::ListenerRecord;

// A root whose evaluation finds its listener gone (an `all` spawning while
// the listener ends).
class DyingRoot : public eventexpression::LeafNode {
 public:
  // Throws in place of a result; the activation has to catch it and still report that it is done.
  uint8_t evaluate(bool) override { throw EventExpressionDead(); }
  void stopEvaluation() override {}
  void coassign(vqtl::Vector<ZavuvivivuEvent*>&) override {}
  EventExpressionNode* copy(EventExpression*) override { return new DyingRoot(); }
  void persistValues(persistence::TypedValuesIterator&) override {}
};

class EventExpressionActivationTest : public ::testing::Test {
 protected:
  EventExpressionActivation activate(EventExpressionNode& compiled) {
    listener = new FakeEventExpression(&context, nullptr, 0, record);
    EventExpressionNode* tree = listener->createTree(&compiled);
    listener->addTree(tree);
    // The identities are read while both objects live, because after the listener's end the
    // pointers alone cannot tell whether they are still valid.
    return {tree, listener, tree->getId(), listener->getId()};
  }

  Context context{"activations"};
  ListenerRecord record;
  // Has no clean-up in the fixture: a firing tree frees it, otherwise the test does.
  FakeEventExpression* listener = nullptr;
};

TEST_F(EventExpressionActivationTest, EvaluatesTheTreeOfALiveListener) {
  TrueNode compiled;
  EventExpressionActivation a = activate(compiled);
  EXPECT_TRUE(a.evaluate(context).isDone());
  EXPECT_EQ(record.triggers, 1);
  EXPECT_TRUE(record.destroyed);  // its only tree fired
}

TEST_F(EventExpressionActivationTest, SkipsAListenerThatEndedInThisPass) {
  TrueNode compiled;
  EventExpressionActivation a = activate(compiled);
  delete listener;  // frees the root too: the activation must not touch it
  EXPECT_TRUE(a.evaluate(context).isDone());
  EXPECT_EQ(record.triggers, 0);
}

TEST_F(EventExpressionActivationTest, AListenerThatDiesDuringEvaluationEndsIt) {
  DyingRoot compiled;
  EventExpressionActivation a = activate(compiled);
  EXPECT_TRUE(a.evaluate(context).isDone());
  EXPECT_EQ(record.triggers, 0);
  // The exception only ended the evaluation; this listener was not really deleted by it.
  delete listener;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
