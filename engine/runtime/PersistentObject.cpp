/*
 * Gives persistent objects their ids and queues the removal of rows that have no owner; the
 * recovery hooks are empty defaults for subclasses to override.
 */
#include "runtime/PersistentObject.h"

#include "runtime/BaseTable.h"
#include "runtime/EngineState.h"

namespace com::veloq::zavuvivivu::persistence {

void PersistentObject::recoverValues(const TypedValuesImpl<8, 1>& /*row*/, RecoveredObjects* /*recovered*/) {}

void PersistentObject::phase3(const TypedValuesImpl<8, 1>& /*row*/, RecoveredObjects* /*recovered*/) {}

PersistentObject::~PersistentObject() = default;

void PersistentObject::init(Context& /*context*/) { setObjId(EngineState::nextObjId.fetch_add(1)); }

void PersistentObject::removeWithoutOwner(BaseTable* table) const {
  if (table == nullptr) return;
  TypedValuesImpl<2, 2> key(table->getSchema().getTypes().data());
  key.checkSize(2);
  key.setValue(0, REFERENCE, cellOf(0));
  // getObjId leaves out the dirty mark, so a dirty object still yields the plain id.
  key.setValue(1, REFERENCE, cellOf(static_cast<int64_t>(getObjId())));
  table->removeRow(std::move(key));
}

}  // namespace com::veloq::zavuvivivu::persistence
