// PersistentObject: the base of every object whose state is persisted as
// rows (persistent values, listeners, contexts, closures, monitor
// instances).
//
// Its one field is the id word: the object id in the low 63 bits and, in the
// top bit, the dirty mark that DirtyableObject uses. Ids come from the
// engine-wide counter Context::nextObjId (from 1, restored on recovery), so
// 0 means no object; a recovered object takes its id from its row.
//
// preDestroy is called from the destructor of a persistent object with the
// monitor instance that owns it (or null) and the table of its rows: with an
// owner, the owner's container records the removal (removeObject); without
// one, the removal of the row (0, id) is queued on the table at once.
//
// Thread safety: none; an object is used by the thread that runs its owner
// (or that recovers it).
#ifndef VQENGINE_RUNTIME_PERSISTENTOBJECT_H
#define VQENGINE_RUNTIME_PERSISTENTOBJECT_H

#include <cstdint>
#include <memory>

#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu {
class Context;
}

namespace com::veloq::zavuvivivu::persistence {

class BaseTable;
class RecoveredObjects;
template <typename Header>
class Table;

class PersistentObject {
 public:
  static constexpr uint64_t DIRTY_MARK = uint64_t{1} << 63;

  // An object without id yet (init or setObjId give it one).
  PersistentObject() = default;
  // A recovered object with the id of its row.
  explicit PersistentObject(uint64_t id) : idWord_(id & ~DIRTY_MARK) {}

  // The id word without the dirty mark.
  virtual uint64_t getObjId() const { return idWord_ & ~DIRTY_MARK; }
  // Rebuilds the object's values from its row during recovery; the default
  // does nothing.
  virtual void recoverValues(const TypedValuesImpl<8, 1>& row, RecoveredObjects* recovered);
  // The last recovery phase, once every object exists; the default does
  // nothing.
  virtual void phase3(const TypedValuesImpl<8, 1>& row, RecoveredObjects* recovered);
  virtual ~PersistentObject();

  // Gives a new object the next id of Context::nextObjId.
  void init(Context& context);
  // Sets the id (a recovered object's), keeping the dirty mark.
  void setObjId(uint64_t id) { idWord_ = (idWord_ & DIRTY_MARK) | (id & ~DIRTY_MARK); }

  bool isDirty() const { return (idWord_ & DIRTY_MARK) != 0; }
  void setDirty() { idWord_ |= DIRTY_MARK; }
  void clearDirty() { idWord_ &= ~DIRTY_MARK; }

  // Records that this object dies (see the file comment). Owner is a
  // persistent container (the monitor instance) or null.
  template <typename Owner, typename Header>
  void preDestroy(Owner* owner, std::shared_ptr<Table<Header>> table) {
    if (owner != nullptr) {
      owner->removeObject(getObjId(), table, nullptr);
    } else {
      removeWithoutOwner(table.get());
    }
  }

 protected:
  // Queues the removal of the row (0, id) on table (null: nothing).
  void removeWithoutOwner(BaseTable* table) const;

 private:
  uint64_t idWord_ = 0;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
