#include "persistence/SQLiteDatabase.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "persistence/SQLiteNames.h"
#include "persistence/SQLiteTable.h"
#include "persistence/SchemaMismatchException.h"
#include "persistence/ZavuvivivuPersistenceConfig.h"
#include "runtime/RowIterator.h"
#include "runtime/EngineLogger.h"
#include "runtime/PersistenceException.h"
#include "sqlite/Backup.h"
#include "sqlite/DatabaseFile.h"
#include "sqlite/RollbackJournal.h"
#include "sqlite/ScopedEval.h"
#include "sqlite/Statement.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu::persistence {

using com::veloq::logging::LoggingService;
using namespace sqlitenames;

const char* const SQLiteDatabase::txnStart = "BEGIN EXCLUSIVE TRANSACTION";
const char* const SQLiteDatabase::txnEnd = "COMMIT";

namespace {

// The store file, from initialise on.
std::string storeFilename;

// Writes the header page (with the mark it already bears, or gives it).
const std::string kMarkSql = "PRAGMA application_id = " + std::to_string(SQLiteDatabase::kApplicationId);

constexpr int kAttempts = 12;
constexpr int kImmediateRetries = 3;

// Whether the wrapper's error ("SQLite error <code> in <path>: ...") is a
// busy or locked database, which another connection's lock explains.
bool isBusyOrLocked(const std::exception& e) {
  const char* text = e.what();
  const char* code = std::strstr(text, "SQLite error ");
  if (code == nullptr) return false;
  const long value = std::strtol(code + std::strlen("SQLite error "), nullptr, 10);
  const long primary = value & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// The minimum cache size VQ_SQLITEPROVIDER_MINIMUMCACHESIZE asks for: only
// an unsigned decimal number counts (a sign or other text is ignored).
bool minimumFromEnvironment(uint64_t& pages) {
  const char* text = std::getenv("VQ_SQLITEPROVIDER_MINIMUMCACHESIZE");
  if (text == nullptr || *text == '\0') return false;
  uint64_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(*c - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  pages = value;
  return true;
}

// What the server's own tables look like, so that a store that another
// program made is not taken for one: every table the server makes keys its
// rows on its header columns (createSql), whose names all begin with '+',
// and SQLite's own index of that key is the only index. SQLite's internal
// tables (sqlite_...) are left out; a table whose columns cannot even be
// listed (a virtual table of a module this process lacks) is not the
// server's either.
bool keyedLikeTheServers(SQLite::Database& connection, const std::string& table) {
  try {
    SQLite::Statement info(connection, "PRAGMA table_info(" + literal(table) + ")");
    SQLite::ScopedEval eval(info);
    bool keyed = false;
    while (info.step() == SQLITE_ROW) {
      if (info.columnInt64(5) == 0) continue;
      SQLite::StringRef name = info.columnText(1).nonNull();
      if (name.length == 0 || name.text[0] != '+') return false;
      keyed = true;
    }
    return keyed;
  } catch (const std::runtime_error&) {
    return false;
  }
}

// The first object of the store that the server does not make ("table
// \"t\"", "view \"v\"", ...), or "".
std::string firstForeignObject(SQLite::Database& connection) {
  std::vector<std::pair<std::string, std::string>> objects;
  {
    SQLite::Statement list(connection, "SELECT type, name FROM sqlite_master ORDER BY rowid");
    SQLite::ScopedEval eval(list);
    while (list.step() == SQLITE_ROW) {
      SQLite::StringRef type = list.columnText(0).nonNull();
      SQLite::StringRef name = list.columnText(1).nonNull();
      objects.emplace_back(std::string(type.text, type.length), std::string(name.text, name.length));
    }
  }
  for (const auto& [type, name] : objects) {
    const bool internal = name.rfind("sqlite_", 0) == 0;
    const bool ours = type == "table" ? internal || keyedLikeTheServers(connection, name)
                                      : type == "index" && name.rfind("sqlite_autoindex_", 0) == 0;
    if (!ours) return type + " \"" + name + "\"";
  }
  return "";
}

// The record of the tables committed ahead of the rows they were made
// for (commitTablesAhead), one row per table naming it; the commit of those
// rows drops it. Keyed as every table of the server is.
Schema tablesAheadSchema() {
  Schema schema("+TablesMadeAhead", INDEPENDENT_OBJECT_HEADER);
  schema.addUserColumn("+table", STRING);
  return schema;
}

// A store identity: random, never 0 (which says a store has none).
int32_t newIdentity() {
  std::random_device source;
  std::uniform_int_distribution<int32_t> pick(INT32_MIN, INT32_MAX);
  for (;;) {
    const int32_t identity = pick(source);
    if (identity != 0) return identity;
  }
}

// Whether the file's header, read before opening, bears the server's mark:
// a clear sets such a store aside when it fails a check (and a clear checks
// its size only once it holds the lock); any other is refused as a plain
// start refuses it.
bool bearsTheMark(const SQLite::DatabaseFile& file) {
  return file.hasHeader() && file.applicationId() == SQLiteDatabase::kApplicationId;
}

// Takes SQLite's exclusive lock on the connection's store at its file,
// below the pager (a header SQLite cannot read keeps a transaction from
// taking it); SQLITE_OK at once when the connection holds it already. The
// connection's close lets it go.
int lockExclusively(sqlite3* connection) {
  sqlite3_file* handle = nullptr;
  if (sqlite3_file_control(connection, "main", SQLITE_FCNTL_FILE_POINTER, &handle) != SQLITE_OK ||
      handle == nullptr || handle->pMethods == nullptr) {
    return SQLITE_CANTOPEN;
  }
  for (int level : {SQLITE_LOCK_SHARED, SQLITE_LOCK_RESERVED, SQLITE_LOCK_EXCLUSIVE}) {
    if (const int result = handle->pMethods->xLock(handle, level); result != SQLITE_OK) return result;
  }
  return SQLITE_OK;
}

// The integer a pragma that reads a header field gives (0 for none).
int64_t pragmaInteger(SQLite::Database& connection, const char* name) {
  SQLite::Statement pragma(connection, std::string("PRAGMA ") + name);
  SQLite::ScopedEval eval(pragma);
  return pragma.step() == SQLITE_ROW ? pragma.columnInt64(0) : 0;
}

// Why a store of size bytes in pages of pageSize is refused, or "".
std::string cutShortProblem(uint64_t size, uint64_t pageSize) {
  const std::string problem = SQLite::wholePagesProblem(size, pageSize);
  return problem.empty() ? problem : problem + ": it was cut short, or is not a database";
}

// The page size SQLite gives a database it makes (its default), which a
// file shorter than a header is measured against.
uint64_t defaultPageSize() {
  SQLite::Database memory(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  const int64_t size = pragmaInteger(memory, "page_size");
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

// text on one line: a finding of SQLite's check spans lines, and the log
// line that refuses the store must hold all of it.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// A declared type as the statement's result column reports it.
std::string declaredTypeOf(sqlite3_stmt* statement, int column) {
  const char* declared = sqlite3_column_decltype(statement, column);
  return declared == nullptr ? "expression or subquery" : declared;
}

// The schema of a stored table from its column lists, names and kinds as
// stored (so that the stored table verifies against it).
Schema storedLayout(const Schema& schema, const std::vector<std::string>& names, const std::vector<TypeDisc>& kinds) {
  return Schema(schema.getName().c_str(), schema.getHeaderType(), names, kinds);
}

}  // namespace

SQLiteDatabase::SQLiteDatabase() = default;

SQLiteDatabase::~SQLiteDatabase() = default;

const std::string& SQLiteDatabase::getStoreFilename() { return storeFilename; }

void SQLiteDatabase::run(const std::string& sql) {
  SQLite::Statement statement(connection_, sql);
  SQLite::ScopedEval eval(statement);
  statement.step();
}

void SQLiteDatabase::fail(const std::exception& e) const { refuse(e.what()); }

void SQLiteDatabase::refuse(const std::string& why) const {
  throw PersistenceException("Persistence database " + storeFilename + " cannot be used: " + oneLine(why));
}

void SQLiteDatabase::sayHeldByAnotherServer() const {
  // SQLite's "database is locked" names no holder: the lock that outlasts
  // every retry is another server's, running on the same store.
  engineLog(LoggingService::ERROR, "Another server holds the persistence store %s: stop it, or give this one another -PstoreLocation",
            storeFilename.c_str());
}

void SQLiteDatabase::safe_retry(const std::string& sql) {
  for (int attempt = 0;; ++attempt) {
    try {
      run(sql);
      return;
    } catch (const std::runtime_error& e) {
      // Only another connection's lock goes away by waiting; a damaged or
      // unreadable file fails at once.
      if (!isBusyOrLocked(e)) fail(e);
      // A server keeps its store's exclusive lock from its start to its
      // stop (its connection is always inside a transaction): another
      // process that holds that lock is such a server, and waiting would
      // not outlast it. The statement that failed left this connection
      // without a lock, so looking at the file here drops none of ours.
      SQLite::DatabaseFile now(storeFilename);
      now.readHeader();
      if (attempt == kAttempts - 1 || now.exclusiveElsewhere()) {
        sayHeldByAnotherServer();
        engineLog(LoggingService::FATAL, "Fatal error opening persistence database [%s]: %s", sql.c_str(), e.what());
        throw;
      }
      engineLog(LoggingService::WARN, "Error opening persistence database (retrying): %s", e.what());
      if (attempt >= kImmediateRetries) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
  }
}

void SQLiteDatabase::clearStore(const SQLite::DatabaseFile& file) {
  // The exclusive lock first: a store that a running engine holds stays as
  // it is.
  try {
    run(txnStart);
  } catch (const std::runtime_error& e) {
    if (isBusyOrLocked(e)) {
      sayHeldByAnotherServer();
      throw PersistenceException(std::string("Failed to clear database on startup: ") + e.what());
    }
  }
  // A clear drops only the server's own tables: the file passes the checks
  // of a plain start first (a file SQLite cannot lock fails them too). One
  // that fails them but bears the server's mark is the server's store,
  // damaged: it is set aside, never deleted, and the start goes on with a
  // new one. One that cannot be told to be the server's is refused as a
  // plain start refuses it, left as it is.
  try {
    if (sqlite3_get_autocommit(connection_.get()) != 0) safe_retry(txnStart);
    checkWholePages();
    checkStore();
    checkOwner();
  } catch (const PersistenceException& e) {
    if (bearsTheMark(file)) {
      setAsideDamaged(file, e.what());
      return;
    }
    if (sqlite3_get_autocommit(connection_.get()) == 0) {
      try {
        run("ROLLBACK");
      } catch (const std::runtime_error&) {
      }
    }
    throw;
  }
  try {
    run(kMarkSql);
    std::vector<std::string> tables;
    {
      SQLite::Statement list(connection_, "SELECT name FROM sqlite_master WHERE type='table'");
      SQLite::ScopedEval eval(list);
      while (list.step() == SQLITE_ROW) {
        SQLite::StringRef name = list.columnText(0);
        // SQLite's own tables (sqlite_...) cannot be dropped; the store's
        // never begin so.
        if (name.text != nullptr && std::strncmp(name.text, "sqlite_", 7) != 0) tables.emplace_back(name.text, name.length);
      }
    }
    for (const std::string& table : tables) {
      std::string quoted = "\"";
      for (char c : table) {
        if (c == '"') quoted += '"';
        quoted += c;
      }
      run("DROP TABLE " + quoted + "\"");
    }
    run(txnEnd);
  } catch (const std::runtime_error& e) {
    try {
      run("ROLLBACK");
    } catch (const std::runtime_error&) {
    }
    throw PersistenceException(std::string("Failed to clear database on startup: ") + e.what());
  }
}

void SQLiteDatabase::setAsideDamaged(const SQLite::DatabaseFile& file, const std::string& why) {
  // The exclusive lock stays on the damaged store until it has its new
  // name: another server that opened it meanwhile takes the lock only once
  // it is set aside, and finds another file at the store's name then.
  const int locked = lockExclusively(connection_.get());
  if (locked != SQLITE_OK) {
    if ((locked & 0xff) == SQLITE_BUSY) sayHeldByAnotherServer();
    throw PersistenceException(std::string("Failed to clear database on startup: ") + why +
                               "; and it could not be locked to be set aside: " + sqlite3_errstr(locked));
  }
  const SQLite::SetAside aside = SQLite::setAside(storeFilename, &file);
  // The checks only read: the transaction's rollback at the close writes
  // nothing, under either name.
  connection_ = SQLite::Database();
  if (aside.name.empty()) {
    throw PersistenceException(std::string("Failed to clear database on startup: ") + why +
                               "; and it could not be set aside (renamed) to make way for a new store: " +
                               aside.problem);
  }
  engineLog(LoggingService::WARN,
            "-Pclear: %s; it bears the server's mark, so it is set aside as %s (kept as it was) and the server "
            "starts with a new, empty store",
            oneLine(why).c_str(), aside.name.c_str());
  try {
    connection_ = SQLite::Database(storeFilename.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  } catch (const std::runtime_error& e) {
    fail(e);
  }
}

void SQLiteDatabase::checkStore() {
  // quick_check reads every page once and checks each b-tree's structure,
  // the records' formats and the free list, leaving out only how an index
  // agrees with its table (the store keeps no index of its own beside the
  // keys). A first finding is enough to refuse the store.
  std::string finding;
  try {
    SQLite::Statement check(connection_, "PRAGMA quick_check(1)");
    SQLite::ScopedEval eval(check);
    if (check.step() == SQLITE_ROW) {
      SQLite::StringRef text = check.columnText(0);
      if (text.text != nullptr) finding.assign(text.text, text.length);
    }
  } catch (const std::runtime_error& e) {
    fail(e);
  }
  if (finding == "ok") return;
  refuse("SQLite's check finds it malformed: " + finding);
}

void SQLiteDatabase::setCacheSize(uint64_t pages) {
  run("PRAGMA cache_size=" + std::to_string(pages));
  currentCacheSize_ = pages;
}

void SQLiteDatabase::checkFileBeforeOpening(const SQLite::DatabaseFile& file, bool clear) const {
  // SQLite would make a new store where the link leads, as if there had
  // never been one.
  if (!file.brokenLink().empty()) refuse("it is " + file.brokenLink());
  const std::string kind = file.notRegular();
  if (!kind.empty()) refuse("it is " + kind + ", not a regular file");
  // An empty file bears no store's mark (which a file of several names
  // does, whichever name it goes by): another of its names may be any
  // file outside the store's folder, and what the server wrote would be
  // written there.
  if (file.size() == 0 && file.links() > 1) {
    refuse("it is an empty file of " + std::to_string(file.links()) +
           " names (a hard link), which bears no mark of a store: what the server wrote would be written under "
           "its other names too; give the store a file of its own");
  }
  // SQLite would open a store it may not write read-only and fail only at
  // the first snapshot, after the recovery: refused before anything is read.
  if (SQLite::DatabaseFile::Refusal refusal = file.unwritable()) refuse(refusal.text());
  if (file.hasHeader() && file.writeVersion() > 2) {
    refuse("its header gives file format write version " + std::to_string(file.writeVersion()) +
           ", which SQLite opens read-only");
  }
  // The store keeps a rollback journal and never writes a "-wal": one beside
  // it is another connection's, and SQLite would play its pages into the
  // store at the first read and delete it at the close, a clear's included
  // (which reads the store before it drops or sets aside anything).
  if (!file.inWalMode() && SQLite::DatabaseFile(file.walPath()).exists()) {
    refuse("a write-ahead log " + file.walPath() +
           " lies beside it, which the server never writes (it keeps a rollback journal): another connection's "
           "changes, not the store's; move it away to start on the store as it is");
  }
  // SQLite plays a hot journal into the store at its first read, whoever
  // made it, cutting the store to the size the journal records: one made on
  // another database or an older copy of the store would destroy it (a
  // clear reads the store first too).
  const SQLite::RollbackJournal journal(file.journalPath());
  if (journal.hot(file)) {
    // Named as the store is, so that the user finds both where they look.
    const std::string journalName = file.journalName();
    // SQLite drops a journal whose header it did not write as it is, and
    // with it the pages that a snapshot cut short needs put back.
    if (!journal.damage().empty()) {
      refuse("the hot journal " + journalName + " beside it is damaged (" + journal.damage() +
             "): SQLite would drop it unplayed, and with it the pages that a write cut short needs put back; mend "
             "it, or move it away to start on the store as it is (which may then hold half a snapshot)");
    }
    // Each store bears an identity of its own from its first write on
    // (markStore), which every journal it leaves saves first: a journal
    // that saved another is another store's, whatever its change count.
    const SQLite::PageOneHeader* saved = journal.savedPageOne();
    if (saved != nullptr && saved->applicationId == kApplicationId && saved->userVersion != 0 &&
        saved->userVersion != file.userVersion()) {
      const std::string ours = file.userVersion() == 0 ? std::string("this one has none yet")
                                                       : "this one's is " + std::to_string(file.userVersion());
      refuse("the hot journal " + journalName + " beside it was made on another store of the server (the first "
             "page it saved gives the store identity " + std::to_string(saved->userVersion) + ", " + ours +
             "), which SQLite would play into this store; move it away to start on " + storeFilename +
             " as it is");
    }
    const std::string mismatch = journal.mismatch(file);
    if (!mismatch.empty()) {
      refuse("the hot journal " + journalName + " beside it was not made on it (" + mismatch +
             "): another database's or an older copy's, which SQLite would play into the store; move it away to "
             "start on the store as it is");
    }
    // Every write transaction of the server writes the store's first page
    // first (beginTransaction), so its journals begin with that page, whose
    // change counter mismatch has held against the store's. One that begins
    // with another page is not the server's: an older copy's that never
    // reached the first page, or one that a build which did not write it
    // first left.
    if (journal.firstSavedPage() > 1) {
      refuse("the hot journal " + journalName + " beside it was not made on it (it saved page " +
             std::to_string(journal.firstSavedPage()) +
             " first, where every transaction of the server saves the store's first page first): an older copy's, "
             "or one left by an older build of the server, which SQLite would play into the store; move it away to "
             "start on the store as it is, or start the build that left it once to play it back");
    }
  } else if ((!clear || !bearsTheMark(file)) && file.exists() && !file.lockedElsewhere()) {
    // With no journal to play back and no writer at work, the size is the
    // store's own: checked before SQLite reads a page cut short (it finds
    // such a page malformed). A file shorter than a header has no page
    // size of its own: SQLite would give it its default (a file of 1 byte
    // it reads as empty, and one of 2 to 99 it calls no database or
    // malformed), so that is the size it falls short of. A clear checks the
    // server's own store under its lock, to set it aside.
    const bool shorterThanAHeader = file.size() > 0 && file.size() < SQLite::kHeaderSize;
    const uint64_t pageSize = file.hasHeader() ? file.pageSize() : shorterThanAHeader ? defaultPageSize() : 0;
    const std::string problem = cutShortProblem(file.size(), pageSize);
    if (!problem.empty()) refuse(problem);
  }
}

void SQLiteDatabase::checkWholePages() {
  // Under the lock, after any hot journal has been played back: SQLite
  // writes and truncates whole pages, and reads the missing bytes of a page
  // cut short (and all of a file of 1 byte) as zeros.
  const int64_t pageSize = pragmaInteger(connection_, "page_size");
  const std::string problem =
      cutShortProblem(SQLite::DatabaseFile(storeFilename).size(), static_cast<uint64_t>(pageSize < 0 ? 0 : pageSize));
  if (!problem.empty()) refuse(problem);
}

void SQLiteDatabase::checkOwner() {
  const int64_t mark = pragmaInteger(connection_, "application_id");
  if (mark != 0 && mark != kApplicationId) {
    refuse("it is another program's SQLite database (its application_id is " + std::to_string(mark) +
           ", the server's is " + std::to_string(kApplicationId) + ")");
  }
  // The server sets the header's user_version (the store's identity) only
  // beside its mark: another program's database that holds nothing yet
  // still says whose it is there.
  const int64_t version = pragmaInteger(connection_, "user_version");
  if (version != 0 && mark != kApplicationId) {
    refuse("its user_version is " + std::to_string(version) +
           ", which the server writes only in a store that bears its mark (as the store's identity): another "
           "program's database, not a store of the server");
  }
  // A store of an older build bears no mark: its tables say whose it is.
  const std::string foreign = firstForeignObject(connection_);
  if (!foreign.empty()) {
    refuse("it holds the " + foreign +
           ", which the server does not make: another program's database, not a store of the server");
  }
}

void SQLiteDatabase::markStore() {
  // The mark is written in the first transaction, and is its first write: a
  // store, journal or folder that cannot be written fails here, before
  // recovery, naming which and why. A store without an identity (new, or
  // made by an older build) gets one in the same transaction.
  try {
    run(kMarkSql);
    if (pragmaInteger(connection_, "user_version") == 0) run("PRAGMA user_version = " + std::to_string(newIdentity()));
  } catch (const std::runtime_error& e) {
    throw PersistenceException("Persistence database " + storeFilename + " cannot be written: " + e.what());
  }
}

void SQLiteDatabase::abandon() {
  AutoMutex lock(&mutex_);
  abandonLocked();
}

void SQLiteDatabase::abandonLocked() {
  // Not open, or closed by a set-aside that failed: there is nothing to
  // roll back.
  if (journalPath_.empty() || !connection_.isOpen()) return;
  sqlite3* raw = connection_.get();
  // A failed rollback leaves a hot journal, which the next start plays back
  // or refuses: the journal stays then.
  if (sqlite3_get_autocommit(raw) == 0 && sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
    engineLog(LoggingService::WARN, "Persistence database %s: the refused start's writes could not be rolled back: %s",
              storeFilename.c_str(), sqlite3_errmsg(raw));
    return;
  }
  // Journal mode TRUNCATE leaves the emptied journal in place.
  struct stat journal;
  if (!journalWasThere_ && ::lstat(journalPath_.c_str(), &journal) == 0 && S_ISREG(journal.st_mode) &&
      journal.st_size == 0) {
    ::unlink(journalPath_.c_str());
  }
}

void SQLiteDatabase::beginTransaction() {
  safe_retry(txnStart);
  run(kMarkSql);
}

void SQLiteDatabase::initialise(const ZavuvivivuPersistenceConfig& config) {
  engineLog(LoggingService::DEBUG, "SQLiteDatabase::initialise -  Preparing SQLite database");
  AutoMutex lock(&mutex_);
  storeFilename = config.getStoreFileName();
  const bool clear = config.clear.get();
  // Opening makes the file when it is missing: what is there is looked at
  // first, and its header read while no connection of this process holds a
  // lock on it.
  SQLite::DatabaseFile file(storeFilename);
  file.readHeader();
  checkFileBeforeOpening(file, clear);
  struct stat journal;
  const bool journalWasThere = ::lstat(file.journalPath().c_str(), &journal) == 0;
  try {
    connection_ = SQLite::Database(storeFilename.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  } catch (const std::runtime_error& e) {
    fail(e);
  }
  journalPath_ = file.journalPath();
  journalWasThere_ = journalWasThere;
  // A store refused from here on is left as it was found, with no journal
  // of this start's beside it.
  try {
    prepareOpenedStore(file, clear);
  } catch (...) {
    abandonLocked();
    throw;
  }
}

void SQLiteDatabase::prepareOpenedStore(const SQLite::DatabaseFile& file, bool clear) {
  if (clear) clearStore(file);
  safe_retry("PRAGMA journal_mode = TRUNCATE");
  uint64_t minimum = 0;
  if (minimumFromEnvironment(minimum)) minimumCacheSize_ = minimum;
  currentCacheSize_ = minimumCacheSize_;
  safe_retry("PRAGMA cache_size=" + std::to_string(currentCacheSize_));
  safe_retry(txnStart);
  if (!clear) {
    // Under the exclusive lock, so that what is checked is what is used,
    // and a store another engine has made but not yet committed is not
    // taken for an emptied one.
    checkWholePages();
    checkStore();
    checkOwner();
    if (file.exists() && SQLite::DatabaseFile(storeFilename).size() == 0) {
      engineLog(LoggingService::WARN,
                "Persistence database %s is an empty file: it held nothing, so nothing is recovered and the server "
                "starts as a new one",
                storeFilename.c_str());
    }
  }
  markStore();
  // After the mark, the transaction's first write, and before any table is
  // verified: a type that found one of these would take it for its own.
  dropTablesMadeAhead();
}

std::shared_ptr<TableInterface> SQLiteDatabase::verifyTable(Schema schema) {
  if (schema.columnCount() > kMaxColumns) {
    throw PersistenceException(schema, "Schema has more columns than is supported by SQLite");
  }
  auto table = std::make_shared<SQLiteTable>(connection_, schema);
  if (!holdsTable(schema.getName())) return table;
  SQLite::Statement select(connection_, selectByKeySql(schema));
  {
    SQLite::ScopedEval eval(select);
    select.step();
  }
  sqlite3_stmt* raw = select.get();
  const int columns = sqlite3_column_count(raw);
  auto mismatch = [&](const char* reason) {
    throw SchemaMismatchException(schema, getActualSchema(schema), reason, table);
  };
  if (columns != static_cast<int>(schema.columnCount())) mismatch("Expected schema does not match the database");
  for (int i = 0; i < columns; ++i) {
    const char* name = sqlite3_column_name(raw, i);
    if (name == nullptr || convertToCaseSensitive(schema.getNames()[i]) != name) {
      mismatch("Expected schema does not match the database: column name mismatch");
    }
    if (declaredTypeOf(raw, i) != declaredType(schema.getTypes()[i])) {
      mismatch("Expected schema does not match the database: column type mismatch");
    }
  }
  table->activate();
  return table;
}

bool SQLiteDatabase::holdsTable(const std::string& name) {
  // The pragma finds the table in the parsed schema by name, where a query
  // of sqlite_master reads the whole list: once per table opened, that
  // grew with the square of the tables a store holds.
  SQLite::Statement info(connection_, "PRAGMA table_info(" + literal(storedTableName(name)) + ")");
  SQLite::ScopedEval eval(info);
  return info.step() == SQLITE_ROW;
}

Schema SQLiteDatabase::getActualSchema(Schema schema) {
  std::vector<std::string> names;
  std::vector<TypeDisc> kinds;
  SQLite::Statement info(connection_, "PRAGMA table_info(" + literal(storedTableName(schema.getName())) + ")");
  SQLite::ScopedEval eval(info);
  while (info.step() == SQLITE_ROW) {
    SQLite::StringRef name = info.columnText(1).nonNull();
    names.push_back(convertFromCaseSensitive(std::string(name.text, name.length)));
    SQLite::StringRef declared = info.columnText(2).nonNull();
    kinds.push_back(kindOfDeclaredType(std::string(declared.text, declared.length)));
  }
  return storedLayout(schema, names, kinds);
}

std::shared_ptr<TableInterface> SQLiteDatabase::openTable(Schema schema) {
  {
    SQLite::Statement create(connection_, createSql(schema));
    SQLite::ScopedEval eval(create);
    try {
      create.step();
    } catch (const std::runtime_error& e) {
      throw PersistenceException(schema, std::string("Creating table failed: ") + e.what());
    }
  }
  SQLite::Statement select(connection_, selectByKeySql(schema));
  {
    SQLite::ScopedEval eval(select);
    select.step();
  }
  sqlite3_stmt* raw = select.get();
  const int columns = sqlite3_column_count(raw);
  bool matches = columns == static_cast<int>(schema.columnCount());
  for (int i = 0; matches && i < columns; ++i) {
    matches = declaredTypeOf(raw, i) == declaredType(schema.getTypes()[i]);
  }
  if (!matches) throw PersistenceException(schema, "Expected schema does not match the database");
  return std::make_shared<SQLiteTable>(connection_, schema);
}

void SQLiteDatabase::deleteTable(const char* name) { run(dropSql(name == nullptr ? "" : name)); }

void SQLiteDatabase::adviseSize(uint64_t rowOperations) {
  uint64_t target = rowOperations / 35;
  if (target < minimumCacheSize_) target = minimumCacheSize_;
  if (currentCacheSize_ >= target && target >= currentCacheSize_ / 2) return;
  setCacheSize(target);
}

void SQLiteDatabase::commit() {
  AutoMutex lock(&mutex_);
  // The record goes with the rows it waited for: a store between
  // injections holds nothing but the types' tables.
  if (tablesAhead_ != 0) run(dropSql(tablesAheadSchema().getName()));
  commitTransaction();
  tablesAhead_ = 0;
}

void SQLiteDatabase::commitTablesAhead(const std::vector<std::string>& names) {
  AutoMutex lock(&mutex_);
  const Schema record = tablesAheadSchema();
  if (!names.empty() && tablesAhead_ == 0) run(createSql(record));
  for (const std::string& name : names) {
    run("INSERT INTO " + quotedTable(record.getName()) + " VALUES (" + std::to_string(++tablesAhead_) + ", " +
        literal(name) + ")");
  }
  commitTransaction();
}

void SQLiteDatabase::dropTablesMadeAhead() {
  const Schema record = tablesAheadSchema();
  if (!holdsTable(record.getName())) return;
  // Read as any table is, so that a record not laid out as commitTablesAhead
  // makes it, or a row of it that names no table, is refused where it lies.
  std::vector<std::string> names;
  try {
    const std::shared_ptr<TableInterface> table = verifyTable(record);
    std::unique_ptr<RowIterator> rows(table->queryAll());
    for (; rows->valid(); ++*rows) {
      const TypedValuesImpl<8, 3> row = rows->values();
      const unsigned column = record.columnCount() - 1;
      if (row[column].s == nullptr) {
        throw PersistenceException("Row " + std::to_string(row[0].i) + " of table " + record.getName() +
                                   " names no table in column " + record.getNames()[column] + " (a damaged row)");
      }
      names.emplace_back(row[column].s);
    }
  } catch (const SchemaMismatchException& e) {
    refuse("its table " + record.getName() + " is not laid out as the server makes it (" + e.getReason() +
           ") (a damaged row)");
  } catch (const PersistenceException& e) {
    refuse(e.what());
  }
  size_t dropped = 0;
  for (const std::string& name : names) {
    if (!holdsTable(name)) continue;
    // Such a table never had a committed row; one that holds rows is not
    // what the record says, and what it holds is kept.
    SQLite::Statement any(connection_, "SELECT 1 FROM " + quotedTable(name) + " LIMIT 1");
    bool empty = false;
    {
      SQLite::ScopedEval eval(any);
      empty = any.step() != SQLITE_ROW;
    }
    if (!empty) continue;
    deleteTable(name.c_str());
    ++dropped;
  }
  run(dropSql(record.getName()));
  if (dropped == 0) return;
  engineLog(LoggingService::INFO,
            "Persistence database %s: dropped the %lu tables that a snapshot had made for its rows, which were never "
            "committed (the server was killed, or its stop cut short, before their commit): the store is at its "
            "last committed snapshot",
            storeFilename.c_str(), static_cast<unsigned long>(dropped));
}

void SQLiteDatabase::commitTransaction() {
  // SQLite writes through the descriptor it opened at the start, which a
  // store made read-only since does not stop: the snapshot would go on into
  // a file that its owner has closed to writes, and the next start refuse
  // it. Said at the snapshot instead, naming the store.
  if (SQLite::DatabaseFile::Refusal refusal = SQLite::DatabaseFile(storeFilename).fileUnwritable()) {
    throw PersistenceException("Persistence database " + storeFilename + " cannot be written: " + refusal.text());
  }
  {
    SQLite::Statement end(connection_, txnEnd);
    SQLite::ScopedEval eval(end);
    engineLog(LoggingService::DEBUG, "SQLiteDatabase::commit");
    end.step();
  }
  beginTransaction();
}

void SQLiteDatabase::backup(std::string suffix) {
  AutoMutex lock(&mutex_);
  run(txnEnd);
  try {
    SQLite::Database copy((storeFilename + suffix).c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    SQLite::Backup backup(connection_, copy);
    backup.step(-1);
  } catch (const std::runtime_error&) {
    // The store stays inside its transaction whatever became of the copy.
    beginTransaction();
    throw;
  }
  beginTransaction();
}

bool SQLiteDatabase::handleStringTextUpgrade(Schema schema, SchemaMismatchException& e) {
  bool found = false;
  {
    SQLite::Statement info(connection_, "PRAGMA table_info(" + literal(storedTableName(schema.getName())) + ")");
    SQLite::ScopedEval eval(info);
    while (!found && info.step() == SQLITE_ROW) {
      SQLite::StringRef declared = info.columnText(2);
      found = declared.text != nullptr && std::string(declared.text, declared.length) == "STRING";
    }
  }
  if (!found || e.getTable() == nullptr) return false;
  std::vector<TypedValuesImpl<8, 3>> rows;
  {
    std::shared_ptr<TableInterface> old = e.getTable();
    old->activate();
    std::unique_ptr<RowIterator> it(old->queryAll());
    for (; it->valid(); ++*it) {
      TypedValuesImpl<8, 3> row = it->values();
      rows.push_back(std::move(row));
    }
  }
  deleteTable(schema.getName().c_str());
  std::shared_ptr<TableInterface> fresh = openTable(schema);
  fresh->activate();
  for (auto& row : rows) fresh->updateRow(std::move(row));
  return true;
}

}  // namespace com::veloq::zavuvivivu::persistence
