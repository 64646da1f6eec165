// AndNode: the `and` operator: true when both operands are true.
//
// Both operands are evaluated on every evaluation, the left first, even
// when the left result already decides, and neither is stopped here: an
// operand that no longer matters stays registered until its tree is
// stopped or deleted. With l and r the operands' results:
//
//   0x10 if l or r is 0x10; else r if l is 0x11; else l if r is 0x11;
//   else 0x01 if both are 0x01; else 0x00.
//
// Thread safety: as every node (see EventExpressionNode).
#ifndef VQENGINE_EVENTS_ANDNODE_H
#define VQENGINE_EVENTS_ANDNODE_H

#include "events/OperatorNode.h"

namespace com::veloq::zavuvivivu {

class AndNode : public eventexpression::BinaryOperator<AndNode> {
 public:
  // left and right are owned from now on.
  AndNode(EventExpressionNode* left, EventExpressionNode* right) : BinaryOperator(left, right) {}

  uint8_t evaluate(bool recovering) override;

  // The node's result from its operands' results.
  static uint8_t combine(uint8_t l, uint8_t r);

  static constexpr const char* kOpen = "( and , ";
  static constexpr const char* kClose = ")";
  static ObjectPool pool;
};

}  // namespace com::veloq::zavuvivivu

#endif
