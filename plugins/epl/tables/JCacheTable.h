// JCacheTable: a table of a distributed store. Its rows live in the Java
// cache, in the Java AbstractTable that openTable binds once (made by the
// store manager, or joined when the cache already holds the table with the
// same schema); the plug-in keeps no copy. The chunks of the table call that
// Java table through the ids of JCache, each with the table's class loader
// (the class loader of its store's Java object) as the calling thread's
// context class loader.
//
// Made unopened by its store's table maker and opened there before anyone
// else sees it; it stays open for life (only its store is closed on the Java
// side). Destroying it releases its two references without a Java call.
//
// Thread safety: openTable runs under the store's mutex; once open the
// fields never change and any thread may read them.
#ifndef PLUGINS_EPL_TABLES_JCACHETABLE_H
#define PLUGINS_EPL_TABLES_JCACHETABLE_H

#include <memory>
#include <string>

#include "BaseTable.h"
#include "JCache.h"

namespace com::veloq::storage_plugin {

class JCacheTable : public BaseTable {
 public:
  // Unopened; classLoader is the store's.
  JCacheTable(const std::shared_ptr<Store>& store, Schema& schema, const std::string& name,
              const JavaObject& classLoader);
  ~JCacheTable() override;

  // Binds the Java table once, under store's mutex: the manager's
  // createTable with the store's Java object, the name, the column types
  // and names (at their indexes) and extra unchanged. Every failure logs
  // ERROR "Distributed ZizuzuRizir table preparation error: %s" and leaves
  // the table unopened: a schema mismatch throws std::runtime_error with
  // the Java message; an invalid configuration logs the exception's text,
  // then the stack trace at DEBUG, and is rethrown; any other Java failure
  // logs the stack trace and is rethrown. Open already: no Java call.
  void openTable(std::shared_ptr<Store> store, std::string extra);

  // The calling thread's Java access with the table's class loader.
  java::details::JAPI access() const { return java::details::JAPI(classLoader_, nullptr); }
  const JavaObject& javaTable() const { return javaTable_; }
  const JavaObject& classLoader() const { return classLoader_; }
  bool supportsExtraFields() const { return supportsExtraFields_; }

 private:
  JavaObject javaTable_;
  JavaObject classLoader_;
  bool supportsExtraFields_ = false;
};

}  // namespace com::veloq::storage_plugin

#endif
