// RecoveryViewCache and RecoveryView: indexed access to a table's stored
// rows during one recovery. Recoverers that rebuild the children of an
// object (partitions of a query, groups of a partition) read only the rows
// whose key column holds the parent's id; reading the whole table once per
// parent would make recovery quadratic.
//
//   RecoveryViewCache cache;                          // one per recovery
//   RecoveryView<ObjectHeader>& view = cache.get(table, 0);
//   view.recoverObjects(recoverer, queryId);          // rows whose user column 0 is queryId
//   cache.getByHeader(items, 0).recoverObjects(recoverer, queryId);  // "+queryId" is queryId
//
// get(table, column) reads every row of the table once, on the first request
// for that (table, user column) pair, and groups the rows by the text of the
// column's cell (texts as stored, numbers in decimal, booleans "true" or
// "false"); later requests return the same view. getByHeader(table, column)
// does the same on a header column (the parent's id of a child table, such
// as "+queryId" of a query's item rows), its cell decoded as the table's
// recovery decodes it (an id kept as "r:" text is the id). recoverObjects
// hands the rows of one key, in the store's order, to
// recoverer.recover(header, userValues, table) as Table::recoverObjects does.
// getGrouped(table, tag, keysOf) files each row under the keys that
// keysOf(header, userValues) gives it (a std::vector<std::string>: a row may
// belong to several keys, or to none), for rows whose owner is known only
// by what the row's cells resolve to; tag tells apart the groupings of one
// table.
//
// Thread safety: none; used by the one thread that recovers.
#ifndef VQENGINE_PERSISTENCE_RECOVERYVIEWCACHE_H
#define VQENGINE_PERSISTENCE_RECOVERYVIEWCACHE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/PersistenceException.h"
#include "runtime/Table.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

// The text a cell of kind `kind` is indexed by.
std::string recoveryKeyText(const CellValue& cell, TypeDisc kind);
// The text header cell `column` of schema is indexed by: as
// recoveryKeyText, but an id kept as "r:" text is the id in decimal; a
// malformed one raises PersistenceException.
std::string recoveryHeaderKeyText(const CellValue& cell, const Schema& schema, unsigned column);

template <typename Header>
class RecoveryView {
 public:
  // Where the key of a row is.
  enum class KeyIn { UserColumn, HeaderColumn };

  // Reads the table's rows and indexes them by user or header column
  // `column`.
  RecoveryView(std::shared_ptr<Table<Header>> table, unsigned column, KeyIn kind = KeyIn::UserColumn)
      : table_(std::move(table)) {
    const Schema& schema = table_->getSchema();
    const unsigned headerCount = schema.headerCount();
    const unsigned index = kind == KeyIn::UserColumn ? headerCount + column : column;
    if (kind == KeyIn::HeaderColumn && index >= headerCount) {
      throw PersistenceException(schema, "No header column " + std::to_string(column) + " to index");
    }
    for (auto& row : table_->readAllRows()) {
      CellValue empty;
      empty.u = 0;
      const CellValue& cell = index < row.size() ? row[index] : empty;
      std::string key = kind == KeyIn::UserColumn ? recoveryKeyText(cell, schema.getTypes()[index])
                                                  : recoveryHeaderKeyText(cell, schema, index);
      rows_[key].push_back(std::move(row));
    }
  }

  // Reads the table's rows and files each under the keys that
  // keysOf(header, userValues) returns.
  template <typename KeysOf>
  RecoveryView(std::shared_ptr<Table<Header>> table, KeysOf& keysOf) : table_(std::move(table)) {
    KeyCollector<KeysOf> collector{keysOf, {}};
    for (auto& row : table_->readAllRows()) {
      table_->recoverRow(collector, row);
      if (collector.keys.empty()) continue;
      for (size_t i = 1; i < collector.keys.size(); ++i) rows_[collector.keys[i]].push_back(row);
      rows_[collector.keys.front()].push_back(std::move(row));
    }
  }

  template <typename Recoverer>
  void recoverObjects(Recoverer& recoverer, const std::string& key) {
    auto found = rows_.find(key);
    if (found == rows_.end()) return;
    for (const auto& row : found->second) table_->recoverRow(recoverer, row);
  }
  template <typename Recoverer>
  void recoverObjects(Recoverer& recoverer, uint64_t key) {
    recoverObjects(recoverer, std::to_string(key));
  }

  // The number of rows with that key.
  size_t count(const std::string& key) const {
    auto found = rows_.find(key);
    return found == rows_.end() ? 0 : found->second.size();
  }

 private:
  // A recoverer that only asks keysOf for the keys of the row it is shown.
  template <typename KeysOf>
  struct KeyCollector {
    KeysOf& keysOf;
    std::vector<std::string> keys;
    void recover(const Header& header, TypedValuesImpl<8, 1>&& values, Table<Header>&) {
      keys = keysOf(header, values);
    }
  };

  std::shared_ptr<Table<Header>> table_;
  std::unordered_map<std::string, std::vector<TypedValuesImpl<8, 3>>> rows_;
};

class RecoveryViewCache {
 public:
  RecoveryViewCache();
  ~RecoveryViewCache();
  RecoveryViewCache(const RecoveryViewCache&) = delete;
  RecoveryViewCache& operator=(const RecoveryViewCache&) = delete;

  // The view of table indexed by its user column `column`, built on the
  // first request. The view lives as long as the cache.
  template <typename Header>
  RecoveryView<Header>& get(const std::shared_ptr<Table<Header>>& table, unsigned column) {
    return view(table, column, RecoveryView<Header>::KeyIn::UserColumn);
  }
  // The view of table indexed by its header column `column`, built on the
  // first request. A column past the header raises PersistenceException.
  template <typename Header>
  RecoveryView<Header>& getByHeader(const std::shared_ptr<Table<Header>>& table, unsigned column) {
    return view(table, column, RecoveryView<Header>::KeyIn::HeaderColumn);
  }
  // The view of table grouped by keysOf (see RecoveryView), built on the
  // first request for (table, tag); later requests return it whatever
  // keysOf they give.
  template <typename Header, typename KeysOf>
  RecoveryView<Header>& getGrouped(const std::shared_ptr<Table<Header>>& table, unsigned tag, KeysOf keysOf) {
    auto& slot = views_[{table.get(), {kGrouped, tag}}];
    if (slot == nullptr) slot = std::make_shared<RecoveryView<Header>>(table, keysOf);
    return *static_cast<RecoveryView<Header>*>(slot.get());
  }

 private:
  template <typename Header>
  RecoveryView<Header>& view(const std::shared_ptr<Table<Header>>& table, unsigned column,
                             typename RecoveryView<Header>::KeyIn kind) {
    const unsigned headerColumn = kind == RecoveryView<Header>::KeyIn::HeaderColumn ? 1 : 0;
    auto& slot = views_[{table.get(), {headerColumn, column}}];
    if (slot == nullptr) slot = std::make_shared<RecoveryView<Header>>(table, column, kind);
    return *static_cast<RecoveryView<Header>*>(slot.get());
  }

  // The first of the pair of a grouping's entry (a column's is 0 or 1).
  static constexpr unsigned kGrouped = 2;
  // By (table, (header column?, column)) or (table, (kGrouped, tag)); a
  // table has one header kind, so the type behind each entry is the
  // RecoveryView of that table's header.
  std::map<std::pair<const BaseTable*, std::pair<unsigned, unsigned>>, std::shared_ptr<void>> views_;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
