#include "ZavuvivivuTables.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Field.h"
#include "IteratorChunk.h"
#include "Job.h"
#include "ObjectCreator.h"
#include "RecordVaultPlugin.h"
#include "Row.h"
#include "RowChunk.h"
#include "Schema.h"
#include "Singletons.h"
#include "StoreChunk.h"
#include "Table.h"
#include "TableChunk.h"
#include "TablePersistence.h"
#include "connectivity/get.h"

namespace com::veloq::storage_plugin {

namespace {

using com::tarnwell::connectivity10_11_1::get;
using com::tarnwell::connectivity10_11_1::list_t;
using Column = std::pair<const char*, const char*>;
using SchemaPtr = com::veloq::IntrusivePtr<Schema>;
using TablePtr = com::veloq::IntrusivePtr<Table>;

ZavuvivivuTables::PersistentTable open(const com::veloq::epl10_11_1::PersistentZavuvivivuInterface& engine,
                                       const char* name, std::initializer_list<Column> columns) {
  list_t names;
  list_t types;
  for (const Column& column : columns) {
    names.emplace_back(column.first);
    types.emplace_back(column.second);
  }
  return engine.openTable(name, std::move(names), std::move(types));
}

// What recovery has rebuilt so far, by persistence id; dropped at its end,
// when the objects live on in the registry, the stores and the tables.
struct Recovered {
  std::map<uint64_t, std::shared_ptr<Store>> stores;
  std::map<int64_t, Schema::Spec> specs;
  std::map<int64_t, SchemaPtr> schemas;
  std::map<uint64_t, TablePtr> tables;
  // The most numerous by far: hashed.
  std::unordered_map<uint64_t, RowPtr> rows;
  bool olderLayout = false;
  bool currentLayout = false;

  Table* table(int64_t id) const {
    auto at = tables.find(static_cast<uint64_t>(id));
    return at == tables.end() ? nullptr : at->second.get();
  }
  // Null for id 0 (none); std::runtime_error failure for an id not rebuilt.
  RowPtr row(int64_t id, const char* failure) const {
    if (id == 0) return RowPtr();
    auto at = rows.find(static_cast<uint64_t>(id));
    if (at == rows.end()) throw std::runtime_error(failure);
    return at->second;
  }
};

int64_t integerAt(const list_t& row, size_t i) { return get<long>(row.at(i)); }
std::string textAt(const list_t& row, size_t i) { return get<std::string>(row.at(i)); }

void requireValues(const list_t& row, size_t count) {
  if (row.size() < count) throw std::runtime_error("Out of bounds");
}

// Visits every row of table with visit(rowId, row); a row that visit
// refuses (by throwing) is logged at WARN with the table's name and the
// reason, and skipped.
template <typename Visit>
void visitRows(const RecordVaultPlugin& plugin, const ZavuvivivuTables::PersistentTable& table, const char* name,
               Visit visit) {
  auto visitor = [&](uint64_t rowId, const list_t& row) {
    try {
      visit(rowId, row);
      return true;
    } catch (const std::exception& e) {
      plugin.logger.log<TRW_LOG_WARN>("Skipped row %" PRIu64 " of %s during recovery: %s", rowId, name, e.what());
    } catch (...) {
      plugin.logger.log<TRW_LOG_WARN>("Skipped row %" PRIu64 " of %s during recovery: Unknown exception", rowId, name);
    }
    return false;
  };
  table.visitAllRows(visitor);
}

// An empty schema with the given id, for a table whose schema has no
// fields (and so no "+Schemas" rows).
SchemaPtr makePretendCardboardCutoutSchema(const RecordVaultPlugin& plugin, int64_t schemaId) {
  Schema::Spec spec;
  spec.finalise(true);
  return SchemaPtr(new Schema(spec, plugin, schemaId), "makePretendCardboardCutoutSchema");
}

}  // namespace

void ZavuvivivuTables::openTables(const com::veloq::epl10_11_1::PersistentZavuvivivuInterface& engine) {
  misc_ = open(engine, "+Misc", {{"Name", "String"}, {"Value", "String"}});
  stores_ = open(engine, "+Stores", {{"StoreName", "String"}});
  tables_ = open(engine, "+Tables",
                 {{"storeId", "Integer"}, {"TableName", "String"}, {"schemaId", "Integer"}, {"exposeMemoryView", "Boolean"}});
  tables2_ = open(engine, "+Tables2",
                  {{"storeId", "Integer"},
                   {"TableName", "String"},
                   {"schemaId", "Integer"},
                   {"exposeMemoryView", "Boolean"},
                   {"memoryViewDisplayName", "String"},
                   {"memoryViewDescription", "String"}});
  tableEntries_ = open(engine, "+TableEntries", {{"tableId", "Integer"}, {"key", "String"}, {"row", "Integer"}});
  schemas_ = open(engine, "+Schemas",
                  {{"schemaId", "Integer"}, {"index", "Integer"}, {"name", "String"}, {"type", "String"}});
  iteratorChunk_ = open(engine, "+IteratorChunk", {{"itKey", "String"}, {"tableId", "Integer"}});
  rowChunk_ = open(engine, "+RowChunk",
                   {{"itKey", "String"}, {"tableId", "Integer"}, {"rowId", "Integer"}, {"origRowId", "Integer"}});
  scenarioChunk_ = open(engine, "+ScenarioChunk", {{"itKey", "String"}});
  storeChunk_ = open(engine, "+StoreChunk", {{"storeId", "Integer"}});
  tableChunk_ = open(engine, "+TableChunk", {{"tableId", "Integer"}});
}

void ZavuvivivuTables::recoverStates(RecordVaultPlugin& plugin) {
  const auto& engine = RecordVaultPlugin::zavuvivivu;
  openTables(engine);
  Recovered got;

  visitRows(plugin, misc(), "+Misc", [&](uint64_t rowId, const list_t& row) {
    if (textAt(row, 0) != "NextId") return;
    const std::string text = textAt(row, 1);
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0) throw std::runtime_error("NextId is not a decimal integer");
    Job::setNextId(value);
    lastPersistedNextId_ = value;
    nextIdRowId_ = rowId;
  });

  visitRows(plugin, stores(), "+Stores", [&](uint64_t rowId, const list_t& row) {
    auto store = std::make_shared<Store>(rowId, row);
    got.stores[rowId] = store;
    if (!singletons::storage.has(store->getName().c_str()))
      singletons::storage.addRecovered(store->getName().c_str(), store);
  });

  visitRows(plugin, schemas(), "+Schemas", [&](uint64_t, const list_t& row) {
    requireValues(row, 4);
    const int64_t schemaId = integerAt(row, 0);
    const int64_t index = integerAt(row, 1);
    if (index < 0) throw std::runtime_error("Out of bounds");
    const std::string name = textAt(row, 2);
    const std::string type = textAt(row, 3);
    if (findTraits(type.c_str()) == nullptr) throw std::runtime_error("Unknown field type " + type);
    got.specs[schemaId].addField(static_cast<size_t>(index), name.c_str(), type.c_str());
  });
  for (auto& [schemaId, spec] : got.specs) {
    spec.finalise(true);
    got.schemas[schemaId] = SchemaPtr(new Schema(spec, plugin, schemaId), "recoverStates");
  }

  auto recoverTable = [&](bool olderLayout, uint64_t rowId, const list_t& row) {
    requireValues(row, olderLayout ? 4 : 6);
    auto store = got.stores.find(static_cast<uint64_t>(integerAt(row, 0)));
    if (store == got.stores.end()) throw std::runtime_error("Could not find required store table");
    const std::string name = textAt(row, 1);
    if (store->second->tables.has(name.c_str())) throw std::runtime_error("Table '" + name + "' already in store");
    const int64_t schemaId = integerAt(row, 2);
    SchemaPtr& schema = got.schemas[schemaId];
    if (!schema) schema = makePretendCardboardCutoutSchema(plugin, schemaId);
    schema->recoverMemoryView(get<bool>(row.at(3)), olderLayout ? std::string() : textAt(row, 4),
                              olderLayout ? std::string() : textAt(row, 5));
    TablePtr table(new Table(plugin, RecoveredObject(rowId), store->second, *schema, name, store->second->getName(), 0),
                   "recoverStates");
    table->setPersistence(std::make_unique<ZavuvivivuPersistence>(plugin));
    store->second->tables.addRecovered(name.c_str(), BaseTablePtr(table.get(), "recoverStates"));
    got.tables[rowId] = table;
    (olderLayout ? got.olderLayout : got.currentLayout) = true;
  };
  std::vector<uint64_t> olderRows;
  visitRows(plugin, tables(), "+Tables", [&](uint64_t rowId, const list_t& row) {
    recoverTable(true, rowId, row);
    olderRows.push_back(rowId);
  });
  visitRows(plugin, tables2(), "+Tables2",
            [&](uint64_t rowId, const list_t& row) { recoverTable(false, rowId, row); });
  if (got.olderLayout) {
    if (got.currentLayout)
      throw std::runtime_error("Corrupt persistence database contains both 4.x and 5.x ZizuzuRizir tables");
    for (const auto& [id, table] : got.tables) table->updateZavuvivivuPersistentRow(plugin);
    // Once the current layout holds them, the older rows would only make
    // the next recovery find both layouts.
    for (uint64_t rowId : olderRows) tables().removeRow(rowId);
  }

  // Not a structured binding: the row reader below captures the schema.
  for (const auto& entry : got.schemas) {
    const auto& schemaId = entry.first;
    const auto& schema = entry.second;
    const ZavuvivivuTables::PersistentTable* rows = schema->engineTable();
    if (rows == nullptr) continue;
    const std::string name = "SchemaId:" + std::to_string(schemaId);
    const size_t fields = schema->spec().nameIndex.size();
    visitRows(plugin, *rows, name.c_str(), [&](uint64_t rowId, const list_t& values) {
      requireValues(values, fields);
      RowPtr row = Row::make(*schema);
      Row& slots = row.write();
      for (size_t i = 0; i < fields; ++i) setField(slots.typeOf(i), slots[i], values.at(i));
      slots[fields].id.id = static_cast<int64_t>(rowId);
      got.rows[rowId] = row;
    });
  }

  visitRows(plugin, tableEntries(), "+TableEntries", [&](uint64_t rowId, const list_t& row) {
    requireValues(row, 3);
    const char* failure = "Could not find required table or row for table entry";
    Table* table = got.table(integerAt(row, 0));
    const int64_t rowRef = integerAt(row, 2);
    if (table == nullptr || rowRef == 0) throw std::runtime_error(failure);
    RowPtr value = got.row(rowRef, failure);
    table->create(textAt(row, 1).c_str()).setEntry(static_cast<int64_t>(rowId), value);
  });

  visitRows(plugin, iteratorChunk(), "+IteratorChunk", [&](uint64_t chunkId, const list_t& row) {
    requireValues(row, 2);
    const int64_t tableId = integerAt(row, 1);
    Table::Iterator position;
    if (tableId != 0) {
      Table* table = got.table(tableId);
      if (table == nullptr) throw std::runtime_error("Could not find required table for iterator chunk");
      position = table->create(textAt(row, 0).c_str());
    }
    new IteratorChunk(engine, chunkId, position);  // the engine holds it from here
  });

  visitRows(plugin, rowChunk(), "+RowChunk", [&](uint64_t chunkId, const list_t& row) {
    requireValues(row, 4);
    const char* failure = "Could not find required row for row chunk";
    Table* table = got.table(integerAt(row, 1));
    if (table == nullptr) throw std::runtime_error(failure);
    RowPtr working = got.row(integerAt(row, 2), failure);
    RowPtr expected = got.row(integerAt(row, 3), failure);
    new RowChunk(engine, chunkId, table->create(textAt(row, 0).c_str()), working, expected);
  });

  visitRows(plugin, tableChunk(), "+TableChunk", [&](uint64_t chunkId, const list_t& row) {
    auto table = got.tables.find(static_cast<uint64_t>(integerAt(row, 0)));
    if (table == got.tables.end()) throw std::runtime_error("Could not find required table for table chunk");
    new TableChunk(engine, chunkId, table->second);
  });

  visitRows(plugin, storeChunk(), "+StoreChunk", [&](uint64_t chunkId, const list_t& row) {
    auto store = got.stores.find(static_cast<uint64_t>(integerAt(row, 0)));
    if (store == got.stores.end()) throw std::runtime_error("Could not find required store for store chunk");
    new StoreChunk(engine, chunkId, store->second);
  });
}

void ZavuvivivuTables::persistStates(const RecordVaultPlugin&) {
  const int64_t next = Job::getNextId();
  if (next != lastPersistedNextId_) {
    // Remembered first: a refused write is not repeated until the counter
    // moves again.
    lastPersistedNextId_ = next;
    if (nextIdRowId_ == 0) nextIdRowId_ = RecordVaultPlugin::zavuvivivu.getUniqueID();
    char text[32];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(next));
    list_t row;
    row.emplace_back("NextId");
    row.emplace_back(text);
    misc().updateRow(nextIdRowId_, std::move(row));
  }
  singletons::storage.visit_all([](const std::shared_ptr<Store>& store) {
    if (store->getKind() != StoreKind::ZavuvivivuPersistent) return;
    store->tables.visit_all([](const BaseTablePtr& entry) {
      Table* table = entry->asMemTable();
      if (table == nullptr) return;
      if (auto* persistence = dynamic_cast<ZavuvivivuPersistence*>(table->getPersistence()))
        persistence->zavuvivivuPersistAndClear(*table);
    });
  });
}

void ZavuvivivuTables::removeChunks(uint64_t id) const {
  for (const PersistentTable* table : {&iteratorChunk(), &rowChunk(), &scenarioChunk(), &storeChunk(), &tableChunk()})
    table->removeRow(id);
}

const ZavuvivivuTables::PersistentTable& ZavuvivivuTables::opened(const std::optional<PersistentTable>& table) {
  if (!table) throw std::runtime_error("Zavuvivivu-persistent tables are not open");
  return *table;
}

}  // namespace com::veloq::storage_plugin
