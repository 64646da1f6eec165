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

#include "persistence/TableInterface.h"

namespace com::veloq::zavuvivivu::persistence {

class MemoryTable : public TableInterface {
 public:
  explicit MemoryTable(const Schema& schema);
  ~MemoryTable() override;

  const Schema& getSchema() const override { return schema_; }
  void setSchema(const Schema& schema) override;
  void updateRow(const TypedValuesImpl<8, 3>& row) override;
  void removeRow(const TypedValuesImpl<2, 2>& key) override;
  std::vector<TypedValuesImpl<8, 3>> readAllRows() override;

  size_t rowCount() const { return rows_.size(); }

 private:
  // The identity of a row: its header cells, texts by content.
  std::string keyOf(const CellValue* cells, unsigned count) const;

  Schema schema_;
  std::map<std::string, TypedValuesImpl<8, 3>> rows_;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
