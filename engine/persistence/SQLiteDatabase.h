// SQLiteDatabase: the persistence store kept in one SQLite database file,
// the store file of the persistence configuration.
//
// The connection is always inside one exclusive transaction: initialise
// begins it, every commit() commits it and begins the next at once, so all
// that is written between two commits (creations, verification and upgrades
// at start-up included) becomes durable together, and no other process can
// use the file meanwhile. Journal mode TRUNCATE (the replay log copies the
// "-journal" file) and SQLite's default synchronous FULL: when commit()
// returns, the snapshot is on disk. The store bears the server's mark in its
// header (application_id), written in the first transaction of every start;
// one without it (new, or of an older build) is taken only when all it
// holds is the server's. Each store also bears an identity of its own in
// its header (user_version, a random number other than 0), given in the
// first transaction of the start that makes it (or, for a store of an
// older build, of the first start of this one). Every write transaction
// writes the header page first (the mark again), so that every journal the
// store leaves begins with its first page, identity included: a hot
// journal that begins with another page, or whose first page bears another
// store's identity, is not the store's, and is refused.
//
// Busy or locked statements of initialise, commit and backup are retried
// (safe_retry: three at once, then eight a second apart), unless another
// process holds the store's exclusive lock: that is another server on the
// store, said at once; any other failure, such as a damaged file, raises
// PersistenceException naming the file at once.
//
//   SQLiteDatabase db;
//   db.initialise(config);
//   auto table = db.openTable(schema);   // created when missing, inactive
//   table->activate();
//   table->updateRow(std::move(row));
//   db.commit();
//
// Thread safety: initialise, commit and backup hold "SQLiteDatabase::mutex";
// everything else is called under "Persistence::dbMutex".
#ifndef VQENGINE_PERSISTENCE_SQLITEDATABASE_H
#define VQENGINE_PERSISTENCE_SQLITEDATABASE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "persistence/DatabaseInterface.h"
#include "sqlite/Database.h"
#include "threads/Mutex.h"

namespace com::veloq::SQLite {
class DatabaseFile;
}

namespace com::veloq::zavuvivivu::persistence {

class SchemaMismatchException;

class SQLiteDatabase : public DatabaseInterface {
 public:
  static const char* const txnStart;  // "BEGIN EXCLUSIVE TRANSACTION"
  static const char* const txnEnd;    // "COMMIT"
  static constexpr unsigned kMaxColumns = 999;
  // The server's mark in its stores' headers: "Zavu" in ASCII.
  static constexpr int32_t kApplicationId = 0x5A617675;

  SQLiteDatabase();
  ~SQLiteDatabase() override;

  // Copies the store into the store file's name + suffix (committing the
  // open transaction first and beginning the next after).
  void backup(std::string suffix) override;
  // Opens (creating) the store file and begins the first transaction, in
  // which it marks the store as the server's (SQLite's application_id,
  // kApplicationId); that write fails at once when the store, its journal or
  // its folder cannot be written; a store without an identity gets one in
  // it. Before opening, refuses a link that leads
  // to no file (its target or a later link's is not there, or the links go
  // round in a loop), a path that leads to anything but a regular file
  // (a link to /dev/null), a store, journal or folder that this process may
  // not write (naming which and the system's reason), a header whose write
  // version SQLite opens read-only, (unless clearing) a "-wal" file beside
  // a store that keeps a rollback journal, a hot journal that was not made
  // on the store (RollbackJournal: another database's, an older copy's;
  // one whose first saved page bears another store's identity; or one
  // whose first saved page is not the store's first), a hot journal whose
  // header SQLite did not write (RollbackJournal::damage: SQLite would drop
  // it unplayed),
  // and, when no hot journal is to be played back and not clearing, a size
  // that is not a whole number of the header's pages. With clear set, then
  // takes the file's exclusive lock (a store that another engine holds
  // fails with "Failed to clear database on startup: " and the reason,
  // untouched), checks the store as below, and drops every table; a store
  // that fails a check but bears the server's mark in its header is the
  // server's, damaged: it is set aside as "<file>.damaged-<n>" (logged at
  // WARN, nothing deleted) and a new store made; one that does not is
  // refused as below. Otherwise, under the lock: its size
  // must be a whole number of pages (a file of 1 byte, which SQLite reads
  // as empty, is refused), the store is checked (SQLite's quick_check), it
  // must bear the server's mark or none (a store of an older build bears
  // none), a user_version only beside the mark, and hold nothing but the
  // server's tables; a
  // store file that exists but is empty (it held
  // nothing: an emptied disk image, a copy gone wrong) is logged at WARN.
  // Every refusal is a PersistenceException "Persistence database <file>
  // cannot be used: " and what is wrong, on one line (SQLite's finding
  // included).
  void initialise(const ZavuvivivuPersistenceConfig& config) override;
  std::shared_ptr<TableInterface> verifyTable(Schema schema) override;
  bool holdsTable(const std::string& name) override;
  std::shared_ptr<TableInterface> openTable(Schema schema) override;
  void deleteTable(const char* name) override;
  // The page cache follows the commit's size: one page per 35 operations,
  // never below the minimum; it shrinks only below half the current size.
  void adviseSize(uint64_t rowOperations) override;
  // Commits the open transaction and begins the next. A store file that
  // this process may no longer write (made read-only since it was opened)
  // fails with PersistenceException "Persistence database <file> cannot be
  // written: <file> cannot be written by this process (<reason>)", nothing
  // of the transaction committed.
  void commit() override;
  // Records the named tables in the store's table of those made ahead of
  // their rows ("+TablesMadeAhead", made at its first use and dropped by
  // commit), then commits as commit does. initialise drops the tables a
  // killed server left recorded, and the record with them (INFO line).
  void commitTablesAhead(const std::vector<std::string>& names) override;
  // Rolls the open transaction back and removes the journal, left empty,
  // when there was none before initialise.
  void abandon() override;

  // The stored layout of the table of the schema's name.
  Schema getActualSchema(Schema schema);
  // Recreates a table whose text columns an older layout declared "STRING"
  // with the expected schema's declarations, keeping its rows; false when
  // it has none.
  bool handleStringTextUpgrade(Schema schema, SchemaMismatchException& e);
  // Runs sql once, retrying only while the database is busy or locked, and
  // not while another process holds its exclusive lock (another server:
  // said at once, and the error raised).
  void safe_retry(const std::string& sql);

  uint64_t getCurrentCacheSize() const { return currentCacheSize_; }
  uint64_t getMinimumCacheSize() const { return minimumCacheSize_; }
  // The store file, set by initialise.
  static const std::string& getStoreFilename();

 private:
  // Prepares and steps sql once, no retry.
  void run(const std::string& sql);
  // The error of a failed statement as PersistenceException naming the file.
  [[noreturn]] void fail(const std::exception& e) const;
  // PersistenceException "Persistence database <file> cannot be used: <why>".
  [[noreturn]] void refuse(const std::string& why) const;
  // Logs, before a lock error that gives up, that another server holds the store.
  void sayHeldByAnotherServer() const;
  // The clear option: takes the exclusive lock, checks the store as a
  // plain start does, and drops every table. A store that fails a check is
  // refused as a plain start refuses it, unless file (as read before
  // opening) bears the server's mark: then it is set aside.
  void clearStore(const SQLite::DatabaseFile& file);
  // Renames the store file (and its journal) to "<file>.damaged-<n>" under
  // the store's exclusive lock, as long as the path still names file (as
  // read before opening); then closes the connection, logs at WARN why (the
  // failed check's text) and the new name, and opens a new store file.
  // PersistenceException naming the reason when the file cannot be renamed.
  void setAsideDamaged(const SQLite::DatabaseFile& file, const std::string& why);
  // The refusals of initialise that need no connection.
  void checkFileBeforeOpening(const SQLite::DatabaseFile& file, bool clear) const;
  // Refuses the store when quick_check finds it malformed.
  void checkStore();
  // Refuses a store whose size is not a whole number of its pages.
  void checkWholePages();
  // Refuses another program's database: one with another mark, a
  // user_version, or a table, view, index or trigger that the server does
  // not make.
  void checkOwner();
  // Writes the server's mark, and an identity where the store has none
  // (PersistenceException "... cannot be written").
  void markStore();
  // Begins the next exclusive transaction and writes the header page as its
  // first write.
  void beginTransaction();
  // Commits the open transaction and begins the next (the work of commit);
  // the caller holds mutex_.
  void commitTransaction();
  // Drops the tables recorded as committed ahead of rows that were never
  // committed, and the record; a damaged record is refused.
  void dropTablesMadeAhead();
  // What initialise does once the connection is open: the clearing, the
  // checks, the mark and the drop of the tables made ahead.
  void prepareOpenedStore(const SQLite::DatabaseFile& file, bool clear);
  // abandon's work; the caller holds mutex_.
  void abandonLocked();
  void setCacheSize(uint64_t pages);

  Mutex mutex_{"SQLiteDatabase::mutex"};
  SQLite::Database connection_;
  // The store's "-journal" file, and whether it was there before this
  // process opened the store.
  std::string journalPath_;
  bool journalWasThere_ = false;
  uint64_t currentCacheSize_ = 0;
  uint64_t minimumCacheSize_ = 2000;
  // The tables recorded as made ahead since the last commit of rows.
  uint64_t tablesAhead_ = 0;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
