#include "persistence/MemoryTable.h"

namespace com::veloq::zavuvivivu::persistence {

TableInterface::~TableInterface() = default;

MemoryTable::MemoryTable(const Schema& schema) : schema_(schema) {}

MemoryTable::~MemoryTable() = default;

void MemoryTable::setSchema(const Schema& schema) {
  schema_ = schema;
  for (auto& [key, row] : rows_) row.setTypes(schema_.getTypes().data());
}

std::string MemoryTable::keyOf(const CellValue* cells, unsigned count) const {
  std::string key;
  const unsigned headerCount = schema_.headerCount();
  for (unsigned i = 0; i < headerCount; ++i) {
    CellValue cell;
    cell.u = i < count ? cells[i].u : 0;
    TypeDisc kind = schema_.getTypes()[i];
    if (kind == STRING || kind == REFERENCE_OR_STRING) {
      key += cell.s == nullptr ? std::string("n") : std::string("s") + cell.s;
      key.push_back('\0');
    } else {
      key.append(reinterpret_cast<const char*>(&cell.u), sizeof(cell.u));
    }
  }
  return key;
}

void MemoryTable::updateRow(const TypedValuesImpl<8, 3>& row) {
  TypedValuesImpl<8, 3>& stored = rows_[keyOf(row.cells(), row.size())];
  stored.copyFrom(row);
  stored.setTypes(schema_.getTypes().data());
}

void MemoryTable::removeRow(const TypedValuesImpl<2, 2>& key) { rows_.erase(keyOf(key.cells(), key.size())); }

std::vector<TypedValuesImpl<8, 3>> MemoryTable::readAllRows() {
  std::vector<TypedValuesImpl<8, 3>> rows;
  rows.reserve(rows_.size());
  for (const auto& [key, row] : rows_) rows.push_back(row);
  return rows;
}

}  // namespace com::veloq::zavuvivivu::persistence
