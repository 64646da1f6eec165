/*
 * Keeps the aggregate instances of a stream query, or of one of its groups, in step with the items
 * that leave and arrive, and puts out the selected value after a run that changed something. A run
 * goes through the init action once, then the removals, the additions, the having test, the value
 * and last the check for an empty group. All these steps share one storage frame, which holds the
 * instances, a cache pointer and, in its last slots, the items of the current join, so they must
 * not overlap. Any step may suspend; its continuation then carries the position reached and goes
 * on from there. Where the aggregate routines are built-in methods with simple arguments, they are
 * called directly instead of through the hidden actions, on the same slots and cache.
 */
#include "streams/projections/AggregateProjection.h"

#include <algorithm>
#include <new>
#include <string>
#include <type_traits>

#include "execution/MThread.h"
#include "types/Monitor.h"
#include "execution/Profiler.h"
#include "execution/ZavuvivivuSynch.h"
#include "platform/Pile.h"
#include "runtime/ObjectCounter.h"
#include "runtime/TypedValuesIterator.h"
#include "streams/network/FlowWriter.h"
#include "streams/network/Network.h"
#include "streams/persistence/PersistentQuery.h"
#include "streams/network/Query.h"
#include "streams/network/ValueVisits.h"
#include "streams/projections/JoinLoop.h"
#include "types/AggregateTypeView.h"
#include "types/FieldSlots.h"
#include "execution/GCState.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuActionNested.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::esq {

namespace {

// The reference points into the query's own definition, so what the constructor keeps of it, such
// as the projection, relies on that definition staying alive.
const StreamQueryDefinition& definitionOf(const create::spec::OneInOneOut& record) {
  return *record.owner->get()->query().definition();
}

// The most arguments a routine called directly takes: the instance and its
// arguments (or its share of the cache).
constexpr unsigned kDirectArguments = 8;

// routine as a built-in method the node may call itself with params
// arguments (null otherwise).
ZavuvivivuMethod* directMethod(ZavuvivivuRoutine* routine, unsigned params) {
  // A null routine fails the cast and gives null too. The count includes the instance: an add
  // routine for two arguments must take exactly 3 parameters, and one with 9 is turned down
  // because the argument array has 8 places.
  auto* method = dynamic_cast<ZavuvivivuMethod*>(routine);
  if (method == nullptr || method->pluginCall || method->getParamCount() != params) return nullptr;
  return params <= kDirectArguments ? method : nullptr;
}

// The remove routine of aggregate as a built-in method the node may call
// itself (null when it has none, or it is not one).
ZavuvivivuMethod* directRemoveOf(AggregateTypeView* aggregate) {
  // The cache share is the aggregate's arguments plus one cell if it uses item metadata; the
  // instance comes on top. Two arguments with metadata make a share of 3, so the remove routine
  // must take 4 parameters.
  const unsigned shared =
      static_cast<unsigned>(aggregate->getSig().argTypes.count()) + (aggregate->usesItemMetadata() ? 1u : 0u);
  return directMethod(aggregate->getRemoveRoutine(), shared + 1);
}

// Whether the code generator made projection's hidden actions (and so the
// remove action is its calls of the remove routines and nothing else).
bool generated(const StreamQueryDefinition::AggrProj& projection) {
  // With no aggregates 0 equals 0 and this holds, but the lists of direct calls then stay empty,
  // which the run takes as "use the action".
  return projection.fieldArguments.size() == projection.aggregates.count();
}


// The range is half open: with a base of 8 and a width of 2, slots 8 and 9 belong to the join and
// 10 does not.
bool inJoin(uint16_t slot, uint64_t base, uint64_t width) { return slot >= base && slot < base + width; }

// Whether the interpreter runs plainly: no debugger, coverage or profiler
// that should see the hidden actions run.
bool plainInterpretation() {
  // This is asked again for each item, not remembered, so an item may be added on one path and
  // removed on the other. Both must therefore use the same cache layout.
  return globalthreadsynch->interpreterMode.load(std::memory_order_relaxed) == 0 && !Profiler::isEnabled();
}

// As an action run would: nothing runs for a stopped monitor.
void refuseWhenStopped(MThread& instance) {
  // An instance without a monitor goes by the flag for all monitors. The direct paths call this
  // themselves because they do not go through evaluate().
  const Monitor* monitor = instance.getMonitor();
  if (monitor != nullptr ? monitor->isStopped() : Monitor::allStopped.load(std::memory_order_acquire)) {
    throw MonitorStopped();
  }
}

// Whether every argument every aggregate takes is of a primitive type, so
// that what an add reads from an item is a copy of a field.
bool primitiveArguments(const vqtl::Vector<AggregateTypeView*>& aggregates) {
  // An unknown (null) type counts as not primitive; aggregates that take no arguments pass.
  for (unsigned long a = 0; a < aggregates.count(); ++a) {
    const vqtl::Vector<ZavuvivivuType*>& types = aggregates[a]->getSig().argTypes;
    for (unsigned long k = 0; k < types.count(); ++k) {
      if (types[k] == nullptr || !types[k]->isPrimitive) return false;
    }
  }
  return true;
}

bool anyInputWithoutWindow(const StreamQueryDefinition& definition) {
  for (unsigned long i = 0; i < definition.inputs.count(); ++i) {
    if (definition.inputs[i].windowKind == StreamQueryDefinition::NoWindow) return true;
  }
  return false;
}

}  // namespace

// Per aggregate of projection, the remove routine to call directly (null
// for none) with its share of the cache; empty when some aggregate's
// cannot be.
std::vector<AggregateProjection::DirectRemove> AggregateProjection::directRemovals(
    const StreamQueryDefinition::AggrProj& projection) {
  // The result is all or nothing, since a direct removal replaces the whole remove action.
  if (!generated(projection)) return {};
  std::vector<DirectRemove> removals;
  for (unsigned long i = 0; i < projection.aggregates.count(); ++i) {
    AggregateTypeView* aggregate = projection.aggregates[i];
    ZavuvivivuMethod* method = directRemoveOf(aggregate);
    // A null method alone is no obstacle: an aggregate without a remove routine still gets an
    // entry, which keeps the list's index equal to the instance's index. Only a routine that
    // exists but cannot be called directly empties the list.
    if (aggregate->getRemoveRoutine() != nullptr && method == nullptr) return {};
    // The first parameter is the instance, so a routine with 3 parameters reads 2 cells of the
    // cache.
    removals.push_back(DirectRemove{method, method != nullptr ? method->getParamCount() - 1 : 0});
  }
  return removals;
}

// Prepares the frame and decides once which routines can be called directly; the run only checks
// whether the interpreter's mode allows it. The init action is left to the first run, because it
// may suspend.
AggregateProjection::AggregateProjection(const create::spec::OneInOneOut& record)
    : NodeOfKind(record),
      projection_(&*definitionOf(record).aggrProj),
      storage_(record.params->storage()),
      cacheSlot_(projection_->cacheIdx()),
      payloadCount_(projection_->payloadTypes.count()),
      directRemovals_(directRemovals(*projection_)),
      outputExpiry_(Expiry::make(*record.thread, *record.owner)),
      joinWidth_(definitionOf(record).inputs.count()),
      hasImmediateInput_(anyInputWithoutWindow(definitionOf(record))),
      deleteWhenEmpty_(definitionOf(record).groupKeyAction != nullptr),
      referencePayload_(definitionOf(record).aggrProj->referencePayloadTypes()) {
  // The destructor gives this reference back; the storage must last as long as the node, whose
  // every step works on its frame.
  storage_->addRef();
  // Every instance starts as its type's default for the monitor instance.
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(record.thread);
  const vqtl::Vector<AggregateTypeView*>& aggregates = projection().aggregates;
  ZavuvivivuValue* slots = frame();
  for (unsigned i = firstInstance(), a = 0; i < endSlot() && a < aggregates.count(); ++i, ++a) {
    aggregates[a]->initialise(slots[i], args);
  }
  mutating();
  const StreamQueryDefinition::AggrProj& made = projection();
  // The join's items take the last slots of the frame: with 10 slots and 2 inputs the base is 8.
  const uint64_t base = storage_->spec.count - joinWidth_;
  if (generated(made) && firstInstance() + aggregates.count() <= endSlot()) {
    for (unsigned long a = 0; a < aggregates.count(); ++a) {
      const StreamQueryDefinition::AggrProj::FieldCall& call = made.fieldArguments[a];
      const auto argCount = static_cast<unsigned>(aggregates[a]->getSig().argTypes.count());
      DirectAdd direct;
      direct.method = directMethod(aggregates[a]->getAddRoutine(), argCount + 1);
      // Arguments are cached only for a remove routine to read later; without one, or without
      // arguments, they take no cell.
      direct.keepsArguments = aggregates[a]->getRemoveRoutine() != nullptr && argCount > 0;
      direct.keepsMetadata = aggregates[a]->usesItemMetadata();
      // The argument count is tested before the loop below copies anything, so the copies stay
      // within the fixed array of kMost entries.
      bool plain = call.plain && call.arguments.size() == argCount && argCount <= DirectAdd::kMost &&
                   direct.method != nullptr;
      for (unsigned k = 0; plain && k < argCount; ++k) {
        direct.arguments[k] = call.arguments[k];
        // The direct add reads its arguments from the items of the join, so an argument from any
        // other slot rules it out.
        plain = inJoin(call.arguments[k].slot, base, joinWidth_);
      }
      direct.count = argCount;
      if (!plain) {
        // One unsuitable aggregate drops the entries already made, because the direct adds stand
        // in for the whole add action and a partial list would leave some aggregates without the
        // item.
        directAdds_.clear();
        break;
      }
      directAdds_.push_back(direct);
    }
  }
  // A negative index means that no single aggregate is the result; the select action then makes
  // the value.
  if (made.selectedAggregate >= 0 && static_cast<unsigned long>(made.selectedAggregate) < aggregates.count() &&
      firstInstance() + aggregates.count() <= endSlot()) {
    directValue_ = directMethod(aggregates[made.selectedAggregate]->getValueRoutine(), 1);
  }
  // The items are needed no longer than the additions only if adds and value are direct calls, no
  // having action could read the frame, and neither payload nor arguments hold references. Should
  // the interpreter leave its plain mode, the value still comes from the select action, after the
  // join slots were cleared.
  itemsStayInPass_ = !directAdds_.empty() && directValue_ != nullptr && made.havingAction == nullptr &&
                     !referencePayload_ && primitiveArguments(aggregates);
}

AggregateProjection::~AggregateProjection() { storage_->release(); }

Result<ZavuvivivuValue> AggregateProjection::evaluate(MThread& instance, const ZavuvivivuAction* action) {
  return instance.evaluate(action, frame());
}

// The header and its n values share one block of the instance's pile. Each value is constructed in
// place, so a walk over the tuple finds no raw memory before the cells are filled.
AggregateProjectionTuple* AggregateProjection::newTuple(MThread& instance) {
  const uint64_t n = payloadCount_;
  void* block = instance.getPile()->get(AggregateProjectionTuple::sizeFor(n));
  auto* tuple = new (block) AggregateProjectionTuple();
  tuple->node = this;
  for (uint64_t i = 0; i < n; ++i) new (&tuple->values()[i]) ZavuvivivuValue();
  return tuple;
}

// --- the run ---

Result<void> AggregateProjection::run(MThread& instance, Network& network) {
  // An input without a flow counts as an empty range, so removals and the steps after them still
  // run.
  Flow* in = input().flow();
  Lot::Item* begin = in != nullptr ? in->items().begin : nullptr;
  Lot::Item* end = in != nullptr ? in->items().end : nullptr;
  if (!initialised_) {
    // Set before the init action runs, so that a run after a suspended or failed one does not
    // start the aggregates afresh.
    initialised_ = true;
    mutating();
    Result<ZavuvivivuValue> init = evaluate(instance, projection().initAction);
    if (!init.isDone()) {
      return init.then([this, instance = &instance, network = &network, begin, end](ZavuvivivuValue) {
        // The expired tuples are taken only when the init action is done, so the removals see
        // initialised instances.
        return removeFrom(*instance, *network, takeExpired(), begin, end, false);
      });
    }
  }
  return removeFrom(instance, network, takeExpired(), begin, end, false);
}

// Takes the expired tuples off one by one, then goes on to the additions. If the second of three
// suspends, the continuation resumes with the third and reports a change, since at least one
// removal has run.
Result<void> AggregateProjection::removeFrom(MThread& instance, Network& network, Expiry::Interest* next,
                                             Lot::Item* join, Lot::Item* end, bool changed) {
  while (next != nullptr) {
    auto* tuple = static_cast<AggregateProjectionTuple*>(next);
    // The successor is read before the link is cut; in the other order the rest of the list would
    // be lost.
    next = next->next;
    tuple->next = nullptr;
    Result<bool> r = processRemoval(instance, network, tuple);
    changed = true;
    if (!r.isDone()) {
      return r.then([this, instance = &instance, network = &network, next, join, end](bool) {
        return removeFrom(*instance, *network, next, join, end, true);
      });
    }
  }
  return addFrom(instance, network, join, end, changed);
}

// Steps through the new items one join at a time and passes on whether removals have already
// changed something, so a run with removals only can still put out a value.
Result<void> AggregateProjection::addFrom(MThread& instance, Network& network, Lot::Item* join, Lot::Item* end,
                                          bool changed) {
  return forEachJoin(
      join, end, joinWidth_, changed,
      [this, instance = &instance, network = &network](Lot::Join::iterator each) {
        return processAddition(*instance, *network, each);
      },
      [this, instance = &instance, network = &network](bool stepped) { return finish(*instance, *network, stepped); });
}

// False only if finish() clears the join slots, so that no item value stays in the frame between
// runs.
bool AggregateProjection::keepsItemValues() const { return !itemsStayInPass_; }

// The order matters: the value depends on the having result, and emptiness is tested last, so a
// group that has lost its last item can still put out a value before it is queued for deletion.
Result<void> AggregateProjection::finish(MThread& instance, Network& network, bool changed) {
  if (itemsStayInPass_) {
    // Nothing after the additions reads the items: the frame lets go of
    // the last one, which may be an event that is gone after the pass.
    ZavuvivivuValue* slots = frame();
    const uint64_t base = storage_->spec.count - joinWidth_;
    for (uint64_t i = 0; i < joinWidth_; ++i) slots[base + i] = ZavuvivivuValue();
  }
  Result<ZavuvivivuValue> having = callHaving(instance, network, changed);
  return having.then([this, instance = &instance, network = &network](ZavuvivivuValue result) {
    return callValue(*instance, *network, result).then([this, network]() -> Result<void> {
      checkEmpty(*network);
      return {};
    });
  });
}

// The cache slot must point to the tuple's values before the remove action runs, as the action
// finds the leaving item's data there. The direct path gets the tuple itself and reads the same
// cells.
Result<bool> AggregateProjection::processRemoval(MThread& instance, Network& /*network*/,
                                                 AggregateProjectionTuple* tuple) {
  mutating();
  frame()[cacheSlot()].p = tuple->values();
  --itemCount_;
  if (!directRemovals_.empty() && plainInterpretation()) {
    refuseWhenStopped(instance);
    return removeDirectly(instance, tuple, 0, 0);
  }
  return evaluate(instance, projection().removeAction).then([](ZavuvivivuValue) { return Result<bool>(true); });
}

// Calls the remove routines in aggregate order, each with its instance and its share of the tuple.
// With shares of 1, none and 2 cells, the first reads cell 0, the second is skipped and the third
// reads cells 1 and 2.
Result<bool> AggregateProjection::removeDirectly(MThread& instance, AggregateProjectionTuple* tuple,
                                                 unsigned long from, unsigned long offset) {
  ZavuvivivuValue* slots = frame();
  ZavuvivivuValue args[kDirectArguments];
  for (unsigned long i = from; i < directRemovals_.size(); ++i) {
    ZavuvivivuMethod* method = directRemovals_[i].method;
    if (method == nullptr) continue;
    const unsigned shared = directRemovals_[i].shared;
    args[0] = slots[firstInstance() + i];
    for (unsigned k = 0; k < shared; ++k) args[1 + k] = tuple->values()[offset + k];
    offset += shared;
    const ZavuvivivuMethod::CallResult call = method->methodImplementation(&instance, args);
    // A non-null first means that the call has yet to complete. The offset is already past this
    // aggregate's share, so the continuation starts at i + 1 with the right cell.
    if (call.first != nullptr) {
      return Result<ZavuvivivuValue>(call.first).then([this, instance = &instance, tuple, i, offset](ZavuvivivuValue) {
        return removeDirectly(*instance, tuple, i + 1, offset);
      });
    }
  }
  return true;
}

// Puts the join's items into the frame, gives them a tuple if they can expire, and adds them to
// the aggregates. An empty join has no items to read, yet it is counted and goes through the add
// action.
Result<bool> AggregateProjection::processAddition(MThread& instance, Network& /*network*/, Lot::Join::iterator join) {
  ZavuvivivuValue* slots = frame();
  void* cache = nullptr;
  if (join.first != join.next) {
    const uint64_t base = storage_->spec.count - joinWidth_;
    bool expires = false;
    for (uint64_t i = 0; i < joinWidth_; ++i) {
      slots[base + i] = join.first[i].value;
      expires = expires || join.first[i].expiry != nullptr;
    }
    mutating();
    // A tuple is worth its memory only if an expiry can bring it back for removal; otherwise the
    // cache stays null and the add stores nothing.
    if (expires && join.first->expiry != nullptr) {
      AggregateProjectionTuple* tuple = newTuple(instance);
      join.first->expiry->addInterest(tuple);
      cache = tuple->values();
    }
  } else {
    mutating();
  }
  // Written even when null, since the slot may still point to the tuple of an earlier item.
  slots[cacheSlot()].p = cache;
  ++itemCount_;
  if (!directAdds_.empty() && join.first != join.next && plainInterpretation() && itemsPresent()) {
    refuseWhenStopped(instance);
    return addDirectly(instance, static_cast<ZavuvivivuValue*>(cache), 0, 0);
  }
  return evaluate(instance, projection().addAction).then([](ZavuvivivuValue) { return Result<bool>(true); });
}

// The direct add reads fields straight from the items, so a single null item sends the whole join
// through the add action instead.
bool AggregateProjection::itemsPresent() const {
  const ZavuvivivuValue* slots = frame();
  for (const DirectAdd& direct : directAdds_) {
    for (unsigned k = 0; k < direct.count; ++k) {
      if (slots[direct.arguments[k].slot].o == nullptr) return false;
    }
  }
  return true;
}

// Mirrors removeDirectly() and lays out the cells it reads: per aggregate the arguments, then the
// metadata. An aggregate with two arguments and metadata fills cells 0 to 2, and the next one
// starts at cell 3.
Result<bool> AggregateProjection::addDirectly(MThread& instance, ZavuvivivuValue* cache, unsigned long from,
                                              unsigned long offset) {
  ZavuvivivuValue* slots = frame();
  ZavuvivivuValue args[kDirectArguments];
  for (unsigned long i = from; i < directAdds_.size(); ++i) {
    const DirectAdd& direct = directAdds_[i];
    const unsigned n = direct.count;
    args[0] = slots[firstInstance() + i];
    for (unsigned k = 0; k < n; ++k) {
      const StreamQueryDefinition::AggrProj::FieldArgument& argument = direct.arguments[k];
      args[1 + k] = fieldSlotsOf(slots[argument.slot].o)[argument.field];
    }
    if (direct.keepsArguments) {
      // Without a cache nothing is copied, but the offset below still advances, so the positions
      // are the same either way.
      if (cache != nullptr) std::copy(args + 1, args + 1 + n, cache + offset);
      offset += n;
    }
    const ZavuvivivuMethod::CallResult call = direct.method->methodImplementation(&instance, args);
    // Stores what the add routine returned as the item's metadata and gives the next free cell.
    // The lambda refers to the entry in directAdds_ and may run after a suspension, so that list
    // must not change once the constructor is done.
    const auto keep = [&direct, cache](unsigned long at, ZavuvivivuValue metadata) {
      if (!direct.keepsMetadata) return at;
      if (cache != nullptr) cache[at] = metadata;
      return at + 1;
    };
    if (call.first != nullptr) {
      return Result<ZavuvivivuValue>(call.first)
          .then([this, instance = &instance, cache, i, offset, keep](ZavuvivivuValue metadata) {
            return addDirectly(*instance, cache, i + 1, keep(offset, metadata));
          });
    }
    offset = keep(offset, call.second);
  }
  return true;
}

// The cheap answers come first: a run that changed nothing puts out nothing, and neither does one
// with an input without a window and a count of zero. Only then is the having action asked, and
// without one the answer is yes.
Result<ZavuvivivuValue> AggregateProjection::callHaving(MThread& instance, Network& /*network*/, bool changed) {
  if (!changed) return ZavuvivivuValue::fromBool(false);
  if (hasImmediateInput_ && itemCount_ == 0) return ZavuvivivuValue::fromBool(false);
  if (projection().havingAction == nullptr) return ZavuvivivuValue::fromBool(true);
  return evaluate(instance, projection().havingAction);
}

Result<void> AggregateProjection::callValue(MThread& instance, Network& network, ZavuvivivuValue having) {
  if (!having.asBool()) return {};
  // The previous output goes before the new one is written: nodes that hung an interest on it
  // learn that it has expired, so they do not hold both values. Without interests there is nobody
  // to tell.
  if (outputExpiry_->interests() != nullptr) outputExpiry_->reallyExpire(network, nullptr);
  if (directValue_ != nullptr && plainInterpretation()) {
    refuseWhenStopped(instance);
    ZavuvivivuValue aggregate = frame()[firstInstance() + projection().selectedAggregate];
    // The address of one value serves as the argument array because the constructor accepted only
    // a value routine with exactly one parameter, the instance.
    const ZavuvivivuMethod::CallResult call = directValue_->methodImplementation(&instance, &aggregate);
    if (call.first == nullptr) {
      outputValue(network, call.second);
      return {};
    }
    return Result<ZavuvivivuValue>(call.first).then([this, network = &network](ZavuvivivuValue value) {
      outputValue(*network, value);
      return Result<void>();
    });
  }
  return evaluate(instance, projection().selectAction).then([this, network = &network](ZavuvivivuValue value) {
    outputValue(*network, value);
    return Result<void>();
  });
}

// Each value goes out with the same expiry, which is how the next call of callValue() can withdraw
// it. Without an output flow the value is dropped.
void AggregateProjection::outputValue(Network& network, ZavuvivivuValue value) {
  if (output().flow() == nullptr) return;
  Flow::NodeToFlow::Writer out(output(), network);
  out.append(value, outputExpiry_);
}

// Only the projection of a group asks for deletion; one for the whole query stays with a count of
// zero.
void AggregateProjection::checkEmpty(Network& network) {
  if (deleteWhenEmpty_ && itemCount_ == 0) queueForDeletion(network);
}

// --- walks ---

template <class Visitor>
void AggregateProjection::visitInterestImpl(AggregateProjectionTuple* tuple, Visitor& visitor) {
  const vqtl::Vector<ZavuvivivuType*>& types = projection().payloadTypes;
  if constexpr (std::is_same_v<Visitor, visitors::Persist>) {
    // The owner is visited before the cells are looked at, so it takes part even when this walk
    // collects none.
    owner()->visitFromChild(visitor);
    if (visitor.cells == nullptr) return;
    // The cells are written in payload order, the order in which recovery reads them; a change
    // here must be made there too.
    for (unsigned long i = 0; i < types.count(); ++i) visitor.cells->put(tuple->values()[i]);
  } else if constexpr (std::is_same_v<Visitor, visitors::EstimateSizeCount>) {
    for (unsigned long i = 0; i < types.count(); ++i) visitValue(visitor, types[i], tuple->values()[i]);
    visitor.counter.addObject(estimateName(), AggregateProjectionTuple::sizeFor(types.count()));
  } else {
    // A payload without references has nothing for the remaining walks to find, so its values are
    // skipped.
    if (!referencePayload_) return;
    for (unsigned long i = 0; i < types.count(); ++i) visitValue(visitor, types[i], tuple->values()[i]);
  }
}

// The template's body is in this source file, so each visitor type that is used from elsewhere
// needs its instantiation here, or the program does not link.
template void AggregateProjection::visitInterestImpl(AggregateProjectionTuple*, visitors::SetIndexRecursively&);
template void AggregateProjection::visitInterestImpl(AggregateProjectionTuple*, visitors::EstimateSizeCount&);
template void AggregateProjection::visitInterestImpl(AggregateProjectionTuple*, visitors::ObjectRecovery&);
template void AggregateProjection::visitInterestImpl(AggregateProjectionTuple*, visitors::Persist&);
template void AggregateProjection::visitInterestImpl(AggregateProjectionTuple*, visitors::ReachesViaAny&);

// Copies the tuple into the mark's pile and visits the references in the copy, not in the
// original. The values are copied in either case; only the visit is skipped for a payload without
// references.
Expiry::Interest* AggregateProjection::copyAndMarkInterestImpl(AggregateProjectionTuple* tuple,
                                                               visitors::Mark<>& mark) {
  const vqtl::Vector<ZavuvivivuType*>& types = projection().payloadTypes;
  const uint64_t n = types.count();
  Pile& pile = visitors::copyPile(mark);
  auto* copy = new (pile.get(AggregateProjectionTuple::sizeFor(n))) AggregateProjectionTuple();
  copy->node = this;
  for (uint64_t i = 0; i < n; ++i) {
    new (&copy->values()[i]) ZavuvivivuValue(tuple->values()[i]);
    if (referencePayload_) visitValue(mark, types[i], copy->values()[i]);
  }
  return copy;
}

void AggregateProjection::applyVisitorImpl(visitors::EstimateSizeCount& visitor) {
  NodeOfKind::applyVisitorImpl(visitor);
  const std::string name = estimateName();
  const bool persistent = owner()->persistentQuery() != nullptr;
  // The output expiry is counted at the size it was made with, which is larger or smaller
  // depending on whether the query is persistent.
  visitor.counter.addObject(name, persistent ? sizeof(PersistentExpiry) : sizeof(Expiry));
  visitor.counter.addObject(name, sizeof(AggregateProjection));
}

void AggregateProjection::applyVisitorImpl(ToStringAll& visitor) {
  NodeOfKind::applyVisitorImpl(visitor);
  ToStringAll::Context::Entry& entry = visitor.context.addQueryNode(this);
  ZavuvivivuValue* slots = frame();
  // Slots whose instance is null are left out, so an entry's position in the list need not be the
  // aggregate's index.
  for (unsigned i = firstInstance(); i < endSlot(); ++i) {
    if (slots[i].o != nullptr) entry.instances.push_back(slots[i].o);
  }
}

void AggregateProjection::applyVisitorImpl(StreamListenerCounter& visitor) {
  NodeOfKind::applyVisitorImpl(visitor);
  storage_->mark = 1;
}

ZavuvivivuType* AggregateProjection::instanceType(size_t i) const {
  const vqtl::Vector<AggregateTypeView*>& aggregates = projection().aggregates;
  return i < aggregates.count() ? aggregates[i] : nullptr;
}

// For aggregate 0 of a group in a persistent query with id 12 this gives "Aggregate 0 of a group
// of the stream query 12 at " and the place; the id is left out if the query is not persistent.
std::string AggregateProjection::instanceName(size_t i) const {
  const PersistentQuery* query = owner()->persistentQuery();
  return "Aggregate " + std::to_string(i) + (deleteWhenEmpty_ ? " of a group" : "") + " of the stream query " +
         (query != nullptr ? std::to_string(query->getObjId()) + " " : std::string()) + "at " + placeOf(owner());
}

void AggregateProjection::applyVisitorImpl(visitors::Recover& visitor) {
  // Without stored cells the node stays uninitialised and its first run does the init action. With
  // them that action must not run, as it would start the recovered aggregates over.
  if (visitor.cells == nullptr) return;
  NodeOfKind::applyVisitorImpl(visitor);
  initialised_ = true;
}

// Rebuilds the tuple of one stored item and counts it, without calling an add routine. An item
// without an expiry can never be removed again, so it gets no tuple and is not counted here.
void AggregateProjection::applyVisitorImpl(RecoverInterest& visitor) {
  if (visitor.expiry == nullptr) return;
  AggregateProjectionTuple* tuple = newTuple(*owner()->query().instance());
  const vqtl::Vector<ZavuvivivuType*>& types = projection().payloadTypes;
  if (visitor.cells != nullptr && visitor.args != nullptr) {
    for (unsigned long i = 0; i < types.count(); ++i) {
      tuple->values()[i] = visitor.cells->getValue(*visitor.args, visitor.recovered);
      // The index moves on by one cell per payload type, so that the next reader of the row starts
      // at its own cells.
      ++visitor.cells->index;
    }
  }
  visitor.expiry->addInterest(tuple);
  ++itemCount_;
  initialised_ = true;
}

}  // namespace com::veloq::zavuvivivu::esq
