// esq::DataTableAggregateType<X> and the data-table helpers: the built-in
// aggregates whose state lives in ROZ containers (countUnique, percentile)
// keep, beside the type's table of instances (the object header only), a
// data table named by the type's full name + " data", one row per instance
// keyed by its object id (the independent-object header, "+objId"), whose
// cells name the containers' object ids and hold the plain fields. The
// containers persist their contents themselves.
//
//   X supplies  static void fillDataSchema(persistence::Schema&)
//               void writeDataRow(uint64_t objId) const    (Persistent.h)
//               void removeDataRow(uint64_t objId) const
//
// The instance's two rows are written together at the snapshot after a
// change; when a persistent instance dies the removal of its data row is
// queued with that of its main row, so no data row outlives its instance.
// A recovery of the type reads the data table once, before it makes the
// recovered instances, and each instance then takes its own row by its id
// (RecoveringDataRows), so recovery costs one pass over the table rather
// than one per instance.
//
// Thread safety: as BuiltinAggregateType.h; queueing rows is safe from any
// thread (Table.h), the scan reads under the store's lock.
#ifndef VQENGINE_AGGREGATES_AGGREGATEDATATABLE_H
#define VQENGINE_AGGREGATES_AGGREGATEDATATABLE_H

#include <cstdint>
#include <memory>

#include "aggregates/BuiltinAggregateType.h"
#include "runtime/IndependentObjectHeader.h"

namespace com::veloq::zavuvivivu::esq {

using AggregateDataTable = std::shared_ptr<persistence::Table<persistence::IndependentObjectHeader>>;

// Opens type's data table (its full name + " data", the independent-object
// header, then fillSchema's columns); null while persistence is off.
AggregateDataTable openAggregateDataTable(ZavuvivivuType* type, void (*fillSchema)(persistence::Schema&));
// Queues the row of objId (cells sized to the schema by the caller).
void writeAggregateDataRow(const AggregateDataTable& table, uint64_t objId, persistence::TypedValuesImpl<8, 1>&& row);
// Queues the removal of the row of objId; nothing without a table.
void removeAggregateDataRow(const AggregateDataTable& table, uint64_t objId);
// The WARN of an instance without data row, or whose row names nothing
// recovered: "No data row for object %lu in table %s".
void warnNoDataRow(const AggregateDataTable& table, uint64_t objId);

// The rows of a data table read at the start of a recovery, by object id,
// until each recovered instance takes its own.
class RecoveringDataRows {
 public:
  RecoveringDataRows();
  ~RecoveringDataRows();
  RecoveringDataRows(const RecoveringDataRows&) = delete;
  RecoveringDataRows& operator=(const RecoveringDataRows&) = delete;

  // Every row of table (none without one), replacing those held.
  void read(const AggregateDataTable& table);
  // Moves the cells of objId's row to out; false, with the WARN above, when
  // there is none.
  bool take(const AggregateDataTable& table, uint64_t objId, persistence::TypedValuesImpl<8, 1>& out);

 private:
  struct Rows;
  std::unique_ptr<Rows> rows_;
};

template <class X>
class DataTableAggregateType : public BuiltinAggregateType<X> {
 public:
  DataTableAggregateType(AggregateFamily* family, const AggregateType::Sig& sig, ZavuvivivuType* result)
      : BuiltinAggregateType<X>(family, sig, result, false) {}

  void initPersistenceSchema() override {
    BuiltinAggregateType<X>::initPersistenceSchema();
    dataTable = openAggregateDataTable(this, &X::fillDataSchema);
  }
  void recoverObjectsImpl(MThreadRecoverer& recoverer) override {
    recoveringRows.read(dataTable);
    BuiltinAggregateType<X>::recoverObjectsImpl(recoverer);
  }

  AggregateDataTable dataTable;
  RecoveringDataRows recoveringRows;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
