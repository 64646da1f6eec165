/*
 * Ties one leaf of a listener's tree to the dispatch tables and keeps its registration handle,
 * state byte and captured event in step. evaluate stores the handle that registerLeaf returns.
 * trigger then captures the event, gives the handle back unless the leaf repeats, and returns the
 * activation; coassign later moves the event into the caller's slots, and treeTriggered readies a
 * repeating leaf for the next one. Recovery takes two steps: recoverRefValues restores the state
 * and an event id, and rebuildReferences turns that id into the captured event.
 */
#include "events/EventTemplateBaseNode.h"

#include "engineclient/StringBuffer.h"
#include "events/EventExpression.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/RecoveredObjects.h"
#include "runtime/PersistentObject.h"
#include "runtime/Schema.h"
#include "runtime/TypedValuesIterator.h"
#include "runtime/EngineLogger.h"
#include "types/EventExpressionInfo.h"
#include "execution/GCState.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

ZavuvivivuValue valueOf(ZavuvivivuEvent* event) { return ZavuvivivuValue::fromObject(event); }

// An unchecked cast: use it only on an object known to be an event, such as the copy of one.
// rebuildReferences uses dynamic_cast instead, since a recovered id may name another kind of
// object.
ZavuvivivuEvent* asEvent(ZavuvivivuObjectBase* object) { return static_cast<ZavuvivivuEvent*>(object); }

}  // namespace

EventTemplateBaseNode::EventTemplateBaseNode(int32_t templateSlot, int32_t coassignSlot, NodeType table,
                                             bool wildcardOnly, bool anyType)
    : templateSlot_(templateSlot),
      coassignSlot_(coassignSlot),
      table_(table),
      wildcardOnly_(wildcardOnly),
      anyType_(anyType) {
  engineLog(LoggingService::DEBUG, "EventTemplateBaseNode::EventTemplateBaseNode(): %p", static_cast<void*>(this));
}

// root_ and registration_ are not taken from source, so the copy starts unregistered and needs its
// own setRoot before it can trigger.
EventTemplateBaseNode::EventTemplateBaseNode(const EventTemplateBaseNode& source, EventExpression* listener)
    : templateSlot_(source.templateSlot_),
      coassignSlot_(source.coassignSlot_),
      listener_(listener),
      state_(source.state_),
      repeating_(source.repeating_),
      table_(source.table_),
      wildcardOnly_(source.wildcardOnly_),
      anyType_(source.anyType_) {
  id_ = listener != nullptr ? nextId() : 0;
  // The event is copied even when the source holds it in place, so capturedInPlace_ rightly stays
  // false for the copy.
  if (source.captured_ != nullptr) {
    MThread* owner = listener != nullptr ? listener->getMThread() : nullptr;
    captured_ = asEvent(source.captured_->copyGraph(MThread::getCorrObjConsArgs(owner)));
  }
  engineLog(LoggingService::DEBUG, "EventTemplateBaseNode::EventTemplateBaseNode(%p,%p): %p, coassignedObject = %p",
            static_cast<const void*>(&source), static_cast<void*>(listener), static_cast<void*>(this),
            static_cast<void*>(captured_));
}

EventTemplateBaseNode::~EventTemplateBaseNode() {
  // Unregistering reads listener_ and its context, so both must still be alive when a registered
  // leaf is destroyed.
  stopEvaluation();
  if (captured_ != nullptr && !capturedInPlace_ && (listener_ == nullptr || listener_->getMThread() == nullptr)) {
    captured_->deepDelete();
  }
}

void EventTemplateBaseNode::traceConstruction(const char* className, const char* constructorName,
                                              const EventTemplateBaseNode* source, EventExpression* listener) const {
  if (source == nullptr) {
    engineLog(LoggingService::DEBUG, "%s::%s(): %p", className, constructorName, static_cast<const void*>(this));
  } else {
    engineLog(LoggingService::DEBUG, "%s::%s(%p,%p): %p", className, constructorName,
              static_cast<const void*>(source), static_cast<void*>(listener), static_cast<const void*>(this));
  }
}

// Null for a compiled leaf and for slot -1. registerLeaf and unregisterLeaf use the result
// unchecked, so a leaf without anyType_ must have a template slot before it registers.
ZavuvivivuEventType* EventTemplateBaseNode::templateType() const {
  if (listener_ == nullptr || templateSlot_ < 0) return nullptr;
  return listener_->getTemplateType(static_cast<unsigned>(templateSlot_));
}

void* EventTemplateBaseNode::registerLeaf() {
  Context& context = *listener_->getContext();
  if (anyType_) return context.addAnyTypeListener(table_, this);
  ZavuvivivuEventType* type = templateType();
  HyperVolume* volume = wildcardOnly_ ? nullptr : listener_->getVolume(static_cast<unsigned>(templateSlot_));
  // Table and volume together pick the call: UNMATCHED with a volume goes to addUnmatchedListener,
  // UNMATCHED without one to addUnmatchedWildcardListener.
  switch (table_) {
    case MATCHED:
      return volume != nullptr ? type->addListener(this, volume, context) : type->addWildcardListener(this, context);
    case UNMATCHED:
      return volume != nullptr ? type->addUnmatchedListener(this, volume, context)
                               : type->addUnmatchedWildcardListener(this, context);
    case COMPLETED:
      return volume != nullptr ? type->addCompletedListener(this, volume, context)
                               : type->addCompletedWildcardListener(this, context);
  }
  // Reached only for another NodeType. The null handle leaves the leaf unregistered, so the next
  // evaluate tries again.
  return nullptr;
}

void EventTemplateBaseNode::unregisterLeaf() {
  void* handle = registration_;
  // Cleared before the table is called, so a stopEvaluation during or after the removal finds
  // nothing left to give back.
  registration_ = nullptr;
  Context& context = *listener_->getContext();
  if (anyType_) {
    context.removeAnyTypeListener(table_, static_cast<EventTemplateBaseNode*>(handle));
    return;
  }
  ZavuvivivuEventType* type = templateType();
  // The volume is looked up again: the call must match the registration.
  HyperVolume* volume = wildcardOnly_ ? nullptr : listener_->getVolume(static_cast<unsigned>(templateSlot_));
  // Mirrors the switch in registerLeaf case by case; a table added there needs its removal here,
  // or its handle is never given back.
  switch (table_) {
    case MATCHED:
      if (volume != nullptr) {
        type->removeListener(volume, handle, context);
      } else {
        type->removeWildcardListener(handle, context);
      }
      return;
    case UNMATCHED:
      if (volume != nullptr) {
        type->removeUnmatchedListener(volume, handle, context);
      } else {
        type->removeUnmatchedWildcardListener(handle, context);
      }
      return;
    case COMPLETED:
      if (volume != nullptr) {
        type->removeCompletedListener(volume, handle, context);
      } else {
        type->removeCompletedWildcardListener(handle, context);
      }
      return;
  }
}

void EventTemplateBaseNode::registerCopy() {
  // Leaves with a choice between volume and wildcard decide as on a first
  // evaluation (a fired copy stays unregistered).
  if (!wildcardOnly_ && !anyType_) {
    evaluate(false);
  } else {
    // Registers without looking at state_: a repeating leaf copied between trigger and
    // treeTriggered (0x11, still registered) gets a registered copy here, whereas evaluate would
    // return early.
    registration_ = registerLeaf();
  }
}

uint8_t EventTemplateBaseNode::evaluate(bool) {
  if (engineLogEnabled(LoggingService::DEBUG)) {
    engineLog(LoggingService::DEBUG, "%s::evaluate(): %p", evaluateName(), static_cast<void*>(this));
  }
  // A compiled leaf (no listener) never registers.
  if (state_ == kTrueForever || registration_ != nullptr || listener_ == nullptr) return state_;
  // The stored handle is what makes further calls return early; without it each evaluation would
  // register the leaf once more.
  registration_ = registerLeaf();
  return state_;
}

// Leaves state_ and captured_ alone, so a leaf stopped while waiting can be registered again by
// evaluate. Calling it twice does no harm.
void EventTemplateBaseNode::stopEvaluation() {
  if (registration_ != nullptr) unregisterLeaf();
}

void EventTemplateBaseNode::coassign(vqtl::Vector<ZavuvivivuEvent*>& slots) {
  if (coassignSlot_ == -1) return;
  // Ownership passes to slots. Clearing captured_ keeps gc and the destructor from touching the
  // event again.
  slots[static_cast<unsigned long>(coassignSlot_)] = captured_;
  captured_ = nullptr;
  capturedInPlace_ = false;
}

Result<void> EventTemplateBaseNode::treeTriggered(EventExpression* listener) {
  if (!isRepeating()) return EventExpressionNode::treeTriggered(listener);
  // The registration stays, so the table can find the leaf for the next event. captured_ is not
  // cleared here: coassign must have emptied it before the next trigger, which otherwise warns and
  // drops the old event.
  state_ = kWaiting;
  return {};
}

void EventTemplateBaseNode::setRoot(EventExpressionNode* root) { root_ = root; }

// Needs a root and a listener. copy only reaches the trace; doCoassignment decides whether the
// event is copied.
EventExpressionActivation EventTemplateBaseNode::trigger(ZavuvivivuEvent* event, bool copy) {
  if (coassignSlot_ != -1) {
    if (captured_ != nullptr) {
      if (isRepeating()) {
        StringBuffer oldText;
        StringBuffer newText;
        captured_->getType()->toStringGraph(valueOf(captured_), oldText, true);
        event->getType()->toStringGraph(valueOf(event), newText, true);
        oldText.terminate();
        newText.terminate();
        engineLog(LoggingService::WARN,
                  "Internal error: coassigning in a RepeatingEventTemplate twice: Old event: %s, new event: %s",
                  oldText.data, newText.data);
      } else {
        engineLog(LoggingService::WARN, "Internal error: coassigning in an EventTemplate twice");
      }
      ZavuvivivuEvent* old = captured_;
      // captured_ is already null here, so the leaf does not point at an event that is being
      // deleted.
      captured_ = nullptr;
      // An event taken in place belongs to the dispatcher.
      if (!capturedInPlace_) old->deepDelete();
      // doCoassignment only ever sets this flag. Left true from the old event, it would keep a new
      // copy from being marked or deleted.
      capturedInPlace_ = false;
    }
    captured_ = doCoassignment(event, true);
  }
  if (engineLogEnabled(LoggingService::DEBUG)) {
    engineLog(LoggingService::DEBUG, "%s::trigger(%p,%s): %p%c coassignedObject = %p", triggerName(),
              static_cast<void*>(event), copy ? "true" : "false", static_cast<void*>(this), triggerSeparator(),
              static_cast<void*>(captured_));
  }
  // The handle may already be gone, for instance after stopEvaluation, hence the test.
  if (!isRepeating() && registration_ != nullptr) unregisterLeaf();
  state_ = kTrueForever;
  // Runs before the identities are read, so the activation carries the root's identity as it is
  // after this call.
  root_->mutating();
  return EventExpressionActivation{root_, listener_, root_->getId(), listener_->getId()};
}

// Both flags must be set, and a slot past the end of either list counts as not set: slot 2 with
// two entries gives false, so the event is copied. gc asks again, so the answer must not change
// while an event is held.
bool EventTemplateBaseNode::capturesUncopied() const {
  EventExpressionInfo* info = listener_->getInfo();
  if (info == nullptr || coassignSlot_ < 0) return false;
  const auto slot = static_cast<unsigned long>(coassignSlot_);
  const ActionTarget& target = info->target;
  return slot < target.coassignToParam.count() && slot < target.coassignCaptured.count() &&
         target.coassignToParam[slot] && target.coassignCaptured[slot];
}

ZavuvivivuEvent* EventTemplateBaseNode::doCoassignment(ZavuvivivuEvent* event, bool /*flag*/) {
  if (capturesUncopied()) return event;
  if (listener_->takesEventsUncopied()) {
    capturedInPlace_ = true;
    return event;
  }
  MThread* owner = listener_->getMThread();
  Context* context = owner != nullptr ? owner->getContext() : Context::getMainContext();
  // The arguments name the owning monitor instance, which may be null; the main context then
  // supplies the shared-event flag.
  CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(owner);
  if (context != nullptr && context->isSharedEvent()) {
    ZavuvivivuEvent* shared = context->getSharedEventCopy();
    if (shared == nullptr) {
      // The first capture in this context makes a real copy for everyone.
      args.forEnqueue = true;
      ZavuvivivuEvent* copy = asEvent(event->copyGraph(args));
      // The context and this leaf now hold the same object. If three leaves capture one event, the
      // first returns this copy and the other two each copy it, not the dispatcher's event.
      context->setSharedEventCopy(copy);
      return copy;
    }
    return asEvent(shared->copyGraph(args));
  }
  return asEvent(event->copyGraph(args));
}

bool EventTemplateBaseNode::fieldIsWildcard(unsigned int field) {
  if (templateSlot_ == -1) return true;
  return listener_->fieldIsWildcard(static_cast<unsigned>(templateSlot_), field);
}

void EventTemplateBaseNode::gc(GCState& state) {
  if (captured_ == nullptr || capturedInPlace_ || capturesUncopied()) return;
  ZavuvivivuType* type = captured_->getType();
  // The mark function's result replaces captured_, so the leaf does not keep a reference from
  // before the mark.
  captured_ = asEvent(captured_->getEventType()->getMarkFunction()(type, valueOf(captured_), state));
}

void EventTemplateBaseNode::checkIndex(std::unordered_set<ZavuvivivuObjectBase*>& seen) {
  if (captured_ != nullptr) captured_->checkIndex(seen);
}

void EventTemplateBaseNode::setIndexRecursively(unsigned int index) {
  if (captured_ != nullptr) captured_->setIndexRecursively(index);
}

void EventTemplateBaseNode::populateSubListenerSchema(persistence::Schema& schema, EventExpressionInfo& info) {
  ZavuvivivuType* type = nullptr;
  if (templateSlot_ >= 0 && static_cast<unsigned long>(templateSlot_) < info.templateTypes.count()) {
    type = info.templateTypes[static_cast<unsigned long>(templateSlot_)];
  }
  // Covers slot -1, a slot beyond the description's list and an empty entry in it.
  if (type == nullptr) type = ZavuvivivuType::anyType;
  const persistence::TypeDisc kind =
      coassignSlot_ == -1 ? persistence::BOOLEAN : persistence::Schema::getType(type);
  const std::string name = type != nullptr ? type->getFullName() : std::string("any");
  // The count is read before the column is added: with two columns present, composeName gets 2.
  schema.addUserColumn(composeName(name.c_str(), schema.userColumnCount()), kind);
}

void EventTemplateBaseNode::persistValues(persistence::TypedValuesIterator& values) {
  if (coassignSlot_ == -1) {
    // Only the value bit is kept; recoverRefValues turns true into kTrueForever and false into
    // kWaiting.
    values.put(ZavuvivivuValue::fromBool((state_ & kValueBit) != 0));
  } else {
    values.put(valueOf(captured_));
  }
}

void EventTemplateBaseNode::recoverRefValues(persistence::TypedValuesIterator& values) {
  MThread* owner = listener_ != nullptr ? listener_->getMThread() : nullptr;
  // Without the recovered objects a reference reads as its id.
  const ZavuvivivuValue value = values.getValue(MThread::getCorrObjConsArgs(owner), nullptr);
  // Each leaf owns exactly one column, so the index moves once on both paths; otherwise the next
  // leaf would read this leaf's cell.
  ++values.index;
  if (coassignSlot_ == -1) {
    state_ = value.asBool() ? kTrueForever : kWaiting;
    return;
  }
  recoveredEventId_ = value.u;
  // The leaf can count as fired while captured_ is still null, so rebuildReferences must run
  // before coassign, which would otherwise hand out null.
  state_ = recoveredEventId_ != 0 ? kTrueForever : kWaiting;
}

void EventTemplateBaseNode::rebuildReferences(persistence::RecoveredObjects* recovered) {
  if (coassignSlot_ == -1 || recoveredEventId_ == 0) return;
  const uint64_t id = recoveredEventId_;
  // Cleared first, so a second call returns early and leaves captured_ as it is.
  recoveredEventId_ = 0;
  persistence::PersistentObject* object = recovered != nullptr ? recovered->find(id) : nullptr;
  auto* event = dynamic_cast<ZavuvivivuEvent*>(object);
  // Also true when no recovered objects were given or the id names something other than an event.
  if (event == nullptr) {
    engineLog(LoggingService::WARN,
              "Internal error: the captured event %llu of a recovered listener was not recovered; the template "
              "waits again",
              static_cast<unsigned long long>(id));
    // Waiting lets a later evaluate register the leaf again; left fired, it would never register
    // and would have no event to hand over.
    state_ = kWaiting;
    return;
  }
  captured_ = event;
}

void EventTemplateBaseNode::capturedText(StringBuffer& out) const {
  if (captured_ == nullptr) return;
  out << " coassigned:";
  captured_->getType()->toStringGraph(valueOf(captured_), out, false);
}

// Without a listener or captured event only the frame is written: "()" for a single leaf.
void EventTemplateBaseNode::toString(StringBuffer& out) {
  out << (isRepeating() ? " ( all " : "(");
  ZavuvivivuEventType* type = templateType();
  if (type != nullptr) out << type->getFullName().c_str();
  if (listener_ != nullptr && templateSlot_ >= 0) listener_->toStringVolume(out, static_cast<unsigned>(templateSlot_));
  capturedText(out);
  out << (isRepeating() ? " )" : ")");
}

std::size_t EventTemplateBaseNode::estimateSizeCount(memprofiler::ObjectCounter& counter) {
  // The event reports itself to the counter; the returned size covers the leaf alone.
  if (captured_ != nullptr) captured_->estimateSizeCount(counter);
  return sizeof(EventTemplateBaseNode);
}

bool EventTemplateBaseNode::reachesViaAny(ZavuvivivuType* type) {
  // The null test matters: templateType is null for a compiled leaf, and a null type would
  // otherwise compare equal to it.
  if (type != nullptr && type == templateType()) return true;
  return captured_ != nullptr && captured_->reachesViaAny(type);
}

}  // namespace com::veloq::zavuvivivu
