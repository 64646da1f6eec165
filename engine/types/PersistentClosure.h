// PersistentClosure: the closure of a persistent monitor instance. It owns
// one ":closures" row (ZavuvivivuDynamicCallableType::tableClosures), keyed
// by its owner's persistent id and its own object id:
//
//   "+actionId"   REFERENCE  the routine's persistent id
//   "+bindType"   TYPE       the routine's first parameter type
//   "+bindValue"  ANY        the bound value, stored by that type's kind
//
// A new closure (or copy) takes the next object id; persist() registers it
// with its owner's container state, which writes the row at the next
// snapshot (without an owner the row is written at once). Its destruction
// records the removal of the row. A recovered closure starts empty and takes
// routine, bound value and type from its row in recoverValues, once every
// object of the recovery exists.
//
// Memory: blocks of PersistentClosure::pool.
//
// Thread safety: as ZavuvivivuClosure.
#ifndef VQENGINE_TYPES_PERSISTENTCLOSURE_H
#define VQENGINE_TYPES_PERSISTENTCLOSURE_H

#include <cstddef>

#include "runtime/DirtyableObject.h"
#include "types/ZavuvivivuClosure.h"

namespace com::veloq::zavuvivivu {

class PersistentClosure : public ZavuvivivuClosure, public persistence::DirtyableObject {
 public:
  // The closures' blocks (made in events/StaticInitialisation.cpp).
  static ObjectPool pool;

  // A new closure for the persistent owner in args (instance: the same
  // owner, whose context numbers the id) whose row is registered at once;
  // when that fails the closure is destroyed and the error passes on.
  static PersistentClosure* make(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args,
                                 ZavuvivivuDynamicCallable* routine, ZavuvivivuValue bound, MThread* instance);
  // An empty closure being recovered (its id is set by the recoverer).
  static PersistentClosure* makeRecovering(const CorrObjBaseConstructorArgs& args);
  // An acyclic (copies null) or graph copy of source with a new id; the
  // caller fills in what it copies and then calls persist().
  static PersistentClosure* makeCopy(ZavuvivivuClosure* source, const CorrObjBaseConstructorArgs& args,
                                     vqtl::VectorCoal<ZavuvivivuObjectBase*>* copies);

  static void* operator new(std::size_t size, const CorrObjBaseConstructorArgs& args);
  static void operator delete(void* p, const CorrObjBaseConstructorArgs& args);
  static void operator delete(void* p);

  // Records the removal of the row with a persistent owner.
  ~PersistentClosure() override;

  // Registers the row with the owner's container state, or writes it now
  // without an owner.
  void persist();
  // Writes the row (nothing when the table is not open).
  void persistImpl() override;
  // Fills routine, bound value and type from a recovered row: cell 0
  // resolves among the recovered objects, cell 2 is read by the kind cell
  // 1 names. A routine that is no action value raises PersistenceException.
  void recoverValues(const persistence::TypedValuesImpl<8, 1>& row,
                     persistence::RecoveredObjects* recovered) override;

 private:
  PersistentClosure(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args, ZavuvivivuDynamicCallable* routine,
                    ZavuvivivuValue bound);
  PersistentClosure(ZavuvivivuClosure* source, const CorrObjBaseConstructorArgs& args);
  PersistentClosure(ZavuvivivuClosure* source, const CorrObjBaseConstructorArgs& args,
                    vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies);

  // Gives the new closure the next object id.
  void takeNewId(const CorrObjBaseConstructorArgs& args);
};

}  // namespace com::veloq::zavuvivivu

#endif
