/*
 * Converts between the store's rows and a plug-in's arrays of 64-bit entries, with the table's
 * schema deciding how each entry is read. Both directions check the column kinds first, so an
 * unsupported column fails before a row is built or handed out. A write passes a typed row and a
 * header made from the row id to the store table; a query fills one array again and again.
 */
#include "plugins/PluginTable.h"

#include <vector>

#include "persistence/PersistInterface.h"
#include "runtime/Schema.h"

namespace com::veloq::zavuvivivu {

using namespace persistence;

namespace {

constexpr const char* kInvalidKind = "invalid schema type";

bool isValueKind(TypeDisc kind) {
  return kind == STRING || kind == FLOAT || kind == INTEGER || kind == BOOLEAN || kind == DECIMAL;
}

// Every user column must be of a kind a row value can hold; checked before
// anything of a row is built.
void checkColumnKinds(const Schema& schema) {
  for (unsigned c = 0; c < schema.userColumnCount(); ++c)
    if (!isValueKind(schema.userTypes()[c])) throw VQ_PluginException(kInvalidKind);
}

}  // namespace

void PluginTable::updateRow(uint64_t rowId, const VQ_PersistedValue* values) {
  const Schema& schema = table_->getSchema();
  checkColumnKinds(schema);
  TypedValuesImpl<8, 1> row(schema.userTypes());
  const unsigned columns = schema.userColumnCount();
  row.checkSize(columns);
  for (unsigned c = 0; c < columns; ++c) {
    const TypeDisc kind = schema.userTypes()[c];
    CellValue cell;
    if (kind == STRING) {
      cell = cellOfText(values[c].s);  // copied by the row
    } else if (kind == BOOLEAN) {
      cell = cellOf(values[c].b ? 1 : 0);
    } else {
      cell.u = values[c].d;  // the entry's 64 bits, whatever their kind
    }
    row.setValue(c, kind, cell);
  }
  IndependentObjectHeader header(rowId);
  table_->updateRow(header, std::move(row));
}

void PluginTable::removeRow(uint64_t rowId) {
  IndependentObjectHeader header(rowId);
  table_->removeRow(header);
}

PluginTable::~PluginTable() {
  // With no store left, the table is not queued for removal.
  if (PersistInterface::singleton != nullptr) PersistInterface::singleton->deleteTable(table_);
}

void PluginTable::queryAllImpl(const ElementFn& fn) {
  const Schema& schema = table_->getSchema();
  checkColumnKinds(schema);
  const unsigned headerCount = schema.headerCount();
  const unsigned columns = schema.userColumnCount();
  std::vector<VQ_PersistedValue> values(columns);
  for (const auto& row : table_->readAllRows()) {
    for (unsigned c = 0; c < columns; ++c) {
      // Header cells come first in a stored row: with one of them, user column 2 is cell 3.
      const unsigned cell = headerCount + c;
      VQ_PersistedValue& value = values[c];
      // Clears what the previous row left, so a column missing from a short row reads as zero.
      value.d = 0;
      if (cell >= row.size()) continue;
      if (schema.userTypes()[c] == STRING) {
        value.s = row[cell].s;
      } else if (schema.userTypes()[c] == BOOLEAN) {
        value.b = (row[cell].u & 1) != 0;
      } else {
        value.d = row[cell].u;
      }
    }
    // The next row overwrites this array, so fn must copy whatever it keeps.
    fn(row[0].u, values.data());
  }
}

}  // namespace com::veloq::zavuvivivu
