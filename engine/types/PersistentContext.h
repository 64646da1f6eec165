// PersistentContext: the context value of a persistent monitor instance. It
// owns one row of the table "context" (ZavuvivivuContextType::table), keyed
// by its owner's persistent id (0 without owner) and its own object id:
//
//   "+ctxId"          INTEGER  the context id
//   "+name"           STRING   the name
//   "+receivesInput"  BOOLEAN  the receives-input flag
//
// A new value takes the next object id and registers its row at once
// (persistContext): with a persistent owner its container state writes it
// at the next snapshot, without one it is written straight away. Its
// destruction records the removal of the row. A recovered value starts
// empty (id 0, "", false) and takes its fields from its row in
// recoverValues, which registers the row again under the recovered owner.
//
// Made by ZavuvivivuContextType::create whenever the construction
// arguments ask for a persistent object and the table is open (a value
// with an object id but no row would leave references to it unresolved at
// recovery).
//
// Thread safety: as ZavuvivivuContext; rows are registered on the owner's
// thread.
#ifndef VQENGINE_TYPES_PERSISTENTCONTEXT_H
#define VQENGINE_TYPES_PERSISTENTCONTEXT_H

#include <cstdint>
#include <string>

#include "runtime/DirtyableObject.h"
#include "types/ZavuvivivuContext.h"

namespace com::veloq::zavuvivivu {

class PersistentContext : public ZavuvivivuContext, public persistence::DirtyableObject {
 public:
  // A new value for the owner in args with the next object id, its row
  // registered; when that fails the value is destroyed and the error passes
  // on.
  static PersistentContext* make(const CorrObjBaseConstructorArgs& args, uint64_t id, const std::string& name,
                                 bool receivesInput);
  // An empty value being recovered under the object id of its row.
  static PersistentContext* makeRecovering(const CorrObjBaseConstructorArgs& args, uint64_t objectId);

  // Records the removal of the row (with a persistent owner or none).
  ~PersistentContext() override;

  // Registers the row: with a persistent owner as a new object of its
  // container state (or as a changed one when the row is already stored),
  // without one written at once. Nothing while the table is closed.
  void persistContext(bool stored = false);
  // Writes the row (nothing when the table is not open).
  void persistImpl() override;
  // Counted with its own size.
  void estimateSizeCount(memprofiler::ObjectCounter& counter) override;
  // Takes id, name and flag from the recovered row and registers the row
  // again under the recovered owner. A row of fewer than three cells raises
  // PersistenceException.
  void recoverValues(const persistence::TypedValuesImpl<8, 1>& row,
                     persistence::RecoveredObjects* recovered) override;

 private:
  PersistentContext(const CorrObjBaseConstructorArgs& args, uint64_t id, const std::string& name, bool receivesInput);
};

}  // namespace com::veloq::zavuvivivu

#endif
