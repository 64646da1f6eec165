// TrueNode: the constant leaf that is true for ever: a tree made only
// of it fires at its first evaluation.
// It registers nothing and captures nothing; copies have identity 0.
//
// Thread safety: as every node (see EventExpressionNode).
#ifndef VQENGINE_EVENTS_TRUENODE_H
#define VQENGINE_EVENTS_TRUENODE_H

#include "events/EventExpressionNode.h"

namespace com::veloq::zavuvivivu {

class TrueNode : public eventexpression::LeafNode, public eventexpression::Pooled<TrueNode> {
 public:
  using eventexpression::Pooled<TrueNode>::operator new;
  using eventexpression::Pooled<TrueNode>::operator delete;

  uint8_t evaluate(bool recovering) override;
  void stopEvaluation() override;
  void coassign(vqtl::Vector<ZavuvivivuEvent*>& slots) override;
  EventExpressionNode* copy(EventExpression* listener) override;
  void persistValues(persistence::TypedValuesIterator& values) override;

  static ObjectPool pool;
};

}  // namespace com::veloq::zavuvivivu

#endif
