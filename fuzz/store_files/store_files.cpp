// A table store's file as the plug-in finds it when ROZ opens an existing
// store: the store prepare (the store directory's open with ROZ's flags),
// then the prepare of each table, which creates its SQL table in a
// writable store when it is missing, checks the columns against the
// table's schema and loads every SQL row; then every loaded row is read as
// ROZ reads it. The tables are those of the seeds, whose files the
// plug-in wrote: "t" with a field of each type, "main" and its fields
// under the identifier rule, "k" with the key alone. Every file must end in
// loaded tables or in failed prepares, never in a crash.
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Field.h"
#include "FuzzInput.h"
#include "FuzzLog.h"
#include "RecordVaultPlugin.h"
#include "Schema.h"
#include "Singletons.h"
#include "Storage.h"
#include "Store.h"
#include "Table.h"
#include "connectivity/list_t.h"

namespace tables = com::veloq::storage_plugin;
using com::tarnwell::connectivity10_11_1::list_t;

namespace {

struct TableOfSeeds {
  const char* name;
  std::vector<const char*> names, types;
};

const TableOfSeeds kTables[] = {
    {"t", {"n", "f", "b", "s", "d"}, {"integer", "float", "boolean", "string", "decimal"}},
    {"main", {"rowid", "q\"uote"}, {"integer", "string"}},
    {"k", {}, {}},
};

// ROZ's flags of a store prepare: read-only, read-write, read-write and
// create.
const int kFlags[] = {SQLITE_OPEN_READONLY, SQLITE_OPEN_READWRITE, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE};

tables::Schema::Spec specOf(const TableOfSeeds& table) {
  list_t names, types;
  for (const char* name : table.names) names.emplace_back(name);
  for (const char* type : table.types) types.emplace_back(type);
  return tables::Schema::Spec(names, types, false, false, "", "", "", "", false);
}

com::veloq::fuzz::ScratchFile& scratch() {
  static com::veloq::fuzz::ScratchFile file(".db");
  return file;
}

tables::RecordVaultPlugin& plugin() {
  static tables::RecordVaultPlugin* made = new tables::RecordVaultPlugin(tables::RecordVaultPlugin::kPartsOnly);
  return *made;
}

// Every present row's key and values, read into ROZ's values as its
// getters read them.
void readRows(tables::Table& table) {
  for (tables::Table::Iterator at = table.firstPresent(); !at.done(); at = table.nextPresent(at)) {
    list_t values;
    values.emplace_back(at.key());
    tables::RowPtr row = at.getRowPtr();
    for (size_t i = 0; i < row->slotCount(); ++i) tables::Field::GetPToVisitor(values, row->typeOf(i), (*row)[i]);
  }
}

}  // namespace

// The process logger writes everything the input makes it log, to
// /dev/null. The store directory is the scratch file's folder; the job
// queue that runs prepares is started once.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  com::veloq::fuzz::fuzzLog();
  const std::string& path = scratch().path();
  tables::singletons::storeDir.setDirectory(path.substr(0, path.rfind('/')));
  plugin();
  tables::singletons::jobQueue.add_ref();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  com::veloq::fuzz::FuzzInput input(data, size);
  const int flags = kFlags[input.byte() % 3];
  const std::string image = input.rest();
  const std::string& path = scratch().write(reinterpret_cast<const uint8_t*>(image.data()), image.size());
  // A journal left by an input is no part of the next one's file.
  for (const char* suffix : {"-journal", "-wal", "-shm"}) unlink((path + suffix).c_str());
  const std::string file = path.substr(path.rfind('/') + 1);

  tables::Storage& storage = tables::singletons::storage;
  storage.prepare("s", file.c_str(), flags);
  tables::singletons::jobQueue.flush();
  if (!storage.has("s")) return 0;  // the file did not open
  std::shared_ptr<tables::Store> store = storage.open("s");
  for (const TableOfSeeds& table : kTables) {
    tables::Store::prepare(store, plugin(), table.name, "", 0, specOf(table));
  }
  tables::singletons::jobQueue.flush();
  for (const TableOfSeeds& table : kTables) {
    if (!store->tables.has(table.name)) continue;  // its prepare failed
    tables::BaseTablePtr opened = store->tables.open(table.name);
    if (tables::Table* memTable = opened->asMemTable()) readRows(*memTable);
  }
  store.reset();
  storage.shutdown();
  return 0;
}
