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
// destruction records the removal of its row with its owner.
//
// T supplies writeRow(TypedValuesImpl<8, 1>&) and
// readRow(const TypedValuesImpl<8, 1>&, RecoveredObjects*).
//
// Thread safety: as every object value; used by its owner's thread.
#ifndef VQENGINE_TYPES_PERSISTENT_H
#define VQENGINE_TYPES_PERSISTENT_H

#include <type_traits>
#include <utility>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "runtime/DirtyableObject.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "types/MakeInstance.h"

namespace com::veloq::zavuvivivu::persistence {

template <class T, class TT, class D = DirtyableObject>
class Persistent final : public T, public D {
 public:
  // A new persistent value or copy (any creation visitor but recovery).
  template <class Source, class Visitor>
  Persistent(Source source, Visitor& v) : T(source, v) {
    if constexpr (std::is_same_v<std::remove_const_t<Visitor>, visitors::RecoveryCreation>) {
      this->setObjId(v.objectId);
    } else {
      if (v.args.context != nullptr) {
        this->init(*v.args.context);
      } else {
        this->setObjId(Context::nextObjId.fetch_add(1));
      }
      this->initDirty(v.args);
    }
  }

  ~Persistent() override { this->preDestroy(this->getOwner(), typeOf()->table); }

  using T::mutating;
  void mutating(MThread* owner) override {
    if (owner != nullptr && !this->isDirty()) owner->addDirtyObject(this);
  }

  void persistImpl() override {
    auto& table = typeOf()->table;
    if (table == nullptr) return;
    TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
    T::writeRow(row);
    ObjectHeader header(this->getOwner(), this->getObjId());
    table->updateRow(header, std::move(row));
  }

  void recoverValues(const TypedValuesImpl<8, 1>& row, RecoveredObjects* recovered) override {
    T::readRow(row, recovered);
  }

 private:
  TT* typeOf() const { return static_cast<TT*>(this->getType()); }
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
