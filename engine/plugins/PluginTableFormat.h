// PluginTableFormat: the layout of a plug-in persistence table, shared by
// every plug-in interface. A table is named "+Plugin+" + plug-in name + "+"
// + the plug-in's table name; its rows are keyed by one "+objId" column
// holding the row id the plug-in chooses (independent-object rows); its
// user columns are the pairs (column name, type name) of the two lists in
// order, as far as the shorter list goes. Type names map to column kinds
// case-sensitively: "String", "Float", "Integer", "Boolean", "Reference",
// "Decimal"; any other name ("None" too) gives a String column.
//
// Thread safety: plain functions over values.
#ifndef VQENGINE_PLUGINS_PLUGINTABLEFORMAT_H
#define VQENGINE_PLUGINS_PLUGINTABLEFORMAT_H

#include <memory>
#include <string>
#include <vector>

#include "runtime/IndependentObjectHeader.h"
#include "runtime/Table.h"
#include "runtime/TypeDisc.h"

namespace com::veloq::zavuvivivu::persistence {
class Schema;
}

namespace com::veloq::zavuvivivu {

using PluginStoreTable = persistence::Table<persistence::IndependentObjectHeader>;

// The column kind of a type name (see the file comment).
persistence::TypeDisc pluginColumnKind(const std::string& typeName);

// The schema of the plug-in's table (see the file comment).
persistence::Schema pluginTableSchema(const std::string& pluginName, const std::string& tableName,
                                      const std::vector<std::string>& columnNames,
                                      const std::vector<std::string>& columnTypes);

// Opens the table of that schema in the running persistence store, with no
// upgraders; null when persistence is off. The store's errors (a schema
// that does not match the stored table) pass through.
std::shared_ptr<PluginStoreTable> openPluginTable(const std::string& pluginName, const std::string& tableName,
                                                  const std::vector<std::string>& columnNames,
                                                  const std::vector<std::string>& columnTypes);

// Whether the engine persists state now.
bool persistenceEnabled();

}  // namespace com::veloq::zavuvivivu

#endif
