/*
 * Keeps one type object per action signature and carries out the operations, collection and
 * recovery of action values. getType finds or makes the type in a locked map, and the type's
 * reflection and text operations pass on to the callable held in the value. After a restart, rows
 * of the routine table are matched to live routines by owner, name and signature, while rows of
 * the closure table become new, empty closures. staticInit has to open both tables before
 * recovery, which does nothing for a table that is null.
 */
#include "types/ZavuvivivuDynamicCallableType.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "connectivity/data_t.h"
#include "engineclient/StringBuffer.h"
#include "execution/MThread.h"
#include "logging/LoggingService.h"
#include "logging/MultiReaderSingleWriter.h"
#include "types/NativeTypeHooks.h"
#include "execution/MThreadRecoverer.h"
#include "persistence/PersistInterface.h"
#include "persistence/RecoveryViewCache.h"
#include "persistence/SQLite_String_Upgrader.h"
#include "runtime/EngineLogger.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Schema.h"
#include "types/NameStore.h"
#include "types/PersistentClosure.h"
#include "types/ZavuvivivuClosure.h"
#include "types/ZavuvivivuDynamicCallable.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuRoutine.h"
#include "vqtl/HashMap.h"
#include "vqtl/HashTypeUtil.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;
using persistence::ObjectHeader;
using persistence::PersistInterface;
using persistence::Schema;
using persistence::Table;
using persistence::TypedValuesImpl;

// Both handles stay null unless staticInit finds persistence enabled.
std::shared_ptr<Table<ObjectHeader>> ZavuvivivuDynamicCallableType::tableRoutines;
std::shared_ptr<Table<ObjectHeader>> ZavuvivivuDynamicCallableType::tableClosures;

namespace {

using TypeMap = vqtl::HashMap<ZavuvivivuDynamicCallableType*, ZavuvivivuDynamicCallableType::Sig,
                              ZavuvivivuDynamicCallableType::Sig::Util>;

// The action types by signature. Compilations insert while scheduler threads
// look types up (reflection, generic forms), so the map has its own lock.
TypeMap& typeMap() {
  // Made on first use and never deleted, so a type destroyed late in process exit can still take
  // itself out of the map. The lock below is kept alive for the same reason.
  static TypeMap* map = new TypeMap();
  return *map;
}

MultiReaderSingleWriter& mapLock() {
  static MultiReaderSingleWriter* lock = new MultiReaderSingleWriter("ZavuvivivuDynamicCallableType::map");
  return *lock;
}

uint64_t pointerHash(const ZavuvivivuType* type) { return vqtl::TypeUtil<const ZavuvivivuType*>::hash(type); }

ZavuvivivuException illegalArgument(const std::string& message) {
  return ZavuvivivuException(message, "IllegalArgumentException");
}

const char* const kSendRefused = "Illegal to try to send an action into a zavuvivivu";

// Cell texts of a recovered row ("" for an empty cell).
std::string cellText(const TypedValuesImpl<8, 1>& row, unsigned i) {
  // A short row and a null cell both count as empty; building a std::string from a null pointer
  // would be undefined behaviour.
  if (i >= row.size() || row[i].s == nullptr) return std::string();
  return row[i].s;
}

// The names of the action types whose recovery is shown a ":routines"
// row: the type named by the row's signature, whose parameters find the
// routine, and the type standing for every receiver of each routine of that
// owner and name whose own signature the row names. Each of them checks the
// row again (DynamicCallableRecoverer); a row of an unknown owner has none.
std::vector<std::string> claimingTypes(const ObjectHeader& header, const TypedValuesImpl<8, 1>& row) {
  // Routine rows carry instance id 0, since routines belong to no single instance. A row with
  // another id is claimed by no type.
  if (header.mthreadId != 0) return {};
  auto* owner = dynamic_cast<ZavuvivivuTypeDependent*>(NameStore::lookup(cellText(row, 0).c_str(), true));
  if (owner == nullptr) return {};
  // The row's own signature stays in front, as the loop compares against names.front(). For an
  // owner E and a receiver type R, a row naming "action<E,integer>" can yield that name and
  // "action<R,integer>".
  std::vector<std::string> names{cellText(row, 2)};
  for (ZavuvivivuRoutine* routine : owner->getRoutines(cellText(row, 1).c_str())) {
    ZavuvivivuDynamicCallableType* type = routine->getCallableType();
    if (!type->getSig().namesReceiver() || routine->ownSig().makeName() != names.front()) continue;
    // Several routines of one name can share a callable type, so the search keeps a name from
    // being listed twice.
    if (std::find(names.begin(), names.end(), type->getFullName()) == names.end()) names.push_back(type->getFullName());
  }
  return names;
}

// Which grouping of the ":routines" rows in the recovery's views.
constexpr unsigned kRoutinesByType = 0;

// Hands every ":routines" row of one action type to its live routine.
class DynamicCallableRecoverer {
 public:
  DynamicCallableRecoverer(ZavuvivivuDynamicCallableType* type, MThreadRecoverer& recoverer)
      : type_(type), recoverer_(recoverer) {}

  void recover(const ObjectHeader& header, TypedValuesImpl<8, 1>&& row, Table<ObjectHeader>&) {
    if (header.mthreadId != 0) return;
    // A row names the routine's own signature: for a signature shared by
    // event types' built-in methods, the one with the owner as receiver.
    const std::string typeName = cellText(row, 2);
    const bool shared = type_->getSig().namesReceiver();
    // An ordinary type must be named by the row exactly. A shared type cannot be, because the row
    // names the owner where the type has the receiver, so its check waits until the routine is
    // known.
    if (!shared && typeName != type_->getFullName()) return;
    auto* owner = dynamic_cast<ZavuvivivuTypeDependent*>(NameStore::lookup(cellText(row, 0).c_str(), true));
    if (owner == nullptr) return;
    vqtl::Vector<ZavuvivivuType*> params;
    for (ZavuvivivuType* p : type_->getParamTypes()) params.add(p);
    // The name alone is not enough: this type's parameter list picks the right one among
    // overloads.
    ZavuvivivuRoutine* routine = owner->getRoutine(cellText(row, 1), params);
    if (routine == nullptr) return;
    // The lookup went by parameters only. Comparing whole names also covers the return type, which
    // makeName appends.
    if (shared && routine->ownSig().makeName() != typeName) return;
    // More than one claiming type can get this far for the same row, and each sets the same id.
    // Only the type that the routine reports as its own hands it over, so the recovery receives
    // the routine once. The row is moved from there, so nothing may read it afterwards.
    routine->setObjId(header.objId);
    if (routine->getCallableType() == type_) recoverer_.recoveredObject(header.objId, routine, std::move(row));
  }

 private:
  ZavuvivivuDynamicCallableType* type_;
  MThreadRecoverer& recoverer_;
};

// Makes an empty closure for every ":closures" row of an instance being
// recovered; the closure fills itself in in the later phases.
class ClosureRecoverer {
 public:
  explicit ClosureRecoverer(MThreadRecoverer& recoverer) : recoverer_(recoverer) {}

  void recover(const ObjectHeader& header, TypedValuesImpl<8, 1>&& row, Table<ObjectHeader>&) {
    MThread* instance = recoverer_.findInstance(header.mthreadId);
    // The table holds closures of many instances; a row whose instance is not part of this
    // recovery is passed over.
    if (instance == nullptr) return;
    CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(instance);
    PersistentClosure* closure = PersistentClosure::makeRecovering(args);
    // The closure takes the id stored in its row, and the recovery is given it under that same id.
    closure->setObjId(header.objId);
    recoverer_.recoveredObject(header.objId, closure, std::move(row));
  }

 private:
  MThreadRecoverer& recoverer_;
};

}  // namespace

// --- signatures ---

uint64_t ZavuvivivuDynamicCallableType::Sig::hash() const {
  // Mixes the return type, which may be null, with the parameters in order: h is shifted before
  // each xor so that the position of a parameter counts. With h = 1 the shifted part is 8192. The
  // input is pointers, so the result means nothing outside this process and must not be stored.
  uint64_t h = pointerHash(returnType);
  for (ZavuvivivuType* p : paramTypes) h = ((h << 13) | (h >> 19)) ^ pointerHash(p);
  return h;
}

// Full names joined by commas without blanks, as in "integer,string"; an empty list gives an empty
// string.
std::string ZavuvivivuDynamicCallableType::Sig::paramList() const {
  std::string list;
  for (size_t i = 0; i < paramTypes.size(); ++i) {
    if (i != 0) list += ",";
    list += paramTypes[i]->getFullName();
  }
  return list;
}

// Gives "action<integer>", "action<>" without parameters, and "action<sequence<integer> >" with a
// blank that keeps the two closing brackets apart. Recovery compares these names as text with the
// type column of stored routine rows, so a change of format would leave existing rows unmatched.
std::string ZavuvivivuDynamicCallableType::Sig::makeName() const {
  std::string name = "action<" + paramList();
  name += name.back() == '>' ? " >" : ">";
  if (returnType != nullptr) name += " returns " + returnType->getFullName();
  return name;
}

// The signature left once the first parameter is bound: "action<integer,string> returns boolean"
// becomes "action<string> returns boolean". An empty list stays empty.
ZavuvivivuDynamicCallableType::Sig ZavuvivivuDynamicCallableType::Sig::closed() const {
  Sig sig;
  sig.returnType = returnType;
  if (!paramTypes.empty()) sig.paramTypes.assign(paramTypes.begin() + 1, paramTypes.end());
  return sig;
}

bool ZavuvivivuDynamicCallableType::Sig::namesReceiver() const {
  // The null test matters while receiverType is not set: a null parameter would otherwise equal it
  // and pass for the receiver.
  return !paramTypes.empty() && paramTypes[0] == ZavuvivivuType::receiverType && paramTypes[0] != nullptr;
}

bool ZavuvivivuDynamicCallableType::Sig::returnsReceiver() const {
  // A null return type means that nothing is returned, and must not match a receiverType that is
  // itself still null.
  return returnType == ZavuvivivuType::receiverType && returnType != nullptr;
}

// Puts owner in place of the receiver in the first parameter and the result; later parameters are
// left alone. With receiver type R and owner E, "action<R,R> returns R" becomes "action<E,R>
// returns E".
ZavuvivivuDynamicCallableType::Sig ZavuvivivuDynamicCallableType::Sig::forReceiver(ZavuvivivuType* owner) const {
  Sig sig = *this;
  if (namesReceiver()) sig.paramTypes[0] = owner;
  if (returnsReceiver()) sig.returnType = owner;
  return sig;
}

void ZavuvivivuDynamicCallableType::Sig::splitFQName(const std::string& fullName, std::string& name,
                                                     std::string& owner) {
  // The parameter list is cut off first, so that dots inside it are not taken for the separator:
  // "a.B.run(c.D)" gives name "run" and owner "a.B". Without a dot, as in "run()", both results
  // are "run".
  std::string head = fullName.substr(0, fullName.find('('));
  size_t dot = head.rfind('.');
  if (dot == std::string::npos) {
    name = head;
    owner = head;
  } else {
    name = head.substr(dot + 1);
    owner = head.substr(0, dot);
  }
}

// --- finding and making types ---

ZavuvivivuDynamicCallableType* ZavuvivivuDynamicCallableType::findType(const Sig& sig) {
  // Only looks: an unknown signature gives null and leaves the map unchanged.
  MultiReaderSingleWriter& lock = mapLock();
  lock.readLock(false, false);
  AutoReaderWriter guard(lock, AutoReaderWriter::kRead);
  auto entry = typeMap().find(sig);
  return entry ? entry.value() : nullptr;
}

ZavuvivivuDynamicCallableType* ZavuvivivuDynamicCallableType::getType(const Sig& sig, ZavuvivivuTypeDependent* user) {
  ZavuvivivuDynamicCallableType* type = findType(sig);
  if (type == nullptr) {
    MultiReaderSingleWriter& lock = mapLock();
    lock.writeLock(0);
    AutoReaderWriter guard(lock, AutoReaderWriter::kWrite);
    // Another thread may have added the signature between the failed read and the write lock.
    // Without this second look, two type objects could stand for one signature, and types are
    // compared by pointer.
    auto entry = typeMap().find(sig);
    if (entry) {
      type = entry.value();
    } else {
      type = new ZavuvivivuDynamicCallableType(sig);
      typeMap().add(type, sig);
    }
  }
  // Reached after the map lock's guards have gone out of scope, so the user is registered outside
  // the lock, whether the type was found or new.
  type->addUser(user);
  return type;
}

void ZavuvivivuDynamicCallableType::addUser(ZavuvivivuTypeDependent* user) {
  // A null user is allowed and registers nothing; built-in types record no users either.
  if (user != nullptr && !isBuiltin()) registerDependency(user);
}

ZavuvivivuDynamicCallableType::ZavuvivivuDynamicCallableType(const Sig& sig)
    : ZavuvivivuType(sig.makeName().c_str(), nullptr, true), sig_(sig) {
  hasReferences = true;
  // A closure can hold a bound value whose type its signature no longer shows, because closed()
  // drops that parameter. The type therefore has to allow for a value of any type.
  mayContainAny = true;
  isMutable = false;
  perContextConstants = false;
}

ZavuvivivuDynamicCallableType::~ZavuvivivuDynamicCallableType() {
  MultiReaderSingleWriter& lock = mapLock();
  lock.writeLock(0);
  AutoReaderWriter guard(lock, AutoReaderWriter::kWrite);
  auto entry = typeMap().find(sig_);
  // The entry goes only if it points to this object, so destroying a type that is not the
  // registered one leaves the other's entry in place.
  if (entry && entry.value() == this) typeMap().remove(sig_);
}

// --- value operations ---

ZavuvivivuDynamicCallable* ZavuvivivuDynamicCallableType::callableOf(const ZavuvivivuValue& v) {
  // An unchecked cast: the slot must hold a callable or null. Operations that accept an empty
  // value test v.o before calling through the result.
  return static_cast<ZavuvivivuDynamicCallable*>(v.o);
}

llvm::Type* ZavuvivivuDynamicCallableType::getLLVMType() { return nativeTypeHooks.objectReferenceType; }

void ZavuvivivuDynamicCallableType::initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs&) {
  out = ZavuvivivuValue();
}

bool ZavuvivivuDynamicCallableType::equalImpl(ZavuvivivuValue, ZavuvivivuValue) {
  throw illegalArgument("Illegal to compare actions for equality");
}

// Hash and order come from the raw bits of the slot, so they follow the identity of the object and
// not what it calls. They hold within one run only.
uint64_t ZavuvivivuDynamicCallableType::hashImpl(ZavuvivivuValue v) { return v.u; }

int ZavuvivivuDynamicCallableType::compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  // Compares instead of subtracting, since a 64-bit difference cut down to int could lose its sign
  // or become 0.
  return a.u < b.u ? -1 : (a.u > b.u ? 1 : 0);
}

void ZavuvivivuDynamicCallableType::toString(ZavuvivivuValue v, StringBuffer& out, bool full,
                                             unsigned* backRefCounter) {
  // An empty slot, as initialise leaves it, has no callable to ask and is written as "new " and
  // the type name.
  if (v.o == nullptr) {
    out << "new " << getFullName().c_str();
    return;
  }
  callableOf(v)->toString(out, full, true, backRefCounter);
}

ZavuvivivuType::data_t ZavuvivivuDynamicCallableType::toData(ZavuvivivuValue, unsigned*, const DataSerialiseArgs&) {
  // A fixed text that carries nothing of the action; parse refuses to read an action back in any
  // case.
  return data_t("This was an action");
}

void ZavuvivivuDynamicCallableType::parse(ZavuvivivuValue& out, StringParseArgs&) {
  // Emptied before the throw, so that a caller catching the exception is not left with a stale
  // object pointer. The other parse does the same.
  out = ZavuvivivuValue();
  throw illegalArgument(kSendRefused);
}

void ZavuvivivuDynamicCallableType::parse(ZavuvivivuValue& out, DataParseArgs&) {
  out = ZavuvivivuValue();
  throw illegalArgument(kSendRefused);
}

void ZavuvivivuDynamicCallableType::setEntry(const ZavuvivivuValue&, const ZavuvivivuValue&, const ZavuvivivuValue&,
                                             const CorrObjBaseConstructorArgs&) {
  throw illegalArgument("Cannot set entries of this type via setEntry or setField method");
}

void ZavuvivivuDynamicCallableType::setField(const ZavuvivivuValue& obj, const ZavuvivivuValue& name,
                                             const ZavuvivivuValue& value, const CorrObjBaseConstructorArgs& args) {
  // Goes through setEntry to raise the same refusal.
  setEntry(obj, name, value, args);
}

ZavuvivivuValue ZavuvivivuDynamicCallableType::getEntry(const ZavuvivivuValue& obj, const ZavuvivivuValue& key,
                                                        const CorrObjBaseConstructorArgs& args) {
  return callableOf(obj)->getEntry(obj, key, args);
}

void ZavuvivivuDynamicCallableType::getEntries(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                               const CorrObjBaseConstructorArgs& args) {
  callableOf(obj)->getEntries(obj, out, args);
}

void ZavuvivivuDynamicCallableType::getKeys(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                            const CorrObjBaseConstructorArgs& args) {
  callableOf(obj)->getKeys(obj, out, args);
}

void ZavuvivivuDynamicCallableType::getTypes(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                             const CorrObjBaseConstructorArgs& args) {
  callableOf(obj)->getTypes(obj, out, args);
}

void ZavuvivivuDynamicCallableType::getFieldNames(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                                  const CorrObjBaseConstructorArgs& args) {
  callableOf(obj)->getFieldNames(obj, out, args);
}

void ZavuvivivuDynamicCallableType::getFieldTypes(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                                  const CorrObjBaseConstructorArgs& args) {
  getTypes(obj, out, args);
}

void ZavuvivivuDynamicCallableType::getFieldValues(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                                   const CorrObjBaseConstructorArgs& args) {
  callableOf(obj)->getFieldValues(obj, out, args);
}

bool ZavuvivivuDynamicCallableType::supportsGetEntries() { return true; }

bool ZavuvivivuDynamicCallableType::hasIndependentLifetime() { return false; }

bool ZavuvivivuDynamicCallableType::admitsRecovered(ZavuvivivuObjectBase* object) {
  // Null is a valid empty action. Any other object must really be a callable, because callableOf
  // later casts without checking.
  return object == nullptr || dynamic_cast<ZavuvivivuDynamicCallable*>(object) != nullptr;
}

// --- collection ---

ZavuvivivuObjectBase* ZavuvivivuDynamicCallableType::markFunction(ZavuvivivuType*, ZavuvivivuValue value,
                                                                  GCState& state) {
  if (value.o == nullptr) return nullptr;
  auto* callable = callableOf(value);
  // Whether the object was already reached is recorded in two ways: by its mark count in the list
  // state, by its linked object otherwise. This has to be read before mark() is called, which
  // updates that record.
  bool seen = (callable->state() == ZavuvivivuObjectBaseGC::kListState && callable->markCount() != 0) ||
              (callable->state() != ZavuvivivuObjectBaseGC::kListState && callable->linkedObject() != nullptr);
  ZavuvivivuObjectBase* result = callable->mark(state);
  // Contents are handed on at the first visit only; otherwise closures that refer to each other in
  // a cycle would be followed without end. They are marked through the object that mark()
  // returned, which is also what the caller gets.
  if (!seen) static_cast<ZavuvivivuDynamicCallable*>(result)->markContents(state);
  return result;
}

// --- closures ---

ZavuvivivuDynamicCallable* ZavuvivivuDynamicCallableType::createClosure(ZavuvivivuType* type,
                                                                        ZavuvivivuDynamicCallable* routine,
                                                                        ZavuvivivuValue bound, MThread* instance) {
  CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(instance);
  // The instance decides the kind of closure: a persistent one gets a PersistentClosure, which
  // recovery can rebuild from its row, and others get a plain closure allocated through the
  // instance's constructor arguments.
  if (args.persistent) return PersistentClosure::make(type, args, routine, bound, instance);
  return new (args) ZavuvivivuClosure(type, args, routine, bound);
}

// --- persistence ---

void ZavuvivivuDynamicCallableType::staticInit() {
  PersistInterface* store = PersistInterface::singleton;
  // Without an enabled store both handles stay null, and the recovery functions take that as
  // nothing to do.
  if (store == nullptr || !store->isEnabled()) return;
  Schema routines(":routines", persistence::OBJECT_HEADER);
  // The order of these columns is fixed by the readers above, which fetch owner, name and type as
  // cells 0, 1 and 2.
  routines.addUserColumn("+ownerName", persistence::STRING);
  routines.addUserColumn("+name", persistence::STRING);
  routines.addUserColumn("+type", persistence::STRING);
  tableRoutines = store->openTable<ObjectHeader>(routines, {}, false);

  Schema closures(":closures", persistence::OBJECT_HEADER);
  closures.addUserColumn("+actionId", persistence::REFERENCE);
  closures.addUserColumn("+bindType", persistence::TYPE);
  closures.addUserColumn("+bindValue", persistence::ANY);
  persistence::SQLite_String_Upgrader stringUpgrader;
  tableClosures = store->openTable<ObjectHeader>(closures, {&stringUpgrader}, true);
}

void ZavuvivivuDynamicCallableType::staticRelease() {
  // Drops this class's share of each table; a table still held elsewhere lives on until its last
  // shared pointer goes.
  tableRoutines.reset();
  tableClosures.reset();
}

void ZavuvivivuDynamicCallableType::recoverObjectsImpl(MThreadRecoverer& recoverer) {
  ZavuvivivuTypeDependent::recoverObjectsImpl(recoverer);
  engineLog(LoggingService::TRACE, "Recovering for type %s", getFullName().c_str());
  if (tableRoutines == nullptr) return;
  // The table is read once for every action type of the recovery.
  DynamicCallableRecoverer routines(this, recoverer);
  // Rows are grouped by the names claimingTypes gives, and only the group under this type's name
  // is delivered. A type that DynamicCallableRecoverer would accept but claimingTypes leaves out
  // never sees the row, so the two must change together.
  recoverer.views().getGrouped(tableRoutines, kRoutinesByType, claimingTypes).recoverObjects(routines, getFullName());
}

// Reads the whole closure table, whatever the action type, and makes one closure per row of a
// recovering instance. It should run once per recovery, not once per type, or the same rows would
// produce further closures.
void ZavuvivivuDynamicCallableType::recoverClosures(MThreadRecoverer& recoverer) {
  if (tableClosures == nullptr) return;
  ClosureRecoverer closures(recoverer);
  tableClosures->recoverObjects(closures);
}

}  // namespace com::veloq::zavuvivivu
