// OrNode: the `or` operator: true when either operand is true.
//
// Both operands are evaluated on every evaluation, the left first, even
// when the left result already decides, and neither is stopped here: an
// operand that no longer matters stays registered until its tree is
// stopped or deleted. With l and r the operands' results:
//
//   0x11 if l or r is 0x11; else r if l is 0x10; else l if r is 0x10;
//   else 0x01 if either is 0x01; else 0x00.
//
// Thread safety: as every node (see EventExpressionNode).
#ifndef VQENGINE_EVENTS_ORNODE_H
#define VQENGINE_EVENTS_ORNODE_H

#include "events/OperatorNode.h"

namespace com::veloq::zavuvivivu {

class OrNode : public eventexpression::BinaryOperator<OrNode> {
 public:
  // left and right are owned from now on.
  OrNode(EventExpressionNode* left, EventExpressionNode* right) : BinaryOperator(left, right) {}

  uint8_t evaluate(bool recovering) override;

  // The node's result from its operands' results.
  static uint8_t combine(uint8_t l, uint8_t r);

  static constexpr const char* kOpen = " ( or , ";
  static constexpr const char* kClose = ")";
  static ObjectPool pool;
};

}  // namespace com::veloq::zavuvivivu

#endif
