/*
 * Holds the behaviour that ROZ types share: the graph of dependencies between types, checked
 * comparison and hashing, conversion of object graphs, and defaults for concrete types to
 * override. registerDependency links both sides and hands the used types on to everything that
 * depends on the new dependent. deregisterDependency and the destructor undo such links and may
 * delete types on the way, so loops over the sets work on copies. Operations that walk an object
 * graph end the walk on success and on an exception alike.
 */
#include "types/ZavuvivivuType.h"

#include <string>
#include <vector>

#include "connectivity/data_t.h"
#include "types/Monitor.h"
#include "runtime/EngineLogger.h"
#include "runtime/ZavuvivivuException.h"
#include "execution/CorrObjBaseConstructorArgs.h"
#include "types/TypeDeletionMode.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBase.h"
#include "vqtl/HashSetIterator.h"

namespace com::veloq::zavuvivivu {

// The two atomics are shared by all threads, while undoingRefused_ has a separate value in each
// thread.
std::atomic<bool> TypeDeletionMode::noMonitorsRun_{false};
std::atomic<int> TypeDeletionMode::namesLogged_{0};
thread_local int TypeDeletionMode::undoingRefused_ = 0;

using logging::LoggingService;

std::atomic<int32_t> ZavuvivivuType::totalCompletedAnyListeners{0};
// These start as null, so a test against one of them means something only once it is set; while
// stringType is null, isPersistentReference answers true for every non-primitive type.
ZavuvivivuType* ZavuvivivuType::integerType = nullptr;
ZavuvivivuType* ZavuvivivuType::stringType = nullptr;
ZavuvivivuType* ZavuvivivuType::floatType = nullptr;
ZavuvivivuType* ZavuvivivuType::decimalType = nullptr;
ZavuvivivuType* ZavuvivivuType::boolType = nullptr;
ZavuvivivuType* ZavuvivivuType::anyType = nullptr;
ZavuvivivuType* ZavuvivivuType::dummyType = nullptr;
ZavuvivivuType* ZavuvivivuType::receiverType = nullptr;
ZavuvivivuType* ZavuvivivuType::boxedIntegerType = nullptr;
ZavuvivivuType* ZavuvivivuType::boxedDecimalType = nullptr;
ZavuvivivuType* ZavuvivivuType::boxedFloatType = nullptr;
ZavuvivivuType* ZavuvivivuType::boxedBooleanType = nullptr;
ZavuvivivuType* ZavuvivivuType::dummyAnyListenerType = nullptr;

namespace {

// The members of a set, taken out first so that the set may change while the
// caller works through them.
template <typename T>
std::vector<T*> snapshot(vqtl::HashSet<T*>& set) {
  // The vector holds bare pointers and does not follow later changes: an item deleted while the
  // caller works through it is still listed.
  std::vector<T*> items;
  items.reserve(set.size());
  if (set.size() == 0) return items;
  auto* it = new vqtl::HashSetIterator<T*>(set);
  // item() is tested before the first step, and next() returns true once the end is reached.
  for (bool end = it->item() == nullptr; !end; end = it->next()) items.push_back(*it->item());
  delete it;
  return items;
}

// Runs convert with a back-reference counter over a numbered graph when the
// value is an object graph, else without counter; the graph is at rest again
// afterwards, also when convert throws.
template <typename Convert>
auto withGraphWalk(ZavuvivivuType* type, ZavuvivivuValue v, Convert convert) {
  // A null counter tells convert that there is no numbered graph. The primitive test comes before
  // v.o is read, since a primitive's value is not an object pointer.
  if (!type->hasReferences || type->isPrimitive || v.o == nullptr) return convert(nullptr);
  v.o->setIndexRecursively(ZavuvivivuObjectBase::kReached);
  unsigned counter = 0;
  try {
    // A void result cannot be kept in a variable, hence the two branches; in the other one the
    // result is complete before endWalk resets the graph.
    if constexpr (std::is_void_v<decltype(convert(&counter))>) {
      convert(&counter);
      v.o->endWalk();
    } else {
      auto result = convert(&counter);
      v.o->endWalk();
      return result;
    }
  } catch (...) {
    v.o->endWalk();
    throw;
  }
}

[[noreturn]] void unsupported() { throw ZavuvivivuRuntimeException(); }

}  // namespace

// Types without references go straight to compareImpl; for the others both values must pass the
// check first, and the left one is reported if both fail.
int ZavuvivivuType::ZavuvivivuTypeUtil::compare(ZavuvivivuValue a, ZavuvivivuValue b) const {
  if (type_->hasReferences) {
    checkTypeComparable(a, kComparisons);
    checkTypeComparable(b, kComparisons);
  }
  return type_->compareImpl(a, b);
}

// With activateNow set, activation happens before the members of a derived class are constructed.
ZavuvivivuType::ZavuvivivuType(const char* name, NamedParent* parent, bool activateNow)
    : ZavuvivivuTypeDependent(name, parent), typeUtil(this) {
  if (activateNow) activate();
}

ZavuvivivuType::~ZavuvivivuType() {
  // Comes before the loop so that code reached from the deletions below can see through
  // isDestructing that this type is already going, and does not delete it again.
  destructing().add(this);
  if (!isBuiltin()) {
    while (dependents.size() != 0) {
      // Only one dependent is taken per turn, because deleting it may remove or delete others and
      // make an older copy of the set stale.
      ZavuvivivuTypeDependent* dep = snapshot(dependents).front();
      // A dependent whose own destruction is under way is just unlinked on this side; deleting it
      // here would destroy it twice.
      if (isDestructing(dep)) {
        dependents.remove(dep);
        continue;
      }
      deregisterDependency(dep);
      // A type that uses one of its own children (a query's hidden key
      // type) owns it: the child dies with its parent, never the reverse.
      if (dep->isParentOf(this)) continue;
      // A monitor still running instances is left to its own deletion,
      // except where no monitors run.
      if (dynamic_cast<Monitor*>(dep) == nullptr || TypeDeletionMode::noMonitorsRun()) delete dep;
    }
  }
  deleteResult.reset();
}

// Collects what has to go along with root. Unless forced, a type with an independent lifetime
// stops the deletion with an exception when it is neither root itself nor a child of root; a root
// that is no NamedParent can have no children, so it ends the same way.
void ZavuvivivuType::markDead(bool force, vqtl::Vector<NamedObject*>& dead, NamedObject* root) {
  ZavuvivivuTypeDependent::markDead(force, dead, root);
  if (!force && hasIndependentLifetime() && root != this) {
    auto* rootParent = dynamic_cast<NamedParent*>(root);
    if (rootParent == nullptr || !rootParent->isParentOf(this)) {
      throw ZavuvivivuException(getFullName() + " depends on " + root->getFullName(), "IllegalStateException");
    }
  }
  for (ZavuvivivuTypeDependent* dep : snapshot(dependents)) {
    // Dependents already in dead are skipped, so one reached along two paths is not walked twice.
    bool listed = false;
    for (unsigned long i = 0; i < dead.count() && !listed; ++i) listed = dead[i] == dep;
    if (!listed) dep->markDead(force, dead, root);
  }
}

bool ZavuvivivuType::isIndexable(ZavuvivivuMember* member) {
  return !member->isWildcard() && member->type->indexDimensions != 0;
}

bool ZavuvivivuType::allowExactMatch() { return false; }
bool ZavuvivivuType::allowOrderingMatch() { return false; }
bool ZavuvivivuType::allowRangeMatch() { return false; }

// The matching functions throw by default. A type that answers true to one of the allow functions
// above has to override the functions for that kind of match.
bool ZavuvivivuType::singleValueEventExpImpl(HyperVolume&, unsigned, ZavuvivivuValue) { unsupported(); }
void ZavuvivivuType::lessThanEventExpImpl(HyperVolume&, unsigned, ZavuvivivuValue) { unsupported(); }
void ZavuvivivuType::lessThanEqualEventExpImpl(HyperVolume&, unsigned, ZavuvivivuValue) { unsupported(); }
void ZavuvivivuType::greaterThanEventExpImpl(HyperVolume&, unsigned, ZavuvivivuValue) { unsupported(); }
void ZavuvivivuType::greaterThanEqualEventExpImpl(HyperVolume&, unsigned, ZavuvivivuValue) { unsupported(); }
void ZavuvivivuType::rangedValueEventExpImpl(HyperVolume&, unsigned, ZavuvivivuValue, ZavuvivivuValue, bool, bool) {
  unsupported();
}
void ZavuvivivuType::lhsRangedValueEventExpImpl(HyperVolume&, unsigned, ZavuvivivuValue) { unsupported(); }
void ZavuvivivuType::rhsRangedValueEventExpImpl(HyperVolume&, unsigned, ZavuvivivuValue) { unsupported(); }
void ZavuvivivuType::lhsExclusiveRangedValueEventExpImpl(HyperVolume&, unsigned, ZavuvivivuValue) { unsupported(); }
void ZavuvivivuType::rhsExclusiveRangedValueEventExpImpl(HyperVolume&, unsigned, ZavuvivivuValue) { unsupported(); }
void ZavuvivivuType::wildcardEventExpImpl(HyperVolume&, unsigned) { unsupported(); }

bool ZavuvivivuType::hasNaNInIndex(ZavuvivivuValue) { return false; }
ZavuvivivuType* ZavuvivivuType::getSequenceType() const { return nullptr; }

// Reflection defaults: writes are ignored, getEntry yields a default value and the list functions
// leave out as it was, so a caller sees no error from a type without entries.
void ZavuvivivuType::setEntry(const ZavuvivivuValue&, const ZavuvivivuValue&, const ZavuvivivuValue&,
                              const CorrObjBaseConstructorArgs&) {}
ZavuvivivuValue ZavuvivivuType::getEntry(const ZavuvivivuValue&, const ZavuvivivuValue&,
                                         const CorrObjBaseConstructorArgs&) {
  return ZavuvivivuValue();
}
void ZavuvivivuType::setField(const ZavuvivivuValue&, const ZavuvivivuValue&, const ZavuvivivuValue&,
                              const CorrObjBaseConstructorArgs&) {}
void ZavuvivivuType::getEntries(const ZavuvivivuValue&, ZavuvivivuSequence*, const CorrObjBaseConstructorArgs&) {}
void ZavuvivivuType::getKeys(const ZavuvivivuValue&, ZavuvivivuSequence*, const CorrObjBaseConstructorArgs&) {}
void ZavuvivivuType::getTypes(const ZavuvivivuValue&, ZavuvivivuSequence*, const CorrObjBaseConstructorArgs&) {}
void ZavuvivivuType::getFieldNames(const ZavuvivivuValue&, ZavuvivivuSequence*, const CorrObjBaseConstructorArgs&) {}
void ZavuvivivuType::getFieldTypes(const ZavuvivivuValue&, ZavuvivivuSequence*, const CorrObjBaseConstructorArgs&) {}
void ZavuvivivuType::getFieldValues(const ZavuvivivuValue&, ZavuvivivuSequence*, const CorrObjBaseConstructorArgs&) {
}
bool ZavuvivivuType::supportsGetEntries() { return false; }
bool ZavuvivivuType::hasIndependentLifetime() { return true; }

bool ZavuvivivuType::admitsRecovered(ZavuvivivuObjectBase*) { return true; }

// The type must be identical, and null is never an own value.
bool ZavuvivivuType::isOwnValue(const ZavuvivivuObjectBase* object) const {
  return object != nullptr && object->getType() == this;
}

// Null, a type's dependency on itself and an existing link are ignored. The link is stored on both
// sides, and deregisterDependency relies on finding both.
void ZavuvivivuType::registerDependency(ZavuvivivuTypeDependent* dep) {
  if (dep == nullptr || dep == this || dependents.contains(dep)) return;
  engineLog(LoggingService::TRACE, "ZavuvivivuType::registerDependency of %p(%s) on %p(%s)", static_cast<void*>(dep),
            dep->getFullName().c_str(), static_cast<void*>(this), getFullName().c_str());
  dependents.add(dep);
  dep->dependencies_.add(this);
  vqtl::HashSet<ZavuvivivuTypeDependent*> visited;
  registerDependencyTransitive(dep, visited);
}

// Gives dep this type and everything this type uses, then does the same for whatever depends on
// dep. If A uses B, D is registered on A and E already depends on D, then D and E both gain A and
// B. visited ends the recursion when dependencies form a cycle.
void ZavuvivivuType::registerDependencyTransitive(ZavuvivivuTypeDependent* dep,
                                                  vqtl::HashSet<ZavuvivivuTypeDependent*>& visited) {
  if (!visited.add(dep)) return;
  dep->addUsedType(this);
  for (ZavuvivivuType* used : snapshot(usedTypes_)) dep->addUsedType(used);
  if (auto* depType = dynamic_cast<ZavuvivivuType*>(dep)) {
    for (ZavuvivivuTypeDependent* further : snapshot(depType->dependents)) registerDependencyTransitive(further, visited);
  }
}

// May delete this type when its last dependent leaves, so a caller must not touch the type
// afterwards unless it has an independent lifetime, is built in or is already being destroyed. The
// used types that registration spread to dep are not taken back here.
void ZavuvivivuType::deregisterDependency(ZavuvivivuTypeDependent* dep) {
  engineLog(LoggingService::TRACE, "ZavuvivivuType::deregisterDependency of %p on %p(%s)", static_cast<void*>(dep),
            static_cast<void*>(this), getFullName().c_str());
  dependents.remove(dep);
  dep->dependencies_.remove(this);
  if (hasIndependentLifetime() || dependents.size() != 0 || isBuiltin() || isDestructing(this)) return;
  // In these two modes the type is deleted at once; otherwise its id, not its pointer, goes to the
  // deleter, which can decide later whether it is still unused.
  if (TypeDeletionMode::noMonitorsRun() || TypeDeletionMode::namesLogged()) {
    delete this;
    return;
  }
  engineLog(LoggingService::TRACE, "running asyncdeleter for %s", getFullName().c_str());
  NameStore::AsyncDeleter::submitIfUnused(getId());
}

// Looks at the type of the object itself, which need not be the type the check was called on; null
// passes. A comparable type with references may still hold a value that cannot be hashed, so its
// contents are examined as well.
void ZavuvivivuType::checkTypeComparable(ZavuvivivuValue v, const char* operation) {
  if (v.o == nullptr) return;
  ZavuvivivuType* type = v.o->getType();
  if (!type->isComparable) {
    throw ZavuvivivuException(type->getFullName() + " types do not support " + operation, "IllegalArgumentException");
  }
  if (!type->hasReferences) return;
  bool canHash;
  try {
    canHash = v.o->canHashImpl();
  } catch (...) {
    // canHashImpl leaves walk marks in the graph, so endWalk has to run before the exception goes
    // on, just as after a normal return.
    v.o->endWalk();
    throw;
  }
  v.o->endWalk();
  if (!canHash) {
    throw ZavuvivivuException(type->getFullName() + " contains a value that does not support " + operation,
                              "IllegalArgumentException");
  }
}

bool ZavuvivivuType::equalCheckImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  checkTypeComparable(a, kEqualityComparisons);
  checkTypeComparable(b, kEqualityComparisons);
  return equalImpl(a, b);
}

// Equality, hash and order go through the same check and differ only in the operation named in the
// error.
uint64_t ZavuvivivuType::hashCheckImpl(ZavuvivivuValue v) {
  checkTypeComparable(v, kHashOperations);
  return hashImpl(v);
}

int ZavuvivivuType::compareCheckImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  checkTypeComparable(a, kComparisons);
  checkTypeComparable(b, kComparisons);
  return compareImpl(a, b);
}

void ZavuvivivuType::toStringGraph(ZavuvivivuValue v, StringBuffer& out, bool full) {
  withGraphWalk(this, v, [&](unsigned* counter) { toString(v, out, full, counter); });
}

ZavuvivivuType::data_t ZavuvivivuType::toDataGraph(ZavuvivivuValue v, const DataSerialiseArgs& args) {
  return withGraphWalk(this, v, [&](unsigned* counter) { return toData(v, counter, args); });
}

// Null and immutable values are returned as they are and stay shared; a mutable one becomes a copy
// of its whole graph, created for owner.
ZavuvivivuValue ZavuvivivuType::copyGraphInstance(ZavuvivivuValue v, MThread* owner) {
  if (v.o == nullptr || !isMutable) return v;
  return ZavuvivivuValue::fromObject(v.o->copyGraph(CorrObjBaseConstructorArgs(owner)));
}

bool ZavuvivivuType::isPersistentReference() const { return this != stringType && !isPrimitive; }

// True when held has references itself or its values are mutable objects; an immutable type
// without references, or a primitive without them, gives false.
bool ZavuvivivuType::referencesThrough(const ZavuvivivuType* held) {
  return held->hasReferences || (held->isMutable && !held->isPrimitive);
}

namespace {

void appendExpectedFormat(ZavuvivivuType* type, std::vector<ZavuvivivuType*>& path, std::string& out) {
  out += type->getFullName();
  unsigned n = type->numMembers();
  if (n == 0) return;
  // A type still open further out is written by name only, which ends the recursion for types that
  // contain themselves: a type Node with the members integer and Node gives "Node(integer,Node)".
  for (ZavuvivivuType* outer : path) {
    if (outer == type) return;
  }
  path.push_back(type);
  out += '(';
  for (unsigned i = 0; i < n; ++i) {
    if (i > 0) out += ',';
    appendExpectedFormat(type->getMemberType(i), path, out);
  }
  out += ')';
  // Taken off again so that only enclosing types count: a second member of the same type beside
  // the first is written out in full once more.
  path.pop_back();
}

}  // namespace

std::string ZavuvivivuType::getExpectedFormat() {
  std::string out;
  std::vector<ZavuvivivuType*> path;
  appendExpectedFormat(this, path, out);
  return out;
}

}  // namespace com::veloq::zavuvivivu
