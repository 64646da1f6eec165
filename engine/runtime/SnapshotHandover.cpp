#include "runtime/SnapshotHandover.h"

#include <vector>

#include "runtime/BaseTable.h"

namespace com::veloq::zavuvivivu::persistence {

namespace {

// Open on the persistence thread only: a persistImpl on any other thread
// writes at once.
thread_local bool opened = false;
std::vector<std::unique_ptr<SnapshotHandover::Changes>>& taken() {
  static std::vector<std::unique_ptr<SnapshotHandover::Changes>> changes;
  return changes;
}

}  // namespace

void SnapshotHandover::open() { opened = true; }
void SnapshotHandover::close() { opened = false; }
bool SnapshotHandover::isOpen() { return opened; }

void SnapshotHandover::take(std::unique_ptr<Changes> changes) { taken().push_back(std::move(changes)); }

void SnapshotHandover::writeTaken() {
  std::vector<std::unique_ptr<Changes>> changes;
  changes.swap(taken());
  BaseTable::IntoTakenSnapshot into;
  for (const auto& change : changes) change->write();
}

}  // namespace com::veloq::zavuvivivu::persistence
