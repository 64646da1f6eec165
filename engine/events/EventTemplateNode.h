// The event-template leaves of one event type (see EventTemplateBaseNode.h
// for what they share). They differ in the listener table of the event
// type they register with, and in whether they stay registered after
// firing:
//
//   class                                 registers with                       after firing
//   EventTemplateNode                     addListener (volume) or              unregistered
//   RepeatingEventTemplateNode              addWildcardListener (none)         registered
//   WildcardEventTemplateNode             addWildcardListener                  unregistered
//   RepeatingWildcardEventTemplateNode    addWildcardListener                  registered
//   UnmatchedEventTemplateNode            addUnmatchedListener (volume) or     unregistered
//                                           addUnmatchedWildcardListener
//   UnmatchedWildcardEventTemplateNode    addUnmatchedWildcardListener         unregistered
//   CompletedEventTemplateNode            addCompletedListener (volume) or     unregistered
//                                           addCompletedWildcardListener
//   CompletedWildcardEventTemplateNode    addCompletedWildcardListener         unregistered
//
// "volume" is the listener's match volume of the template slot; a template
// that constrains no indexed field has none. The code generator makes
// leaves with (template slot, coassignment slot) and turns the operand of
// `all` into its repeating class with the copy constructor and no listener:
//
//   auto* leaf = new EventTemplateNode(0, -1);
//   auto* all = new RepeatingEventTemplateNode(*leaf, nullptr);
//
// Every class allocates from its own pool (Class::pool).
//
// Thread safety: as EventTemplateBaseNode.
#ifndef VQENGINE_EVENTS_EVENTTEMPLATENODE_H
#define VQENGINE_EVENTS_EVENTTEMPLATENODE_H

#include "events/EventTemplateBaseNode.h"

namespace com::veloq::zavuvivivu {

namespace eventexpression {

// What every concrete leaf class Derived has in common: its pool, its copy
// and its trace names (Derived::kEvaluateName, Derived::kTriggerName).
template <typename Derived, typename Base>
class ConcreteLeaf : public Base, public Pooled<Derived> {
 public:
  using Pooled<Derived>::operator new;
  using Pooled<Derived>::operator delete;

  EventExpressionNode* copy(EventExpression* listener) override {
    return this->template copyAs<Derived>(listener);
  }

 protected:
  using Base::Base;

  const char* evaluateName() const override { return Derived::kEvaluateName; }
  const char* triggerName() const override { return Derived::kTriggerName; }
};

}  // namespace eventexpression

// Matched templates that may have a volume.
class MatchedEventTemplateBaseNode : public EventTemplateBaseNode {
 protected:
  MatchedEventTemplateBaseNode(int32_t templateSlot, int32_t coassignSlot);
  MatchedEventTemplateBaseNode(const MatchedEventTemplateBaseNode& source, EventExpression* listener);
};

class EventTemplateNode final
    : public eventexpression::ConcreteLeaf<EventTemplateNode, MatchedEventTemplateBaseNode> {
 public:
  static constexpr const char* kEvaluateName = "EventTemplateNode";
  static constexpr const char* kTriggerName = "EventTemplateNode";

  EventTemplateNode(int32_t templateSlot, int32_t coassignSlot) : ConcreteLeaf(templateSlot, coassignSlot) {}
  EventTemplateNode(const MatchedEventTemplateBaseNode& source, EventExpression* listener)
      : ConcreteLeaf(source, listener) {}

  static ObjectPool pool;

 protected:
  char triggerSeparator() const override { return '.'; }
};

class RepeatingEventTemplateNode final
    : public eventexpression::ConcreteLeaf<RepeatingEventTemplateNode, MatchedEventTemplateBaseNode> {
 public:
  static constexpr const char* kEvaluateName = "EventTemplateNode";
  static constexpr const char* kTriggerName = "RepeatingEventTemplateNode";

  RepeatingEventTemplateNode(int32_t templateSlot, int32_t coassignSlot) : ConcreteLeaf(templateSlot, coassignSlot) {}
  RepeatingEventTemplateNode(const MatchedEventTemplateBaseNode& source, EventExpression* listener)
      : ConcreteLeaf(source, listener) {}

  bool isRepeating() override { return true; }

  static ObjectPool pool;
};

// Matched templates that never have a volume.
class MatchedWildcardEventTemplateBaseNode : public EventTemplateBaseNode {
 protected:
  MatchedWildcardEventTemplateBaseNode(int32_t templateSlot, int32_t coassignSlot);
  MatchedWildcardEventTemplateBaseNode(const MatchedWildcardEventTemplateBaseNode& source, EventExpression* listener);
};

class WildcardEventTemplateNode final
    : public eventexpression::ConcreteLeaf<WildcardEventTemplateNode, MatchedWildcardEventTemplateBaseNode> {
 public:
  static constexpr const char* kEvaluateName = "WildcardEventTemplateNode";
  static constexpr const char* kTriggerName = "WildcardEventTemplateNode";

  WildcardEventTemplateNode(int32_t templateSlot, int32_t coassignSlot) : ConcreteLeaf(templateSlot, coassignSlot) {}
  WildcardEventTemplateNode(const MatchedWildcardEventTemplateBaseNode& source, EventExpression* listener)
      : ConcreteLeaf(source, listener) {}

  static ObjectPool pool;
};

class RepeatingWildcardEventTemplateNode final
    : public eventexpression::ConcreteLeaf<RepeatingWildcardEventTemplateNode, MatchedWildcardEventTemplateBaseNode> {
 public:
  static constexpr const char* kEvaluateName = "WildcardEventTemplateNode";
  static constexpr const char* kTriggerName = "RepeatingWildcardEventTemplateNode";

  RepeatingWildcardEventTemplateNode(int32_t templateSlot, int32_t coassignSlot)
      : ConcreteLeaf(templateSlot, coassignSlot) {}
  RepeatingWildcardEventTemplateNode(const MatchedWildcardEventTemplateBaseNode& source, EventExpression* listener)
      : ConcreteLeaf(source, listener) {}

  bool isRepeating() override { return true; }

  static ObjectPool pool;
};

// The unmatched and completed classes trace their construction under their
// own names.
class UnmatchedEventTemplateNode final
    : public eventexpression::ConcreteLeaf<UnmatchedEventTemplateNode, EventTemplateBaseNode> {
 public:
  static constexpr const char* kEvaluateName = "UnmatchedEventTemplateNode";
  static constexpr const char* kTriggerName = "UnmatchedEventTemplateNode";

  UnmatchedEventTemplateNode(int32_t templateSlot, int32_t coassignSlot);
  UnmatchedEventTemplateNode(const UnmatchedEventTemplateNode& source, EventExpression* listener);

  static ObjectPool pool;
};

class UnmatchedWildcardEventTemplateNode final
    : public eventexpression::ConcreteLeaf<UnmatchedWildcardEventTemplateNode, EventTemplateBaseNode> {
 public:
  static constexpr const char* kEvaluateName = "UnmatchedWildcardEventTemplateNode";
  static constexpr const char* kTriggerName = "UnmatchedWildcardEventTemplateNode";

  UnmatchedWildcardEventTemplateNode(int32_t templateSlot, int32_t coassignSlot);
  UnmatchedWildcardEventTemplateNode(const UnmatchedWildcardEventTemplateNode& source, EventExpression* listener);

  static ObjectPool pool;
};

class CompletedEventTemplateNode final
    : public eventexpression::ConcreteLeaf<CompletedEventTemplateNode, EventTemplateBaseNode> {
 public:
  static constexpr const char* kEvaluateName = "CompletedEventTemplateNode";
  static constexpr const char* kTriggerName = "CompletedEventTemplateNode";

  CompletedEventTemplateNode(int32_t templateSlot, int32_t coassignSlot);
  CompletedEventTemplateNode(const CompletedEventTemplateNode& source, EventExpression* listener);

  static ObjectPool pool;
};

class CompletedWildcardEventTemplateNode final
    : public eventexpression::ConcreteLeaf<CompletedWildcardEventTemplateNode, EventTemplateBaseNode> {
 public:
  static constexpr const char* kEvaluateName = "CompletedWildcardEventTemplateNode";
  static constexpr const char* kTriggerName = "CompletedWildcardEventTemplateNode";

  CompletedWildcardEventTemplateNode(int32_t templateSlot, int32_t coassignSlot);
  CompletedWildcardEventTemplateNode(const CompletedWildcardEventTemplateNode& source, EventExpression* listener);

  static ObjectPool pool;
};

}  // namespace com::veloq::zavuvivivu

#endif
