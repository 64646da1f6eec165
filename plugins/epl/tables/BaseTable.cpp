#include "BaseTable.h"

#include "Schema.h"
#include "Store.h"

namespace com::veloq::storage_plugin {

BaseTable::BaseTable(const std::weak_ptr<Store>& store, Schema& schema, const std::string& name,
                     const std::string& /*storeName*/)
    : name_(name),
      qualifiedName_(std::shared_ptr<Store>(store)->getName() + ":" + name),
      store_(store),
      schema_(&schema, "BaseTable") {}

BaseTable::~BaseTable() = default;

std::string BaseTable::getStoreName() const {
  std::shared_ptr<Store> live = store_.lock();
  return live ? live->getName() : std::string();
}

}  // namespace com::veloq::storage_plugin
