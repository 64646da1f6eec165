// MemoryTable: a store table kept in memory, the store the engine uses until
// a database store is configured, and the one tests read back.
//
// Rows are kept by the text of their header cells, in key order.
//
// Thread safety: none of its own (see TableInterface).
#ifndef VQENGINE_PERSISTENCE_MEMORYTABLE_H
#define VQENGINE_PERSISTENCE_MEMORYTABLE_H

#include <map>
#include <string>
#include <vector>

#include "persistence/TableInterface.h"
#include "runtime/Schema.h"

namespace com::veloq::zavuvivivu::persistence {

class MemoryTable : public TableInterface {
 public:
  explicit MemoryTable(const Schema& schema);
  ~MemoryTable() override;

  RowIterator* queryAll() const override;
  RowIterator* queryByKey(const TypedValuesImpl<2, 2>& key) override;
  void updateRow(TypedValuesImpl<8, 3>&& row) override;
  void removeRow(TypedValuesImpl<2, 2>&& key) override;
  void activate() override {}
  int64_t countRows() override { return static_cast<int64_t>(rows_.size()); }

  // The schema the rows are kept under; setSchema takes the rows to another
  // (an upgrade step; the cells stay).
  const Schema& getSchema() const { return schema_; }
  void setSchema(const Schema& schema);
  // Replaces every row (rows have the schema's kinds).
  void replaceRows(std::vector<TypedValuesImpl<8, 3>>&& rows);
  // Deep copies of all rows, in key order.
  std::vector<TypedValuesImpl<8, 3>> readAllRows() const;

  size_t rowCount() const { return rows_.size(); }

 private:
  // The identity of a row: its header cells, texts by content.
  std::string keyOf(const CellValue* cells, unsigned count) const;

  Schema schema_;
  std::map<std::string, TypedValuesImpl<8, 3>> rows_;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
