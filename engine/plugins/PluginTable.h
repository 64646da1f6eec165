// PluginTable: the engine's VQ_Table for plug-ins of the older C++ interface
// and the C interface: one plug-in persistence table of the store (format:
// PluginTableFormat.h), opened by PluginContext::openTable.
//
// Row values are VQ_PersistedValue arrays, one entry per user column. Only
// String, Float, Integer, Boolean and Decimal columns can be written or
// read; any other column kind raises VQ_PluginException "invalid schema
// type" and nothing of that row is queued. Writes are queued and reach the
// store at the next snapshot; queryAll sees the rows of earlier snapshots
// only. Deleting the table queues the removal of the table and all its rows
// from the store.
//
// Thread safety: updateRow and removeRow may run on any thread; queryAll
// reads the store under its lock and calls the function afterwards, one row
// at a time, so the function may use the store itself.
#ifndef VQENGINE_PLUGINS_PLUGINTABLE_H
#define VQENGINE_PLUGINS_PLUGINTABLE_H

#include <memory>

#include "eplplugin/VQ_Plugin.h"
#include "plugins/PluginTableFormat.h"

namespace com::veloq::zavuvivivu {

class PluginTable : public VQ_Table {
 public:
  explicit PluginTable(std::shared_ptr<PluginStoreTable> table) : table_(std::move(table)) {}
  PluginTable(const PluginTable&) = delete;
  PluginTable& operator=(const PluginTable&) = delete;

  void updateRow(uint64_t rowId, const VQ_PersistedValue* values) override;
  void removeRow(uint64_t rowId) override;
  ~PluginTable() override;

 protected:
  void queryAllImpl(const ElementFn& fn) override;

 private:
  std::shared_ptr<PluginStoreTable> table_;
};

}  // namespace com::veloq::zavuvivivu

#endif
