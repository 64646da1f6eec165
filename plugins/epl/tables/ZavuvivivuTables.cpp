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

// The row visitors of recovery, one per table, in the order recoverStates
// walks the tables. Each throws to refuse a row (visitRows logs and skips
// it) and adds what it rebuilt to the Recovered record.

// "+Misc": the job id counter, remembered with its row.
class MiscRecoverer {
 public:
  MiscRecoverer(int64_t& lastPersisted, uint64_t& rowIdOut) : lastPersisted_(lastPersisted), rowId_(rowIdOut) {}
  void operator()(uint64_t rowId, const list_t& row) const {
    if (textAt(row, 0) != "NextId") return;
    const std::string text = textAt(row, 1);
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0) throw std::runtime_error("NextId is not a decimal integer");
    Job::setNextId(value);
    lastPersisted_ = value;
    rowId_ = rowId;
  }

 private:
  int64_t& lastPersisted_;
  uint64_t& rowId_;
};

// "+Stores": a store known by its id, and in the registry unless its name
// is taken already.
class StoreRecoverer {
 public:
  explicit StoreRecoverer(Recovered& got) : got_(got) {}
  void operator()(uint64_t rowId, const list_t& row) const {
    auto store = std::make_shared<Store>(rowId, row);
    got_.stores[rowId] = store;
    if (!singletons::storage.has(store->getName().c_str()))
      singletons::storage.addRecovered(store);
  }

 private:
  Recovered& got_;
};

// "+Schemas": one field of a schema's specification.
class SchemaRecoverer {
 public:
  explicit SchemaRecoverer(Recovered& got) : got_(got) {}
  void operator()(uint64_t /*rowId*/, const list_t& row) const {
    requireValues(row, 4);
    const int64_t schemaId = integerAt(row, 0);
    const int64_t index = integerAt(row, 1);
    if (index < 0) throw std::runtime_error("Out of bounds");
    const std::string name = textAt(row, 2);
    const std::string type = textAt(row, 3);
    if (findTraits(type.c_str()) == nullptr) throw std::runtime_error("Unknown field type " + type);
    got_.specs[schemaId].addField(static_cast<size_t>(index), name.c_str(), type.c_str());
  }

 private:
  Recovered& got_;
};

// "+Tables" (OlderLayout: four columns, no memory view texts) and
// "+Tables2": a table in its store, over its schema (an empty one when the
// schema had no fields).
template <bool OlderLayout>
class TableRecoverer {
 public:
  TableRecoverer(RecordVaultPlugin& plugin, Recovered& got) : plugin_(plugin), got_(got) {}
  void operator()(uint64_t rowId, const list_t& row) const {
    requireValues(row, OlderLayout ? 4 : 6);
    auto store = got_.stores.find(static_cast<uint64_t>(integerAt(row, 0)));
    if (store == got_.stores.end()) throw std::runtime_error("Could not find required store table");
    const std::string name = textAt(row, 1);
    if (store->second->tables.has(name.c_str())) throw std::runtime_error("Table '" + name + "' already in store");
    const int64_t schemaId = integerAt(row, 2);
    SchemaPtr& schema = got_.schemas[schemaId];
    if (!schema) schema = makePretendCardboardCutoutSchema(plugin_, schemaId);
    schema->recoverMemoryView(get<bool>(row.at(3)), OlderLayout ? std::string() : textAt(row, 4),
                              OlderLayout ? std::string() : textAt(row, 5));
    TablePtr table(new Table(plugin_, RecoveredObject(rowId), store->second, *schema, name, store->second->getName(), 0),
                   "recoverStates");
    table->setPersistence(std::make_unique<ZavuvivivuPersistence>(plugin_));
    Store::addRecovered(store->second, plugin_, name.c_str(), BaseTablePtr(table.get(), "recoverStates"), *schema);
    got_.tables[rowId] = table;
    (OlderLayout ? got_.olderLayout : got_.currentLayout) = true;
  }

 private:
  RecordVaultPlugin& plugin_;
  Recovered& got_;
};

// "SchemaId:<id>": one row of the schema, its fields converted in index
// order.
class RowRecoverer {
 public:
  RowRecoverer(Recovered& got, Schema& schema)
      : got_(got), schema_(schema), fields_(schema.spec().nameIndex.size()) {}
  void operator()(uint64_t rowId, const list_t& values) const {
    const size_t fields = fields_;
    requireValues(values, fields);
    RowPtr row = Row::make(schema_);
    Row& slots = row.write();
    for (size_t i = 0; i < fields; ++i) Field::ColumnFromCorrPVisitor(slots.typeOf(i), slots[i], values.at(i));
    slots[fields].id.id = static_cast<int64_t>(rowId);
    got_.rows[rowId] = row;
  }

 private:
  Recovered& got_;
  Schema& schema_;
  const size_t fields_;
};

// "+TableEntries": a table's entry under its key, holding its row.
class TableEntryRecoverer {
 public:
  explicit TableEntryRecoverer(const Recovered& got) : got_(got) {}
  void operator()(uint64_t rowId, const list_t& row) const {
    requireValues(row, 3);
    const char* failure = "Could not find required table or row for table entry";
    Table* table = got_.table(integerAt(row, 0));
    const int64_t rowRef = integerAt(row, 2);
    if (table == nullptr || rowRef == 0) throw std::runtime_error(failure);
    RowPtr value = got_.row(rowRef, failure);
    table->create(textAt(row, 1).c_str()).setEntry(static_cast<int64_t>(rowId), value);
  }

 private:
  const Recovered& got_;
};

// "+IteratorChunk": an iterator chunk, on its table's key or on no table.
class IteratorChunkRecoverer {
 public:
  IteratorChunkRecoverer(const com::veloq::epl10_11_1::PersistentZavuvivivuInterface& engine, const Recovered& got)
      : engine_(engine), got_(got) {}
  void operator()(uint64_t chunkId, const list_t& row) const {
    requireValues(row, 2);
    const int64_t tableId = integerAt(row, 1);
    Table::Iterator position;
    if (tableId != 0) {
      Table* table = got_.table(tableId);
      if (table == nullptr) throw std::runtime_error("Could not find required table for iterator chunk");
      position = table->create(textAt(row, 0).c_str());
    }
    new IteratorChunk(engine_, chunkId, position);  // the engine holds it from here
  }

 private:
  const com::veloq::epl10_11_1::PersistentZavuvivivuInterface& engine_;
  const Recovered& got_;
};

// "+RowChunk": a row chunk on its table's key, with its working and
// original rows (each absent when its id is 0).
class RowChunkRecoverer {
 public:
  RowChunkRecoverer(const com::veloq::epl10_11_1::PersistentZavuvivivuInterface& engine, const Recovered& got)
      : engine_(engine), got_(got) {}
  void operator()(uint64_t chunkId, const list_t& row) const {
    requireValues(row, 4);
    const char* failure = "Could not find required row for row chunk";
    Table* table = got_.table(integerAt(row, 1));
    if (table == nullptr) throw std::runtime_error(failure);
    RowPtr working = got_.row(integerAt(row, 2), failure);
    RowPtr expected = got_.row(integerAt(row, 3), failure);
    new RowChunk(engine_, chunkId, table->create(textAt(row, 0).c_str()), working, expected);
  }

 private:
  const com::veloq::epl10_11_1::PersistentZavuvivivuInterface& engine_;
  const Recovered& got_;
};

// "+TableChunk": a chunk of a recovered table.
class TableChunkRecoverer {
 public:
  TableChunkRecoverer(const com::veloq::epl10_11_1::PersistentZavuvivivuInterface& engine, const Recovered& got)
      : engine_(engine), got_(got) {}
  void operator()(uint64_t chunkId, const list_t& row) const {
    auto table = got_.tables.find(static_cast<uint64_t>(integerAt(row, 0)));
    if (table == got_.tables.end()) throw std::runtime_error("Could not find required table for table chunk");
    new TableChunk(engine_, chunkId, table->second);
  }

 private:
  const com::veloq::epl10_11_1::PersistentZavuvivivuInterface& engine_;
  const Recovered& got_;
};

// "+StoreChunk": a chunk of a recovered store.
class StoreChunkRecoverer {
 public:
  StoreChunkRecoverer(const com::veloq::epl10_11_1::PersistentZavuvivivuInterface& engine, const Recovered& got)
      : engine_(engine), got_(got) {}
  void operator()(uint64_t chunkId, const list_t& row) const {
    auto store = got_.stores.find(static_cast<uint64_t>(integerAt(row, 0)));
    if (store == got_.stores.end()) throw std::runtime_error("Could not find required store for store chunk");
    new StoreChunk(engine_, chunkId, store->second);
  }

 private:
  const com::veloq::epl10_11_1::PersistentZavuvivivuInterface& engine_;
  const Recovered& got_;
};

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

  visitRows(plugin, misc(), "+Misc", MiscRecoverer(lastPersistedNextId_, nextIdRowId_));
  visitRows(plugin, stores(), "+Stores", StoreRecoverer(got));
  visitRows(plugin, schemas(), "+Schemas", SchemaRecoverer(got));
  for (auto& [schemaId, spec] : got.specs) {
    spec.finalise(true);
    got.schemas[schemaId] = SchemaPtr(new Schema(spec, plugin, schemaId), "recoverStates");
  }

  std::vector<uint64_t> olderRows;
  const TableRecoverer<true> olderTable(plugin, got);
  visitRows(plugin, tables(), "+Tables", [&](uint64_t rowId, const list_t& row) {
    olderTable(rowId, row);
    olderRows.push_back(rowId);
  });
  visitRows(plugin, tables2(), "+Tables2", TableRecoverer<false>(plugin, got));
  if (got.olderLayout) {
    if (got.currentLayout)
      throw std::runtime_error("Corrupt persistence database contains both 4.x and 5.x ZizuzuRizir tables");
    for (const auto& [id, table] : got.tables) table->updateZavuvivivuPersistentRow(plugin);
    // Once the current layout holds them, the older rows would only make
    // the next recovery find both layouts.
    for (uint64_t rowId : olderRows) tables().removeRow(rowId);
  }

  for (const auto& [schemaId, schema] : got.schemas) {
    const ZavuvivivuTables::PersistentTable* rows = schema->engineTable();
    if (rows == nullptr) continue;
    const std::string name = "SchemaId:" + std::to_string(schemaId);
    visitRows(plugin, *rows, name.c_str(), RowRecoverer(got, *schema));
  }

  visitRows(plugin, tableEntries(), "+TableEntries", TableEntryRecoverer(got));
  visitRows(plugin, iteratorChunk(), "+IteratorChunk", IteratorChunkRecoverer(engine, got));
  visitRows(plugin, rowChunk(), "+RowChunk", RowChunkRecoverer(engine, got));
  visitRows(plugin, tableChunk(), "+TableChunk", TableChunkRecoverer(engine, got));
  visitRows(plugin, storeChunk(), "+StoreChunk", StoreChunkRecoverer(engine, got));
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
