/*
 * Chooses the types a template is laid out over and builds the nodes of its expression tree from
 * the leaves up. Leaves carry a template index and a coassignment number, while timer and pattern
 * nodes carry only a slot. Operator builders take over their children, and the repeating builders
 * may delete their argument, so a caller must go on with the returned pointer alone.
 */
#include "compiler/codegen/EventTemplateLayout.h"

#include "events/AllNode.h"
#include "events/AndNode.h"
#include "events/AnyEventTemplateNode.h"
#include "events/AtNode.h"
#include "events/EventTemplateNode.h"
#include "events/FollowbyNode.h"
#include "events/NotNode.h"
#include "events/OrNode.h"
#include "events/RepeatingWaitNode.h"
#include "events/WaitNode.h"
#include "events/WithinNode.h"
#include "events/XorNode.h"
#include "events/ZavuvivivuEventType.h"

namespace com::veloq::zavuvivivu::codegen {

ZavuvivivuType* templateLookupType(ZavuvivivuType* annotated) {
  return annotated == ZavuvivivuType::anyType ? ZavuvivivuType::dummyAnyListenerType : annotated;
}

// A null lookup type, or one that is not an event type, fails the cast and gives 0.
unsigned indexSizeOf(ZavuvivivuType* lookup) {
  auto* event = dynamic_cast<ZavuvivivuEventType*>(lookup);
  return event != nullptr ? event->getIndexSize() : 0;
}

ZavuvivivuEventType* templateTypeEntry(ZavuvivivuType* annotated) {
  return annotated == ZavuvivivuType::anyType ? nullptr : dynamic_cast<ZavuvivivuEventType*>(annotated);
}

EventTemplateBaseNode* makeTemplateLeaf(ZavuvivivuTypeDependent* owner, ZavuvivivuType* type, bool wildcard,
                                        LeafContext context, int32_t templateIndex, int32_t coassignment) {
  const bool any = type == ZavuvivivuType::anyType;
  const int32_t t = templateIndex;
  const int32_t c = coassignment;
  // The owner is told of a completed template whether or not its fields are constrained, and
  // before the node exists.
  if (context == LeafContext::kCompleted) {
    if (any) {
      owner->addCompletedAnyEventTemplate();
    } else {
      owner->addCompletedEventTemplate(dynamic_cast<ZavuvivivuEventType*>(type));
    }
  }
  // A constrained `any` template skips this block and gets the ordinary nodes: any true, wildcard
  // false and kPlain end at EventTemplateNode.
  if (any && wildcard) {
    switch (context) {
      case LeafContext::kUnmatched:
        return new AnyEventTemplateNode<UNMATCHED>(t, c);
      case LeafContext::kCompleted:
        return new AnyEventTemplateNode<COMPLETED>(t, c);
      case LeafContext::kPlain:
        return new AnyEventTemplateNode<MATCHED>(t, c);
    }
  }
  if (wildcard) {
    switch (context) {
      case LeafContext::kUnmatched:
        return new UnmatchedWildcardEventTemplateNode(t, c);
      case LeafContext::kCompleted:
        return new CompletedWildcardEventTemplateNode(t, c);
      case LeafContext::kPlain:
        return new WildcardEventTemplateNode(t, c);
    }
  }
  switch (context) {
    case LeafContext::kUnmatched:
      return new UnmatchedEventTemplateNode(t, c);
    case LeafContext::kCompleted:
      return new CompletedEventTemplateNode(t, c);
    case LeafContext::kPlain:
      break;
  }
  return new EventTemplateNode(t, c);
}

EventExpressionNode* makeRepeatingLeaf(EventExpressionNode* leaf) {
  // This leaf carries its own repeating flag, so it is changed in place and the same pointer comes
  // back.
  if (auto* any = dynamic_cast<AnyEventTemplateNode<MATCHED>*>(leaf)) {
    any->setRepeating(true);
    return any;
  }
  EventExpressionNode* repeating = nullptr;
  if (auto* matched = dynamic_cast<MatchedEventTemplateBaseNode*>(leaf)) {
    repeating = new RepeatingEventTemplateNode(*matched, nullptr);
  } else if (auto* wild = dynamic_cast<MatchedWildcardEventTemplateBaseNode*>(leaf)) {
    repeating = new RepeatingWildcardEventTemplateNode(*wild, nullptr);
  } else {
    // A leaf of neither kind, null included, is returned unchanged and not deleted.
    return leaf;
  }
  // The repeating node is constructed from the leaf, so the leaf may go only afterwards.
  delete leaf;
  return repeating;
}

EventExpressionNode* makeRepeatingWait(EventExpressionNode* wait) {
  auto* timer = dynamic_cast<WaitNode*>(wait);
  // Null or a node that is not a wait comes back as it is.
  if (timer == nullptr) return wait;
  EventExpressionNode* repeating = new RepeatingWaitNode(*timer);
  delete wait;
  return repeating;
}

EventExpressionNode* makeOperator(OperatorKind kind, EventExpressionNode* a, EventExpressionNode* b) {
  // kAll and kNot need only the first operand.
  const bool binary = kind != OperatorKind::kAll && kind != OperatorKind::kNot;
  // Ownership has already passed here, so the operand that did arrive is deleted: kAnd with a node
  // and null frees the node and returns null.
  if (a == nullptr || (binary && b == nullptr)) {
    delete a;
    delete b;
    return nullptr;
  }
  switch (kind) {
    case OperatorKind::kFollowby:
      return new FollowbyNode(a, b);
    case OperatorKind::kOr:
      return new OrNode(a, b);
    case OperatorKind::kXor:
      return new XorNode(a, b);
    case OperatorKind::kAnd:
      return new AndNode(a, b);
    case OperatorKind::kAll:
      return new AllNode(a);
    case OperatorKind::kNot:
      return new NotNode(a);
  }
  return nullptr;
}

EventExpressionNode* makeWithin(unsigned timerSlot, EventExpressionNode* child) {
  // Null passes upwards, so a missing operand deep in the tree makes its enclosing operators null
  // too.
  if (child == nullptr) return nullptr;
  return new WithinNode(timerSlot, child);
}

EventExpressionNode* makeWait(unsigned timerSlot) { return new WaitNode(timerSlot); }

EventExpressionNode* makeAt(unsigned patternSlot) { return new AtNode(patternSlot); }

}  // namespace com::veloq::zavuvivivu::codegen
