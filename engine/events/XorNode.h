// XorNode: the `xor` operator: true when exactly one operand is true.
//
// Both operands are evaluated on every evaluation, the left first, even
// when the left result already decides, and neither is stopped here: an
// operand that no longer matters stays registered until its tree is
// stopped or deleted. With l and r the operands' results:
//
//   value = value of l xor value of r; final only when both are final.
//
// Thread safety: as every node (see EventExpressionNode).
#ifndef VQENGINE_EVENTS_XORNODE_H
#define VQENGINE_EVENTS_XORNODE_H

#include "events/OperatorNode.h"

namespace com::veloq::zavuvivivu {

class XorNode : public eventexpression::BinaryOperator<XorNode> {
 public:
  // left and right are owned from now on.
  XorNode(EventExpressionNode* left, EventExpressionNode* right) : BinaryOperator(left, right) {}

  uint8_t evaluate(bool recovering) override;

  // The node's result from its operands' results.
  static uint8_t combine(uint8_t l, uint8_t r);

  static constexpr const char* kOpen = " ( xor , ";
  static constexpr const char* kClose = " ) ";
  static ObjectPool pool;
};

}  // namespace com::veloq::zavuvivivu

#endif
