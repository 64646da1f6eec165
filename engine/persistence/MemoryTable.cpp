/*
 * Stores rows in an ordered map under a byte string built from their header cells, so updates,
 * removals and lookups meet on the same key. Queries copy the matching rows into a heap iterator
 * that the caller must delete; later changes to the table don't show in it.
 */
#include "persistence/MemoryTable.h"

namespace com::veloq::zavuvivivu::persistence {


namespace {

// Walks copies of the rows taken when the query ran.
class MemoryRowIterator : public RowIterator {
 public:
  explicit MemoryRowIterator(std::vector<TypedValuesImpl<8, 3>>&& rows) : rows_(std::move(rows)) {}
  bool valid() const override { return next_ < rows_.size(); }
  RowIterator& operator++() override {
    if (next_ < rows_.size()) ++next_;
    return *this;
  }
  // Needs valid() to be true, as the index is not checked here.
  TypedValuesImpl<8, 3> values() const override { return rows_[next_]; }

 private:
  std::vector<TypedValuesImpl<8, 3>> rows_;
  size_t next_ = 0;
};

}  // namespace

MemoryTable::MemoryTable(const Schema& schema) : schema_(schema) {}

MemoryTable::~MemoryTable() = default;

void MemoryTable::setSchema(const Schema& schema) {
  schema_ = schema;
  // Rows point at the schema's kinds array, which the assignment may have moved.
  for (auto& [key, row] : rows_) row.setTypes(schema_.getTypes().data());
}

std::string MemoryTable::keyOf(const CellValue* cells, unsigned count) const {
  std::string key;
  const unsigned headerCount = schema_.headerCount();
  for (unsigned i = 0; i < headerCount; ++i) {
    CellValue cell;
    // A header cell beyond count is keyed as zero, or as null for a text.
    cell.u = i < count ? cells[i].u : 0;
    TypeDisc kind = schema_.getTypes()[i];
    if (kind == STRING || kind == REFERENCE_OR_STRING) {
      // The prefix tells null from empty text, and the terminator keeps neighbours apart: "ab",
      // "c" gives sab\0sc\0, while "a", "bc" gives sa\0sbc\0.
      key += cell.s == nullptr ? std::string("n") : std::string("s") + cell.s;
      key.push_back('\0');
    } else {
      key.append(reinterpret_cast<const char*>(&cell.u), sizeof(cell.u));
    }
  }
  return key;
}

void MemoryTable::updateRow(TypedValuesImpl<8, 3>&& row) {
  // The key is built before the move takes the row's cells; an equal key overwrites the earlier
  // row.
  TypedValuesImpl<8, 3>& stored = rows_[keyOf(row.cells(), row.size())];
  stored = std::move(row);
  stored.setTypes(schema_.getTypes().data());
}

void MemoryTable::removeRow(TypedValuesImpl<2, 2>&& key) { rows_.erase(keyOf(key.cells(), key.size())); }

void MemoryTable::replaceRows(std::vector<TypedValuesImpl<8, 3>>&& rows) {
  rows_.clear();
  for (auto& row : rows) updateRow(std::move(row));
}

RowIterator* MemoryTable::queryAll() const { return new MemoryRowIterator(readAllRows()); }

RowIterator* MemoryTable::queryByKey(const TypedValuesImpl<2, 2>& key) {
  std::vector<TypedValuesImpl<8, 3>> found;
  auto it = rows_.find(keyOf(key.cells(), key.size()));
  if (it != rows_.end()) found.push_back(it->second);
  return new MemoryRowIterator(std::move(found));
}

std::vector<TypedValuesImpl<8, 3>> MemoryTable::readAllRows() const {
  std::vector<TypedValuesImpl<8, 3>> rows;
  rows.reserve(rows_.size());
  for (const auto& [key, row] : rows_) rows.push_back(row);
  return rows;
}

}  // namespace com::veloq::zavuvivivu::persistence
