/*
 * Remembers deletions across restarts. A row written by record stays in the table until finished
 * removes it, so the rows recover finds are deletions still open. recover loads them into a list
 * shared under recoveredMutex, covers checks names against it, and takeRecovered empties it. Calls
 * to covers therefore belong between those two; after takeRecovered it returns false until recover
 * runs again.
 */
#include "types/CutDeletions.h"

#include <mutex>
#include <string>
#include <utility>

#include "persistence/KeyedRecordTable.h"
#include "runtime/PersistenceException.h"

namespace com::veloq::zavuvivivu {

namespace {

persistence::KeyedRecordTable& records() {
  // Allocated without a matching delete, so the table stays usable while other statics are
  // destroyed at exit.
  static auto* table = new persistence::KeyedRecordTable("+CutDeletions", {{"+force", persistence::INTEGER}});
  return *table;
}
std::mutex recoveredMutex;
// Filled by recover before any monitor is made; handed out under
// recoveredMutex.
std::vector<CutDeletions::Entry> recovered;

// A row holds what record writes: a name (the empty one for everything)
// and 0 or 1 in +force.
CutDeletions::Entry entryOf(const persistence::KeyedRecordTable::Row& row) {
  // A row without values counts as force 0.
  const int64_t force = row.values.size() != 0 ? row.values[0].i : 0;
  if (force != 0 && force != 1) {
    const std::string name = row.key.empty() ? "everything" : row.key;
    throw persistence::PersistenceException("The row of " + name + " in table " + records().name() + " holds " +
                                            std::to_string(force) + " in column +force, where 0 or 1 belongs (a "
                                            "damaged row)");
  }
  return {row.key, force == 1};
}

}  // namespace

void CutDeletions::recover() {
  // Rows are read into a local list first: if entryOf throws on a damaged row, recovered keeps its
  // former content.
  std::vector<Entry> entries;
  for (const persistence::KeyedRecordTable::Row& row : records().open()) entries.push_back(entryOf(row));
  std::lock_guard<std::mutex> held(recoveredMutex);
  recovered = std::move(entries);
}

std::vector<CutDeletions::Entry> CutDeletions::takeRecovered() {
  std::lock_guard<std::mutex> held(recoveredMutex);
  return std::exchange(recovered, {});
}

bool CutDeletions::covers(const std::string& fullName) {
  std::lock_guard<std::mutex> held(recoveredMutex);
  for (const Entry& cut : recovered) {
    if (cut.name.empty() || fullName == cut.name) return true;
    // The dot keeps the match on whole name parts: a cut of "a.b" covers "a.b.c" but not "a.bc".
    // The size test comes first so that the index of the dot is valid.
    if (fullName.size() > cut.name.size() && fullName.compare(0, cut.name.size(), cut.name) == 0 &&
        fullName[cut.name.size()] == '.') {
      return true;
    }
  }
  return false;
}

bool CutDeletions::record(const std::string& name, bool force) {
  return records().put(name, [force](persistence::TypedValuesImpl<8, 1>& row) {
    row.checkSize(1);
    row.setValue(0, persistence::INTEGER, persistence::cellOf(static_cast<int64_t>(force ? 1 : 0)));
  });
}

void CutDeletions::finished(const std::string& name) { records().remove(name); }

}  // namespace com::veloq::zavuvivivu
