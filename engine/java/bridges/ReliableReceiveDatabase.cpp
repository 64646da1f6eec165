// ReliableReceiveDatabase: opening and checking the file, the statements of
// recording and recovery, and the transaction state.
#include "java/bridges/ReliableReceiveDatabase.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/Platform.h"
#include "sqlite/ScopedEval.h"

namespace com::veloq::zavuvivivu::jtransport {

namespace {

using SQLite::Database;
using SQLite::ScopedEval;
using SQLite::Statement;
using SQLite::WStringRef;

const char kCorrupt[] = "Corrupt JMS reliable receive database";
// Text literals stand in single quotes: double quotes name identifiers first,
// and an SQLite built without the fallback to strings refuses them.
const char kCreateMetadata[] = "CREATE TABLE JMS_metadata (key TEXT PRIMARY KEY, value TEXT)";
// Column order matters in four places: this text, the list in checkExisting, the seven
// placeholders of the insert and the column indexes in recover(). As an INTEGER PRIMARY KEY,
// ordinal is SQLite's rowid, so reading in its order needs no sort and a duplicate is refused.
const char kCreateReceived[] =
    "CREATE TABLE JMS_received (  ordinal INTEGER PRIMARY KEY,  event TEXT,  bridgeId TEXT,  uniqueId TEXT,  "
    "domainId TEXT,  sourceId TEXT,  timestamp INTEGER)";

// Runs sql to its end, ignoring any rows it gives.
void run(const Database& db, const char* sql) {
  const Statement statement(db, sql);
  while (statement.step() == SQLITE_ROW) {
  }
}

// One column of a table as PRAGMA table_info describes it.
struct Column {
  const char* name;
  const char* type;
  bool primaryKey;
};

// Whether table has exactly these columns, in order, byte for byte.
bool hasColumns(const Database& db, const char* table, std::initializer_list<Column> columns) {
  const Statement info(db, std::string("PRAGMA table_info(") + table + ")");
  for (const Column& column : columns) {
    if (info.step() != SQLITE_ROW) return false;
    const SQLite::StringRef name = info.columnText(1);
    const SQLite::StringRef type = info.columnText(2);
    // Column 5 of table_info is the position within the primary key counted from 1, and 0 for a
    // column outside it.
    const bool primaryKey = info.columnInt64(5) != 0;
    if (name.text == nullptr || type.text == nullptr || std::string(name.text, name.length) != column.name ||
        std::string(type.text, type.length) != column.type || primaryKey != column.primaryKey) {
      return false;
    }
  }
  // A further row means the table has more columns than expected, which also counts as a mismatch.
  return info.step() != SQLITE_ROW;
}

// The checks of a file that existed: version, layout and owner.
void checkExisting(const Database& db, std::u16string_view instance) {
  // Set before the first read, so that the locks taken from then on are kept instead of being
  // released after each transaction.
  run(db, "PRAGMA locking_mode = EXCLUSIVE");
  run(db, "PRAGMA journal_mode = TRUNCATE");
  {
    const Statement version(db, "PRAGMA user_version");
    if (version.step() != SQLITE_ROW) throw std::runtime_error(kCorrupt);
    const int64_t value = version.columnInt64(0);
    if (version.step() == SQLITE_ROW) throw std::runtime_error(kCorrupt);
    // Only the exact version passes; older and newer files are refused alike. Testing it before
    // the layout gives a file of another version its own message instead of the corruption one.
    if (value != ReliableReceiveDatabase::kVersion) {
      throw std::runtime_error("Incorrect JMS reliable receive database version");
    }
  }
  if (!hasColumns(db, "JMS_metadata", {{"key", "TEXT", true}, {"value", "TEXT", false}}) ||
      !hasColumns(db, "JMS_received",
                  {{"ordinal", "INTEGER", true},
                   {"event", "TEXT", false},
                   {"bridgeId", "TEXT", false},
                   {"uniqueId", "TEXT", false},
                   {"domainId", "TEXT", false},
                   {"sourceId", "TEXT", false},
                   {"timestamp", "INTEGER", false}})) {
    throw std::runtime_error(kCorrupt);
  }
  const Statement owner(db, "SELECT value FROM JMS_metadata WHERE key = 'zavuvivivu instance'");
  if (owner.step() != SQLITE_ROW) throw std::runtime_error(kCorrupt);
  // The text is fetched before its size, because this call converts the value to UTF-16 and the
  // byte count must be that of the converted text. The count is in bytes: "ab" gives 4, hence
  // length 2.
  const auto* stored = static_cast<const char16_t*>(sqlite3_column_text16(owner.get(), 0));
  const size_t length = static_cast<size_t>(sqlite3_column_bytes16(owner.get(), 0)) / sizeof(char16_t);
  const std::u16string_view value = stored == nullptr ? std::u16string_view() : std::u16string_view(stored, length);
  // Compared before the next step, which invalidates the text that value points to.
  const bool same = value == instance;
  if (owner.step() == SQLITE_ROW) throw std::runtime_error(kCorrupt);
  if (!same) throw std::runtime_error("JMS reliable receive database is not for this zavuvivivu instance");
}

// The set-up of a new file; each statement is a transaction of its own.
void createNew(const Database& db, std::u16string_view instance) {
  run(db, "PRAGMA page_size = 16384");
  run(db, "PRAGMA locking_mode = EXCLUSIVE");
  run(db, "PRAGMA journal_mode = TRUNCATE");
  run(db, "PRAGMA encoding = 'UTF-16'");
  run(db, ("PRAGMA user_version = " + std::to_string(ReliableReceiveDatabase::kVersion)).c_str());
  run(db, kCreateMetadata);
  {
    // An empty instance is empty text, never NULL.
    static const char16_t kEmpty[] = u"";
    const Statement insert(db, "INSERT INTO JMS_metadata VALUES ('zavuvivivu instance', ?)");
    insert.bind(1, WStringRef(instance.empty() ? kEmpty : instance.data(), static_cast<uint32_t>(instance.size())));
    insert.step();
  }
  run(db, kCreateReceived);
}

// Keeps NULL apart from empty text: NULL becomes a null pointer. The result points into the
// statement's own memory and is valid only until its next step or reset.
WStringRef textColumn(const Statement& statement, int column) {
  if (sqlite3_column_type(statement.get(), column) == SQLITE_NULL) return WStringRef(nullptr, 0);
  const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement.get(), column));
  return WStringRef(text, static_cast<uint32_t>(sqlite3_column_bytes16(statement.get(), column)) / sizeof(char16_t));
}

}  // namespace

// Preparing these statements requires JMS_received to exist, so the connection must come from
// prep(), which has created or checked the tables. The * in selectAll relies on the column order
// checked there.
ReliableReceiveDatabase::Statements::Statements(const Database& db)
    : db(db),
      insert(db, "INSERT INTO JMS_received VALUES (?,?,?,?,?,?,?)"),
      begin(db, "BEGIN TRANSACTION"),
      commit(db, "COMMIT TRANSACTION"),
      selectAll(db, "SELECT * FROM JMS_received ORDER BY ordinal"),
      remove(db, "DELETE FROM JMS_received WHERE ordinal=?"),
      dropEvent(db, "UPDATE JMS_received SET event=NULL WHERE ordinal=?") {}

ReliableReceiveDatabase::ReliableReceiveDatabase(const std::string& path, std::u16string_view instance, bool clear)
    : statements_(prep(path, instance, clear)) {}

Database ReliableReceiveDatabase::prep(const std::string& path, std::u16string_view instance, bool clear) {
  // A file that is not there (ENOENT) counts as cleared; any other failure stops the opening, so
  // old messages are not mistaken for a cleared store.
  if (clear && Platform::unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw std::runtime_error("Clear requested but removing existing database file failed");
  }
  bool directoryReady = true;
  // Accepts both kinds of slash: "data/jms.db" gives the directory "data". A bare file name has no
  // separator and no directory is created for it.
  const size_t separator = path.find_last_of("/\\");
  if (separator != std::string::npos) {
    const std::string directory = path.substr(0, separator);
    if (!Platform::isDirectory(directory.c_str())) directoryReady = Platform::createDirectory(directory.c_str());
  }
  Database db;
  // If the directory could not be made, the first open is skipped and the creating open below
  // reports the failure with its own exception.
  bool isNew = !directoryReady;
  if (directoryReady) {
    try {
      // Opened without SQLITE_OPEN_CREATE, so a missing file throws, and that is how a new
      // database is recognised.
      db = Database(path.c_str(), SQLITE_OPEN_READWRITE);
    } catch (const std::runtime_error&) {
      isNew = true;
    }
  }
  if (isNew) {
    db = Database(path.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    createNew(db, instance);
  } else {
    checkExisting(db, instance);
  }
  try {
    // SQLite may open a write-protected file read-only even when asked for read-write, so only a
    // real write shows the difference. The key is the primary key, so each opening replaces the
    // same row instead of adding one. In exclusive locking mode the write lock taken here is then
    // kept.
    const Statement probe(db, "INSERT OR REPLACE INTO JMS_metadata VALUES ('test ability to write', ?)");
    probe.bind(1, Platform::sysTimeFloat());
    probe.step();
  } catch (const std::exception&) {
    throw std::runtime_error("The JMS reliable receive database is readonly");
  }
  db.setTimeout(10);
  return db;
}

void ReliableReceiveDatabase::ensureTransacting() {
  // Fresh and Idle both go on to BEGIN. A write made in Fresh therefore rules out recovery, since
  // recover() refuses the states that follow.
  if (state_ == Transacting) return;
  if (state_ == Recovering) throw std::logic_error("Illegal operation during recovery");
  const ScopedEval eval(statements_.begin);
  statements_.begin.step();
  // Changed only after BEGIN has succeeded; if the step throws, the next write tries again.
  state_ = Transacting;
}

void ReliableReceiveDatabase::add(int64_t ordinal, WStringRef event, WStringRef bridgeId, WStringRef uniqueId,
                                  WStringRef domainId, WStringRef sourceId, int64_t timestamp) {
  ensureTransacting();
  const Statement& insert = statements_.insert;
  // Resets the prepared statement when the scope ends, also by an exception, so it can be bound
  // and run again.
  const ScopedEval eval(insert);
  insert.bind(1, ordinal);
  insert.bind(2, event);
  insert.bind(3, bridgeId);
  insert.bind(4, uniqueId);
  insert.bind(5, domainId);
  insert.bind(6, sourceId);
  insert.bind(7, timestamp);
  // An ordinal already recorded violates the primary key and fails the step; earlier writes of the
  // open transaction remain in it.
  insert.step();
}

// Serves remove() and dropEvent(). An ordinal with no row changes nothing and is no error, yet the
// call still opens a transaction.
void ReliableReceiveDatabase::stepWithOrdinal(const Statement& statement, int64_t ordinal) {
  ensureTransacting();
  const ScopedEval eval(statement);
  statement.bind(1, ordinal);
  statement.step();
}

void ReliableReceiveDatabase::remove(int64_t ordinal) { stepWithOrdinal(statements_.remove, ordinal); }

void ReliableReceiveDatabase::dropEvent(int64_t ordinal) { stepWithOrdinal(statements_.dropEvent, ordinal); }

void ReliableReceiveDatabase::commit() {
  if (state_ == Recovering) throw std::logic_error("Illegal operation during recovery");
  // With nothing written this does nothing and leaves the state alone, so a commit on a fresh
  // database still allows recover() afterwards.
  if (state_ != Transacting) return;
  const ScopedEval eval(statements_.commit);
  statements_.commit.step();
  // Reached only if COMMIT succeeded; after a failure the state stays Transacting and commit() can
  // be called again.
  state_ = Idle;
}

// Each call advances one select by a single row. With three messages stored, calls one to three
// return them, the fourth returns nothing and moves to Idle, and a fifth throws the logic error.
// Writes stay barred until that fourth call.
std::optional<ReliableReceiveDatabase::Row> ReliableReceiveDatabase::recover() {
  if (state_ != Fresh && state_ != Recovering) {
    throw std::logic_error("Database must be freshly opened when attempting recovery");
  }
  const Statement& select = statements_.selectAll;
  int rc;
  try {
    rc = select.step();
  } catch (...) {
    // Resets the select before the exception goes on; the state is left as it was.
    const ScopedEval reset(select);
    throw;
  }
  switch (rc) {
    case SQLITE_ROW:
      // No reset on this path: the select has to stay on its row, both for the next call to
      // continue from it and for the texts in Row to remain valid.
      state_ = Recovering;
      return Row{select.columnInt64(0), textColumn(select, 1), textColumn(select, 2), textColumn(select, 3),
                 textColumn(select, 4),   textColumn(select, 5), select.columnInt64(6)};
    case SQLITE_OK:
      // In the Fresh state an OK is taken as an empty result and falls through to the end of
      // recovery.
      if (state_ == Recovering) {
        const ScopedEval reset(select);
        throw std::runtime_error("Unexpected 'OK' response from SQLite when rows expected");
      }
      [[fallthrough]];
    case SQLITE_DONE: {
      // Ends the select's open read before Idle admits writes.
      const ScopedEval reset(select);
      state_ = Idle;
      return std::nullopt;
    }
    default: {
      const ScopedEval reset(select);
      throw std::runtime_error("Impossible response from SQLite");
    }
  }
}

}  // namespace com::veloq::zavuvivivu::jtransport
