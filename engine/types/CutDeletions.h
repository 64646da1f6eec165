// CutDeletions: the deletions a stop cut short, kept in the store table
// "+CutDeletions" so that the next start finishes them before anything
// else runs against the recovered state. A row's key ("+key") is the full
// name of the object whose deletion was asked for, "" for a deletion of
// everything; its user column "+force" is 1 for a forced deletion.
//
// The deletion records its cut while it still holds snapshots off
// (NameStore::numDeleters), so the first snapshot that holds what the cut
// deletion left holds its row too: the store keeps the deletion whole,
// finished by the next start, or, when the stop's last snapshot is not
// committed, not at all (the snapshot before the deletion began).
//
//   CutDeletions::recover();                            // recovery
//   for (const CutDeletions::Entry& cut : CutDeletions::takeRecovered()) {
//     ... delete cut.name again ...;
//     CutDeletions::finished(cut.name);                 // row removed
//   }
//   CutDeletions::record(name, force);                  // a cut deletion
//
// Thread safety: record may run on any thread (the table queues its own
// changes). recover, takeRecovered and finished run on the starting thread,
// before any request can ask for a deletion.
#ifndef VQENGINE_TYPES_CUTDELETIONS_H
#define VQENGINE_TYPES_CUTDELETIONS_H

#include <string>
#include <vector>

namespace com::veloq::zavuvivivu {

class CutDeletions {
 public:
  struct Entry {
    std::string name;  // "" for everything
    bool force = false;
  };

  // Opens the table when the store is enabled (forgets it otherwise) and
  // reads its rows for takeRecovered. A row record did not write (no name,
  // a "+force" other than 0 or 1) raises PersistenceException "... (a
  // damaged row)".
  static void recover();
  // The rows recover read, once.
  static std::vector<Entry> takeRecovered();
  // Whether a row that recover read and takeRecovered has not yet handed
  // out covers the object of that full name: a deletion of everything, of
  // the object, or of a package or monitor it lies in. Any thread.
  static bool covers(const std::string& fullName);
  // Queues the row of a deletion cut short; false when there is no store.
  static bool record(const std::string& name, bool force);
  // Queues the removal of a finished (or no longer possible) deletion's row.
  static void finished(const std::string& name);
};

}  // namespace com::veloq::zavuvivivu

#endif
