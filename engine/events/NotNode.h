// NotNode: the `not` operator: its operand's result with the value bit
// inverted and the final bit kept (0x00 -> 0x01, 0x01 -> 0x00, 0x10 -> 0x11,
// 0x11 -> 0x10). `not` over a template is therefore true until the
// template fires and false for ever after. The operand is never stopped
// by this node.
//
// Thread safety: as every node (see EventExpressionNode).
#ifndef VQENGINE_EVENTS_NOTNODE_H
#define VQENGINE_EVENTS_NOTNODE_H

#include "events/OperatorNode.h"

namespace com::veloq::zavuvivivu {

class NotNode : public eventexpression::UnaryOperator<NotNode> {
 public:
  // operand is owned from now on.
  explicit NotNode(EventExpressionNode* operand) : UnaryOperator(operand) {}

  uint8_t evaluate(bool recovering) override;

  static constexpr const char* kOpen = "( not , ";
  static constexpr const char* kClose = " ) ";
  static ObjectPool pool;
};

}  // namespace com::veloq::zavuvivivu

#endif
