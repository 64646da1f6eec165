// PersistentRecoverer: the per-row step of a scaffolded type's recovery
// (TypeScaffold::recoverObjectsImpl), handed to the type's
// Table<ObjectHeader>::recoverObjects.
//
// For each row whose monitor instance is being recovered, or that has no
// owner (what a queued event's persistent copy holds), it re-creates the
// value (MakeInstance with visitors::RecoveryCreation: persistent, with the
// row's object id) and records it with the recoverer, which applies the row
// later through the value's recoverValues. Rows of other instances are
// skipped.
//
// Errors: a value class without persistent variant raises
// PersistenceException naming the table and the row, "Type created during
// recovery was not persistent".
//
// Thread safety: used by the one recovering thread.
#ifndef VQENGINE_TYPES_PERSISTENTRECOVERER_H
#define VQENGINE_TYPES_PERSISTENTRECOVERER_H

#include <utility>

#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "runtime/ObjectHeader.h"
#include "runtime/PersistenceException.h"
#include "runtime/Table.h"
#include "types/MakeInstance.h"

namespace com::veloq::zavuvivivu {

// Value is the value class the rows re-create: the type's default value
// class unless a type keeps a table per value kind.
template <class TT, class Value = typename TT::Value>
class PersistentRecoverer {
 public:
  PersistentRecoverer(MThreadRecoverer& recoverer, TT* type) : recoverer(recoverer), type(type) {}

  void recover(const persistence::ObjectHeader& header, persistence::TypedValuesImpl<8, 1>&& row,
               persistence::Table<persistence::ObjectHeader>& table) {
    MThread* instance = nullptr;
    if (!recoverer.findOwner(header.mthreadId, instance)) return;
    if constexpr (detail::HasPersistentVariant<Value>) {
      visitors::RecoveryCreation creation(MThread::getCorrObjConsArgs(instance), header.objId);
      auto* value = MakeInstance<Value>(static_cast<ZavuvivivuType*>(type), creation);
      recoverer.recoveredObject(header.objId, static_cast<typename Value::PersistentType*>(value), std::move(row));
    } else {
      throw persistence::PersistenceException(table, row, "Type created during recovery was not persistent");
    }
  }

  MThreadRecoverer& recoverer;
  TT* type;
};

}  // namespace com::veloq::zavuvivivu

#endif
