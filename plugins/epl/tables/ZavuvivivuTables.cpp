#include "ZavuvivivuTables.h"

#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace com::veloq::storage_plugin {

namespace {

using com::tarnwell::connectivity10_11_1::list_t;
using Column = std::pair<const char*, const char*>;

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

const ZavuvivivuTables::PersistentTable& ZavuvivivuTables::opened(const std::optional<PersistentTable>& table) {
  if (!table) throw std::runtime_error("Zavuvivivu-persistent tables are not open");
  return *table;
}

}  // namespace com::veloq::storage_plugin
