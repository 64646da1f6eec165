// OperatorNode: what the operator nodes of event expressions (not, and, or,
// xor, followed-by, all) have in common besides their evaluation: the
// blocks of their own pool, the forwarding of the persistence operations to
// the operands (left before right), the size estimate (the node's own size
// plus its operands') and the debug text, made of the class's opening text,
// the operands' texts separated by " , ", and its closing text:
//
//   class AndNode : public eventexpression::BinaryOperator<AndNode> {
//     static constexpr const char* kOpen = "( and , ";
//     static constexpr const char* kClose = ")";
//     uint8_t evaluate(bool recovering) override;
//   };
//
// UnaryOperator and BinaryOperator also copy the node: the operand(s)
// copied with the same listener (left before right) inside a new node of
// the same class; a copy has identity 0. Derived needs a constructor taking
// the operand(s) and a static ObjectPool pool.
//
// Thread safety: as every node (see EventExpressionNode).
#ifndef VQENGINE_EVENTS_OPERATORNODE_H
#define VQENGINE_EVENTS_OPERATORNODE_H

#include <memory>

#include "engineclient/StringBuffer.h"
#include "events/EventExpressionNode.h"

namespace com::veloq::zavuvivivu::eventexpression {

template <typename Derived, typename Family>
class OperatorNode : public Family, public Pooled<Derived> {
 public:
  using Pooled<Derived>::operator new;
  using Pooled<Derived>::operator delete;
  using Family::Family;

  void populateSubListenerSchema(persistence::Schema& schema, EventExpressionInfo& info) override {
    this->forEachChild([&](EventExpressionNode* c) { c->populateSubListenerSchema(schema, info); });
  }
  void persistValues(persistence::TypedValuesIterator& values) override {
    this->forEachChild([&](EventExpressionNode* c) { c->persistValues(values); });
  }
  void recoverRefValues(persistence::TypedValuesIterator& values) override {
    this->forEachChild([&](EventExpressionNode* c) { c->recoverRefValues(values); });
  }
  void rebuildReferences(persistence::RecoveredObjects* recovered) override {
    this->forEachChild([&](EventExpressionNode* c) { c->rebuildReferences(recovered); });
  }
  void toString(StringBuffer& out) override {
    out << Derived::kOpen;
    const char* separator = "";
    this->forEachChild([&](EventExpressionNode* c) {
      out << separator;
      c->toString(out);
      separator = " , ";
    });
    out << Derived::kClose;
  }
  std::size_t estimateSizeCount(memprofiler::ObjectCounter& counter) override {
    std::size_t bytes = sizeof(Derived);
    this->forEachChild([&](EventExpressionNode* c) { bytes += c->estimateSizeCount(counter); });
    return bytes;
  }
};

template <typename Derived>
class UnaryOperator : public OperatorNode<Derived, UnaryNode> {
 public:
  using OperatorNode<Derived, UnaryNode>::OperatorNode;

  EventExpressionNode* copy(EventExpression* listener) override {
    std::unique_ptr<EventExpressionNode> child(this->child_->copy(listener));
    auto* node = new Derived(child.get());
    child.release();
    return node;
  }
};

template <typename Derived>
class BinaryOperator : public OperatorNode<Derived, BinaryNode> {
 public:
  using OperatorNode<Derived, BinaryNode>::OperatorNode;

  EventExpressionNode* copy(EventExpression* listener) override {
    std::unique_ptr<EventExpressionNode> left(this->left_->copy(listener));
    std::unique_ptr<EventExpressionNode> right(this->right_->copy(listener));
    auto* node = new Derived(left.get(), right.get());
    left.release();
    right.release();
    return node;
  }
};

}  // namespace com::veloq::zavuvivivu::eventexpression

#endif
