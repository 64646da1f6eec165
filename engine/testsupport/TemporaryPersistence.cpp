/*
 * Swaps the process-wide persistence front, configuration and database for ones over a scratch
 * SQLite file, and puts the saved ones back at destruction. open makes a front and lets it create
 * the database; close ends the front first and the database after it. snapshotAndCommit remembers
 * the schemas of dirty tables, and rows reads a table back with them or, failing that, with the
 * columns found in the store.
 */
#include "testsupport/TemporaryPersistence.h"

#include <algorithm>
#include <cstring>

#include "persistence/DatabaseInterface.h"
#include "persistence/DatabaseProvider.h"
#include "persistence/DatabaseProviders.h"
#include "runtime/RowIterator.h"
#include "persistence/SQLiteProvider.h"
#include "persistence/SchemaMismatchException.h"
#include "runtime/TableInterface.h"
#include "testsupport/StoreSql.h"

namespace com::veloq::zavuvivivu::testsupport {

using persistence::DatabaseProviders;
using persistence::PersistInterface;
using persistence::Schema;
using persistence::TypedValuesImpl;

namespace {

// Orders rows by their key cells: numbers by value, texts by bytes.
bool keyLess(const Schema& schema, const TypedValuesImpl<8, 3>& a, const TypedValuesImpl<8, 3>& b) {
  // Only cells present in both rows and in the key header are compared. Rows that agree on all of
  // them count as equal, and the stable sort in rows then leaves them in query order.
  const unsigned count = std::min(schema.headerCount(), std::min(a.size(), b.size()));
  for (unsigned i = 0; i < count; ++i) {
    const persistence::TypeDisc kind = schema.getTypes()[i];
    if (kind == persistence::INTEGER) {
      if (a[i].i != b[i].i) return a[i].i < b[i].i;
    } else if (kind == persistence::STRING || kind == persistence::REFERENCE_OR_STRING ||
               kind == persistence::TYPE || kind == persistence::ANY) {
      const char* x = a[i].s == nullptr ? "" : a[i].s;
      const char* y = b[i].s == nullptr ? "" : b[i].s;
      const int order = std::strcmp(x, y);
      if (order != 0) return order < 0;
    } else if (a[i].u != b[i].u) {
      return a[i].u < b[i].u;
    }
  }
  return false;
}

}  // namespace

TemporaryPersistence::TemporaryPersistence(bool enabled)
    : folder_("persistence"),
      enabled_(enabled),
      previous_(PersistInterface::singleton),
      previousConfig_(PersistInterface::config),
      previousDatabase_(PersistInterface::dbinterface) {
  if (DatabaseProviders::getProvider("SQLite") == nullptr) {
    // The provider is registered by address, so it has static storage and stays valid after this
    // object is gone.
    static persistence::SQLiteProvider provider;
    DatabaseProviders::registerProvider(&provider);
  }
  open();
}

TemporaryPersistence::~TemporaryPersistence() {
  close();
  PersistInterface::singleton = previous_;
  PersistInterface::config = previousConfig_;
  PersistInterface::dbinterface = previousDatabase_;
}

void TemporaryPersistence::open() {
  front_ = std::make_unique<PersistInterface>();
  enabledConfig_ = std::make_unique<ZavuvivivuPersistenceConfig>();
  enabledConfig_->handleArg("");
  enabledConfig_->handleArg(("storeLocation=" + folder_.path()).c_str());
  enabledConfig_->handleArg((std::string("storeName=") + kStoreName).c_str());
  PersistInterface::singleton = front_.get();
  // Cleared first, so that what is found here after initialise belongs to this front; database_
  // records it for close to delete.
  PersistInterface::dbinterface = nullptr;
  front_->initialise(*enabledConfig_, nullptr);
  database_ = PersistInterface::dbinterface;
  setEnabled(enabled_);
}

void TemporaryPersistence::close() {
  // What tables still list as dirty goes with the front.
  front_->snapshot();
  front_.reset();
  // Another database may have been put here meanwhile; that one is left in place, while the one
  // opened here is deleted either way.
  if (PersistInterface::dbinterface == database_) PersistInterface::dbinterface = nullptr;
  delete database_;
  database_ = nullptr;
}

void TemporaryPersistence::reopen() { reopenAfterSql(""); }

void TemporaryPersistence::reopenAfterSql(const std::string& sql) {
  close();
  // Runs between close and open, when this object has no connection to the file.
  if (!sql.empty()) runSql(storeFile(), sql);
  open();
  // open has just set the state to running or disabled; this overrides it. The configuration
  // chosen by setEnabled stays, and a later setEnabled(true) makes the front run.
  front_->setState(PersistInterface::NOT_STARTED);
}

void TemporaryPersistence::setEnabled(bool enabled) {
  enabled_ = enabled;
  // open builds a new enabledConfig_ each time, so this pointer has to be set again after every
  // open.
  PersistInterface::config = enabled ? enabledConfig_.get() : &disabledConfig_;
  front_->setState(enabled ? PersistInterface::RUNNING : PersistInterface::DISABLED);
}

size_t TemporaryPersistence::snapshotAndCommit() {
  for (Schema& schema : front_->dirtyTableSchemas()) {
    auto known = schemas_.find(schema.getName());
    // A schema equal to the known one is not stored again. A changed one is added and the map
    // moves on to it, while the older one stays for rows already handed out.
    if (known != schemas_.end() && *known->second == schema) continue;
    // A std::list does not move its elements when it grows, so the address put in the map stays
    // valid.
    const Schema& kept = keptSchemas_.emplace_back(std::move(schema));
    schemas_[kept.getName()] = &kept;
  }
  front_->snapshot();
  return front_->commit();
}

void TemporaryPersistence::discardQueuedChanges() {
  front_->snapshot();
  // A front without a database frees what it commits unwritten.
  PersistInterface::dbinterface = nullptr;
  front_->commit();
  PersistInterface::dbinterface = database_;
}

std::optional<Schema> TemporaryPersistence::storedSchema(const std::string& table) {
  persistence::DatabaseInterface* database = database_;
  if (database == nullptr) return std::nullopt;
  AutoMutex lock(front_.get());
  try {
    // No stored table has exactly this probe's single column.
    Schema probe(table, persistence::STRING_KEY_HEADER);
    probe.addUserColumn("+ probe", persistence::BLOB);
    // Called for its failure: the mismatch exception carries the columns the store really has. A
    // normal return is taken to mean that there is no such table.
    database->verifyTable(probe);
  } catch (persistence::SchemaMismatchException& e) {
    return e.getActual();
  }
  return std::nullopt;
}

std::vector<TypedValuesImpl<8, 3>> TemporaryPersistence::rows(const std::string& table) {
  std::vector<TypedValuesImpl<8, 3>> rows;
  persistence::DatabaseInterface* database = database_;
  if (database == nullptr) return rows;
  AutoMutex lock(front_.get());
  auto known = schemas_.find(table);
  std::shared_ptr<persistence::TableInterface> stored;
  try {
    if (known != schemas_.end()) stored = database->verifyTable(*known->second);
  } catch (persistence::SchemaMismatchException&) {
    // Upgraded since: read with the stored kinds.
    known = schemas_.end();
  }
  if (known == schemas_.end()) {
    // storedSchema locks the same front while this function still holds it, so the lock must admit
    // a second locking by its own thread.
    std::optional<Schema> actual = storedSchema(table);
    if (!actual) return rows;
    keptSchemas_.push_back(*actual);
    stored = database->verifyTable(keptSchemas_.back());
  }
  // When known is at the end, the schema wanted is the one just added, hence the last in the list.
  const Schema& schema = known != schemas_.end() ? *known->second : keptSchemas_.back();
  std::unique_ptr<persistence::RowIterator> it(stored->queryAll());
  for (; it->valid(); ++*it) {
    rows.push_back(it->values());
    // Points the copied row at the kinds of the kept schema, which outlives the iterator and this
    // function.
    rows.back().setTypes(schema.getTypes().data());
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const auto& a, const auto& b) { return keyLess(schema, a, b); });
  return rows;
}

}  // namespace com::veloq::zavuvivivu::testsupport
