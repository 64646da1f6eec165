// FollowbyNode: the followed-by operator (`left -> right`): true once the
// right operand has become true after the left one did.
//
// The right operand is first evaluated, and so registers (starts
// listening), only once the left operand is true: a right-side event that
// comes earlier is not seen. A side that is decided is stopped:
//   - left true: the left operand is stopped and the right one evaluated;
//     right true: right stopped, 0x11; right false for ever: right
//     stopped, 0x10; else the right result;
//   - left false for ever: left stopped, 0x10;
//   - else the left result.
// The left operand is evaluated again on every evaluation; a template
// leaf that fired answers 0x11 without registering again, so a decided
// left side stays decided.
//
// Thread safety: as every node (see EventExpressionNode).
#ifndef VQENGINE_EVENTS_FOLLOWBYNODE_H
#define VQENGINE_EVENTS_FOLLOWBYNODE_H

#include "events/OperatorNode.h"

namespace com::veloq::zavuvivivu {

class FollowbyNode : public eventexpression::BinaryOperator<FollowbyNode> {
 public:
  // left and right are owned from now on.
  FollowbyNode(EventExpressionNode* left, EventExpressionNode* right) : BinaryOperator(left, right) {}

  uint8_t evaluate(bool recovering) override;

  static constexpr const char* kOpen = " ( -> , ";
  static constexpr const char* kClose = " ) ";
  static ObjectPool pool;
};

}  // namespace com::veloq::zavuvivivu

#endif
