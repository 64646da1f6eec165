/*
 * Derives the helper actions of a stream query, copies and moves its definition, and hands it to
 * the stream runtime to be built or recovered. The key and aggregate actions are copies of a
 * nested action, added to that action's owner, and the definition only points to them. Group keys
 * have to be made before the aggregate actions, because their type becomes a parameter of those
 * copies. Registration calls fixupParent and then init on the copy in the owner's table; init
 * gathers the captured locals before the runtime builds the query.
 */
#include "definitions/StreamQueryDefinition.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>

#include <boost/intrusive_ptr.hpp>

#include "types/CompilerException.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/StreamRuntime.h"
#include "persistence/PersistInterface.h"
#include "runtime/JoinedItemHeader.h"
#include "runtime/ObjectHeader.h"
#include "runtime/StreamsGroupHeader.h"
#include "runtime/StreamsItemHeader.h"
#include "runtime/Table.h"
#include "types/AggregateTypeView.h"
#include "types/AssignVector.h"
#include "types/ZavuvivivuActionNested.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::esq {

namespace {

using ActionParams = vqtl::Vector<ZavuvivivuAction::Param>;

// A copy of nested named name, returning returnType, with the extra
// parameters after nested's own, added to nested's owner.
ZavuvivivuActionNested* addedCopy(ZavuvivivuActionNested* nested, const std::string& name,
                                  ZavuvivivuType* returnType, const ActionParams& extra) {
  // Checked before anything is allocated: the owner is what takes the copy in, so without one
  // there is nowhere to put it.
  if (nested == nullptr || nested->getOwner() == nullptr) {
    throw CompilerException("Internal error in code generator", "OtherInternalException");
  }
  ZavuvivivuActionNested* copy = nested->refinedCopy(returnType, std::string(), extra);
  copy->setName(name);
  if (!nested->getOwner()->addAction(copy)) {
    // A copy that the owner refused is still held only here, so it is freed before the throw.
    delete copy;
    throw CompilerException("\"" + name + "\" already defined", "OtherInternalException");
  }
  return copy;
}

// The hidden event type name under nested's owner, one field per key type
// ("key0", "key1", ...), active; its constructor "::init::" takes the keys
// in order. The owner is registered as its user, so that the key type and
// the types of its keys count among the types the owner uses; being the
// key type's parent, the owner deletes it and is never deleted by it
// (~ZavuvivivuType).
ZavuvivivuEventType* makeKeyType(ZavuvivivuActionNested* nested, const std::string& name,
                                 const vqtl::Vector<ZavuvivivuType*>& keyTypes) {
  ZavuvivivuTypeDependent* owner = nested != nullptr ? nested->getOwner() : nullptr;
  if (owner == nullptr) throw CompilerException("Internal error in code generator", "OtherInternalException");
  auto* type = new ZavuvivivuEventType(name, owner, true);
  for (unsigned long i = 0; i < keyTypes.count(); ++i) {
    type->addMember(new ZavuvivivuMember(("key" + std::to_string(i)).c_str(), keyTypes[i]));
  }
  type->activate();
  type->registerDependency(owner);
  return type;
}

// The key action of nested: a copy returning an event of a new key type.
ZavuvivivuActionNested* makeKeyAction(ZavuvivivuActionNested* nested, const std::string& typeName,
                                      const vqtl::Vector<ZavuvivivuType*>& keyTypes) {
  ZavuvivivuEventType* type = makeKeyType(nested, typeName, keyTypes);
  // The copy keeps nested's own name and gains no parameters; only its return type changes. The
  // type has to exist first, since it is that return type.
  return addedCopy(nested, nested->getName(), type, ActionParams());
}

}  // namespace

ZavuvivivuActionNested* StreamQueryDefinition::Input::makePartitionBy(Input& input, ZavuvivivuActionNested* nested,
                                                                      const vqtl::Vector<ZavuvivivuType*>& keyTypes,
                                                                      const StreamQueryDefinition& definition,
                                                                      const std::string& side) {
  // The side keeps the key types of a join's two inputs apart under one owner: a query named "q"
  // gives "q:partitionkeys_left" for side "left" and plain "q:partitionkeys" when no side is
  // given.
  const std::string name = definition.name + ":partitionkeys" + (side.empty() ? std::string() : "_" + side);
  ZavuvivivuActionNested* action = makeKeyAction(nested, name, keyTypes);
  input.partitionKeyAction = action;
  return action;
}

ZavuvivivuActionNested* StreamQueryDefinition::makeGroupBy(StreamQueryDefinition& definition,
                                                           ZavuvivivuActionNested* nested,
                                                           const vqtl::Vector<ZavuvivivuType*>& keyTypes) {
  ZavuvivivuActionNested* action = makeKeyAction(nested, definition.name + ":groupkeys", keyTypes);
  // Stored at once because getExtraParams reads the key type back through this action. Aggregate
  // actions made before this point would get the integer placeholder instead of the keys.
  definition.groupKeyAction = action;
  return action;
}

vqtl::Vector<ZavuvivivuAction::Param> StreamQueryDefinition::AggrProj::getExtraParams(
    const StreamQueryDefinition& definition) {
  // The order is fixed: group keys, argument cache, then one parameter for each aggregate. A
  // grouped query with two aggregates gets four extras, the aggregates being the third and fourth.
  ActionParams extra;
  ZavuvivivuType* keys = StreamQueryDefinition::returnTypeOf(definition.groupKeyAction);
  if (keys != nullptr) {
    extra.add(ZavuvivivuAction::Param(keys, "::groupKeys::"));
  } else {
    // An ungrouped query still gets a parameter in this place, so the argument cache stays second
    // and the aggregates start third whether or not there are keys.
    extra.add(ZavuvivivuAction::Param(ZavuvivivuType::integerType, "::groupKeys(not present)::"));
  }
  extra.add(ZavuvivivuAction::Param(ZavuvivivuType::dummyType, "::argCache::"));
  if (!definition.aggrProj) return extra;
  const vqtl::Vector<AggregateTypeView*>& aggregates = definition.aggrProj->aggregates;
  for (unsigned long i = 0; i < aggregates.count(); ++i) {
    extra.add(ZavuvivivuAction::Param(aggregates[i], "::aggregate::"));
  }
  return extra;
}

ZavuvivivuType* StreamQueryDefinition::returnTypeOf(const ZavuvivivuAction* action) {
  // Null at either step gives null, so an action that was never made can be passed in.
  // getExtraParams relies on this to recognise an ungrouped query.
  const ZavuvivivuDynamicCallableType* signature = action != nullptr ? action->getCallableType() : nullptr;
  return signature != nullptr ? signature->getReturnType() : nullptr;
}

ZavuvivivuEventType* StreamQueryDefinition::keyTypeOf(const ZavuvivivuAction* keyAction) {
  // The cast also gives null when the action returns something other than an event type, so a null
  // result does not prove that the action is missing.
  return dynamic_cast<ZavuvivivuEventType*>(returnTypeOf(keyAction));
}

// --- copies ---

StreamQueryDefinition::AggrProj::AggrProj() = default;

StreamQueryDefinition::AggrProj::AggrProj(const AggrProj& other) { *this = other; }

StreamQueryDefinition::AggrProj& StreamQueryDefinition::AggrProj::operator=(const AggrProj& other) {
  if (this == &other) return *this;
  // Only pointers to the aggregate views, the payload types and the actions are copied, so both
  // projections refer to the same objects.
  assignVector(aggregates, other.aggregates);
  addAction = other.addAction;
  removeAction = other.removeAction;
  selectAction = other.selectAction;
  havingAction = other.havingAction;
  initAction = other.initAction;
  assignVector(payloadTypes, other.payloadTypes);
  fieldArguments = other.fieldArguments;
  selectedAggregate = other.selectedAggregate;
  return *this;
}

namespace {

// to takes from's elements and storage (vqtl::Vector moves by construction
// only); from is left empty.
template <class T>
void moveVector(vqtl::Vector<T>& to, vqtl::Vector<T>& from) noexcept {
  // Moving a vector onto itself would destroy its elements before they could be taken.
  if (&to == &from) return;
  // The old vector is ended and a new one is built in the same storage. An exception between the
  // two steps would leave a destroyed object behind that its holder destroys again; noexcept turns
  // that case into termination.
  std::destroy_at(&to);
  std::construct_at(&to, std::move(from));
}

}  // namespace

StreamQueryDefinition::AggrProj& StreamQueryDefinition::AggrProj::operator=(AggrProj&& other) noexcept {
  moveVector(aggregates, other.aggregates);
  addAction = other.addAction;
  removeAction = other.removeAction;
  selectAction = other.selectAction;
  havingAction = other.havingAction;
  initAction = other.initAction;
  moveVector(payloadTypes, other.payloadTypes);
  fieldArguments = std::move(other.fieldArguments);
  selectedAggregate = other.selectedAggregate;
  return *this;
}

StreamQueryDefinition::PersistData::PersistData() = default;

StreamQueryDefinition::PersistData::PersistData(PersistData&& other) noexcept { *this = std::move(other); }

StreamQueryDefinition::PersistData& StreamQueryDefinition::PersistData::operator=(PersistData&& other) noexcept {
  if (this == &other) return *this;
  queryTable = std::move(other.queryTable);
  joinTable = std::move(other.joinTable);
  groupTable = std::move(other.groupTable);
  // The counts leave with the tables, so the source does not go on reporting nodes after it has
  // given those tables away.
  nodeCount = std::exchange(other.nodeCount, 0);
  groupNodeCount = std::exchange(other.groupNodeCount, 0);
  recover = std::move(other.recover);
  return *this;
}

StreamQueryDefinition& StreamQueryDefinition::operator=(const StreamQueryDefinition& other) {
  if (this == &other) return *this;
  groupKeyAction = other.groupKeyAction;
  whereAction = other.whereAction;
  projectionKind = other.projectionKind;
  selectAction = other.selectAction;
  aggrProj = other.aggrProj;
  streamType = other.streamType;
  joinKind = other.joinKind;
  // A vector keeps the elements beyond its count: empty the old inputs
  // first, so that none keeps a table or a factory of this definition.
  for (unsigned long i = 0; i < inputs.count(); ++i) inputs[i] = Input();
  assignVector(inputs, other.inputs);
  capturedLocals = other.capturedLocals;
  // Owner, index and the initialised flag are taken over as they stand. The copy therefore names
  // the original's place until fixupParent is called on it, and registration runs init on the copy
  // as well.
  parent = other.parent;
  createFactory = other.createFactory;
  groupFactory = other.groupFactory;
  persistData = other.persistData;
  name = other.name;
  index_ = other.index_;
  initialised_ = other.initialised_;
  return *this;
}

StreamQueryDefinition& StreamQueryDefinition::operator=(StreamQueryDefinition&& other) noexcept {
  if (this == &other) return *this;
  groupKeyAction = other.groupKeyAction;
  whereAction = other.whereAction;
  projectionKind = other.projectionKind;
  selectAction = other.selectAction;
  aggrProj = std::move(other.aggrProj);
  // Moving out of an optional leaves it engaged with an emptied value. The reset makes the source
  // read as a query without an aggregate projection, which the tests on aggrProj depend on.
  other.aggrProj.reset();
  streamType = other.streamType;
  joinKind = other.joinKind;
  // The old inputs are destroyed here together with their storage, so they need no clearing loop
  // like the one in the copy assignment.
  moveVector(inputs, other.inputs);
  capturedLocals = std::move(other.capturedLocals);
  parent = other.parent;
  createFactory = std::move(other.createFactory);
  groupFactory = std::move(other.groupFactory);
  persistData = std::move(other.persistData);
  // Without persistence data, deletePersistData on the source returns at once and cannot drop the
  // tables that have moved to this definition.
  other.persistData.reset();
  name = std::move(other.name);
  index_ = other.index_;
  initialised_ = other.initialised_;
  return *this;
}

// The members go in reverse order of declaration, which is the order the
// class comment gives.
StreamQueryDefinition::~StreamQueryDefinition() = default;

void StreamQueryDefinition::AggrProj::makeActions(StreamQueryDefinition& definition, ZavuvivivuActionNested* nested) {
  // The aggregates must already be in the projection, since the list is built from them; with no
  // projection yet it holds just the keys and the cache. All four copies share one list, so an
  // extra parameter has the same position in each.
  const ActionParams extra = getExtraParams(definition);
  // An existing projection is kept, because it may already hold the aggregates or the having
  // action.
  AggrProj& projection = definition.aggrProj ? *definition.aggrProj : definition.aggrProj.emplace();
  projection.addAction = addedCopy(nested, "::aggrProjAdd::", nullptr, extra);
  projection.removeAction = addedCopy(nested, "::aggrProjRemove::", nullptr, extra);
  projection.initAction = addedCopy(nested, "::aggrProjInit::", nullptr, extra);
  projection.selectAction = addedCopy(nested, "::aggrProjSelect::", StreamQueryDefinition::returnTypeOf(nested), extra);
}

void StreamQueryDefinition::AggrProj::makeHavingAction(StreamQueryDefinition& definition,
                                                       ZavuvivivuActionNested* nested) {
  // Built from the same state as in makeActions. The group keys and aggregates must not change
  // between the two calls, or the having action's extra parameters would no longer match those of
  // the other actions.
  const ActionParams extra = getExtraParams(definition);
  AggrProj& projection = definition.aggrProj ? *definition.aggrProj : definition.aggrProj.emplace();
  projection.havingAction = addedCopy(nested, "::aggrProjHaving::", StreamQueryDefinition::returnTypeOf(nested), extra);
}

bool StreamQueryDefinition::AggrProj::referencePayloadTypes() const {
  for (unsigned long i = 0; i < payloadTypes.count(); ++i) {
    // One type that is not primitive is enough for true; an empty list gives false.
    if (!payloadTypes[i]->isPrimitive) return true;
  }
  return false;
}

void StreamQueryDefinition::recoverQueries(MThreadRecoverer& recoverer, ZavuvivivuTypeDependent& /*type*/) {
  streamRuntime().recoverQueries(*this, recoverer);
}

void StreamQueryDefinition::deletePersistData() {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  // The return also skips the inputs' tables, so those are dropped only when the query itself has
  // persistence data.
  if (!persistData || store == nullptr) return;
  // Each drop holds a reference of its own while the store removes the
  // table (a null handle, a table never opened, is skipped).
  const auto drop = [store](auto table) { store->deleteTable(table); };
  drop(persistData->queryTable);
  drop(persistData->joinTable);
  drop(persistData->groupTable);
  for (unsigned long i = 0; i < inputs.count(); ++i) {
    if (!inputs[i].persistData) continue;
    drop(inputs[i].persistData->partitionTable);
    drop(inputs[i].persistData->batchTable);
    drop(inputs[i].persistData->windowTable);
  }
}

unsigned StreamQueryDefinition::AggrProj::aggregatesIdx() const {
  // The aggregates are the last parameters, so their first index is the parameter count less their
  // number. If nested has one parameter and there are two aggregates, the add action has 1 + 2 + 2
  // = 5 and the result is 3. The subtraction is unsigned, so makeActions must have run with the
  // present aggregates.
  const unsigned params = addAction != nullptr ? addAction->paramCount : 0;
  return params - static_cast<unsigned>(aggregates.count());
}

// --- where the query is and what it reads ---

ZavuvivivuAction* StreamQueryDefinition::mainAction() const {
  // The projection's select action stands in only when there is no plain one. Location and local
  // counts both come from the action chosen here.
  if (selectAction == nullptr && aggrProj) return aggrProj->selectAction;
  return selectAction;
}

StreamQueryDefinition::Location StreamQueryDefinition::getLocation() const {
  Location where;
  if (parent != nullptr) where.file = parent->getFilename();
  const ZavuvivivuAction* main = mainAction();
  // A firstLine of 0xFFFFFFFF leaves the line at its default, just as a query without a main
  // action does.
  if (main != nullptr && main->firstLine != 0xFFFFFFFFu) where.line = main->firstLine;
  return where;
}

unsigned StreamQueryDefinition::nLocals() const {
  const ZavuvivivuAction* main = mainAction();
  return main != nullptr ? main->outerMemberCount : 0;
}

unsigned StreamQueryDefinition::usedLocals() const {
  unsigned count = 0;
  // The smaller of the two sizes bounds the loop, so no bit beyond the set is read and no slot
  // beyond the enclosing ones is counted. With four slots and bits 0 and 2 set, the result is 2.
  const unsigned bits = std::min(nLocals(), static_cast<unsigned>(capturedLocals.size()));
  for (unsigned i = 0; i < bits; ++i) count += capturedLocals.get(i) ? 1 : 0;
  return count;
}

void StreamQueryDefinition::fixupParent(ZavuvivivuTypeDependent* type, uint16_t index) {
  parent = type;
  index_ = index;
  // Each input holds its own copy of the owner and index, so these have to be rewritten along with
  // the query's whenever the definition takes a new place.
  for (unsigned long i = 0; i < inputs.count(); ++i) {
    inputs[i].parent = type;
    inputs[i].definitionIndex = index;
  }
}

void StreamQueryDefinition::init() {
  using Actions = std::initializer_list<const ZavuvivivuAction*>;
  // This becomes the union over the query's actions: a local that just one of them reads, say a
  // single input's retain action, still has to be captured.
  vqtl::BitSet used(0);
  auto add = [&used](Actions actions) {
    for (const ZavuvivivuAction* action : actions) {
      if (action != nullptr) used |= action->getUsedLocals();
    }
  };
  add(Actions{selectAction, whereAction, groupKeyAction});
  if (aggrProj) {
    add(Actions{aggrProj->initAction, aggrProj->addAction, aggrProj->removeAction, aggrProj->selectAction,
                aggrProj->havingAction});
  }
  for (unsigned long i = 0; i < inputs.count(); ++i) {
    const Input& in = inputs[i];
    add(Actions{in.joinKeyAction, in.retainAction, in.withinAction, in.everyAction, in.partitionKeyAction,
                in.uniqueKeyAction});
  }
  // Only the enclosing slots count: what an action reads beyond them are
  // its own parameters.
  used.size(nLocals());
  // With three enclosing slots and uses of 1 and 4, only slot 1 remains. The set is stored before
  // the build because the runtime is handed this definition.
  capturedLocals = used;
  streamRuntime().buildQuery(*this);
  // Set last, so a build that throws does not mark the definition initialised.
  initialised_ = true;
}

}  // namespace com::veloq::zavuvivivu::esq
