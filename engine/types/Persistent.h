// Persistent: the persistent variant of a scaffolded value class T of the
// type class TT, made instead of T for persistent monitor instances
// (MakeInstance.h; T names it as `using PersistentType =
// persistence::Persistent<T, TT>;`).
//
// It is T followed by a DirtyableObject whose id word names the value's
// row in TT's `table`. A new value takes the next object id and registers
// with its owner as dirty, so the next snapshot writes it; a recovered one
// takes its row's id. When the owner changes it (mutating) it registers as
// dirty once per snapshot period; persistImpl writes its row (T's
// writeRow); recoverValues applies a recovered row (T's readRow); its
// destruction records the removal of its row with its owner (a failure
// there is logged at ERROR, never thrown out of the destructor).
//
// The row is T's fields in order (fieldCount/field/fieldType), each stored
// by its type's column kind; a row shorter than the fields (written before
// a field was added) leaves the others at their types' defaults. A T whose
// row differs supplies writeRow(TypedValuesImpl<8, 1>&) and
// readRow(const TypedValuesImpl<8, 1>&, RecoveredObjects*) instead. A T
// that keeps a second row of its own elsewhere (writeDataRow(id),
// removeDataRow(id), readDataRow(id, recovered)) has it written with the
// first, read back after it, and its removal queued when the value dies.
// A T whose recovered state must agree with the objects it refers to
// (checkRecovered(id)) has it called once every recovered object holds its
// contents (the recovery's third phase); it refuses a damaged row by
// throwing PersistenceException.
//
// Thread safety: as every object value; used by its owner's thread.
#ifndef VQENGINE_TYPES_PERSISTENT_H
#define VQENGINE_TYPES_PERSISTENT_H

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "runtime/DirtyableObject.h"
#include "runtime/EngineLogger.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "types/MakeInstance.h"

namespace com::veloq::zavuvivivu::persistence {

namespace detail {
template <class X>
concept HasOwnRow = requires(X& x, TypedValuesImpl<8, 1>& row) { x.writeRow(row); };
template <class X>
concept HasDataRow = requires(const X& x, uint64_t id) {
  x.writeDataRow(id);
  x.removeDataRow(id);
};
template <class X>
concept ReadsDataRow = requires(X& x, uint64_t id, RecoveredObjects* recovered) { x.readDataRow(id, recovered); };
template <class X>
concept ChecksRecovered = requires(X& x, uint64_t id) { x.checkRecovered(id); };
}  // namespace detail

class RecoveredSlot;

// One field of a row: cell i stored by type's column kind, and read back
// (made with args, references resolved against recovered); a cell past the
// end of the row reads as type's default.
void writeFieldCell(TypedValuesImpl<8, 1>& row, unsigned i, ZavuvivivuType* type, ZavuvivivuValue value);
ZavuvivivuValue readFieldCell(const TypedValuesImpl<8, 1>& row, unsigned i, ZavuvivivuType* type,
                              const CorrObjBaseConstructorArgs& args, RecoveredObjects* recovered);
// The same, a reference held to slot's type (a damaged one refused naming
// slot, TypedValuesImpl::getValue).
ZavuvivivuValue readFieldCell(const TypedValuesImpl<8, 1>& row, unsigned i, const CorrObjBaseConstructorArgs& args,
                              RecoveredObjects* recovered, const RecoveredSlot& slot);
// Has a recovery in progress call object's phase3 with row (nothing
// outside one).
void askForPhase3(RecoveredObjects* recovered, PersistentObject* object, const TypedValuesImpl<8, 1>& row);

template <class Visitor>
constexpr bool isRecovery = std::is_same_v<std::remove_const_t<Visitor>, visitors::RecoveryCreation>;

// The id of a persistent value made by visitor v: a recovered value takes
// its row's id; any other (new value or copy) the next object id, and
// registers as dirty with its owner.
template <class Visitor>
void initPersistentIdentity(DirtyableObject& object, Visitor& v) {
  if constexpr (isRecovery<Visitor>) {
    object.setObjId(v.objectId);
  } else {
    if (v.args.context != nullptr) {
      object.init(*v.args.context);
    } else {
      object.setObjId(Context::nextObjId.fetch_add(1));
    }
    object.initDirty(v.args);
  }
}

// Recording the removal of a dying value's rows may fail (the store refuses
// it); the value still goes, and the failure is logged with the type's name
// rather than ending the process from a destructor. Out of line, since the
// value's class is not complete here.
void logRowRemovalFailure(const ZavuvivivuObjectBase& value, const std::exception& e);

// The change hook of a value that writes its own rows: the first change
// by owner after a write registers object with owner as dirty; later
// changes, and changes without an owner, do nothing.
inline void noteChangedBy(MThread* owner, DirtyableObject& object) {
  if (owner != nullptr && !object.isDirty()) owner->addDirtyObject(&object);
}

// Runs removeRows, which records the removal of a dying value's rows
// (logRowRemovalFailure when the store refuses it).
template <class RemoveRows>
void removeRowsOfDyingValue(const ZavuvivivuObjectBase& value, RemoveRows removeRows) noexcept {
  try {
    removeRows();
  } catch (const std::exception& e) {
    logRowRemovalFailure(value, e);
  }
}

template <class T, class TT, class D = DirtyableObject>
class Persistent final : public T, public D {
 public:
  // A new persistent value, copy or recovered value (initPersistentIdentity).
  template <class Source, class Visitor>
  Persistent(Source source, Visitor& v) : T(source, v) {
    initPersistentIdentity(*this, v);
  }

  ~Persistent() override {
    removeRowsOfDyingValue(*this, [this] {
      this->preDestroy(this->getOwner(), tableOf());
      if constexpr (detail::HasDataRow<T>) T::removeDataRow(this->getObjId());
    });
  }

  using T::mutating;
  void mutating(MThread* owner) override { noteChangedBy(owner, *this); }

  void persistImpl() override {
    auto& table = tableOf();
    if (table == nullptr) return;
    TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
    if constexpr (detail::HasOwnRow<T>) {
      T::writeRow(row);
    } else {
      row.checkSize(this->fieldCount());
      for (unsigned i = 0; i < this->fieldCount(); ++i) writeFieldCell(row, i, this->fieldType(i), this->field(i));
    }
    ObjectHeader header(this->getOwner(), this->getObjId());
    table->updateRow(header, std::move(row));
    if constexpr (detail::HasDataRow<T>) T::writeDataRow(this->getObjId());
  }

  void recoverValues(const TypedValuesImpl<8, 1>& row, RecoveredObjects* recovered) override {
    if constexpr (detail::HasOwnRow<T>) {
      T::readRow(row, recovered);
      if constexpr (detail::ReadsDataRow<T>) T::readDataRow(this->getObjId(), recovered);
      if constexpr (detail::ChecksRecovered<T>) askForPhase3(recovered, this, row);
    } else {
      const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(this->getOwner());
      for (unsigned i = 0; i < this->fieldCount(); ++i) {
        this->field(i) = readFieldCell(row, i, this->fieldType(i), args, recovered);
      }
    }
  }
  void phase3(const TypedValuesImpl<8, 1>& row, RecoveredObjects* recovered) override {
    if constexpr (detail::ChecksRecovered<T>) {
      T::checkRecovered(this->getObjId());
    } else {
      D::phase3(row, recovered);
    }
  }

 private:
  TT* typeOf() const { return static_cast<TT*>(this->getType()); }
  // --- per-kind tables (listener kinds) ---
  // The table of T's rows: T::persistenceTable(type) when T names one (a
  // type whose value kinds keep separate tables), else the type's `table`.
  std::shared_ptr<Table<ObjectHeader> >& tableOf() const {
    if constexpr (requires(TT* type) { T::persistenceTable(type); }) {
      return T::persistenceTable(typeOf());
    } else {
      return typeOf()->table;
    }
  }
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
