/*
 * Creates the nodes that run a listener's block on what its input flows carry, keeps their rows in
 * persistent instances, and takes them down again. make picks the class from the definition's mode
 * and the owner's persistence, and kept then joins the node to the network's listener set. A run
 * reads the current lot of each input, stores values through Definition::coassign, evaluates the
 * block over the shared argument storage, and afterwards empties the slots it assigned. Captured
 * slots in that storage carry state from run to run, so the persistent class compares them before
 * and after each run. When a block waits, the rest of the run, cleanup included, moves into a
 * continuation chained to the result.
 */
#include "streams/network/MScriptElement.h"

#include <optional>
#include <string>
#include <vector>

#include "engineclient/StringBuffer.h"
#include "events/PersistentEventExpression.h"
#include "execution/Context.h"
#include "events/ZavuvivivuEvent.h"
#include "execution/MThread.h"
#include "logging/CustomLogger.h"
#include "runtime/CategoryLogger.h"
#include "runtime/DirtyableObject.h"
#include "runtime/ObjectCounter.h"
#include "runtime/PersistentObject.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "runtime/TypedValuesIterator.h"
#include "streams/network/Network.h"
#include "streams/network/NodeKind.h"
#include "definitions/StreamListenerDefinition.h"
#include "types/SourceFilename.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuStream.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "vqtl/BitSet.h"

namespace com::veloq::zavuvivivu::esq {

namespace {

using logging::LoggingService;

// A null stream object gives a null flow. make takes that as an input without a flow, and an
// Upstream built over it stays unattached.
Flow* flowOf(ZavuvivivuValue stream) {
  auto* value = static_cast<ZavuvivivuStream*>(stream.o);
  return value != nullptr ? Flow::from(value->flow) : nullptr;
}

// Both run methods pass a C string and then an unsigned long, in that order; the argument types
// have to go on matching this format.
const char* const kRunningText = "%s Running stream listener for %lu events";

// Null also when DEBUG is off, so a caller that tests the result builds the prefix string only
// when the message can be logged.
logging::CustomLogger* debugLogger() {
  logging::CustomLogger* log = applicationEventsLogger();
  return log != nullptr && log->isEnabled(LoggingService::DEBUG) ? log : nullptr;
}

std::string logPrefix(MThread& instance, const MScriptElement::Definition& definition) {
  return Network::getApplicationLogPrefix(instance, definition.filename(), definition.lineNumber());
}

}  // namespace

// --- the persistent classes ---

// The node of a persistent monitor instance: one row in the definition's
// table, written by persistImpl at the snapshot after the node was made
// and after every run that changed a captured value.
template <class Element>
class MScriptElement::Persistent final : public Element, public persistence::DirtyableObject {
 public:
  // Inputs is whatever the Element constructor accepts: stream values or a flow array per lot, a
  // single flow per item. This lets one class serve both creation and recovery. A new node passes
  // objectId 0 and gets its real id in persist.
  template <class Inputs>
  Persistent(MThread& instance, uint64_t& nextOrdinal, const StreamListenerDefinition* definition, Inputs inputs,
             const ZavuvivivuValue* locals, uint64_t objectId)
      : Element(nextOrdinal, definition, inputs, locals), DirtyableObject(objectId), monitorInstance(&instance) {}
  // The row goes (at the next snapshot) before the node's own parts.
  ~Persistent() override {
    // Without a table there is no row to remove, but a node that is still dirty is listed in the
    // container's dirty collection, which would be left with a pointer to a destroyed object.
    if (this->getDefinition().definition->table != nullptr) {
      preDestroy(monitorInstance, this->getDefinition().definition->table);
    } else if (isDirty() && monitorInstance->getContainerState() != nullptr) {
      monitorInstance->getContainerState()->dirty.remove(this);
    }
  }

  // A new node: a new object id, its row due at the next snapshot, and the
  // network's row with it (the next ordinal and flow id moved on).
  void persist() {
    // Without a context the id is drawn directly from the shared counter, so the node has an id of
    // its own in either case.
    if (Context* context = monitorInstance->getContext()) {
      init(*context);
    } else {
      setObjId(static_cast<uint64_t>(Context::nextObjId.fetch_add(1)));
    }
    initDirty(CorrObjBaseConstructorArgs(monitorInstance));
    details::PersistentEventExpressionHelper::mutateNetwork(monitorInstance);
  }

  // The dirty state is cleared before the table is looked at, so a node whose definition has no
  // table also ends up clean, with nothing written.
  void persistImpl() override {
    clearDirty();
    const StreamListenerDefinition* definition = this->getDefinition().definition;
    if (definition->table == nullptr) return;
    const persistence::Schema& schema = definition->table->getSchema();
    // The row is sized from the schema and then filled in order by applyVisitor. With two inputs
    // and captured slots 0 and 3 the cells are ordinal, flow id, flow id, slot 0, slot 3.
    persistence::TypedValuesImpl<8, 1> row(schema.userTypes());
    row.checkSize(schema.userColumnCount());
    persistence::TypedValuesIterator cells{0, &row};
    visitors::Persist visitor{monitorInstance, &cells};
    this->applyVisitor(visitor);
    persistence::ObjectHeader header(monitorInstance, getObjId());
    definition->table->updateRow(header, std::move(row));
  }

  // The const_cast is there because the iterator takes a mutable row; this method only reads
  // through it.
  void recoverValues(const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* recovered) override {
    persistence::TypedValuesIterator cells{0, const_cast<persistence::TypedValuesImpl<8, 1>*>(&row)};
    // The captured values start after the ordinal and the flow ids: with two inputs the first of
    // them is at index 1 + 2 = 3.
    const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(monitorInstance);
    // The ordinal ("+ordinal") is the one the node was made with.
    cells.index = static_cast<unsigned>(1 + this->definition().nUpstreams());
    ZavuvivivuValue* slots = this->definition().storage->values();
    this->definition().forEachCaptured([&](unsigned long i) {
      // A row with fewer cells than there are captured slots leaves the remaining slots with the
      // values the constructor gave them. The index moves on either way, so slots and columns stay
      // paired.
      if (cells.index < row.size()) slots[i] = cells.getValue(args, recovered);
      ++cells.index;
    });
  }

  // The cells of the row: the ordinal, the flow id of each input, the
  // captured values (Recover reads the captured values; the ordinal is the
  // one the recovered node was made with).
  void applyVisitor(visitors::Persist& visitor) override {
    // The order of the puts is the row's column order. Both recovery paths skip 1 + nUpstreams
    // cells and then walk the same captured slots, so a change here has to be made in them as
    // well.
    if (visitor.cells == nullptr) return;
    visitor.cells->put(ZavuvivivuValue::fromInt(static_cast<int64_t>(this->ordinal())));
    for (unsigned long i = 0; i < this->definition().nUpstreams(); ++i) {
      visitor.cells->put(ZavuvivivuValue::fromInt(static_cast<int64_t>(Flow::Persistent::idOf(inputFlow(i)))));
    }
    const ZavuvivivuValue* slots = this->definition().storage->values();
    this->definition().forEachCaptured([&](unsigned long i) { visitor.cells->put(slots[i]); });
  }
  // Counts on from the cursor's present position, where recoverValues starts from the beginning of
  // the row.
  void applyVisitor(visitors::Recover& visitor) override {
    if (visitor.cells == nullptr) return;
    persistence::TypedValuesIterator& cells = *visitor.cells;
    const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(monitorInstance);
    cells.index += static_cast<unsigned>(1 + this->definition().nUpstreams());
    ZavuvivivuValue* slots = this->definition().storage->values();
    this->definition().forEachCaptured([&](unsigned long i) {
      slots[i] = cells.getValue(args, nullptr);
      ++cells.index;
    });
  }

  // A run that changes a captured value (a counter the block keeps) makes
  // the row due again, or a restart would bring back the old value.
  Result<void> run(MThread& instance, Network& network) override {
    // Taken before the block can touch the storage. By the time of the comparison Element::run has
    // emptied the slots it assigned items to, so a captured slot that is also a target does not
    // look changed merely because items passed through it.
    std::vector<uint64_t> before = capturedWords();
    Result<void> r = Element::run(instance, network);
    if (r.isDone()) {
      noteChanges(before);
      return r;
    }
    // A block that waits may change its captured values after it resumes, so the comparison has to
    // wait for the end of the run. The old words move into the continuation because this frame
    // will be gone by then.
    return r.then([this, before = std::move(before)] {
      noteChanges(before);
      return Result<void>();
    });
  }

  // Set from a reference at construction; the node does not own it.
  MThread* monitorInstance;

 private:
  Flow* inputFlow(unsigned long i) {
    // The two kinds keep their inputs differently: PerItem has the single input of its shape and
    // ignores i, PerLot has an array with one entry per coassignment.
    if constexpr (std::is_same_v<Element, PerItem>) {
      return this->input().flow();
    } else {
      return this->upstream(i).flow();
    }
  }

  // These are the raw words of the slots. Putting another object in a slot changes its word;
  // altering the inside of the same object does not.
  std::vector<uint64_t> capturedWords() {
    std::vector<uint64_t> words;
    const ZavuvivivuValue* slots = this->definition().storage->values();
    this->definition().forEachCaptured([&](unsigned long i) { words.push_back(slots[i].u); });
    return words;
  }

  void noteChanges(const std::vector<uint64_t>& before) {
    // A node that is already dirty will have its current values written anyway, so the comparison
    // is skipped. Otherwise a counter going from 4 to 5 queues the row, and one left at 4 does
    // not.
    if (isDirty() || capturedWords() == before) return;
    monitorInstance->addDirtyObject(this);
  }
};

// --- creation ---

MScriptElement* MScriptElement::make(uint64_t& nextOrdinal, const StreamListenerDefinition* definition,
                                     ZavuvivivuValue* inputs, ZavuvivivuValue* locals,
                                     const CorrObjBaseConstructorArgs& args) {
  MThread* owner = args.owner;
  const bool persistent = owner != nullptr && owner->isPersistent();
  switch (definition->mode) {
    case StreamListenerDefinition::kPerLot: {
      const unsigned long n = definition->coassignments.count();
      bool anyFlow = false;
      // One input with a flow is enough. If inputs[0] has none and inputs[1] has one, the node is
      // made, its first end stays unattached, and each run gives the first target an empty
      // sequence.
      for (unsigned long i = 0; i < n && !anyFlow; ++i) anyFlow = flowOf(inputs[i]) != nullptr;
      if (!anyFlow) return nullptr;
      if (!persistent) return kept(args, new PerLot(nextOrdinal, definition, inputs, locals));
      // The 0 is a placeholder for the object id, which persist replaces before the node joins the
      // listener set.
      auto* node = new Persistent<PerLot>(*owner, nextOrdinal, definition, inputs, locals, 0);
      node->persist();
      return kept(args, node);
    }
    case StreamListenerDefinition::kPerItem: {
      // The count is tested first so that inputs[0] is not read for a definition without
      // coassignments.
      Flow* input = definition->coassignments.count() > 0 ? flowOf(inputs[0]) : nullptr;
      if (input == nullptr) return nullptr;
      if (!persistent) return kept(args, new PerItem(nextOrdinal, definition, input, locals));
      auto* node = new Persistent<PerItem>(*owner, nextOrdinal, definition, input, locals, 0);
      node->persist();
      return kept(args, node);
    }
    default:
      return nullptr;
  }
}

// The node takes the number nextOrdinal holds and moves it on, so the caller decides the recovered
// ordinal by what it passes in. Per item, flows[0] is read unconditionally: the array needs at
// least one entry, though that entry may be null.
MScriptElement* MScriptElement::make(uint64_t& nextOrdinal, const StreamListenerDefinition* definition, Flow** flows,
                                     ZavuvivivuValue* locals, const CorrObjBaseConstructorArgs& args,
                                     uint64_t objectId) {
  MThread* owner = args.owner;
  if (owner == nullptr) return nullptr;
  switch (definition->mode) {
    case StreamListenerDefinition::kPerLot:
      return kept(args, new Persistent<PerLot>(*owner, nextOrdinal, definition, flows, locals, objectId));
    case StreamListenerDefinition::kPerItem:
      return kept(args, new Persistent<PerItem>(*owner, nextOrdinal, definition, flows[0], locals, objectId));
    default:
      return nullptr;
  }
}

MScriptElement::~MScriptElement() {
  // Both links are optional. Clearing the first keeps the listener value from reaching a destroyed
  // node; leaving the set keeps the network from deleting the node a second time.
  if (listenerRef_ != nullptr) *listenerRef_ = nullptr;
  if (network_ != nullptr) network_->listeners().remove(this);
}

// Without an owner or a network, network_ stays null, the destructor has no set to leave, and the
// node's lifetime rests on quit or on its input flow.
MScriptElement* MScriptElement::kept(const CorrObjBaseConstructorArgs& args, MScriptElement* node) {
  Network* network = args.owner != nullptr ? Network::from(args.owner->getEsqNetwork()) : nullptr;
  if (network != nullptr) {
    node->network_ = network;
    network->listeners().add(node);
  }
  return node;
}

// A block may quit the listener that is running it. Going through the network keeps the node alive
// while its run is on the stack, and processFrom sees the request through queuedForDeletion. In
// the other branch the node is gone on return, so no member may be touched afterwards.
void MScriptElement::quit(MThread* instance) {
  Network* network = instance != nullptr ? Network::from(instance->getEsqNetwork()) : nullptr;
  if (network != nullptr) {
    network->deleteNode(this);
  } else {
    delete this;
  }
}

uint64_t MScriptElement::persistentId() const {
  // PersistentObject is no base of MScriptElement; the two meet only in the Persistent class, so
  // this is a sideways cast settled at run time, and null means the plain kind.
  const auto* persistent = dynamic_cast<const persistence::PersistentObject*>(this);
  return persistent == nullptr ? 0 : persistent->getObjId();
}

void MScriptElement::toStringAll(StringBuffer& out) const { getDefinition().toStringAll(out); }

// --- the definition part ---

MScriptElement::Definition::Definition(const StreamListenerDefinition* definition, const ZavuvivivuValue* locals)
    : definition(definition), storage(Params::Storage::create(Params::Spec(*definition))) {
  ZavuvivivuValue* slots = storage->values();
  // The copy comes before the emptying because a target slot may also be a captured one. If the
  // block uses slot 2 and coassignment 0 targets it, the slot first receives locals[2] and is then
  // emptied, so the enclosing value does not linger there. Null locals leave the captured slots
  // empty.
  if (locals != nullptr) forEachCaptured([&](unsigned long i) { slots[i] = locals[i]; });
  for (unsigned long i = 0; i < nUpstreams(); ++i) counassign(i);
}

MScriptElement::Definition::~Definition() { storage->release(); }

template <class Each>
void MScriptElement::Definition::forEachCaptured(Each each) const {
  // With outerMemberCount 3 and used slots 0, 2 and 4, this visits 0 and 2: slot 4 belongs to the
  // block itself. The bit set may be shorter than the slot count, hence the size test. Row layout,
  // recovery and change detection all rely on this order being the same every time.
  const ZavuvivivuAction* block = definition->action;
  if (block == nullptr) return;
  const vqtl::BitSet used = block->getUsedLocals();
  const unsigned long slots = nParams();
  for (unsigned long i = 0; i < block->outerMemberCount && i < slots; ++i) {
    if (i < used.size() && used.get(i)) each(i);
  }
}

void MScriptElement::Definition::coassign(MThread& instance, unsigned long i, ZavuvivivuValue v) {
  const StreamListenerDefinition::CoassignmentTo& to = definition->coassignments[i];
  // A member target is written into the monitor's own object, whose change must be reported when
  // the instance is persistent; a slot target touches only this node's storage.
  if (to.isMember != 0) {
    ZavuvivivuEvent* globals = instance.getTopLevelObject();
    globals->slots()[to.index] = v;
    if (instance.isPersistent()) globals->mutating(&instance);
  } else {
    storage->values()[to.index] = v;
  }
}

void MScriptElement::Definition::counassign(unsigned long i) {
  const StreamListenerDefinition::CoassignmentTo& to = definition->coassignments[i];
  // A monitor variable is left alone and keeps the last value assigned to it after the run. Only
  // slots are emptied, so that the storage does not hold on to an item between runs.
  if (to.isMember == 0 && to.index < nParams()) storage->values()[to.index] = ZavuvivivuValue();
}

void MScriptElement::Definition::counassignAll() {
  for (unsigned long i = 0; i < nUpstreams(); ++i) counassign(i);
}

ZavuvivivuType* MScriptElement::Definition::coassignType(MThread& instance, unsigned long i) const {
  const StreamListenerDefinition::CoassignmentTo& to = definition->coassignments[i];
  if (to.isMember == 0) return parameterType(to.index);
  // For a member target the type is looked up in the definition's parent, or in the action's owner
  // when there is no parent. With neither, the result is null, which copies takes as no copying.
  ZavuvivivuTypeDependent* type = definition->getParent();
  if (type == nullptr) type = definition->action != nullptr ? definition->action->getOwner() : nullptr;
  (void)instance;
  return type != nullptr ? type->getMemberType(to.index) : nullptr;
}

bool MScriptElement::Definition::copies(MThread& instance, unsigned long i, bool perLot) const {
  if (coassignmentIsTransient()) return false;
  ZavuvivivuType* target = coassignType(instance, i);
  if (target == nullptr) return false;
  ZavuvivivuType* element = target;
  // Per lot the sequence is newly built for each run, so only its elements matter: a sequence of a
  // mutable type gives true, a sequence of an immutable one false. A per-lot target that is no
  // sequence leaves element null and gives false.
  if (perLot) {
    auto* sequence = dynamic_cast<ZavuvivivuSequenceType*>(target);
    element = sequence != nullptr ? sequence->getElementType() : nullptr;
  }
  return element != nullptr && element->isMutable;
}

ZavuvivivuType* MScriptElement::Definition::parameterType(unsigned long i) const {
  const ZavuvivivuAction* block = definition->action;
  return block != nullptr && i < block->members.count() ? block->members[i]->type : nullptr;
}

// A listener's spec counts every parameter of the block.
unsigned long MScriptElement::Definition::nParams() const { return storage->spec.count; }

unsigned long MScriptElement::Definition::nUpstreams() const { return definition->coassignments.count(); }

unsigned long MScriptElement::Definition::lineNumber() const {
  return definition->action != nullptr ? definition->action->firstLine : 0;
}

std::string MScriptElement::Definition::filename() const {
  ZavuvivivuTypeDependent* type = definition->getParent();
  return type != nullptr ? type->getFilename() : std::string();
}

Result<void> MScriptElement::Definition::runInterpreter(MThread& instance) {
  // The block's changes to its captured locals stay in the storage for the
  // next run; its own locals do not outlive the run (the walks do not keep
  // what they would hold alive).
  Result<ZavuvivivuValue> r = instance.evaluate(definition->action, storage->values(), true);
  // A finished block can have its own locals emptied at once. A waiting one still needs them when
  // it resumes, so there the emptying is chained behind its continuation.
  if (r.isDone()) {
    clearOwnLocals();
    return {};
  }
  // The adapter turns the block's value continuation into a void one, which drops the value.
  Result<void> pending(new Continuation<void>::From<Continuation<ZavuvivivuValue>>(r.continuation()));
  return pending.then([this] {
    clearOwnLocals();
    return Result<void>();
  });
}

void MScriptElement::Definition::clearOwnLocals() {
  // With an outer count of 2 and five slots, slots 2, 3 and 4 are emptied while 0 and 1 keep their
  // values for the next run.
  const unsigned long outer = definition->action != nullptr ? definition->action->outerMemberCount : 0;
  ZavuvivivuValue* slots = storage->values();
  for (unsigned long i = outer; i < nParams(); ++i) slots[i] = ZavuvivivuValue();
}

bool MScriptElement::Definition::coassignmentIsTransient() const {
  // With two or more coassignments this is false whatever their flags say, and copies goes on to
  // decide by type.
  return nUpstreams() == 1 && definition->coassignments[0].isTransient != 0;
}

void MScriptElement::Definition::toStringAll(StringBuffer& out) const {
  out << "\t\t\t\tStream listener at " << filename().c_str() << " line " << std::to_string(lineNumber()).c_str()
      << ":\n";
  const ZavuvivivuAction* block = definition->action;
  const ZavuvivivuValue* slots = storage->values();
  for (unsigned long i = 0; i < nParams() && block != nullptr && i < block->members.count(); ++i) {
    const ZavuvivivuMember* member = block->members[i];
    out << "\t\t\t\t\t" << member->name << " = ";
    // A primitive is printed whatever its bits are, since zero is a value there; for other types a
    // null object is written as (null), and so is a member without a type.
    if (member->type != nullptr && (member->type->isPrimitive || slots[i].o != nullptr)) {
      member->type->toStringGraph(slots[i], out, true);
    } else {
      out << "(null)";
    }
    out << "\n";
  }
}

void MScriptElement::Definition::estimateSizeCount(memprofiler::ObjectCounter& counter, uint64_t nodeSize) const {
  const std::string pretty = prettySourceFilename(definition->getParent());
  const std::string file = pretty.empty() ? filename() : pretty;
  // Both listener kinds count under one entry, named by the listener's own place.
  std::string entry = kNodeKinds[Node::kListenerPerItem].estimate;
  entry.append(" - ").append(file).append(":").append(std::to_string(lineNumber()));
  counter.addObject(entry, nodeSize + nParams() * sizeof(ZavuvivivuValue));
  const ZavuvivivuValue* slots = storage->values();
  for (unsigned long i = 0; i < nParams(); ++i) {
    ZavuvivivuType* member = parameterType(i);
    // The type test comes first because the bits of a primitive must not be followed as an object
    // pointer.
    if (member != nullptr && !member->isPrimitive && slots[i].o != nullptr) slots[i].o->estimateSizeCount(counter);
  }
}

// --- per item ---

MScriptElement::PerItem::PerItem(uint64_t& nextOrdinal, const StreamListenerDefinition* definition, Flow* input,
                                 const ZavuvivivuValue* locals)
    : NodeScaffold(nextOrdinal++), definition_(definition, locals) {
  // A null input leaves the node detached, and run then finds no items.
  if (input != nullptr) this->input().attach(*input);
}

MScriptElement::PerItem::~PerItem() {
  output().detach();
  input().detach();
}

Result<void> MScriptElement::PerItem::processItem(MThread& instance, const Lot::Item* item) {
  definition_.coassign(instance, 0, item->value);
  return definition_.runInterpreter(instance);
}

Result<void> MScriptElement::PerItem::processItemCG(MThread& instance, const CopyGraph& copy, const Lot::Item* item) {
  ZavuvivivuValue value = item->value;
  // Reached only when copies found the target's type mutable, so a non-null o is an object to
  // copy. A null value is passed on as it is.
  if (value.o != nullptr) value = ZavuvivivuValue::fromObject(value.o->copyGraph(copy.args));
  definition_.coassign(instance, 0, value);
  return definition_.runInterpreter(instance);
}

Result<void> MScriptElement::PerItem::run(MThread& instance, Network& network) {
  Flow* flow = input().flow();
  // Without a flow both pointers are null, which makes an empty range: the logged count is 0 and
  // the block is not run.
  const Lot::Item* begin = flow != nullptr ? flow->items().begin : nullptr;
  const Lot::Item* end = flow != nullptr ? flow->items().end : nullptr;
  if (debugLogger() != nullptr) {
    const std::string prefix = logPrefix(instance, definition_);
    Network::applicationLogMessage(nullptr, instance, Owner::Ref(), kRunningText, prefix.c_str(),
                                   static_cast<unsigned long>(end - begin));
  }
  // The answer depends on the definition alone, so it is worked out at the first run and kept for
  // later ones.
  if (copies_ == Copies::kUnknown) copies_ = definition_.copies(instance, 0, false) ? Copies::kYes : Copies::kNo;
  std::optional<CopyGraph> copy;
  if (copies_ == Copies::kYes) copy.emplace(CopyGraph{MThread::getCorrObjConsArgs(&instance)});
  Result<void> r = processFrom(instance, network, copy ? &*copy : nullptr, begin, end);
  // The slot is emptied once after the last item, since each coassign overwrites the one before.
  // If a block waits, the emptying has to wait too, because the resumed block may still read the
  // item.
  if (r.isDone()) {
    definition_.counassign(0);
    return {};
  }
  return r.then([this] {
    definition_.counassign(0);
    return Result<void>();
  });
}

// Goes on in a plain loop while blocks finish at once. If the second of five items waits, the loop
// returns and a continuation handles items three to five through this same method, which may
// suspend again in the same way.
Result<void> MScriptElement::PerItem::processFrom(MThread& instance, Network& network, const CopyGraph* copy,
                                                  const Lot::Item* item, const Lot::Item* end) {
  for (; item != end; ++item) {
    // A block that quit its own listener ends the run with its item.
    if (queuedForDeletion()) return {};
    Result<void> r = copy != nullptr ? processItemCG(instance, *copy, item) : processItem(instance, item);
    if (r.isDone()) continue;
    const Lot::Item* next = item + 1;
    // Nothing is left to chain after the last item, so its pending result is passed back directly.
    if (next == end) return r;
    // copy points into the frame of run, or of an earlier continuation, which is gone when this
    // one resumes, so the context itself is captured. The item pointers can be kept as they are,
    // because the arena is reset only at the end of the pass and the pass waits for this result.
    std::optional<CopyGraph> kept;
    if (copy != nullptr) kept.emplace(*copy);
    return r.then([this, &instance, &network, kept, next, end] {
      return processFrom(instance, network, kept ? &*kept : nullptr, next, end);
    });
  }
  return {};
}

// --- per lot ---

MScriptElement::PerLot::Upstream::Upstream(PerLot* element, Flow* flow) : element(element) {
  if (flow != nullptr) attach(*flow);
}

MScriptElement::PerLot::Upstream::Upstream(PerLot* element, ZavuvivivuValue stream)
    : Upstream(element, flowOf(stream)) {}

MScriptElement::PerLot::PerLot(uint64_t& nextOrdinal, const StreamListenerDefinition* definition,
                               ZavuvivivuValue* inputs, const ZavuvivivuValue* locals)
    : NodeScaffold(nextOrdinal++), definition_(definition, locals) {
  // Done in the body because building the array asks definition_ for the number of inputs, so
  // definition_ has to be complete first.
  upstreams_ = makeUpstreams(inputs);
}

MScriptElement::PerLot::PerLot(uint64_t& nextOrdinal, const StreamListenerDefinition* definition, Flow** flows,
                               const ZavuvivivuValue* locals)
    : NodeScaffold(nextOrdinal++), definition_(definition, locals) {
  upstreams_ = makeUpstreams(flows);
}

MScriptElement::PerLot::~PerLot() {
  // Each entry detaches from its flow (which may delete the flow).
  const unsigned long n = definition_.nUpstreams();
  // The entries were constructed in raw memory, so each is destroyed by hand before the block is
  // released. The count still comes from definition_, which outlives this body.
  for (unsigned long i = 0; i < n; ++i) upstreams_[i].~Upstream();
  ::operator delete(upstreams_);
  output().detach();
}

template <class FlowOf>
MScriptElement::PerLot::Upstream* MScriptElement::PerLot::buildUpstreams(FlowOf flowOf) {
  const unsigned long n = definition_.nUpstreams();
  // Raw memory, because every entry is constructed with its own flow and a pointer back to this
  // node. With no inputs nothing is constructed and the block is merely released later.
  auto* array = static_cast<Upstream*>(::operator new(n * sizeof(Upstream)));
  for (unsigned long i = 0; i < n; ++i) new (&array[i]) Upstream(this, flowOf(i));
  return array;
}

MScriptElement::PerLot::Upstream* MScriptElement::PerLot::makeUpstreams(ZavuvivivuValue* inputs) {
  // Here flowOf is the helper at the top of the file, not the parameter of the same name in
  // buildUpstreams.
  return buildUpstreams([inputs](unsigned long i) { return flowOf(inputs[i]); });
}

MScriptElement::PerLot::Upstream* MScriptElement::PerLot::makeUpstreams(Flow** flows) {
  return buildUpstreams([flows](unsigned long i) { return flows[i]; });
}

Result<void> MScriptElement::PerLot::run(MThread& instance, Network&) {
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&instance);
  logging::CustomLogger* log = debugLogger();
  // Every target is assigned before the block runs, so the block sees all inputs of the pass
  // together. An input with no flow or no items still gets a new, empty sequence in place of an
  // older value.
  for (unsigned long i = 0; i < definition_.nUpstreams(); ++i) {
    Flow* flow = upstreams_[i].flow();
    const Lot::Item* begin = flow != nullptr ? flow->items().begin : nullptr;
    const Lot::Item* end = flow != nullptr ? flow->items().end : nullptr;
    const auto count = static_cast<unsigned long>(end - begin);
    ZavuvivivuSequence* items = ZavuvivivuSequence::factory(definition_.coassignType(instance, i), args, count, true);
    const bool copy = definition_.copies(instance, i, true);
    // Element 0 is not asked for when the sequence is empty; the loop below then makes no pass and
    // the null slot is never used.
    ZavuvivivuValue* slot = count > 0 ? &(*items)[0] : nullptr;
    for (const Lot::Item* item = begin; item != end; ++item, ++slot) {
      *slot = copy && item->value.o != nullptr ? ZavuvivivuValue::fromObject(item->value.o->copyGraph(args))
                                               : item->value;
    }
    definition_.coassign(instance, i, ZavuvivivuValue::fromObject(items));
    if (log != nullptr) log->callLogger(LoggingService::DEBUG, kRunningText, logPrefix(instance, definition_).c_str(), count);
  }
  Result<void> r = definition_.runInterpreter(instance);
  if (r.isDone()) {
    definition_.counassignAll();
    return {};
  }
  // The targets stay assigned while a waiting block is suspended and are emptied only when it has
  // finished.
  return r.then([this] {
    definition_.counassignAll();
    return Result<void>();
  });
}

}  // namespace com::veloq::zavuvivivu::esq
