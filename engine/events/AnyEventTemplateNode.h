// AnyEventTemplateNode<Kind>: the template leaf of a template over the `any`
// type: it accepts an event of every type. It registers with the any-type
// set of its kind (MATCHED, COMPLETED, UNMATCHED) in the listener's context
// (Context::addAnyTypeListener), whose handle is the leaf itself; event
// dispatch adds the members of that set to every pass of its kind.
//
// The operand of `all` is made repeating with setRepeating(true): it then
// stays registered after firing and goes back to 0x00 in treeTriggered.
// Its trace lines name the kind, or "REPEATING" for a repeating leaf:
// "AnyEventTemplateNode<MATCHED>::evaluate(): %p".
//
// Each kind allocates from its own pool.
//
// Thread safety: as EventTemplateBaseNode.
#ifndef VQENGINE_EVENTS_ANYEVENTTEMPLATENODE_H
#define VQENGINE_EVENTS_ANYEVENTTEMPLATENODE_H

#include "events/EventTemplateBaseNode.h"

namespace com::veloq::zavuvivivu {

template <NodeType Kind>
class AnyEventTemplateNode final : public EventTemplateBaseNode,
                                   public eventexpression::Pooled<AnyEventTemplateNode<Kind>> {
 public:
  using eventexpression::Pooled<AnyEventTemplateNode>::operator new;
  using eventexpression::Pooled<AnyEventTemplateNode>::operator delete;

  // A compiled leaf, not repeating.
  AnyEventTemplateNode(int32_t templateSlot, int32_t coassignSlot);
  // A copy for listener, repeating when source is.
  AnyEventTemplateNode(const AnyEventTemplateNode& source, EventExpression* listener);

  EventExpressionNode* copy(EventExpression* listener) override;
  bool isRepeating() override { return repeating_; }
  void setRepeating(bool repeating) { repeating_ = repeating; }
  // " ( ", "all " when repeating, "any", [" coassigned:" event], " ) ".
  void toString(StringBuffer& out) override;

  static ObjectPool pool;

 protected:
  const char* evaluateName() const override;
  const char* triggerName() const override { return evaluateName(); }
};

template <>
ObjectPool AnyEventTemplateNode<MATCHED>::pool;
template <>
ObjectPool AnyEventTemplateNode<COMPLETED>::pool;
template <>
ObjectPool AnyEventTemplateNode<UNMATCHED>::pool;

extern template class AnyEventTemplateNode<MATCHED>;
extern template class AnyEventTemplateNode<COMPLETED>;
extern template class AnyEventTemplateNode<UNMATCHED>;

}  // namespace com::veloq::zavuvivivu

#endif
