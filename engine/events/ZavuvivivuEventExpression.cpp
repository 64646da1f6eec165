/*
 * Runs one listener of a monitor: it captures the locals its action needs, builds the templates,
 * timers and time patterns to match on, and passes matched events to the owner type. factory()
 * picks the plain or persistent form, the constructor registers it with the thread, and
 * initialise() must follow before any captured locals exist. The captured array, indexed like the
 * description's parameters, is shared by firing, collection, text output and recovery, and
 * getInfo() supplies the description that tells them which slots count. removingTreeImpl() clears
 * the attached listener values before it deletes the live trees.
 */
#include "events/ZavuvivivuEventExpression.h"

#include <algorithm>
#include <string>
#include <vector>

#include "types/CodeSource.h"
#include "engineclient/StringBuffer.h"
#include "events/EventExpressionNode.h"
#include "events/HyperVolume.h"
#include "events/PersistentEventExpression.h"
#include "events/TimePattern.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/RecoveredObjects.h"
#include "runtime/EngineLogger.h"
#include "runtime/ObjectCounter.h"
#include "runtime/PersistentObject.h"
#include "types/EventExpressionInfo.h"
#include "types/MarkObjectValue.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuListener.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "vqtl/HashSetIterator.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// Whether a firing fills local i itself, so that the listener never
// captures it.
bool isTransient(const ActionTarget& target, unsigned i) {
  // coassignedParams may be shorter than the parameter list; a local past its end counts as not
  // transient, so initialise() captures it if the action uses it. With two bits {0, 1}, local 1 is
  // transient and local 5 is not.
  return i < target.coassignedParams.count() && target.coassignedParams[i];
}

}  // namespace

void ZavuvivivuEventExpression::Undo::operator()(ZavuvivivuEventExpression* instance) const {
  // The context is fetched before endNow() runs, because instance may already be deleted when
  // endNow() returns. del() takes the same endNow() path, so an abandoned instance and a quitting
  // listener are torn down alike.
  Context* context = instance->getContext();
  EventExpression::continueInContext(context, instance->endNow());
}

ZavuvivivuEventExpression::Handle ZavuvivivuEventExpression::factory(ZavuvivivuTypeDependent* owner,
                                                                     MThread* thread, unsigned short index,
                                                                     Context* context, bool registerWithThread) {
  if (thread != nullptr && thread->isPersistent()) {
    return Handle(new PersistentEventExpression<ZavuvivivuEventExpression>(owner, thread, index, context,
                                                                         registerWithThread));
  }
  return Handle(new ZavuvivivuEventExpression(owner, thread, index, context, registerWithThread));
}

ZavuvivivuEventExpression::ZavuvivivuEventExpression(ZavuvivivuTypeDependent* owner, MThread* thread, uint32_t index,
                                                     Context* context, bool registerWithThread)
    : EventExpression(context, thread), owner_(owner), index_(index) {
  engineLog(LoggingService::DEBUG, "ZavuvivivuEventExpression::ZavuvivivuEventExpression: %p",
            static_cast<void*>(this));
  // owner_ and index_ must already be set here, since getInfo() reads them. Called from a
  // constructor, it resolves to this class's version even while a derived persistent form is being
  // built.
  if (EventExpressionInfo* info = getInfo()) setRoot(info->root);
  // From here the thread lists an instance whose captured_ is still null until initialise() runs;
  // forEachCapturedObject() and listenerFinished() therefore test it first.
  if (registerWithThread && thread != nullptr) thread->addEventExpression(this);
}

ZavuvivivuEventExpression::~ZavuvivivuEventExpression() {
  // Does nothing after removingTreeImpl(), which has emptied the list already. It matters for an
  // instance destroyed without that step, whose attached values would otherwise remain handles on
  // a destroyed listener.
  clearListenerValues();
  engineLog(LoggingService::DEBUG, "ZavuvivivuEventExpression::~ZavuvivivuEventExpression(): %p",
            static_cast<void*>(this));
}

// --- EventExpression ---

Result<bool> ZavuvivivuEventExpression::trigger(vqtl::Vector<ZavuvivivuEvent*>& events) {
  MThread* thread = getMThread();
  EventExpressionNode* root = getRoot();
  // A firing of a non-repeating listener changes what is saved of it.
  if (root != nullptr && !root->isRepeating()) markListenerDirty();
  return owner_->trigger(index_, thread, events, captured_.get(), *getContext());
}

unsigned ZavuvivivuEventExpression::getNumberCoassignments() {
  EventExpressionInfo* info = getInfo();
  if (info == nullptr) return 0;
  if (info->isStreamListener) return 1;
  return static_cast<unsigned>(info->target.coassignSlots.count());
}

Pile* ZavuvivivuEventExpression::getPile() {
  MThread* thread = getMThread();
  return thread != nullptr ? thread->getPile() : nullptr;
}

void ZavuvivivuEventExpression::listenerFinished() {
  EventExpressionInfo* info = getInfo();
  if (info == nullptr || !captured_) return;
  const ActionTarget& target = info->target;
  const unsigned long locals = target.params.count();
  // The three coassignment arrays run in parallel by i, and a missing bit counts as false. With
  // slots {2, 0}, coassignToParam {1, 0} and coassignCaptured {1, 1}, captured_[2] is emptied,
  // while slot 0 is left alone because its coassignment does not go to a local.
  for (unsigned long i = 0; i < target.coassignSlots.count(); ++i) {
    const unsigned slot = target.coassignSlots[i];
    const bool toLocal = i < target.coassignToParam.count() && target.coassignToParam[i];
    const bool clearAfter = i < target.coassignCaptured.count() && target.coassignCaptured[i];
    if (toLocal && clearAfter && slot < locals) captured_[slot] = ZavuvivivuValue();
  }
}

Result<void> ZavuvivivuEventExpression::removingTree() { return removingTreeImpl(true); }

EventExpressionInfo* ZavuvivivuEventExpression::getInfo() {
  return owner_ != nullptr ? &owner_->getEventExpressionInfo(index_) : nullptr;
}

bool ZavuvivivuEventExpression::fieldIsWildcard(unsigned templateSlot, unsigned field) {
  EventExpressionInfo* info = getInfo();
  if (info == nullptr || templateSlot >= info->bitSets.count()) return false;
  const vqtl::BitSet& wildcards = info->bitSets[templateSlot];
  return field < wildcards.size() && wildcards.get(field);
}

// --- creation ---

ZavuvivivuValue* ZavuvivivuEventExpression::initialise(ZavuvivivuValue* stackTop, ZavuvivivuValue* locals) {
  EventExpressionInfo& info = *getInfo();
  const ActionTarget& target = info.target;

  const unsigned localCount = static_cast<unsigned>(target.params.count());
  if (localCount != 0) {
    // The array has a slot for each parameter, so a local keeps its own index in it; slots not
    // copied stay zero. With three locals, used bits {1, 0, 1} and local 2 transient, only local 0
    // is copied. Without an action the used set is empty and nothing is captured.
    const vqtl::BitSet used = target.action != nullptr ? target.action->getUsedLocals() : vqtl::BitSet();
    captured_.reset(new ZavuvivivuValue[localCount]());
    for (unsigned i = 0; i < localCount; ++i) {
      if (i < used.size() && used.get(i) && !isTransient(target, i)) captured_[i] = locals[i];
    }
  }

  // The pushed values end at stackTop inclusive. The template, timer and pattern steps advance the
  // same cursor in turn, so those loops must keep this order, which is the order the values were
  // pushed in.
  ZavuvivivuValue* values = stackTop - info.valueCount + 1;
  ZavuvivivuAction* templateAction = info.expressionAction;
  unsigned char* code =
      templateAction != nullptr && templateAction->code.count() != 0 ? &templateAction->code[0] : nullptr;

  const unsigned templates = static_cast<unsigned>(info.templateTypes.count());
  setTemplateCount(templates);
  for (unsigned i = 0; i < templates; ++i) {
    ZavuvivivuEventType* type = info.templateTypes[i];
    if (type != nullptr) {
      setTemplate(i, type, createVolume(type, code, values));
    } else {
      setVolumeForAnyType(i, code, values);
    }
  }

  setTimeValueCount(info.timerCount);
  for (unsigned i = 0; i < info.timerCount; ++i) setTimeValue(i, createNewTimeout(*values++));

  setTimePatternCount(info.timePatternCount);
  for (unsigned i = 0; i < info.timePatternCount; ++i) {
    setTimePattern(i, new TimePattern(code, values, getMThread(), templateAction));
  }
  // Once valueCount values are read the cursor stands at stackTop + 1, so this yields stackTop -
  // valueCount. With valueCount 3 and stackTop at slot 9, reading starts at 7, ends with the
  // cursor at 10, and slot 6 is returned.
  return values - info.valueCount - 1;
}

// --- end ---

Result<void> ZavuvivivuEventExpression::removingTreeImpl(bool unregister) {
  engineLog(LoggingService::DEBUG, "ZavuvivivuEventExpression::removingTree: %p", static_cast<void*>(this));
  // preDelete() is tied to unregister, so a call with false neither records a removal in the
  // persistent form nor touches the thread's list; it only clears the listener values and deletes
  // the trees.
  if (unregister) preDelete();
  clearListenerValues();
  deleteLiveTrees();
  // A listener that never registered, or whose dying instance has already
  // let it go, is not listed.
  MThread* thread = getMThread();
  if (!unregister || thread == nullptr || !thread->hasListener(this)) return {};
  Result<bool> removed = thread->removeEventExpression(this);
  if (removed.isDone()) return {};
  // The removal is not finished yet. The flag it will deliver has no use here, so the continuation
  // drops it and turns the result into the void one the caller expects.
  return removed.then([](bool) { return Result<void>(); });
}

Result<void> ZavuvivivuEventExpression::del() { return endNow(); }

// --- listener values ---

void ZavuvivivuEventExpression::attachListener(ZavuvivivuListener* value) { listenerValues_.push_back(value); }

void ZavuvivivuEventExpression::detachListener(ZavuvivivuListener* value) {
  auto at = std::find(listenerValues_.begin(), listenerValues_.end(), value);
  // A value that is not registered is left uncleared. That also covers a call made while
  // clearListenerValues() is running: the list has been swapped out by then, so nothing is found
  // and the loop there is not disturbed.
  if (at == listenerValues_.end()) return;
  listenerValues_.erase(at);
  value->clear();
}

void ZavuvivivuEventExpression::clearListenerValues() {
  // The list is emptied first: a value being cleared is no longer attached.
  std::vector<ZavuvivivuListener*> values;
  values.swap(listenerValues_);
  for (ZavuvivivuListener* value : values) value->clear();
}

bool ZavuvivivuEventExpression::isGC() {
  EventExpressionInfo* info = getInfo();
  if (info == nullptr) return false;
  // The answer rests on the description and the thread's kind, not on what the slots hold now, so
  // a listener with marked locals is a root even while those locals are null.
  if (info->target.markedParams.count() != 0 || info->target.coassignSlots.count() != 0) return true;
  // A persistent listener keeps the filter values of its any-type
  // templates for its row.
  MThread* thread = getMThread();
  return thread != nullptr && thread->isPersistent() && info->hasAnyTemplate;
}

// --- collector walks ---

template <typename Visit>
bool ZavuvivivuEventExpression::forEachCapturedObject(Visit visit) {
  EventExpressionInfo* info = getInfo();
  if (info == nullptr || !captured_) return false;
  const ActionTarget& target = info->target;
  // k runs through markedParams and markFunctions in parallel, while local is the slot in
  // captured_. With markedParams {1, 4} and a single mark function, slot 1 uses that function and
  // slot 4 falls back to markObjectValue.
  for (unsigned long k = 0; k < target.markedParams.count(); ++k) {
    const unsigned local = target.markedParams[k];
    // The range test comes first because the next one indexes captured_. Skipping null slots here
    // lets the visitors dereference value.o without a test of their own.
    if (local >= target.params.count() || captured_[local].o == nullptr || isTransient(target, local)) continue;
    const MarkFunction mark = k < target.markFunctions.count() ? target.markFunctions[k] : &markObjectValue;
    if (visit(captured_[local], target.params[local]->type, mark)) return true;
  }
  return false;
}

void ZavuvivivuEventExpression::gc(GCState& state) {
  forEachCapturedObject([&state](ZavuvivivuValue& value, ZavuvivivuType* type, MarkFunction mark) {
    // value is a reference to the slot, so the address returned by mark replaces the old one in
    // captured_. Returning false keeps the walk going; true would stop it and leave later objects
    // unmarked.
    value = ZavuvivivuValue::fromObject(mark(type, value, state));
    return false;
  });
  for (EventExpressionNode* tree : liveTreeList()) tree->gc(state);
}

void ZavuvivivuEventExpression::deepRecoverObjects(std::vector<ZavuvivivuValue>& objects, std::string& context) {
  forEachCapturedObject([&](ZavuvivivuValue& value, ZavuvivivuType*, MarkFunction) {
    value.o->deepRecoverObjects(objects, context);
    return false;
  });
}

bool ZavuvivivuEventExpression::reachesViaAny(ZavuvivivuType* type) {
  if (forEachCapturedObject([type](ZavuvivivuValue& value, ZavuvivivuType*, MarkFunction) {
        return value.o->reachesViaAny(type);
      })) {
    return true;
  }
  for (EventExpressionNode* tree : liveTreeList()) {
    if (tree->reachesViaAny(type)) return true;
  }
  return false;
}

void ZavuvivivuEventExpression::setIndexRecursively(unsigned index) {
  forEachCapturedObject([index](ZavuvivivuValue& value, ZavuvivivuType*, MarkFunction) {
    value.o->setIndexRecursively(index);
    return false;
  });
  for (EventExpressionNode* tree : liveTreeList()) tree->setIndexRecursively(index);
}

void ZavuvivivuEventExpression::checkIndex(std::unordered_set<ZavuvivivuObjectBase*>& seen) {
  forEachCapturedObject([&seen](ZavuvivivuValue& value, ZavuvivivuType*, MarkFunction) {
    value.o->checkIndex(seen);
    return false;
  });
  for (EventExpressionNode* tree : liveTreeList()) tree->checkIndex(seen);
}

// --- texts and memory ---

ZavuvivivuAction* ZavuvivivuEventExpression::textAction() {
  EventExpressionInfo* info = getInfo();
  if (info == nullptr) return nullptr;
  if (info->isStreamListener) return owner_->getAction("onload");
  return info->target.action;
}

void ZavuvivivuEventExpression::writeHeader(StringBuffer& out, ZavuvivivuAction* action) {
  EventExpressionInfo* info = getInfo();
  const std::string file =
      action != nullptr && action->getOwner() != nullptr ? action->getOwner()->getFilename() : std::string();
  out << "\t\t\t\t"
      << "Listener id " << std::to_string(static_cast<uint64_t>(getId())).c_str() << " in " << file.c_str() << ":"
      << std::to_string(info != nullptr ? info->line : 0).c_str() << ":\n";
}

void ZavuvivivuEventExpression::writeLocals(StringBuffer& out, ZavuvivivuAction* action, bool onlyUsed) {
  EventExpressionInfo* info = getInfo();
  if (info == nullptr) return;
  const ActionTarget& target = info->target;
  const vqtl::BitSet used = action != nullptr ? action->getUsedLocals() : vqtl::BitSet();
  for (unsigned i = 0; i < target.params.count(); ++i) {
    // With onlyUsed and no action the used set is empty, so no line is written. Without onlyUsed,
    // a local that was never captured is written too, with the zero its slot holds rather than its
    // value in the monitor.
    if (onlyUsed && !(i < used.size() && used.get(i))) continue;
    ZavuvivivuMember* local = target.params[i];
    out << "\t\t\t\t\t" << (local->name != nullptr ? local->name : "") << " = ";
    const ZavuvivivuValue value = captured_ ? captured_[i] : ZavuvivivuValue();
    if (isTransient(target, i)) {
      out << "(transient)";
    } else if (local->type->isPrimitive || value.o != nullptr) {
      local->type->toStringGraph(value, out, false);
    } else {
      out << "(null)";
    }
    out << "\n";
  }
}

void ZavuvivivuEventExpression::toString(StringBuffer& out) {
  ZavuvivivuAction* action = textAction();
  writeHeader(out, action);
  writeLocals(out, action, true);
}

void ZavuvivivuEventExpression::toStringWithListeners(StringBuffer& out) {
  ZavuvivivuAction* action = textAction();
  writeHeader(out, action);
  writeLocals(out, action, false);
  for (EventExpressionNode* tree : liveTreeList()) {
    out << "\t\t\t\t\t\t"
        << "SubListener id " << std::to_string(static_cast<uint64_t>(tree->getId())).c_str() << " ";
    tree->toString(out);
    out << "\n";
  }
}

void ZavuvivivuEventExpression::toStringSerialise(StringBuffer& out) {
  const std::vector<EventExpressionNode*> trees = liveTreeList();
  if (trees.empty()) {
    out << "(null)";
    return;
  }
  trees.front()->toString(out);
}

void ZavuvivivuEventExpression::estimateSizeCount(memprofiler::ObjectCounter& counter) {
  EventExpressionInfo* info = getInfo();
  CodeSource* source = owner_ != nullptr ? owner_->getSource() : nullptr;
  const std::string label = "Listener - " + (source != nullptr ? source->getPrettyFilename() : std::string("<unknown>")) +
                            ":" + std::to_string(info != nullptr ? info->line : 0);
  const unsigned long locals = info != nullptr ? info->target.params.count() : 0;
  // Volumes and trees add to this listener's own size, while captured objects report themselves to
  // the counter below. With 3 locals, 2 templates and one volume estimated at 100 bytes, size is
  // sizeof(*this) + 24 + 16 + 200 before the trees.
  uint64_t size = sizeof(*this) + 8 * locals;
  for (unsigned i = 0; i < getTemplateCount(); ++i) {
    size += 8;
    if (HyperVolume* volume = getVolume(i)) size += 2 * volume->estimateMemUsage();
  }
  for (unsigned long i = 0; info != nullptr && captured_ && i < locals; ++i) {
    ZavuvivivuType* type = info->target.params[i]->type;
    if (!type->isPrimitive && captured_[i].o != nullptr) captured_[i].o->estimateSizeCount(counter);
  }
  for (EventExpressionNode* tree : liveTreeList()) size += tree->estimateSizeCount(counter);
  counter.addObject(label, size);
}

// --- recovery ---

void ZavuvivivuEventExpression::rebuildReferences(persistence::RecoveredObjects* recovered) {
  engineLog(LoggingService::DEBUG, "EvExpr: rebuildRefs %p", static_cast<void*>(this));
  EventExpressionInfo* info = getInfo();
  if (info == nullptr || !captured_ || info->target.action == nullptr) return;
  const ActionTarget& target = info->target;
  const vqtl::BitSet used = target.action->getUsedLocals();
  for (unsigned i = 0; i < target.params.count(); ++i) {
    if (!(i < used.size() && used.get(i)) || isTransient(target, i)) continue;
    if (!target.params[i]->type->isPersistentReference()) continue;
    // The id must be read before the slot is overwritten, as both share it. Afterwards the slot
    // holds a pointer, so running this twice would take pointers for ids.
    const uint64_t id = captured_[i].u;
    persistence::PersistentObject* object = id != 0 && recovered != nullptr ? recovered->find(id) : nullptr;
    captured_[i] = ZavuvivivuValue::fromObject(dynamic_cast<ZavuvivivuObjectBase*>(object));
  }
}

}  // namespace com::veloq::zavuvivivu
