#include "StoreDirectory.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "sqlite/DatabaseFile.h"
#include "sqlite/ScopedEval.h"
#include "sqlite/Statement.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::storage_plugin {

namespace {

[[noreturn]] void refuse(const char* name, const char* purpose) {
  throw std::runtime_error(std::string(purpose) + " file name must be a relative path inside the store directory: " +
                           (name == nullptr ? "" : name));
}

// The canonical form of path (links followed), or "" when it does not
// resolve (errno says why).
std::string canonical(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) == nullptr ? std::string() : std::string(resolved);
}

// The canonical form of a path that names a directory, or "" (errno says
// why: ENOTDIR for anything else).
std::string canonicalDirectory(const std::string& path) {
  std::string resolved = canonical(path);
  if (resolved.empty()) return resolved;
  struct stat info {};
  if (stat(resolved.c_str(), &info) != 0) return std::string();
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return std::string();
  }
  return resolved;
}

std::string reasonOf(int error) {
  char buffer[256];
  vq_strerror(buffer, sizeof buffer, error);
  return buffer;
}

std::string workingDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) == nullptr ? std::string(".") : std::string(buffer);
}

}  // namespace

StoreDirectory::StoreDirectory() : directory_(workingDirectory()) {}

std::string StoreDirectory::resolve(const char* name, const char* purpose) const {
  if (name == nullptr || *name == '\0' || *name == '/') refuse(name, purpose);
  std::string relative(name);
  std::string::size_type start = 0;
  while (start <= relative.size()) {
    std::string::size_type end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    if (relative.compare(start, end - start, "..") == 0) refuse(name, purpose);
    start = end + 1;
  }
  std::string::size_type slash = relative.rfind('/');
  std::string leaf = slash == std::string::npos ? relative : relative.substr(slash + 1);
  if (leaf.empty() || leaf == ".") refuse(name, purpose);
  // A folder that is not there is no confinement matter: the user must make
  // it (or mistyped it), and is told which.
  std::string root = canonicalDirectory(directory_);
  if (root.empty()) {
    const int error = errno;
    throw std::runtime_error("Store directory " + directory_ + " (recordVault.storeDir) cannot be opened: " +
                             reasonOf(error));
  }
  std::string parent =
      canonicalDirectory(slash == std::string::npos ? directory_ : directory_ + "/" + relative.substr(0, slash));
  if (parent.empty()) {
    const int error = errno;
    throw std::runtime_error(std::string(purpose) + " file " + name + ": its folder in the store directory " +
                             directory_ + " cannot be opened: " + reasonOf(error));
  }
  bool inside = parent == root || (parent.compare(0, root.size(), root) == 0 &&
                                   (root == "/" || parent[root.size()] == '/'));
  if (!inside) refuse(name, purpose);
  return parent == "/" ? "/" + leaf : parent + "/" + leaf;
}

com::veloq::SQLite::Database StoreDirectory::open(const char* name, int openFlags, const char* purpose) const {
  com::veloq::SQLite::Database database(resolve(name, purpose).c_str(), openFlags | SQLITE_OPEN_NOFOLLOW);
  // ROZ runs SQL on store connections: it must never load code.
  sqlite3_db_config(database.get(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  // A store file is used only as the tables the plug-in makes: the views
  // and triggers a damaged or hostile file holds never run (a recursive
  // query in one need not end, and the plug-in's loads and writes hold a
  // table's lock on the job queue's only thread). A view is refused, and a
  // trigger ignored, whatever the file's schema says of it.
  sqlite3_db_config(database.get(), SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_db_config(database.get(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  return database;
}

com::veloq::SQLite::Database StoreDirectory::openStore(const char* name, int openFlags) const {
  const std::string path = resolve(name);
  const bool wasThere = com::veloq::SQLite::DatabaseFile(path).exists();
  com::veloq::SQLite::Database database = open(name, openFlags);
  const std::string refused = std::string("Store file ") + name + " cannot be used: ";
  // The page size as SQLite reads it (its default for a file it takes for
  // empty); a file it cannot read fails here with SQLite's error.
  int64_t pageSize = 0;
  std::string finding;
  try {
    {
      com::veloq::SQLite::Statement pragma(database, "PRAGMA page_size");
      com::veloq::SQLite::ScopedEval eval(pragma);
      if (pragma.step() == SQLITE_ROW) pageSize = pragma.columnInt64(0);
    }
    const com::veloq::SQLite::DatabaseFile file(path);
    const std::string problem =
        com::veloq::SQLite::wholePagesProblem(file.size(), static_cast<uint64_t>(pageSize < 0 ? 0 : pageSize));
    if (!problem.empty()) throw std::runtime_error(problem + ": it was cut short, or is not a database");
    // SQLite reads only the pages a statement needs: a load can pass over a
    // damaged page (an index it does not use) that the next write then
    // builds on. The whole file is checked first (every page read once).
    com::veloq::SQLite::Statement check(database, "PRAGMA quick_check(1)");
    com::veloq::SQLite::ScopedEval eval(check);
    if (check.step() == SQLITE_ROW) {
      const com::veloq::SQLite::StringRef text = check.columnText(0).nonNull();
      finding.assign(text.text, text.length);
    }
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(refused + e.what());
  }
  if (finding != "ok") {
    for (char& c : finding) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    throw std::runtime_error(refused + "SQLite's check finds it malformed: " + finding);
  }
  if (wasThere && com::veloq::SQLite::DatabaseFile(path).size() == 0) {
    transport::logger->logWarn("Store file %s is an empty file: it held nothing, so its tables start empty", name);
  }
  return database;
}

}  // namespace com::veloq::storage_plugin
