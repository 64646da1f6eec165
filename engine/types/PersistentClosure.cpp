/*
 * Gives a closure a row of its own: writes it, fills the closure from it and records its removal.
 * The row is keyed by the object id, so a new closure is numbered before it is persisted; a copy
 * is numbered in its constructor and persisted later by its caller. A recovered closure is built
 * empty and unnumbered, then filled by recoverValues. Registering, writing and removal share the
 * tableClosures pointer and do nothing while it is null.
 */
#include "types/PersistentClosure.h"

#include <string>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/RecoveredObjects.h"
#include "runtime/ObjectHeader.h"
#include "runtime/PersistenceException.h"
#include "runtime/RecoveredSlot.h"
#include "runtime/Table.h"
#include "types/ZavuvivivuDynamicCallableType.h"

namespace com::veloq::zavuvivivu {

using persistence::ObjectHeader;
using persistence::TypedValuesImpl;

// Takes no id, unlike the two copying constructors: make numbers the closure itself, and
// makeRecovering leaves that to the recoverer.
PersistentClosure::PersistentClosure(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args,
                                     ZavuvivivuDynamicCallable* routine, ZavuvivivuValue bound)
    : ZavuvivivuClosure(type, args, routine, bound) {}

PersistentClosure::PersistentClosure(ZavuvivivuClosure* source, const CorrObjBaseConstructorArgs& args)
    : ZavuvivivuClosure(source, args) {
  takeNewId(args);
}

PersistentClosure::PersistentClosure(ZavuvivivuClosure* source, const CorrObjBaseConstructorArgs& args,
                                     vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies)
    : ZavuvivivuClosure(source, args, copies) {
  takeNewId(args);
}

void* PersistentClosure::operator new(std::size_t size, const CorrObjBaseConstructorArgs& args) {
  return allocateIn(pool, size, args);
}

void PersistentClosure::operator delete(void* p, const CorrObjBaseConstructorArgs& args) {
  // The language calls this form when a constructor throws after the matching operator new. A
  // block placed in a pile must not be handed to the pool.
  if (!placedInPile(args)) pool.free(p);
}

void PersistentClosure::operator delete(void* p) { pool.free(p); }

void PersistentClosure::takeNewId(const CorrObjBaseConstructorArgs& args) {
  if (args.context != nullptr) {
    init(*args.context);
  } else {
    // fetch_add returns the old value: with the counter at 41 this closure gets 41 and the next
    // taker 42.
    setObjId(Context::nextObjId.fetch_add(1));
  }
}

PersistentClosure* PersistentClosure::make(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args,
                                           ZavuvivivuDynamicCallable* routine, ZavuvivivuValue bound,
                                           MThread* instance) {
  auto* closure = new (args) PersistentClosure(type, args, routine, bound);
  try {
    // args is const, so a copy carries the instance's context. It serves the numbering only; the
    // closure was built with args as given.
    CorrObjBaseConstructorArgs numbering = args;
    if (numbering.context == nullptr && instance != nullptr) numbering.context = instance->getContext();
    closure->takeNewId(numbering);
    closure->persist();
  } catch (...) {
    delete closure;
    throw;
  }
  return closure;
}

PersistentClosure* PersistentClosure::makeRecovering(const CorrObjBaseConstructorArgs& args) {
  return new (args) PersistentClosure(nullptr, args, nullptr, ZavuvivivuValue());
}

PersistentClosure* PersistentClosure::makeCopy(ZavuvivivuClosure* source, const CorrObjBaseConstructorArgs& args,
                                               vqtl::VectorCoal<ZavuvivivuObjectBase*>* copies) {
  if (copies != nullptr) return new (args) PersistentClosure(source, args, *copies);
  return new (args) PersistentClosure(source, args);
}

PersistentClosure::~PersistentClosure() {
  // Only a persistent owner (or none) knows of the row; a closure made
  // while no table was open has none.
  MThread* owner = getOwner();
  if (ZavuvivivuDynamicCallableType::tableClosures == nullptr || getObjId() == 0) return;
  if (owner == nullptr || owner->isPersistent()) preDestroy(owner, ZavuvivivuDynamicCallableType::tableClosures);
}

void PersistentClosure::persist() {
  if (ZavuvivivuDynamicCallableType::tableClosures == nullptr) return;
  MThread* owner = getOwner();
  if (owner != nullptr && owner->isPersistent()) {
    owner->addNewObject(this);
  } else {
    // An owner that is not persistent counts as none here, so the row does not wait for a
    // snapshot.
    persistImpl();
  }
}

void PersistentClosure::persistImpl() {
  auto& table = ZavuvivivuDynamicCallableType::tableClosures;
  // Tested here as well as in persist, because a registered closure is written later, through its
  // owner.
  if (table == nullptr) return;
  TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
  auto* routine = dynamic_cast<persistence::PersistentObject*>(getRoutine());
  // A null routine, or one that is no PersistentObject, is stored as reference 0.
  row.setValue(0, persistence::REFERENCE,
               persistence::cellOf(static_cast<int64_t>(routine == nullptr ? 0 : routine->getObjId())));
  if (getBoundType() != nullptr) {
    // Naming the type in cell 1 also settles the kind of cell 2, which recoverValues relies on in
    // its check.
    row.setValueType(1, getBoundType());
    row.setValue(2, static_cast<unsigned>(persistence::ANY), getBound());
  }
  ObjectHeader header(getOwner(), getObjId());
  table->updateRow(header, std::move(row));
}

void PersistentClosure::recoverValues(const TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* recovered) {
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(getOwner());
  if (row.size() == 0) {
    throw persistence::PersistenceException("Closure " + std::to_string(getObjId()) + " has an empty row");
  }
  const auto name = [this] { return "Closure " + std::to_string(getObjId()); };
  // The slot declares no type, so whatever the reference resolves to is vetted by the casts below.
  ZavuvivivuValue routineValue =
      TypedValuesImpl<8, 1>::getValue(row[0], row.kindOf(0), args, recovered, persistence::RecoveredSlot(nullptr, name));
  auto* routine = dynamic_cast<ZavuvivivuDynamicCallable*>(routineValue.o);
  auto* routineType = routine == nullptr ? nullptr : dynamic_cast<ZavuvivivuDynamicCallableType*>(routine->getType());
  if (routineType == nullptr || routineType->getParamCount() == 0) {
    throw persistence::PersistenceException("Closure " + std::to_string(getObjId()) +
                                            " does not refer to an action with a parameter");
  }
  ZavuvivivuValue bound;
  // A row of one or two cells has no bound value, and bound stays default-constructed.
  if (row.size() > 2) {
    ZavuvivivuType* boundType = routineType->getParamType(0);
    // The kind of cell the closure's own write gives its bound value: a
    // bind type of another kind (or none the store knows) would put a value
    // of another type into it.
    TypedValuesImpl<8, 1> written(row.getTypes());
    // A scratch row that is never stored. If the parameter's kind is FLOAT and cell 2 was stored
    // as STRING, the kinds differ and the row is refused before getValue reads the cell.
    written.setValueType(1, boundType);
    if (row.kindOf(2) != written.kindOf(2)) {
      throw persistence::PersistenceException(
          "The bound value of closure " + std::to_string(getObjId()) + " is stored as " +
          (row[1].s == nullptr ? std::string("nothing") : std::string(row[1].s)) + " where a value of type " +
          boundType->getFullName() + " belongs (a damaged row)");
    }
    bound = TypedValuesImpl<8, 1>::getValue(
        row[2], row.kindOf(2), args, recovered, persistence::RecoveredSlot(boundType, [this] {
          return "The bound value of closure " + std::to_string(getObjId());
        }));
  }
  // Filled only after the checks above, so a row they refuse leaves the closure empty.
  fill(routine, bound);
  // makeRecovering passed a null type, so the type is derived here from the routine's signature.
  setRecoveredType(ZavuvivivuDynamicCallableType::getType(routineType->getSig().closed(), nullptr));
}

}  // namespace com::veloq::zavuvivivu
