// EventTemplateBaseNode: the leaf of a listener's tree that stands for one
// event template (an event type with optional field constraints, or the
// `any` type), with an optional coassignment of the matching event.
//
// On its first evaluation a live leaf registers with the table that will
// find it: its event type's matched, unmatched or completed listeners in the
// listener's context (through the template slot's match volume when there
// is one, else the type's wildcard set), or the context's any-type set of
// its kind. When an event satisfies the registration the dispatcher calls
// trigger, always with copy true:
//
//   EventExpressionActivation a = leaf->trigger(event, true);
//   // the leaf is now 0x11 (fired); a coassigning leaf holds its own copy
//
// A non-repeating leaf unregisters when it fires and stays 0x11 until its
// tree is deleted; a repeating leaf (the operand of `all`) stays registered
// and goes back to 0x00 in treeTriggered. Copies of a registered leaf
// register too; copies of the captured event are made with copyGraph for
// the new listener's monitor instance.
//
// The concrete classes (EventTemplateNode.h, AnyEventTemplateNode.h) differ
// in their table, whether they stay registered, and their texts; the table
// is fixed at construction so that the destructor can still unregister.
//
// Ownership: the leaf owns its captured event until coassign moves it out.
// With no owning monitor instance the destructor deep-deletes it; with one,
// the instance's collection frees it.
//
// Thread safety: used only by the thread running the listener's context.
#ifndef VQENGINE_EVENTS_EVENTTEMPLATEBASENODE_H
#define VQENGINE_EVENTS_EVENTTEMPLATEBASENODE_H

#include <cstdint>

#include "execution/EventExpressionActivation.h"
#include "events/EventExpressionNode.h"
#include "execution/NodeType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuEventType;

class EventTemplateBaseNode : public eventexpression::LeafNode {
 public:
  ~EventTemplateBaseNode() override;

  // Returns the state at once when fired (0x11) or registered; otherwise
  // registers, keeps the handle and returns the state.
  uint8_t evaluate(bool recovering) override;
  // Unregisters when registered; the registration is null afterwards.
  void stopEvaluation() override;
  // With a coassignment slot, moves the captured event (possibly null) into
  // slots[slot].
  void coassign(vqtl::Vector<ZavuvivivuEvent*>& slots) override;
  // Repeating leaves return to 0x00 and keep the tree; others end it.
  Result<void> treeTriggered(EventExpression* listener) override;
  void setRoot(EventExpressionNode* root) override;
  // Hooks over the captured event (gc not for a local-variable slot).
  void gc(GCState& state) override;
  void checkIndex(std::unordered_set<ZavuvivivuObjectBase*>& seen) override;
  void setIndexRecursively(unsigned int index) override;
  // The leaf's sub-listener column: "<n>:<type name>" (the any type's
  // name when the description has no type for the slot), boolean without
  // coassignment, else the kind of a reference to the type.
  void populateSubListenerSchema(persistence::Schema& schema, EventExpressionInfo& info) override;
  // Without coassignment whether the leaf fired, else the captured event.
  void persistValues(persistence::TypedValuesIterator& values) override;
  // The leaf is fired (0x11) when its cell says so or names an event; the
  // event's id waits for rebuildReferences.
  void recoverRefValues(persistence::TypedValuesIterator& values) override;
  // The recovered event of the id read becomes the captured event; an id
  // that names no recovered event leaves the leaf waiting (WARN).
  void rebuildReferences(persistence::RecoveredObjects* recovered) override;
  // "(" type name, volume text, [" coassigned:" event], ")"; the repeating
  // form is " ( all " ... " )".
  void toString(StringBuffer& out) override;
  std::size_t estimateSizeCount(memprofiler::ObjectCounter& counter) override;
  // True for the template's own event type, else the captured event's
  // answer.
  bool reachesViaAny(ZavuvivivuType* type) override;

  // The dispatcher found event satisfying the registration: captures a copy
  // when coassigning, unregisters unless repeating, becomes 0x11, tells the
  // root it mutated and returns {root, listener, their identities}.
  virtual EventExpressionActivation trigger(ZavuvivivuEvent* event, bool copy);

  // The event to capture: event itself for a local-variable slot of the
  // listener's description, or when the listener takes its events
  // uncopied (EventExpression::takesEventsUncopied); else a copyGraph copy
  // for the listener's monitor instance, shared per context while the
  // context's shared-event flag is set (the first capture makes a full
  // copy and keeps it as the context's copy; later ones copy that).
  ZavuvivivuEvent* doCoassignment(ZavuvivivuEvent* event, bool flag);
  // True for a leaf without template slot; else the listener's answer.
  bool fieldIsWildcard(unsigned int field);

  int32_t getTemplateSlot() const { return templateSlot_; }
  int32_t getCoassignSlot() const { return coassignSlot_; }
  EventExpression* getListener() const { return listener_; }
  EventExpressionNode* getRoot() const { return root_; }
  bool isRegistered() const { return registration_ != nullptr; }
  void* getRegistration() const { return registration_; }
  ZavuvivivuEvent* getCapturedEvent() const { return captured_; }
  uint8_t getState() const { return state_; }

 protected:
  // A compiled leaf: identity 0, no listener, nothing registered or
  // captured, state 0x00. table, wildcardOnly and anyType fix where the
  // leaf registers.
  EventTemplateBaseNode(int32_t templateSlot, int32_t coassignSlot, NodeType table, bool wildcardOnly, bool anyType);
  // A copy for listener (see the file comment); registration is left to
  // copyAs.
  EventTemplateBaseNode(const EventTemplateBaseNode& source, EventExpression* listener);

  // The copy of this leaf as Node for listener, registered when this one is:
  // leaves with a volume choice through their own evaluate(false), the
  // others directly. A failure frees the copy.
  template <typename Node>
  EventExpressionNode* copyAs(EventExpression* listener);

  // Trace names: "<evaluateName>::evaluate(): %p" and
  // "<triggerName>::trigger(%p,%s): %p<separator> coassignedObject = %p".
  virtual const char* evaluateName() const = 0;
  virtual const char* triggerName() const = 0;
  virtual char triggerSeparator() const { return ','; }
  // Writes "<className>::<constructorName>(): %p" (no source) or
  // "<className>::<constructorName>(%p,%p): %p" at DEBUG.
  void traceConstruction(const char* className, const char* constructorName, const EventTemplateBaseNode* source,
                         EventExpression* listener) const;
  // " coassigned:" and the captured event's text, when one is captured.
  void capturedText(StringBuffer& out) const;

  int32_t templateSlot_;
  int32_t coassignSlot_;
  EventExpression* listener_ = nullptr;
  EventExpressionNode* root_ = nullptr;
  void* registration_ = nullptr;
  ZavuvivivuEvent* captured_ = nullptr;
  uint8_t state_ = kWaiting;
  // The id of the captured event read from a recovered row, until
  // rebuildReferences resolves it; 0 otherwise.
  uint64_t recoveredEventId_ = 0;
  // AnyEventTemplateNode's repeating byte.
  bool repeating_ = false;
  // captured_ is the dispatcher's event, taken uncopied because the
  // listener asked for it so: the collector leaves it alone.
  bool capturedInPlace_ = false;

 private:
  // Registers with the leaf's table; returns the handle.
  void* registerLeaf();
  // Gives the handle back to the leaf's table and clears it.
  void unregisterLeaf();
  void registerCopy();
  // Whether the leaf keeps the dispatcher's own event instead of a copy: only
  // when the target is a transient local of the action (the code generator
  // marks it so for a single template, whose action runs, only reading the
  // local, within the dispatch of the event). Any other capture outlives
  // the dispatch (the left operand of '->', either side of 'and') and so
  // holds a copy that belongs to the listener's monitor instance.
  bool capturesUncopied() const;
  ZavuvivivuEventType* templateType() const;

  NodeType table_;
  bool wildcardOnly_;
  bool anyType_;
};

template <typename Node>
EventExpressionNode* EventTemplateBaseNode::copyAs(EventExpression* listener) {
  Node* node = new Node(static_cast<const Node&>(*this), listener);
  if (registration_ != nullptr) {
    try {
      static_cast<EventTemplateBaseNode*>(node)->registerCopy();
    } catch (...) {
      delete node;
      throw;
    }
  }
  return node;
}

}  // namespace com::veloq::zavuvivivu

#endif
