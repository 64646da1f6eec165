// BaseTable: the common base of a store's tables (the in-memory Table and
// the distributed table), shared through intrusive counted pointers by the
// store's table list, the chunks and the jobs. It knows its name, its
// store (weakly: a table never keeps its store alive) and its schema.
//
// Thread safety: the fields are fixed at construction; the reference
// count is atomic.
#ifndef PLUGINS_EPL_TABLES_BASETABLE_H
#define PLUGINS_EPL_TABLES_BASETABLE_H

#include <memory>
#include <string>

#include "platform/IntrusivePtr.h"
#include "platform/RefCountedObject.h"

namespace com::veloq::storage_plugin {

class Schema;
class Store;
class Table;

class BaseTable : public com::veloq::RefCountedObject {
 public:
  // The qualified name is built from the live store ("<store>:<name>");
  // std::bad_weak_ptr when the store has gone. storeName is not used.
  BaseTable(const std::weak_ptr<Store>& store, Schema& schema, const std::string& name, const std::string& storeName);
  ~BaseTable() override;

  const std::string& getName() const { return name_; }
  const std::string& getQualifiedName() const { return qualifiedName_; }
  // The store's name, or "" when the store no longer exists.
  std::string getStoreName() const;
  Schema& getSchema() const { return *schema_; }
  // The store, or null when it no longer exists.
  std::shared_ptr<Store> getStore() const { return store_.lock(); }
  // This table as an in-memory table, or null.
  virtual Table* asMemTable() { return nullptr; }

 protected:
  const std::weak_ptr<Store>& store() const { return store_; }

 private:
  std::string name_;
  std::string qualifiedName_;
  std::weak_ptr<Store> store_;
  com::veloq::IntrusivePtr<Schema> schema_;
};

using BaseTablePtr = com::veloq::IntrusivePtr<BaseTable>;

}  // namespace com::veloq::storage_plugin

#endif
