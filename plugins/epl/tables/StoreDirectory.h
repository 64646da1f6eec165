// StoreDirectory: the one directory in which SQLite-backed stores keep
// their files. ROZ names a store's file, so the name is confined: it must
// be relative, hold no ".." component, and its parent (symbolic links
// followed) must lie inside the directory; the file itself is opened
// without following a symbolic link. Otherwise no file is touched and the
// open fails "Store file name must be a relative path inside the store
// directory: <name>". A store directory, or a folder of the name inside
// it, that cannot be opened (most often: it does not exist, the directory
// is never made here) fails with a text that names it and the system's
// reason.
//
// The directory is the engine configuration property recordVault.storeDir,
// set before any store is made; until then it is the server's working
// directory at load.
//
// Thread safety: setDirectory runs before stores are made; resolve and
// open may then be called from any thread.
#ifndef PLUGINS_EPL_TABLES_STOREDIRECTORY_H
#define PLUGINS_EPL_TABLES_STOREDIRECTORY_H

#include <string>

#include "sqlite/Database.h"

namespace com::veloq::storage_plugin {

class StoreDirectory {
 public:
  // The working directory.
  StoreDirectory();

  void setDirectory(const std::string& directory) { directory_ = directory; }
  const std::string& directory() const { return directory_; }

  // The path to open for the file name, its parent resolved; throws the
  // confinement error above, its first word being purpose ("Store", or
  // "Backup" for a backup's destination).
  std::string resolve(const char* name, const char* purpose = "Store") const;
  // Opens the confined file with SQLite's open flags plus "do not follow a
  // link", with extension loading, views and triggers off (a statement
  // that reads a view fails; a trigger never fires); SQLite's errors pass
  // through.
  com::veloq::SQLite::Database open(const char* name, int openFlags, const char* purpose = "Store") const;
  // Opens a store's file as open does, looking at it as SQLite does not: a
  // file whose size is not a whole number of its pages, 1 byte among them
  // (which SQLite reads as an empty database, and would write its tables
  // over), is refused: "Store file <name> cannot be used: it is 1 byte
  // long, not a whole number of its 4096-byte pages: it was cut short, or
  // is not a database". A file that is there but empty held nothing: it is
  // opened, and that is logged at WARN ("Store file <name> is an empty file:
  // it held nothing, so its tables start empty"). The whole file is checked
  // (SQLite's quick_check) before anything of it is read: a damaged one is
  // refused, "Store file <name> cannot be used: SQLite's check finds it
  // malformed: <its finding>"; SQLite's own errors come after the same
  // "Store file <name> cannot be used: ".
  com::veloq::SQLite::Database openStore(const char* name, int openFlags) const;

 private:
  std::string directory_;
};

}  // namespace com::veloq::storage_plugin

#endif
