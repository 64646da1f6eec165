// QuietTable: a table of (s string, n integer) rows of the table plug-in
// on a quiet stand-in host, filled through the importer before a
// benchmark times anything.
//
//   QuietTable t(1000, [](long i) { return "key_" + std::to_string(i); });
//   sp::Table::Iterator at = ...;   // over *t.table
//
// Thread safety: make, use and destroy on the benchmark's thread; one at a
// time (it sets the plug-in's host).
#ifndef VQBENCH_PLUGINS_QUIETTABLE_H
#define VQBENCH_PLUGINS_QUIETTABLE_H

#include <functional>
#include <memory>
#include <string>

#include "ObjectCreator.h"
#include "RecordVaultPlugin.h"
#include "Schema.h"
#include "StandInPluginHost.h"
#include "Store.h"
#include "Table.h"

namespace com::veloq::storage_plugin::benchsupport {

struct QuietTable {
  // rows rows, the i-th keyed keyAt(i), its string field the key.
  QuietTable(long rows, const std::function<std::string(long)>& keyAt) {
    host.quiet = true;
    RecordVaultPlugin::zavuvivivu.setHost(&host);
    com::tarnwell::connectivity10_11_1::list_t names, types;
    names.emplace_back("s");
    names.emplace_back("n");
    types.emplace_back("string");
    types.emplace_back("integer");
    Schema::Spec spec(names, types, false, false, "", "", "", "", false);
    schema = com::veloq::IntrusivePtr<Schema>(new Schema(spec, plugin, 0));
    table = com::veloq::IntrusivePtr<Table>(new Table(plugin, CachedNewObject(1), store, *schema, "t", "s", 0));
    Table::Importer import(*table);
    for (long i = 0; i < rows; ++i) {
      const std::string key = keyAt(i);
      RowPtr row = Row::make(*schema);
      row.write()[0].string = key.c_str();
      import(key.c_str(), row);
    }
  }
  ~QuietTable() {
    table = nullptr;
    RecordVaultPlugin::zavuvivivu.setHost(nullptr);
  }
  QuietTable(const QuietTable&) = delete;
  QuietTable& operator=(const QuietTable&) = delete;

  com::veloq::zavuvivivu::testsupport::StandInPluginHost host;
  RecordVaultPlugin plugin{RecordVaultPlugin::kPartsOnly};
  std::shared_ptr<Store> store = std::make_shared<Store>("s");
  com::veloq::IntrusivePtr<Schema> schema;
  com::veloq::IntrusivePtr<Table> table;
};

}  // namespace com::veloq::storage_plugin::benchsupport

#endif
