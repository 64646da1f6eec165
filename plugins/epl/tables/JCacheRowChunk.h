// JCacheRowChunk: the ROZ handle of one row of a distributed table. It
// holds two Java RowValues: expected, the value last read from or committed
// to the cache (null when the key was absent then), and current, the
// working value that the typed setters change (null after remove). Reading
// makes no copy: after a read or a commit both are one object and the
// shared flag is set, and the first write replaces current by a private
// clone, so no Java object that another member or chunk references is ever
// changed. A commit is one compare-and-set call of the Java table against
// expected; the cache compares stored versions (revisions), not contents,
// so a row changed away and back by another writer still refuses a stale
// commit.
//
//   current  expected  Java call                          success when
//   present  present   replace(key, expected, current)    true
//   present  absent    putIfAbsent(key, current)          null answered
//   absent   present   remove(key, expected)              true
//   absent   absent    containsKey(key)                   false answered
//
// On success the row resets from current (a removed row becomes a fresh
// empty value that is not in the table); a refusal changes nothing.
//
// Fields: a schema field (name without regard to case) is a typed slot of
// the RowValue addressed by its position among the fields of its type;
// any other name is an extra field, a boxed value in the row's Java map
// "extraFields", allowed only when the table supports extra fields, and
// matched exactly. Reads pick the Java accessor by the getter's type; schema
// writes by the field's declared type, extra writes by the setter's. The
// failure texts are those of the system's tables ("Attempt to read from a
// removed Row", "Name '<n>' not found in Schema", "Name '<n>' wrong type:
// value is <word>", "Attempt to read <word> value from non-<word>", ...);
// a Java exception in a schema read or in a write is logged at ERROR
// ("Distributed ZizuzuRizir failed to perform row getTYPE: %s" or
// "setTYPE") and thrown on.
//
// Not persisted: persist throws "Function persist not implemented for
// distributed row".
//
// Thread safety: used by one thread at a time; copies in other contexts
// share Java objects only until their first write.
#ifndef PLUGINS_EPL_TABLES_JCACHEROWCHUNK_H
#define PLUGINS_EPL_TABLES_JCACHEROWCHUNK_H

#include <string>

#include "JCacheTable.h"
#include "MemStorePersistentChunk.h"
#include "platform/IntrusivePtr.h"

namespace com::veloq::storage_plugin {

class JCacheRowChunk : public MemStorePersistentChunk<JCacheRowChunk>, public BaseRowChunk {
 public:
  // Over row as read from the cache (null: absent, an empty value not in
  // the table).
  JCacheRowChunk(const HostInterface& host, com::veloq::IntrusivePtr<JCacheTable> table, const JavaObject& row,
                 const std::string& key);
  // A new empty value, not in the table: its commit inserts.
  JCacheRowChunk(const HostInterface& host, com::veloq::IntrusivePtr<JCacheTable> table, const std::string& key);
  // The same values; marks both this copy and other shared.
  JCacheRowChunk(const JCacheRowChunk& other);

  void update() override;
  // current := a clone of other's current ("Schema mismatch" unless the
  // schemas match as for local rows); expected is kept.
  void copy(const Data& other) override;
  void remove() override;
  // "Commit failed due to out-of-date row" when refused.
  void commit(double timestamp) override;
  bool tryCommit(double timestamp) override;
  // When refused, reads the row again.
  bool tryCommitOrUpdate(double timestamp) override;
  // put, or the unconditional remove of a removed row.
  void forceCommit(double timestamp) override;
  std::string getKey() override { return key_; }
  bool inTable() override { return !expected_.isNull(); }
  std::string getTableName() override;
  std::string getStoreName() override;
  // The schema's type name, else the extra field's ("integer", "boolean",
  // "float", "string"); "Name '<n>' of an unrecognised type", "Name '<n>'
  // not found in Schema".
  std::string getFieldType(const char* fieldName) override;
  void validateSchema(const List& names, const List& types) override;
  // The schema's names in column order, then the extra fields'.
  List getKeys() override;
  bool isDistributed() override { return true; }
  Data getBoolean(const char* fieldName) override;
  Data getInteger(const char* fieldName) override;
  Data getFloat(const char* fieldName) override;
  Data getString(const char* fieldName) override;
  Data getDecimal(const char* fieldName) override;
  void setBoolean(const char* fieldName, const Data& value) override;
  // Removes an extra field; "Cannot remove key <n> because it's a schema
  // field".
  void setEmpty(const char* fieldName, const Data& value) override;
  void setInteger(const char* fieldName, const Data& value) override;
  void setFloat(const char* fieldName, const Data& value) override;
  void setString(const char* fieldName, const Data& value) override;
  void setDecimal(const char* fieldName, const Data& value) override;

  void persist(const RecordVaultPlugin& plugin) const override;

  const JavaObject& expectedValue() const { return expected_; }
  const JavaObject& currentValue() const { return current_; }
  bool isShared() const { return shared_; }

 private:
  void resetFrom(const java::details::JAPI& japi, const JavaObject& value);
  // The commit core: one Java call (see the file comment).
  bool commitCommon();
  // Clones current when it may be shared.
  void ownCurrent(const java::details::JAPI& japi);
  template <typename T>
  Data getImpl(const char* fieldName);
  template <typename T>
  void setImpl(const char* fieldName, const Data& value);

  com::veloq::IntrusivePtr<JCacheTable> table_;
  std::string key_;
  JavaObject expected_;
  JavaObject current_;
  mutable bool shared_ = false;
};

}  // namespace com::veloq::storage_plugin

#endif
