// PersistentClosure: the closure of a persistent monitor instance. It owns
// one ":closures" row (the routine's persistent id, the bound value's type
// and the bound value), written when it is made and removed when it dies.
// A recovered closure starts empty and takes its routine, type and bound
// value from its row once every object of the recovery exists.
//
// Thread safety: as ZavuvivivuClosure.
#ifndef VQENGINE_TYPES_PERSISTENTCLOSURE_H
#define VQENGINE_TYPES_PERSISTENTCLOSURE_H

#include "runtime/PersistentObject.h"
#include "types/ZavuvivivuClosure.h"

namespace com::veloq::zavuvivivu {

class PersistentClosure : public ZavuvivivuClosure, public persistence::PersistentObject {
 public:
  // A new closure for instance with a fresh id whose row is written at
  // once; when writing fails the closure is destroyed and the error passes
  // on.
  static PersistentClosure* make(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args,
                                 ZavuvivivuDynamicCallable* routine, ZavuvivivuValue bound, MThread* instance);
  // An empty closure being recovered.
  static PersistentClosure* makeRecovering(const CorrObjBaseConstructorArgs& args);

  // Queues the removal of the row.
  ~PersistentClosure() override;

  // Writes the ":closures" row (nothing when the table is not open).
  void persist();
  // Fills in routine, type and bound value from the recovered row.
  void recoverValues(const persistence::TypedValuesImpl<8, 1>& row,
                     persistence::RecoveredObjects* recovered) override;

 private:
  PersistentClosure(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args, ZavuvivivuDynamicCallable* routine,
                    ZavuvivivuValue bound, bool recovering);

  MThread* owner_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu

#endif
