// AllNode: the `all` operator: each time its operand becomes true, the
// node's whole tree is copied into a new live tree of the listener in
// which this node waits on a fresh operand, so that the listener keeps
// listening for the next occurrence while the present tree fires. The rest
// of the new tree keeps the state the present one had (captured events
// copied, decided operands stay decided).
//
// Life of a node: compiled (all flags clear, never evaluated) -> live copy
// waiting (operand active) -> fired (operand stopped; answers 0x11 from
// then on). When it fires in normal running, the new tree is made,
// registered and evaluated (and may itself run the listener's action)
// before the present tree's evaluation finishes.
//
// Failures:
//   - a spawned tree whose `all` operand is true at its first evaluation
//     (for example `all` over `not` of a template that has not matched)
//     would spawn without end: ZavuvivivuException "Uncontrolled triggering
//     of "all" operator - infinite loop", type "StackOverflowException";
//   - the listener instance ended while the new tree ran (its action
//     quit): EventExpressionDead, which the activation being evaluated
//     catches. The present tree has then been deleted with the listener.
// Evaluating with recovering set never spawns: a recovered listener's
// spawned trees were saved as trees of their own.
//
// Thread safety: as every node (see EventExpressionNode).
#ifndef VQENGINE_EVENTS_ALLNODE_H
#define VQENGINE_EVENTS_ALLNODE_H

#include "events/OperatorNode.h"

namespace com::veloq::zavuvivivu {

class AllNode : public eventexpression::OperatorNode<AllNode, eventexpression::UnaryNode> {
 public:
  // The compiled node over operand (owned from now on): no root, no
  // listener, all flags clear.
  explicit AllNode(EventExpressionNode* operand) : OperatorNode(operand) {}

  uint8_t evaluate(bool recovering) override;
  // The copy for listener: around a copy of the compiled node's (never
  // evaluated) operand while this node spawns, else of its own operand.
  EventExpressionNode* copy(EventExpression* listener) override;
  // Forwards root to the operand and keeps it: spawning copies the tree
  // from it.
  void setRoot(EventExpressionNode* root) override;

  EventExpressionNode* getRoot() const { return root_; }
  EventExpression* getListener() const { return listener_; }
  AllNode* getCompiledNode() const { return compiled_; }
  bool isFresh() const { return fresh_ != 0; }
  bool hasFired() const { return fired_ != 0; }
  bool isOperandActive() const { return operandActive_ != 0; }

  static constexpr const char* kOpen = "( all , ";
  static constexpr const char* kClose = " ) ";
  static ObjectPool pool;

 private:
  // The copy of source for listener around operand (owned once this
  // constructor returns; when it throws, the caller keeps and deletes it). Fresh and operand active come
  // from source; a spawned copy (source fresh) starts unfired, other
  // copies keep fired. An active operand is evaluated once so that it
  // registers.
  AllNode(const AllNode& source, EventExpression* listener, EventExpressionNode* operand);

  // Copies the tree, adds the copy to the listener and evaluates it.
  void spawn();
  // Leaves the waiting state: operand inactive and stopped, fresh clear.
  void stopOperand();

  EventExpressionNode* root_ = nullptr;
  EventExpression* listener_ = nullptr;
  AllNode* compiled_ = nullptr;
  uint8_t fresh_ = 0;
  uint8_t fired_ = 0;
  uint8_t operandActive_ = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif
