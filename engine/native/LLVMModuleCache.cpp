// The compiled-code cache of LLVMModule: the platform identity, the cache
// directory and its index "llvm.db", keys and hashes, and the checks that an
// object file may be reused.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <stdexcept>

#include "native/CallSubprocess.h"
#include "native/LLVMModule.h"
#include "logging/LogIfTooLongConfig.h"
#include "runtime/EngineLogger.h"
#include "runtime/SHA3.h"
#include "server/ZavuvivivuVersion.h"
#include "sqlite/Database.h"
#include "sqlite/DatabaseFile.h"
#include "sqlite/RollbackJournal.h"
#include "sqlite/Statement.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "vqtl/HashSetIterator.h"

namespace com::veloq {

using logging::LoggingService;
using logging::LogIfTooLongConfig;
using zavuvivivu::engineLog;

std::string LLVMModule::cacheDir;
std::string LLVMModule::cpuid;
std::string LLVMModule::osver;
std::unique_ptr<SQLite::Database> LLVMModule::db;
std::unique_ptr<SQLite::Statement> LLVMModule::selectstmt;
std::unique_ptr<SQLite::Statement> LLVMModule::insertstmt;
std::unique_ptr<SQLite::Statement> LLVMModule::missqryhashstmt;
std::unique_ptr<SQLite::Statement> LLVMModule::missqryplatstmt;
std::unique_ptr<SQLite::Statement> LLVMModule::digestselectstmt;
std::unique_ptr<SQLite::Statement> LLVMModule::digestinsertstmt;
std::mutex LLVMModule::dbmutex;

namespace {

LogIfTooLongConfig& litlCfgCacheDbLookup() {
  static LogIfTooLongConfig config("Finding cached compilation in cache database", 3000000, "LLVMCACHEDBLOOKUP");
  return config;
}

LogIfTooLongConfig& litlCfgCacheDbWrite() {
  static LogIfTooLongConfig config("Writing cached compilation in cache database", 3000000, "LLVMCACHEDBWRITE");
  return config;
}

std::string trim(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The trimmed standard output of a program run with one argument.
std::string outputOf(const std::string& program, const char* argument1, const char* argument2) {
  call_subprocess run(program, {program.c_str(), argument1, argument2});
  run.call(-1, -1, -1);
  run.wait(call_subprocess::READ_STDOUT);
  return trim(run.outputText());
}

std::string sha3(const std::string& bytes) {
  zavuvivivu::SHA3 digest(zavuvivivu::SHA3::SHA3_256);
  return digest(bytes);
}

// The object file's digests live beside llvmcache (whose layout stays as
// other engines sharing the directory know it).
constexpr const char* kCreateCache =
    "CREATE TABLE IF NOT EXISTS llvmcache (version TEXT, CPUid TEXT, OSversion TEXT, hash TEXT, name TEXT, "
    "filename TEXT, PRIMARY KEY (version, CPUid, OSversion, hash, name))";
constexpr const char* kCreateDigests =
    "CREATE TABLE IF NOT EXISTS llvmcachedigest (filename TEXT PRIMARY KEY, sha3 TEXT)";

}  // namespace

std::string LLVMModule::cacheVersion() {
  std::string version = PRODUCT_VERSION;
  version.append(" (").append(VQ_BUILD_ID).append(")");
  return version;
}

void LLVMModule::identifyPlatform(const std::string& cpuinfo, const std::string& lsbRelease,
                                  const std::string& redhatRelease, const std::string& uname) {
  cpuid.clear();
  osver.clear();
  std::ifstream cpu(cpuinfo);
  for (std::string line; std::getline(cpu, line);) {
    if (line.compare(0, 10, "model name") == 0) {
      const size_t colon = line.find(": ");
      if (colon != std::string::npos) cpuid = line.substr(colon + 2);
      break;
    }
  }
  try {
    if (!exists(lsbRelease)) throw std::runtime_error("Could not find lsb_release, unable to identify platform");
    osver = outputOf(lsbRelease, "-s", "-d");
    if (osver.empty()) throw std::runtime_error("Could not get an OS ver from lsb_release");
  } catch (const std::exception& lsbFailure) {
    engineLog(LoggingService::DEBUG, "Could not use lsb_release for platform, trying redhat-release: %s",
              lsbFailure.what());
    try {
      std::ifstream release(redhatRelease);
      if (!release) throw std::runtime_error("/etc/redhat-release does not exist");
      std::getline(release, osver);
      osver = trim(osver);
      if (osver.empty()) throw std::runtime_error("Could not get an OS ver from /etc/redhat_release");
    } catch (const std::exception& redhatFailure) {
      engineLog(LoggingService::DEBUG, "Could not use redhat-release for platform, using uname -srm: %s",
                redhatFailure.what());
      if (!exists(uname)) {
        throw std::runtime_error(
            "Could not find lsb_release, /etc/redhat-release or uname, unable to identify platform");
      }
      call_subprocess run(uname, {uname.c_str(), "-srm"});
      run.call(-1, -1, -1);
      run.wait(call_subprocess::READ_STDOUT);
      osver = trim(run.outputText());
    }
  }
  engineLog(LoggingService::INFO, "Compiled code identified with (%s, %s, %s)", cacheVersion().c_str(),
            cpuid.c_str(), osver.c_str());
}

void LLVMModule::openCache() {
  if (osver.empty()) {
    throw std::runtime_error(
        "Could not determine the operating system version in any way so cannot initialise the cache");
  }
  if (cpuid.empty()) throw std::runtime_error("Could not determine the CPU version so cannot initialise the cache");
  // A folder that cannot be made, whatever the reason (a read-only or full
  // file system, a regular file or a pseudo file system such as /proc on
  // its path), is a cache that cannot serve. What is there already is
  // looked at below, and refused when it is not safe to link from.
  if (::mkdir(cacheDir.c_str(), 0700) != 0 && errno != EEXIST) {
    runWithoutCache(std::string("it could not be made: ") + std::strerror(errno));
    return;
  }
  // Object files from the directory are linked into the engine: it must be
  // ours and closed to everyone else.
  struct stat st {};
  if (::lstat(cacheDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    // A link to a folder is one: "not a directory" would send the user to
    // look at the folder.
    const bool link = S_ISLNK(st.st_mode);
    throw std::runtime_error("LLVM cache directory " + cacheDir +
                             (link ? " is a link, not a directory: give the folder itself" : " is not a directory"));
  }
  if (st.st_uid != ::geteuid()) {
    throw std::runtime_error("LLVM cache directory " + cacheDir + " is not owned by the user running the engine");
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    throw std::runtime_error("LLVM cache directory " + cacheDir + " is writable by its group or by others");
  }
  const std::string path = cacheDir + "/llvm.db";
  try {
    // SQLite would write through a link at the index or its journal
    // wherever it leads, and record this server's objects in another
    // user's index: each must be a plain file of ours, or not there. (The
    // folder is ours and closed to others, so that only this user could
    // put a link there after the look; a link among the folder's parents
    // is the user's own choice of path, and is followed.)
    for (const std::string& file : {path, path + "-journal"}) {
      const std::string problem = SQLite::notOwnRegularFile(file);
      if (!problem.empty()) {
        throw std::runtime_error("the cache's " + std::string(file == path ? "index " : "journal ") + file + " is " +
                                 problem + ", which the server neither follows nor uses: the index and its journal "
                                 "are files of the server user's own; remove it, or give another --runtime-cache");
      }
    }
    // A cache is a cache: one that cannot be written leaves the code to be
    // compiled without it.
    if (::faccessat(AT_FDCWD, cacheDir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
      const int error = errno;
      runWithoutCache(std::string("its folder cannot be written: ") + std::strerror(error));
      return;
    }
    // A damaged index holds nothing that cannot be made again: it is set
    // aside (never deleted), before anything opens it for writing, and a new
    // one made.
    std::string reason;
    if (damagedIndex(path, reason)) {
      const std::string setAside = SQLite::setAside(path).name;
      if (!setAside.empty()) {
        engineLog(LoggingService::WARN,
                  "The compiled-code cache index %s is damaged (%s): set aside as %s; a new index is made and code "
                  "is compiled again as it is injected",
                  path.c_str(), reason.c_str(), setAside.c_str());
      }
    }
    const bool indexWasThere = exists(path);
    try {
      openIndex(path);
    } catch (const std::exception& e) {
      // Its file checked, an index that SQLite cannot open or make (a full
      // disk, an I/O error, a lock held for long) is a cache that cannot
      // serve. An empty index that this open made (on a full disk SQLite
      // makes the file and cannot write its first page) goes again: it
      // holds nothing, and would stay behind for ever.
      struct stat made {};
      if (!indexWasThere && ::lstat(path.c_str(), &made) == 0 && S_ISREG(made.st_mode) && made.st_size == 0) {
        ::unlink(path.c_str());
      }
      runWithoutCache(e.what());
    }
  } catch (const std::exception&) {
    engineLog(LoggingService::FATAL, "Failed to open compiled runtime cache database");
    throw;
  }
}

void LLVMModule::runWithoutCache(const std::string& reason) {
  engineLog(LoggingService::WARN,
            "The compiled-code cache %s cannot be used (%s): code is compiled at each injection without it, and "
            "nothing is kept for the next start",
            cacheDir.c_str(), reason.c_str());
  closeCache();
  cacheDir.clear();
}

bool LLVMModule::damagedIndex(const std::string& path, std::string& reason) {
  SQLite::DatabaseFile index(path);
  if (!index.exists()) return false;
  index.readHeader();
  // A file that does not begin as every SQLite database does is none, hot
  // journal or not.
  if (index.size() > 0 && !index.hasHeader()) {
    reason = "it is not an SQLite database";
    return true;
  }
  // A writer that died left a hot journal: SQLite would drop one it cannot
  // play (or play another database's pages), leaving the index as the
  // write cut short left it.
  const SQLite::RollbackJournal journal(path + "-journal");
  const bool hot = journal.hot(index);
  if (hot && !journal.damage().empty()) {
    reason = "its hot journal " + journal.path() + " is damaged: " + journal.damage();
    return true;
  }
  const std::string mismatch = hot ? journal.mismatch(index) : "";
  if (!mismatch.empty()) {
    reason = "its hot journal " + journal.path() + " was not made on it: " + mismatch;
    return true;
  }
  if (index.size() == 0) return false;
  // Read only, so that a journal beside it stays as it is; but a hot one
  // that fits is played back first, as opening the index would, so that
  // what is checked is the index as the writer last committed it.
  sqlite3* connection = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &connection, hot ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, nullptr);
  if (rc == SQLITE_OK) {
    // Reads every page of the file: a file that is no database, or whose
    // pages do not fit together, fails or reports what it found.
    sqlite3_stmt* check = nullptr;
    rc = sqlite3_prepare_v2(connection, "PRAGMA quick_check", -1, &check, nullptr);
    if (rc == SQLITE_OK && sqlite3_step(check) == SQLITE_ROW) {
      const unsigned char* verdict = sqlite3_column_text(check, 0);
      if (verdict == nullptr || std::strcmp(reinterpret_cast<const char*>(verdict), "ok") != 0) {
        reason = "SQLite found: " + std::string(verdict != nullptr ? reinterpret_cast<const char*>(verdict) : "");
        rc = SQLITE_CORRUPT;
      }
    } else if (rc == SQLITE_OK) {
      rc = sqlite3_errcode(connection);
    }
    sqlite3_finalize(check);
  }
  if (reason.empty() && connection != nullptr) {
    reason = "SQLite error " + std::to_string(rc) + ": " + sqlite3_errmsg(connection);
  }
  sqlite3_close(connection);
  const int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

void LLVMModule::openIndex(const std::string& path) {
  try {
    auto database = std::make_unique<SQLite::Database>(
        path.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, zavuvivivu::logger);
    database->setTimeout(10000);
    SQLite::Statement(*database, kCreateCache).step();
    SQLite::Statement(*database, kCreateDigests).step();
    selectstmt = std::make_unique<SQLite::Statement>(
        *database, "SELECT filename FROM llvmcache WHERE version=? AND CPUid=? AND OSversion=? AND hash=? AND name=?");
    insertstmt = std::make_unique<SQLite::Statement>(*database, "INSERT OR REPLACE INTO llvmcache VALUES (?, ?, ?, ?, ?, ?)");
    missqryhashstmt = std::make_unique<SQLite::Statement>(
        *database, "SELECT hash FROM llvmcache WHERE version=? AND CPUid=? AND OSversion=? AND name=?");
    missqryplatstmt = std::make_unique<SQLite::Statement>(
        *database, "SELECT version, CPUid, OSversion FROM llvmcache WHERE hash=? AND name=?");
    digestselectstmt = std::make_unique<SQLite::Statement>(*database, "SELECT sha3 FROM llvmcachedigest WHERE filename=?");
    digestinsertstmt =
        std::make_unique<SQLite::Statement>(*database, "INSERT OR REPLACE INTO llvmcachedigest VALUES (?, ?)");
    // The identity is copied: a later identification cannot leave the
    // statements pointing at released text.
    const std::string version = cacheVersion();
    for (SQLite::Statement* statement : {selectstmt.get(), insertstmt.get(), missqryhashstmt.get()}) {
      statement->bindCopy(1, SQLite::StringRef(version));
      statement->bindCopy(2, SQLite::StringRef(cpuid));
      statement->bindCopy(3, SQLite::StringRef(osver));
    }
    db = std::move(database);
    engineLog(LoggingService::INFO, "Using cache directory %s for compiled code", cacheDir.c_str());
  } catch (const std::exception&) {
    closeCache();
    throw;
  }
}

void LLVMModule::closeCache() {
  std::lock_guard<std::mutex> hold(dbmutex);
  for (auto* statement : {&selectstmt, &insertstmt, &missqryhashstmt, &missqryplatstmt, &digestselectstmt,
                          &digestinsertstmt}) {
    statement->reset();
  }
  db.reset();
}

std::string LLVMModule::cacheHash(const std::string& compiledName, const char* source, unsigned long length,
                                  zavuvivivu::ZavuvivivuTypeDependent* type) {
  zavuvivivu::SHA3 digest(zavuvivivu::SHA3::SHA3_256);
  digest.add(source, length);
  if (type != nullptr) {
    std::map<std::string, std::pair<const char*, unsigned long>> dependencies;
    for (vqtl::HashSetIterator<zavuvivivu::ZavuvivivuType*> it(type->dependencies()); it.item() != nullptr;
         it.next()) {
      zavuvivivu::ZavuvivivuType* dependency = *it.item();
      if (static_cast<zavuvivivu::ZavuvivivuTypeDependent*>(dependency) == type ||
          dependency->getLLVMModule() == nullptr) {
        continue;
      }
      zavuvivivu::CodeSource* code = dependency->getSource();
      const char* text = code != nullptr ? code->getContent() : "";
      const unsigned long size = code != nullptr ? code->getLength() : 0;
      engineLog(LoggingService::DEBUG, "Lookaside hash for %s includes source for %s (from %s) as a dependency",
                compiledName.c_str(), dependency->getFullName().c_str(),
                code != nullptr ? code->getPrettyFilename().c_str() : "");
      dependencies.emplace(dependency->getFullName(), std::make_pair(text, size));
    }
    for (const auto& entry : dependencies) digest.add(entry.second.first, entry.second.second);
  }
  return digest.getHash();
}

namespace {

// Resets each statement after a failed step, ignoring what a reset of a
// statement that failed reports.
void resetAll(std::initializer_list<SQLite::Statement*> statements) {
  for (SQLite::Statement* statement : statements) {
    try {
      statement->reset();
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

std::string LLVMModule::cacheLookup(const std::string& key, const std::string& hash, std::string& failure) {
  if (!db) return "";
  engineLog(LoggingService::DEBUG, "Looking up %s with hash %s in LLVM lookaside", key.c_str(), hash.c_str());
  LogIfTooLongConfig::Impl timer(litlCfgCacheDbLookup(), key.c_str(), zavuvivivu::logger);
  std::lock_guard<std::mutex> hold(dbmutex);
  std::string filename;
  try {
    selectstmt->bind(4, SQLite::StringRef(hash));
    selectstmt->bind(5, SQLite::StringRef(key));
    if (selectstmt->step() == SQLITE_ROW) {
      filename = selectstmt->columnText(0).nonNull().text;
    }
    selectstmt->reset();
  } catch (const std::exception& e) {
    failure = e.what();
    resetAll({selectstmt.get()});
    filename.clear();
  }
  return filename;
}

bool LLVMModule::cacheFileIntact(const std::string& filename, const std::string& bytes, std::string& failure) {
  if (!db) return false;
  std::lock_guard<std::mutex> hold(dbmutex);
  std::string recorded;
  try {
    digestselectstmt->bind(1, SQLite::StringRef(filename));
    if (digestselectstmt->step() == SQLITE_ROW) {
      const SQLite::StringRef found = digestselectstmt->columnText(0);
      if (found.text != nullptr) recorded.assign(found.text, found.length);
    }
    digestselectstmt->reset();
  } catch (const std::exception& e) {
    failure = e.what();
    resetAll({digestselectstmt.get()});
    return false;
  }
  return !recorded.empty() && recorded == sha3(bytes);
}

void LLVMModule::cacheReportMiss(const std::string& compiledName, const std::string& key, const std::string& hash,
                                 bool fileUnusable, std::string& failure) {
  bool sameName = false;
  bool samePlatform = false;
  {
    LogIfTooLongConfig::Impl timer(litlCfgCacheDbLookup(), key.c_str(), zavuvivivu::logger);
    std::lock_guard<std::mutex> hold(dbmutex);
    try {
      missqryhashstmt->bind(4, SQLite::StringRef(key));
      while (missqryhashstmt->step() == SQLITE_ROW) {
        sameName = true;
        const SQLite::StringRef found = missqryhashstmt->columnText(0);
        engineLog(LoggingService::DEBUG, "Found matching cache line for %s with hash %s (expecting %s)", key.c_str(),
                  found.text != nullptr ? found.text : "", hash.c_str());
      }
      missqryhashstmt->reset();
      missqryplatstmt->bind(1, SQLite::StringRef(hash));
      missqryplatstmt->bind(2, SQLite::StringRef(key));
      while (missqryplatstmt->step() == SQLITE_ROW) {
        samePlatform = true;
        auto text = [](const SQLite::StringRef& ref) { return ref.text != nullptr ? ref.text : ""; };
        engineLog(LoggingService::DEBUG, "Found matching cache line for %s with platform (%s, %s, %s)", key.c_str(),
                  text(missqryplatstmt->columnText(0)), text(missqryplatstmt->columnText(1)),
                  text(missqryplatstmt->columnText(2)));
      }
      missqryplatstmt->reset();
    } catch (const std::exception& e) {
      failure = e.what();
      resetAll({missqryhashstmt.get(), missqryplatstmt.get()});
    }
  }
  const char* reason = fileUnusable ? "Cache file removed"
                       : sameName   ? "File/Dependency change"
                       : samePlatform ? "Platform change"
                                      : "Not found";
  engineLog(LoggingService::INFO, "Recompiling %s because could not find cached copy (%s)", compiledName.c_str(),
            reason);
}

std::string LLVMModule::cacheRecord(const std::string& key, const std::string& hash, const std::string& path,
                                    const std::string& bytes) {
  if (!db) return "";
  const std::string directoryPrefix = cacheDir + "/";
  const std::string filename =
      path.compare(0, directoryPrefix.size(), directoryPrefix) == 0 ? path.substr(directoryPrefix.size()) : path;
  const std::string digest = sha3(bytes);
  LogIfTooLongConfig::Impl timer(litlCfgCacheDbWrite(), key.c_str(), zavuvivivu::logger);
  std::lock_guard<std::mutex> hold(dbmutex);
  // The row's previous file is read and the row replaced in one write
  // transaction, so that of two servers recording the same source at once
  // each removes what the other's row no longer names, and no object is
  // left that no row names.
  std::string previous;
  try {
    SQLite::Statement(*db, "BEGIN IMMEDIATE").step();
    try {
      selectstmt->bind(4, SQLite::StringRef(hash));
      selectstmt->bind(5, SQLite::StringRef(key));
      if (selectstmt->step() == SQLITE_ROW) previous = selectstmt->columnText(0).nonNull().text;
      selectstmt->reset();
      // A digest recorded alone is harmless: only a row of llvmcache leads
      // to a file.
      digestinsertstmt->bind(1, SQLite::StringRef(filename));
      digestinsertstmt->bind(2, SQLite::StringRef(digest));
      digestinsertstmt->step();
      digestinsertstmt->reset();
      insertstmt->bind(4, SQLite::StringRef(hash));
      insertstmt->bind(5, SQLite::StringRef(key));
      insertstmt->bind(6, SQLite::StringRef(filename));
      insertstmt->step();
      insertstmt->reset();
      if (!previous.empty() && previous != filename) {
        SQLite::Statement forget(*db, "DELETE FROM llvmcachedigest WHERE filename=?");
        forget.bind(1, SQLite::StringRef(previous));
        forget.step();
      }
      SQLite::Statement(*db, "COMMIT").step();
    } catch (const std::exception&) {
      resetAll({selectstmt.get(), digestinsertstmt.get(), insertstmt.get()});
      try {
        SQLite::Statement(*db, "ROLLBACK").step();
      } catch (const std::exception&) {
      }
      throw;
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  // Only a name inside the folder is removed: the index is a file of ours
  // in a folder closed to others, but a damaged row could name anything.
  // A server still linking the object holds it open, and links it whole.
  if (!previous.empty() && previous != filename && previous.find('/') == std::string::npos) {
    ::unlink((directoryPrefix + previous).c_str());
  }
  return "";
}

}  // namespace com::veloq
