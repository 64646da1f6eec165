// ReliableReceiveDatabase: the file in which the JMS receivers of the Java
// transports record the messages they have received reliably, so that a
// restarted engine can read them back before receiving more.
//
// The file is an SQLite database (page size 16384, UTF-16 text,
// user_version 882368217) with the tables JMS_metadata (key, value) and
// JMS_received (ordinal, event, bridgeId, uniqueId, domainId, sourceId,
// timestamp). Opening checks that an existing file is of this layout and
// belongs to the given instance string, or creates it; the connection holds
// the file in exclusive locking mode until the object goes.
//
//   ReliableReceiveDatabase db(path, u"instance", false);
//   while (auto row = db.recover()) { ... }       // once, right after opening
//   db.add(7, event, bridge, unique, domain, source, timestamp);
//   db.commit();
//
// States: fresh (just opened), recovering (recover() gave a row), idle (after
// recovery or a commit), transacting (a write since the last commit). The
// first write after opening, recovery or a commit begins a transaction; only
// commit() ends it: what was written since the last commit is not kept when
// the object goes. While recovering, every write and commit() fails with the
// logic error "Illegal operation during recovery"; recover() outside the
// fresh and recovering states fails with the logic error "Database must be
// freshly opened when attempting recovery". Opening checks fail with
// std::runtime_error carrying their text; SQLite failures are the SQLite
// wrapper's runtime errors.
//
// Thread safety: none; one thread at a time.
#ifndef VQENGINE_JAVA_RELIABLERECEIVEDATABASE_H
#define VQENGINE_JAVA_RELIABLERECEIVEDATABASE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sqlite/Statement.h"
#include "sqlite/ValueRef.h"

namespace com::veloq::zavuvivivu::jtransport {

class ReliableReceiveDatabase {
 public:
  // The file's user_version.
  static constexpr int64_t kVersion = 882368217;

  // A recorded message as recovery reads it; a null text stands for NULL.
  // The texts stay valid until the next call of recover().
  struct Row {
    int64_t ordinal;
    SQLite::WStringRef event;
    SQLite::WStringRef bridgeId;
    SQLite::WStringRef uniqueId;
    SQLite::WStringRef domainId;
    SQLite::WStringRef sourceId;
    int64_t timestamp;
  };

  // Opens or creates the file at path (UTF-8) for instance; clear deletes an
  // existing file first. Throws as the file comment says.
  ReliableReceiveDatabase(const std::string& path, std::u16string_view instance, bool clear);

  // Records one message (a null text as NULL).
  void add(int64_t ordinal, SQLite::WStringRef event, SQLite::WStringRef bridgeId, SQLite::WStringRef uniqueId,
           SQLite::WStringRef domainId, SQLite::WStringRef sourceId, int64_t timestamp);
  // Deletes the message's row.
  void remove(int64_t ordinal);
  // Keeps the message's row with a NULL event.
  void dropEvent(int64_t ordinal);
  // Ends the transaction, if one is open.
  void commit();
  // The next recorded message in ascending ordinal, or nothing once all are read.
  std::optional<Row> recover();

 private:
  enum State { Fresh = 0, Idle = 1, Recovering = 2, Transacting = 3 };

  // The opened connection and the statements prepared on it.
  struct Statements {
    explicit Statements(const SQLite::Database& db);
    SQLite::Database db;
    SQLite::Statement insert;
    SQLite::Statement begin;
    SQLite::Statement commit;
    SQLite::Statement selectAll;
    SQLite::Statement remove;
    SQLite::Statement dropEvent;
  };

  static SQLite::Database prep(const std::string& path, std::u16string_view instance, bool clear);
  void ensureTransacting();
  // One step of a statement that takes the ordinal alone.
  void stepWithOrdinal(const SQLite::Statement& statement, int64_t ordinal);

  State state_ = Fresh;
  Statements statements_;
};

}  // namespace com::veloq::zavuvivivu::jtransport

#endif
