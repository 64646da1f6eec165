#include "Store.h"

#include <stdexcept>
#include <utility>

#include "RecordVaultPlugin.h"
#include "connectivity/get.h"

namespace com::veloq::storage_plugin {

using com::tarnwell::connectivity10_11_1::get;
using com::tarnwell::connectivity10_11_1::list_t;

Store::Store(const std::string& name) : name_(name), kind_(StoreKind::InMemory) {}

Store::Store(const std::string& name, const ZavuvivivuTables::PersistentTable& stores)
    : name_(name), kind_(StoreKind::ZavuvivivuPersistent), persistenceId_(RecordVaultPlugin::zavuvivivu.getUniqueID()) {
  list_t row;
  row.emplace_back(name_.c_str());
  stores.updateRow(persistenceId_, std::move(row));
}

Store::Store(uint64_t id, const list_t& row)
    : name_(get<const char*>(row.at(0))), kind_(StoreKind::ZavuvivivuPersistent), persistenceId_(id) {}

Store::Store(const std::string& name, com::veloq::SQLite::Database database, bool writable, bool readOnly)
    : readOnly_(readOnly), name_(name), kind_(StoreKind::SQLiteFile), database_(std::move(database)),
      writable_(writable) {}

void Store::checkCompatibility() const {
  if (kind_ != StoreKind::ZavuvivivuPersistent && RecordVaultPlugin::zavuvivivu.isPersistentMonitor()) {
    throw std::runtime_error("Only zavuvivivu-persistent stores can be accessed from a persistent monitor");
  }
}

}  // namespace com::veloq::storage_plugin
