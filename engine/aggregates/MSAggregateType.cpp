/*
 * Opens the type's instance table and hashes its values. Activation runs the scaffold's part
 * first, then opens the table; a repeated activation returns early and leaves the table alone.
 */
#include "aggregates/MSAggregateType.h"

#include "persistence/PersistInterface.h"
#include "runtime/Schema.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu::esq {

void MSAggregateType::activate() {
  if (isActive()) return;
  TypeScaffold::activate();
  initPersistenceSchema();
}

void MSAggregateType::initPersistenceSchema() {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  if (store == nullptr || !store->isEnabled()) return;
  persistence::Schema schema(getFullName(), persistence::OBJECT_HEADER);
  // Columns follow member order, so column i belongs to member i.
  for (unsigned i = 0; i < numMembers(); ++i) schema.addUserColumn(getMember(i)->name, getMemberType(i));
  table = store->openTable<persistence::ObjectHeader>(schema, {}, false);
}

uint64_t MSAggregateType::hashImpl(ZavuvivivuValue v) {
  if (v.o == nullptr) return 0;
  // The flag is folded over the finished member hash; folding it earlier would give other hashes.
  return static_cast<MSAggregateInstance*>(v.o)->foldFlag(TypeScaffold::hashImpl(v));
}

}  // namespace com::veloq::zavuvivivu::esq
