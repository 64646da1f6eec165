// KeyedRecordTable: one of the store's own tables of records keyed by a
// name (the row's "+key"), which the engine keeps across a stop and reads
// back at the next start ("+InterruptedMonitors", "+CutDeletions"). It
// opens the table when the store is enabled, checks every row it reads
// back (a row without a key is refused as damaged, naming the table), and
// queues each change with the next snapshot.
//
//   KeyedRecordTable records("+CutDeletions", {{"+force", INTEGER}});
//   for (const KeyedRecordTable::Row& row : records.open()) ... row.key, row.values
//   records.put(name, [&](TypedValuesImpl<8, 1>& values) { ... });  // false without a store
//   records.remove(name);
//
// Thread safety: put and remove may run on any thread (the table queues its
// own changes); open runs on the starting thread.
#ifndef VQENGINE_PERSISTENCE_KEYEDRECORDTABLE_H
#define VQENGINE_PERSISTENCE_KEYEDRECORDTABLE_H

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "runtime/Schema.h"
#include "runtime/StringKeyHeader.h"
#include "runtime/Table.h"
#include "runtime/TypeDisc.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

class KeyedRecordTable {
 public:
  // A row read back: its key and its user cells, in the columns' order.
  struct Row {
    std::string key;
    TypedValuesImpl<8, 1> values;
  };
  using Column = std::pair<const char*, TypeDisc>;

  KeyedRecordTable(const char* name, std::vector<Column> columns) : name_(name), columns_(std::move(columns)) {}

  const char* name() const { return name_; }
  // Opens the table when the store is enabled (forgets it otherwise) and
  // answers its rows; throws PersistenceException for a row without a key.
  std::vector<Row> open();
  // Queues the row of key, its user cells as fill sets them (none set
  // without it); false when there is no store.
  bool put(const std::string& key, const std::function<void(TypedValuesImpl<8, 1>&)>& fill = {});
  // Queues the removal of key's row.
  void remove(const std::string& key);

 private:
  using Records = Table<StringKeyHeader>;
  std::shared_ptr<Records> current();

  const char* const name_;
  const std::vector<Column> columns_;
  std::mutex mutex_;
  std::shared_ptr<Records> table_;  // under mutex_
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
