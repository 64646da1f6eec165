// RollbackJournal: the rollback journal that lies beside a database file
// ("<file>-journal"), read as SQLite's journal format lays it out, before
// SQLite opens the database.
//
// SQLite plays a hot journal (one that a writer left when it died in a
// transaction) into the database at its first read, whoever wrote it: it
// takes the journal's page size, cuts the database to the size the journal
// records and writes the pages it saved over the database's. A journal of
// another database, or of an older copy of this one, so destroys the
// database. Looked at first, the journal's header (page size, the
// database's size in pages when the transaction began) and the header of
// the first page it saved (application_id, change counter) can be held
// against the database's own header, and a journal that was not made on
// this database refused before SQLite touches either file.
//
// What the check cannot tell: a journal made on a copy of the database
// while the copy was still the same as the database (the same change
// counter and size) fits it as well as the database's own journal does,
// and so does one that saved no first page, when its recorded size is the
// database's. A program whose every write transaction writes the first
// page first (so that its journals begin with it) closes the second gap by
// refusing a journal whose first saved page is another (firstSavedPage).
//
//   DatabaseFile store(path);
//   store.readHeader();
//   RollbackJournal journal(store.journalPath());
//   if (journal.hot(store)) { std::string why = journal.mismatch(store); ... }
//
// Thread safety: a value: the look is taken at construction.
#ifndef VQCLIENT_SQLITE_ROLLBACKJOURNAL_H
#define VQCLIENT_SQLITE_ROLLBACKJOURNAL_H

#include <cstdint>
#include <string>

#include "sqlite/DatabaseFile.h"

namespace com::veloq::SQLite {

class RollbackJournal {
 public:
  // Reads the journal at path: its first header, the page numbers of its
  // records (every segment) and the first page it saved, when it saved it.
  explicit RollbackJournal(std::string path);

  const std::string& path() const { return path_; }

  // Whether SQLite would play the journal into store at its first read: it
  // is not empty, its first byte is not zero (a committed or unfinished
  // header), and no other process holds a lock on store (whose writer the
  // journal then is, alive).
  bool hot(const DatabaseFile& store) const;

  // Whether the journal starts with a header SQLite plays (its magic, a
  // page size and sector size it accepts); SQLite drops any other.
  bool playable() const { return playable_; }

  // "" when the journal may have been made on store (its header read);
  // otherwise why it was not: "its pages are 1024 bytes, the database's
  // 4096", "it saved the first page of a database whose application_id is
  // 0, this one's is 42", "it was made at change 12 of its database, and
  // this one is at change 3012", "it records a database of 310 pages, and
  // this one's header gives 577". A journal that is not playable fits, and
  // so does any journal of a store without a whole header (nothing to hold
  // it against).
  std::string mismatch(const DatabaseFile& store) const;

  // "" when SQLite wrote the journal's header as it is; otherwise what is
  // wrong with a journal that SQLite would drop unplayed, or play cutting
  // the database to a size it never had: "it does not begin with the magic
  // number ..." (a first byte set, the magic not there), "its header gives
  // a sector size of 0 and pages of 4096 bytes, ..." (which SQLite takes
  // for a damaged database), "its first record (page 1) does not check
  // against the nonce its header gives, so SQLite would play none of its
  // pages back" (the nonce changed), "its first record gives page 0, ..."
  // (a sector size moved), "its header counts no records, where one that
  // checks against its nonce follows it, ...", "its header records a
  // database of 3 pages, where the first page it saved gives 577, ...". A
  // journal whose first byte is zero (committed, or not yet synced) is
  // sound, and so is one of a writer that does not sync whose records end
  // early.
  const std::string& damage() const { return damage_; }

  // The header of the first page the journal saved, when it saved page 1
  // (the record SQLite would play back); nullptr otherwise.
  const PageOneHeader* savedPageOne() const { return savedPageOne_ ? &pageOne_ : nullptr; }

  // The number of the first page SQLite would play back from the journal
  // (the first record of its first segment that holds any, when its
  // checksum holds); 0 when it would play none back.
  uint32_t firstSavedPage() const { return firstSavedPage_; }

 private:
  std::string path_;
  uint64_t size_ = 0;
  bool firstByteSet_ = false;
  bool playable_ = false;
  uint32_t pageSize_ = 0;
  uint32_t originalPages_ = 0;  // the database's size when the transaction began
  uint32_t firstSavedPage_ = 0;
  bool savedPageOne_ = false;
  PageOneHeader pageOne_;
  std::string damage_;
};

}  // namespace com::veloq::SQLite

#endif
