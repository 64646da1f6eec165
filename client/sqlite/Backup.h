// Backup: an online copy of one database's "main" database into another's,
// page by page, while both stay open.
//
// Construction first makes sure that both databases can be locked right now,
// so that a backup fails at once, with the busy or locked error, when another
// connection holds a lock on either of them. Copies share one backup, ended
// when the last copy goes; the backup keeps both connections open.
//
// Thread safety: as Database. While a backup is in progress the destination
// connection must not be used for anything else.
#ifndef VQCLIENT_SQLITE_BACKUP_H
#define VQCLIENT_SQLITE_BACKUP_H

#include <memory>

#include "sqlite/Database.h"

struct sqlite3_backup;

namespace com::veloq::SQLite {

class Backup {
 public:
  // Throws "Attempt to use null Database" when either has no connection, the
  // error of verifyBoth(), or the destination's error when SQLite refuses
  // the backup.
  Backup(const Database& source, const Database& destination);

  // Begins and commits an exclusive transaction on the source, and inside it
  // on the destination. Throws the error of the database that refused (busy
  // or locked when another connection holds a lock on it). Neither database
  // is left inside a transaction that this call began.
  void verifyBoth();

  // Copies up to pages pages (all remaining when negative): SQLITE_OK (0)
  // while pages remain, SQLITE_DONE (101) when the copy is complete.
  // Throws the destination's error on failure.
  int step(int pages) const;

 private:
  Database source_;
  Database destination_;
  // Declared after the databases so that it ends before their connections close.
  std::shared_ptr<sqlite3_backup> backup_;
};

}  // namespace com::veloq::SQLite

#endif
