/*
 * Reads a table of named records back at start and passes later changes on to it. open() publishes
 * the table in table_, and put and remove fetch it through current(); until open() has found an
 * enabled store, put answers false and remove does nothing.
 */
#include "persistence/KeyedRecordTable.h"

#include "persistence/PersistInterface.h"
#include "runtime/PersistenceException.h"

namespace com::veloq::zavuvivivu::persistence {

namespace {

struct RowCollector {
  std::vector<KeyedRecordTable::Row>& rows;
  // Copies the key but moves the cells out, so the row handed in is spent afterwards.
  void recover(StringKeyHeader& header, TypedValuesImpl<8, 1>&& values, Table<StringKeyHeader>&) {
    rows.push_back({header.key, std::move(values)});
  }
};

}  // namespace

std::vector<KeyedRecordTable::Row> KeyedRecordTable::open() {
  std::vector<Row> rows;
  PersistInterface* store = PersistInterface::singleton;
  std::shared_ptr<Records> opened;
  if (store != nullptr && store->isEnabled()) {
    Schema schema(name_, STRING_KEY_HEADER);
    for (const Column& column : columns_) schema.addUserColumn(column.first, column.second);
    opened = store->openTable<StringKeyHeader>(schema, {}, false);
    RowCollector collector{rows};
    for (const TypedValuesImpl<8, 3>& row : opened->readAllRows()) {
      // A key without text would read as "": the row names nothing it was
      // written for.
      if (row.size() == 0 || row[0].s == nullptr) {
        throw PersistenceException(std::string("A row of table ") + name_ +
                                   " holds no name in column +key (a damaged row)");
      }
      opened->recoverRow(collector, row);
    }
  }
  std::lock_guard<std::mutex> held(mutex_);
  // Reached only once every row has been accepted: an exception above leaves the previous table in
  // place. With the store disabled, opened is null and this clears the table.
  table_ = std::move(opened);
  return rows;
}

std::shared_ptr<KeyedRecordTable::Records> KeyedRecordTable::current() {
  // The lock covers only the copying of the pointer; the caller's shared_ptr then keeps the table
  // alive even if open() replaces it meanwhile.
  std::lock_guard<std::mutex> held(mutex_);
  return table_;
}

bool KeyedRecordTable::put(const std::string& key, const std::function<void(TypedValuesImpl<8, 1>&)>& fill) {
  std::shared_ptr<Records> records = current();
  if (records == nullptr) return false;
  TypedValuesImpl<8, 1> values(records->getSchema().userTypes());
  if (fill) fill(values);
  StringKeyHeader header(key);
  records->updateRow(header, std::move(values));
  return true;
}

void KeyedRecordTable::remove(const std::string& key) {
  std::shared_ptr<Records> records = current();
  if (records == nullptr) return;
  StringKeyHeader header(key);
  records->removeRow(header);
}

}  // namespace com::veloq::zavuvivivu::persistence
