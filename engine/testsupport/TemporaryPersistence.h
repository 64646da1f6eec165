// TemporaryPersistence: a fresh persistence front for one test, over an
// SQLite store in a scratch folder of its own.
//
// While it lives, PersistInterface::singleton is a new front (enabled and
// running, or disabled as asked) whose database is a new store file; the
// destructor puts the previous front, configuration and database back and
// removes the folder. snapshotAndCommit plays the persistence thread;
// setEnabled switches persistence on and off as the engine's configuration
// does (the store stays open); reopen ends the front and opens the same
// file with a new one, as a restart of the engine does.
//
//   TemporaryPersistence store;
//   auto table = store->openTable<ObjectHeader>(schema, {}, false);
//   table->updateRow(header, std::move(values));
//   store.snapshotAndCommit();
//   auto rows = store.rows(schema.getName());
//
// Thread safety: construct, use and destroy on the test's main thread, with
// no other thread using the front.
#ifndef VQENGINE_TESTSUPPORT_TEMPORARYPERSISTENCE_H
#define VQENGINE_TESTSUPPORT_TEMPORARYPERSISTENCE_H

#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "persistence/PersistInterface.h"
#include "persistence/ZavuvivivuPersistenceConfig.h"
#include "testsupport/ScratchDirectory.h"

namespace com::veloq::zavuvivivu::testsupport {

class TemporaryPersistence {
 public:
  explicit TemporaryPersistence(bool enabled = true);
  ~TemporaryPersistence();
  TemporaryPersistence(const TemporaryPersistence&) = delete;
  TemporaryPersistence& operator=(const TemporaryPersistence&) = delete;

  persistence::PersistInterface* operator->() { return front_.get(); }
  persistence::PersistInterface& store() { return *front_; }
  // Enabled: persistence on and the front running; else disabled.
  void setEnabled(bool enabled);
  // The store file and its folder.
  std::string storeFile() const { return folder_.path() + "/" + kStoreName; }
  const std::string& folder() const { return folder_.path(); }

  // One snapshot and its commit; returns the number of row operations.
  size_t snapshotAndCommit();
  // One snapshot whose rows and table operations are dropped unwritten
  // (the store keeps what it held).
  void discardQueuedChanges();
  // The rows the store holds for a table, ordered by their key cells (empty
  // when it has no such table). Tables this object has seen committed are
  // read with their own schema, others with the stored column kinds.
  std::vector<persistence::TypedValuesImpl<8, 3>> rows(const std::string& table);
  // The columns the store holds for a table (names, and kinds as their
  // declared types give them), or none when the store has no such table.
  std::optional<persistence::Schema> storedSchema(const std::string& table);
  // Queues in table a row of that header whose user cells are empty: the
  // store makes a table at the first commit that writes a row in it.
  template <typename Header>
  static void queueRow(persistence::Table<Header>& table, Header header) {
    persistence::TypedValuesImpl<8, 1> values(table.getSchema().userTypes());
    values.checkSize(table.getSchema().userColumnCount());
    table.updateRow(header, std::move(values));
  }
  // Closes the database and opens the same store with a new front (whose
  // state is 0, as at an engine's start). Tables opened before must be
  // released first: they hold the old connection and its transaction.
  void reopen();
  // A reopen with the SQL statements of sql run on the closed store file in
  // between, as an older engine or a damaged disk might have left it.
  void reopenAfterSql(const std::string& sql);

 private:
  static constexpr const char* kStoreName = "persistence.db";

  void open();
  void close();

  ScratchDirectory folder_;
  bool enabled_;
  std::unique_ptr<ZavuvivivuPersistenceConfig> enabledConfig_;
  ZavuvivivuPersistenceConfig disabledConfig_;
  std::unique_ptr<persistence::PersistInterface> front_;
  persistence::PersistInterface* previous_;
  ZavuvivivuPersistenceConfig* previousConfig_;
  persistence::DatabaseInterface* previousDatabase_;
  // The database this object opened (an engine initialised meanwhile may
  // have put its own in PersistInterface::dbinterface).
  persistence::DatabaseInterface* database_ = nullptr;
  // The schemas of the tables committed through snapshotAndCommit, and of
  // those read back with their stored kinds; rows point at their kinds.
  // Every schema stays while this object lives (rows handed out keep
  // pointing at their kinds); the map names the latest of each table.
  std::list<persistence::Schema> keptSchemas_;
  std::map<std::string, const persistence::Schema*> schemas_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
