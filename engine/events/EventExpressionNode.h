// EventExpressionNode: one node of a listener's event-expression tree.
//
// The code generator builds one compiled tree per `on` statement (identity 0
// everywhere, never evaluated); a listener instance (EventExpression) turns
// it into live trees with copyFromRoot. Leaves are event templates and
// timers, inner nodes the operators; a tree is always evaluated from its
// root:
//
//   EventExpressionNode* tree = compiled->copyFromRoot(listener);
//   uint8_t r = tree->evaluate(false);     // leaves register on first use
//   if (r == EventExpressionNode::kFalseForever) { delete tree; ... }
//
// evaluate returns one byte: bit 0 the value (1 = true), bit 4 final (the
// value can no longer change): 0x00 waiting, 0x01 true for now, 0x10 false
// for ever, 0x11 true for ever. Every other bit is 0.
//
// A node owns its children: deleting a node deletes its subtree, and a
// node's destructor unregisters what it still has registered. Concrete
// node classes allocate from an ObjectPool of their own
// (eventexpression::Pooled), made by the engine's static initialisation.
//
// The family bases: eventexpression::LeafNode (no children; setRoot does
// nothing), eventexpression::UnaryNode (one child) and
// eventexpression::BinaryNode (left, right), the latter two through
// eventexpression::EventExpressionScaffold, which forwards the cycle
// collector's hooks (gc, checkIndex, setIndexRecursively, reachesViaAny) to
// the children.
//
// Thread safety: a compiled tree is read-only after compilation; a live tree
// belongs to one listener instance and is used only by the thread running
// its context. The identity counter (Context::nextObjId) is the only shared
// state.
#ifndef VQENGINE_EVENTS_EVENTEXPRESSIONNODE_H
#define VQENGINE_EVENTS_EVENTEXPRESSIONNODE_H

#include <cstddef>
#include <cstdint>
#include <unordered_set>

#include "execution/Continuation.h"
#include "platform/ObjectPool.h"
#include "vqtl/Vector.h"

namespace com::veloq {
class StringBuffer;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu {

class EventExpression;
class EventExpressionInfo;
class GCState;
class ZavuvivivuEvent;
class ZavuvivivuObjectBase;
class ZavuvivivuType;

namespace memprofiler {
class ObjectCounter;
}  // namespace memprofiler

namespace persistence {
class RecoveredObjects;
class Schema;
struct TypedValuesIterator;
}  // namespace persistence

class EventExpressionNode {
 public:
  // The evaluation results.
  static constexpr uint8_t kWaiting = 0x00;
  static constexpr uint8_t kTrueForNow = 0x01;
  static constexpr uint8_t kFalseForever = 0x10;
  static constexpr uint8_t kTrueForever = 0x11;
  static constexpr uint8_t kValueBit = 0x01;
  static constexpr uint8_t kFinalBit = 0x10;

  // Identity 0 (a compiled node).
  EventExpressionNode();
  EventExpressionNode(const EventExpressionNode&) = delete;
  EventExpressionNode& operator=(const EventExpressionNode&) = delete;
  virtual ~EventExpressionNode() = 0;

  // The node's result byte from its own state and its children's results.
  // Unregistered leaves register and answer 0x00 unless they can answer at
  // once. recovering is true only while a persistent instance re-arms its
  // trees; operators pass it on unchanged.
  virtual uint8_t evaluate(bool recovering) = 0;
  // Unregisters every registered leaf below this node (nothing when none).
  virtual void stopEvaluation() = 0;
  // Moves each captured event of the subtree into slots[coassignment slot]
  // (the vector takes ownership) and forgets it in the leaf.
  virtual void coassign(vqtl::Vector<ZavuvivivuEvent*>& slots) = 0;
  // A new subtree of the same shape and state bound to listener; registered
  // leaves of this tree make their copies register too.
  virtual EventExpressionNode* copy(EventExpression* listener) = 0;
  // Called on the root after the tree fired and the listener's action ran:
  // deletes this tree and returns listener->removeTree(this). Repeating
  // roots keep the tree instead.
  virtual Result<void> treeTriggered(EventExpression* listener);
  // True only for repeating leaves.
  virtual bool isRepeating();
  // Records the tree's root in every leaf (operators forward it).
  virtual void setRoot(EventExpressionNode* root) = 0;
  // Cycle-collector hooks over the events that template leaves captured;
  // nothing here.
  virtual void gc(GCState& state);
  virtual void checkIndex(std::unordered_set<ZavuvivivuObjectBase*>& seen);
  virtual void setIndexRecursively(unsigned int index);
  // Called on the root by a leaf whose state changed because it fired;
  // nothing here (persistent roots mark themselves dirty).
  virtual void mutating();
  // Save and restore of the tree's leaf state in sub-listener rows: the
  // columns after "+Listener", the values, and the recovery steps. Nothing
  // here except persistValues, which every class defines.
  virtual void populateSubListenerSchema(persistence::Schema& schema, EventExpressionInfo& info);
  virtual void persistValues(persistence::TypedValuesIterator& values) = 0;
  virtual void recoverRefValues(persistence::TypedValuesIterator& values);
  virtual void rebuildReferences(persistence::RecoveredObjects* recovered);
  // Appends a debug text of the subtree; nothing here.
  virtual void toString(StringBuffer& out);
  // The bytes of the subtree; reports captured events to counter. Here the
  // node's own size.
  virtual std::size_t estimateSizeCount(memprofiler::ObjectCounter& counter);
  // Whether a value of type can be reached from the subtree through `any`.
  virtual bool reachesViaAny(ZavuvivivuType* type);

  // copy(listener), then a fresh identity from Context::nextObjId and
  // setRoot(copy) on the copy: a live tree of listener.
  EventExpressionNode* copyFromRoot(EventExpression* listener);

  // Only the root's identity is used: it orders activations.
  int64_t getId() const { return id_; }
  void setId(int64_t id) { id_ = id; }

  // The next value of the engine-wide identity counter.
  static int64_t nextId();

 protected:
  int64_t id_ = 0;
};

namespace eventexpression {

// Gives a concrete node class Derived the blocks of its own pool
// (Derived::pool, defined by the engine's static initialisation). A
// constructor that throws returns its block to the pool.
template <typename Derived>
class Pooled {
 public:
  static void* operator new(std::size_t) { return Derived::pool.alloc(); }
  static void operator delete(void* block) { Derived::pool.free(block); }
};

// A node without children.
class LeafNode : public EventExpressionNode {
 public:
  void setRoot(EventExpressionNode* root) override;
};

// Forwards the collector's hooks to the children of Derived, which lists
// them with forEachChild(f) (in order: the one child, or left then right).
template <typename Derived, typename Base>
class EventExpressionScaffold : public Base {
 public:
  using Base::Base;

  void gc(GCState& state) override {
    self().forEachChild([&](EventExpressionNode* c) { c->gc(state); });
  }
  void checkIndex(std::unordered_set<ZavuvivivuObjectBase*>& seen) override {
    self().forEachChild([&](EventExpressionNode* c) { c->checkIndex(seen); });
  }
  void setIndexRecursively(unsigned int index) override {
    self().forEachChild([&](EventExpressionNode* c) { c->setIndexRecursively(index); });
  }
  bool reachesViaAny(ZavuvivivuType* type) override {
    bool reaches = false;
    self().forEachChild([&](EventExpressionNode* c) { reaches = reaches || c->reachesViaAny(type); });
    return reaches;
  }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
};

// A node with one owned child; the structural operations are forwarded.
class UnaryNode : public EventExpressionScaffold<UnaryNode, EventExpressionNode> {
 public:
  // child is owned from now on (may be null until set).
  explicit UnaryNode(EventExpressionNode* child) : child_(child) {}
  ~UnaryNode() override;

  void stopEvaluation() override;
  void coassign(vqtl::Vector<ZavuvivivuEvent*>& slots) override;
  void setRoot(EventExpressionNode* root) override;
  std::size_t estimateSizeCount(memprofiler::ObjectCounter& counter) override;

  EventExpressionNode* getChild() const { return child_; }
  template <typename F>
  void forEachChild(F f) {
    if (child_ != nullptr) f(child_);
  }

 protected:
  EventExpressionNode* child_;
};

// A node with two owned children, left then right.
class BinaryNode : public EventExpressionScaffold<BinaryNode, EventExpressionNode> {
 public:
  BinaryNode(EventExpressionNode* left, EventExpressionNode* right) : left_(left), right_(right) {}
  ~BinaryNode() override;

  void stopEvaluation() override;
  void coassign(vqtl::Vector<ZavuvivivuEvent*>& slots) override;
  void setRoot(EventExpressionNode* root) override;
  std::size_t estimateSizeCount(memprofiler::ObjectCounter& counter) override;

  EventExpressionNode* getLeft() const { return left_; }
  EventExpressionNode* getRight() const { return right_; }
  template <typename F>
  void forEachChild(F f) {
    if (left_ != nullptr) f(left_);
    if (right_ != nullptr) f(right_);
  }

 protected:
  EventExpressionNode* left_;
  EventExpressionNode* right_;
};

}  // namespace eventexpression

}  // namespace com::veloq::zavuvivivu

#endif
