// DatabaseFile: an SQLite database file as the file system shows it, looked
// at before SQLite opens it: whether it is there and what it is, its size, the
// header fields that decide how SQLite opens it, and whether this process
// may write it, its rollback journal and its folder.
//
// SQLite takes some files silently that a program keeping its state in one
// must refuse: it opens a file it may not write read-only (the first write
// then fails with no reason), reads a file of 1 byte as an empty database,
// plays a "-wal" file that lies beside a database whoever wrote it, and
// reads the missing bytes of a page cut short as zeros. Looking first, the
// program can refuse such a file naming what is wrong, before anything is
// read from it.
//
//   DatabaseFile file(path);
//   file.readHeader();
//   if (DatabaseFile::Refusal refusal = file.unwritable()) throw ... refusal.text();
//
// Thread safety: a value: the look is taken at construction (and
// readHeader); unwritable asks the file system again.
#ifndef VQCLIENT_SQLITE_DATABASEFILE_H
#define VQCLIENT_SQLITE_DATABASEFILE_H

#include <cstdint>
#include <string>

namespace com::veloq::SQLite {

class DatabaseFile {
 public:
  // A path this process may not write, with the system's reason (errno).
  struct Refusal {
    std::string path;
    int error = 0;
    explicit operator bool() const { return error != 0; }
    // The system's text for error ("Permission denied").
    std::string reason() const;
    // "<path> cannot be written by this process (<reason>)".
    std::string text() const;
  };

  // Looks at path (a file name of the system, links followed): whether it
  // is there, what it is and its size.
  explicit DatabaseFile(std::string path);

  // Reads the header of a regular file, and asks whether another process
  // holds a lock of SQLite's on it. Never while this process has the
  // file open through SQLite: closing a descriptor of a file drops every
  // POSIX lock the process holds on it, SQLite's included.
  void readHeader();

  const std::string& path() const { return path_; }
  // Beside the file the path leads to (links followed, as SQLite does).
  std::string journalPath() const { return target_ + "-journal"; }
  std::string walPath() const { return target_ + "-wal"; }
  // The journal named as the path names the file, for messages that name
  // both: the path as given with "-journal", unless the path is itself a
  // link, whose journal lies beside what it leads to (journalPath).
  std::string journalName() const { return pathIsLink_ ? journalPath() : path_ + "-journal"; }
  // The folder of the file the path leads to ("." for a bare name).
  std::string folder() const;

  bool exists() const { return exists_; }
  // In bytes; 0 when the file is not there.
  uint64_t size() const { return size_; }
  // How many names the file has (hard links); 0 when it is not there.
  uint64_t links() const { return links_; }
  // Which file the path led to when looked at (0 and 0 when none): another
  // file at the path since has another pair.
  uint64_t device() const { return device_; }
  uint64_t inode() const { return inode_; }
  // "" for a regular file or none; otherwise what the path leads to: "a
  // character device", "a directory", "a block device", "a FIFO", "a socket".
  std::string notRegular() const;

  // Whether readHeader found a whole SQLite header (100 bytes starting
  // "SQLite format 3\0"); the fields below are 0 otherwise.
  bool hasHeader() const { return hasHeader_; }
  // The page size the header gives (1 means 65536).
  uint32_t pageSize() const { return pageSize_; }
  // The file format versions: 1 legacy (rollback journal), 2 WAL. SQLite
  // opens a file whose write version is above 2 read-only.
  unsigned writeVersion() const { return writeVersion_; }
  unsigned readVersion() const { return readVersion_; }
  // Whether the header says the database keeps a write-ahead log.
  bool inWalMode() const { return writeVersion_ == 2 && readVersion_ == 2; }
  // The file change counter, which every transaction that commits raises.
  uint32_t changeCounter() const { return changeCounter_; }
  // The database's size in pages as the header gives it, or 0 when the
  // header does not vouch for it (its version-valid-for number is not the
  // change counter, as older writers leave it).
  uint32_t headerPageCount() const { return headerPageCount_; }
  // What programs keep in the header: SQLite's application_id and
  // user_version.
  int32_t applicationId() const { return applicationId_; }
  int32_t userVersion() const { return userVersion_; }
  // Whether another process held a lock of SQLite's on the file when
  // readHeader looked (a connection that reads or writes it).
  bool lockedElsewhere() const { return lockedElsewhere_; }
  // Whether that lock was SQLite's exclusive one (a writer in the midst of
  // a transaction that shuts every other connection out).
  bool exclusiveElsewhere() const { return exclusiveElsewhere_; }
  // "" unless the path is a symbolic link that leads to no file; then what
  // is wrong, the links named by their texts: "a link to <target>, which
  // does not exist", "a link to l1, which is a link to missing, which does
  // not exist" (the last link is the one that leads nowhere), "a link in a
  // loop (<path> -> l1 -> <path>), which leads to no file", or "a link in a
  // chain of more than 40 links, which the system does not follow".
  const std::string& brokenLink() const { return brokenLink_; }

  // The first of the database file (when it is there), its journal (when
  // it is there) and its folder (when withFolder is set, or when the
  // journal is not there and would have to be made) that this process may
  // not write, as SQLite needs them for a write transaction: the folder
  // needs write and search permission. Asked anew of the file system, with
  // the process's effective ids; an empty refusal when all may be written.
  Refusal unwritable(bool withFolder = true) const;
  // The database file alone, when it is there and this process may not
  // write it (asked anew).
  Refusal fileUnwritable() const;

 private:
  std::string path_;
  std::string target_;  // path_ with its links followed, when it leads to a file
  bool pathIsLink_ = false;  // path_'s last name is a symbolic link
  bool exists_ = false;
  unsigned mode_ = 0;
  uint64_t size_ = 0;
  uint64_t links_ = 0;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  bool hasHeader_ = false;
  uint32_t pageSize_ = 0;
  unsigned writeVersion_ = 0;
  unsigned readVersion_ = 0;
  uint32_t changeCounter_ = 0;
  uint32_t headerPageCount_ = 0;
  int32_t applicationId_ = 0;
  int32_t userVersion_ = 0;
  bool lockedElsewhere_ = false;
  bool exclusiveElsewhere_ = false;
  std::string brokenLink_;
};

// The size of the header that opens a database's first page.
inline constexpr uint64_t kHeaderSize = 100;

// A 4-byte integer as SQLite's file formats store it (most significant
// byte first).
uint32_t bigEndian32(const unsigned char* bytes);

// The header fields of a database's first page (at least 100 bytes).
struct PageOneHeader {
  uint32_t pageSize = 0;  // 65536 for the stored 1
  uint32_t changeCounter = 0;
  uint32_t pageCount = 0;  // 0 when the version-valid-for number does not vouch for it
  int32_t applicationId = 0;
  int32_t userVersion = 0;
};
// Whether page starts with SQLite's magic text; fills header when it does.
bool readPageOneHeader(const unsigned char* page, PageOneHeader& header);

// "" when path is a regular file of this process's effective user, or
// when nothing is there; otherwise what it is: "a symbolic link to
// <target>" (a link is never followed: the file is opened with O_NOFOLLOW
// and looked at through that descriptor), the kinds notRegular names, "a
// file of user 65534", "a hard link (one of 2 names of one file, the others
// elsewhere)" for a file of more than one name, or "a file this process
// cannot open (<reason>)".
// For files that only this user's own may be (a private cache's index and
// journal), asked before SQLite opens them.
std::string notOwnRegularFile(const std::string& path);

// What setAside did: the name it gave the file, or why it left it.
struct SetAside {
  std::string name;     // "<path>.damaged-<n>", or "" when the file stayed
  std::string problem;  // when it stayed: "it is a file of user 65534, ...", "renaming it to ... failed: ..."
};

// Renames the database file at path, and the journals beside it with it
// (SQLite would play them into a new file of that name), to the first
// "<path>.damaged-<n>" (n from 1 to 1000) where neither that name nor its
// "-journal", "-wal" or "-shm" is taken (a link counts, whether it leads
// anywhere or not), so that nothing set aside before is replaced, paired
// with a journal not its own, or deleted. Each rename replaces nothing: a
// name taken meanwhile moves the files on to the next n. Only a plain file
// of this user's is renamed (a link could lead anywhere); when looked is
// given, only while path still names the file it looked at (another
// process may have set that aside meanwhile and made a new one there).
SetAside setAside(const std::string& path, const DatabaseFile* looked = nullptr);

// "" when size (bytes) is a whole number of pages of pageSize bytes (none
// included); otherwise "it is <size> bytes long, not a whole number of its
// <pageSize>-byte pages" ("1 byte long" for one).
std::string wholePagesProblem(uint64_t size, uint64_t pageSize);

}  // namespace com::veloq::SQLite

#endif
