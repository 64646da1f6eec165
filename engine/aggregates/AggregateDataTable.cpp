/*
 * Stores the cells of aggregate instances as table rows keyed by object id and hands them back
 * during a recovery. Writes and removals go straight to the table, while a recovery first loads
 * the whole table into a map with read and then empties that map through take. Each path clears
 * DIRTY_MARK from the id, so an id gives the same key with or without the mark. A null table, the
 * result of opening without an enabled store, turns writes and removals into no-ops.
 */
#include "aggregates/AggregateDataTable.h"

#include <string>
#include <unordered_map>
#include <utility>

#include "persistence/PersistInterface.h"
#include "runtime/EngineLogger.h"
#include "runtime/PersistentObject.h"

namespace com::veloq::zavuvivivu::esq {

struct RecoveringDataRows::Rows {
  std::unordered_map<uint64_t, persistence::TypedValuesImpl<8, 1>> byId;

  // Table::recoverObjects' visit of one row.
  void recover(const persistence::IndependentObjectHeader& header, persistence::TypedValuesImpl<8, 1>&& cells,
               const persistence::Table<persistence::IndependentObjectHeader>& /*table*/) {
    byId.insert_or_assign(header.objId & ~persistence::PersistentObject::DIRTY_MARK, std::move(cells));
  }
};

RecoveringDataRows::RecoveringDataRows() : rows_(std::make_unique<Rows>()) {}
// Defined here because destroying the unique_ptr needs the complete Rows, which the header only
// declares.
RecoveringDataRows::~RecoveringDataRows() = default;

void RecoveringDataRows::read(const AggregateDataTable& table) {
  // Clearing comes first, so rows left untaken by an earlier read cannot reach this one, even when
  // table is null.
  rows_->byId.clear();
  if (table != nullptr) table->recoverObjects(*rows_);
}

bool RecoveringDataRows::take(const AggregateDataTable& table, uint64_t objId,
                              persistence::TypedValuesImpl<8, 1>& out) {
  auto found = rows_->byId.find(objId & ~persistence::PersistentObject::DIRTY_MARK);
  if (found == rows_->byId.end()) {
    warnNoDataRow(table, objId);
    return false;
  }
  // The row is used up: a second take of the same id warns and returns false. On a miss, out is
  // left as it was.
  out = std::move(found->second);
  rows_->byId.erase(found);
  return true;
}

AggregateDataTable openAggregateDataTable(ZavuvivivuType* type, void (*fillSchema)(persistence::Schema&)) {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  if (store == nullptr || !store->isEnabled()) return nullptr;
  persistence::Schema schema(type->getFullName() + " data", persistence::INDEPENDENT_OBJECT_HEADER);
  fillSchema(schema);
  return store->openTable<persistence::IndependentObjectHeader>(schema, {}, false);
}

void writeAggregateDataRow(const AggregateDataTable& table, uint64_t objId, persistence::TypedValuesImpl<8, 1>&& row) {
  if (table == nullptr) return;
  persistence::IndependentObjectHeader header(objId & ~persistence::PersistentObject::DIRTY_MARK);
  table->updateRow(header, std::move(row));
}

void removeAggregateDataRow(const AggregateDataTable& table, uint64_t objId) {
  if (table == nullptr) return;
  persistence::IndependentObjectHeader header(objId & ~persistence::PersistentObject::DIRTY_MARK);
  table->removeRow(header);
}

void warnNoDataRow(const AggregateDataTable& table, uint64_t objId) {
  engineLog(logging::LoggingService::WARN, "No data row for object %lu in table %s",
            static_cast<unsigned long>(objId & ~persistence::PersistentObject::DIRTY_MARK),
            table == nullptr ? "" : table->getSchema().getName().c_str());
}

}  // namespace com::veloq::zavuvivivu::esq
