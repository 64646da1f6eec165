// ScriptedLeaf: a leaf for tests of operator trees that stands for a
// template or timer leaf: the test decides its result and fires it by name
// the way dispatch fires a template.
//
// Like a template leaf, an unfired leaf registers on its first evaluation
// (a waiting result, 0x00 or 0x01) and answers at once when its result is
// final; stopEvaluation unregisters; a copy of a registered leaf is
// registered too, a copy of a fired one is not. The LeafBoard that all
// leaves of a test share records every call and knows the registered
// leaves, so a test can fire "every registered leaf named a" and evaluate
// the activations as the dispatcher would:
//
//   testsupport::LeafBoard board;
//   FollowbyNode compiled(new ScriptedLeaf(board, "a"), new ScriptedLeaf(board, "b"));
//   EventExpressionNode* tree = compiled.copyFromRoot(listener);
//   listener->addTree(tree);
//   listener->evaluateTree(tree);          // first evaluation: "a" registers
//   board.fire("a", context);              // "b" registers now
//
// Thread safety: none; one test thread.
#ifndef VQENGINE_TESTSUPPORT_SCRIPTEDLEAF_H
#define VQENGINE_TESTSUPPORT_SCRIPTEDLEAF_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "execution/EventExpressionActivation.h"
#include "events/EventExpressionNode.h"

namespace com::veloq::zavuvivivu {
class Context;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::testsupport {

class ScriptedLeaf;

struct LeafBoard {
  // Each call as "<name>.<operation>" ("evaluate", "evaluate(recovering)",
  // "register", "stop", "coassign", "copy"), oldest first.
  std::vector<std::string> log;
  // The registered leaves, in registration order.
  std::vector<ScriptedLeaf*> registered;
  int destroyed = 0;

  // How many registered leaves are named name.
  int registeredCount(const std::string& name) const;
  // Fires every registered leaf named name with result (0x11: the template
  // matched; 0x10: the timer ran out) and evaluates the activations in
  // firing order, as dispatch does. Answers the number fired.
  int fire(const std::string& name, Context& context, uint8_t result = EventExpressionNode::kTrueForever);
  // The log since the last call, without the "register" entries, joined
  // with spaces; then cleared.
  std::string take();
};

// The text of node (toString).
std::string textOf(EventExpressionNode& node);

// The operand results a binary operator's table is written over, in row and
// column order: waiting, true for now, false for ever, true for ever.
inline constexpr uint8_t kOperandResults[4] = {0x00, 0x01, 0x10, 0x11};

// Checks the binary operator Node for every pair of operand results against
// expected[left][right], and that it evaluates left then right, passes the
// recovering flag down and stops neither side.
template <class Node>
void expectBinaryResultTable(const uint8_t (&expected)[4][4]);

class ScriptedLeaf : public eventexpression::LeafNode {
 public:
  // A compiled leaf answering result until fired.
  ScriptedLeaf(LeafBoard& board, std::string name, uint8_t result = EventExpressionNode::kWaiting);
  ~ScriptedLeaf() override;

  uint8_t evaluate(bool recovering) override;
  void stopEvaluation() override;
  void coassign(vqtl::Vector<ZavuvivivuEvent*>& slots) override;
  EventExpressionNode* copy(EventExpression* listener) override;
  void setRoot(EventExpressionNode* root) override { root_ = root; }
  void persistValues(persistence::TypedValuesIterator& values) override;
  // The leaf's name.
  void toString(StringBuffer& out) override;

  // Sets the result, unregisters when it is final, and answers the
  // activation of the leaf's tree.
  EventExpressionActivation fire(uint8_t result);
  // Changes the result without firing (a leaf whose answer is not final).
  void setResult(uint8_t result) { result_ = result; }

  const std::string& name() const { return name_; }
  bool isRegistered() const { return registered_; }
  EventExpressionNode* root() const { return root_; }

 private:
  ScriptedLeaf(const ScriptedLeaf& source, EventExpression* listener);
  void unregister();

  LeafBoard& board_;
  std::string name_;
  uint8_t result_;
  bool registered_ = false;
  EventExpression* listener_ = nullptr;
  EventExpressionNode* root_ = nullptr;
};

template <class Node>
void expectBinaryResultTable(const uint8_t (&expected)[4][4]) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      SCOPED_TRACE(testing::Message() << "l=" << int(kOperandResults[i]) << " r=" << int(kOperandResults[j]));
      LeafBoard board;
      Node node(new ScriptedLeaf(board, "l", kOperandResults[i]), new ScriptedLeaf(board, "r", kOperandResults[j]));
      EXPECT_EQ(node.evaluate(false), expected[i][j]);
      EXPECT_EQ(board.take(), "l.evaluate r.evaluate");
      EXPECT_EQ(node.evaluate(true), expected[i][j]);
      EXPECT_EQ(board.take(), "l.evaluate(recovering) r.evaluate(recovering)");
    }
  }
}

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
