// TableFront: what a table front end (BaseTable) needs of the store's front
// behind it: the list of tables changed since the last snapshot, the list of
// the next commit, and the database lock under which a table reads its
// stored rows back.
//
// The store's front (persistence/PersistInterface) implements it and, when
// its unit is initialised, installs how the tables find the front in use
// (PersistInterface::singleton, which tests may replace). A table asks for
// the front only on its first change after a snapshot, on a change into a
// snapshot already taken and when it reads its rows back: one call through
// the installed pointer and a virtual call.
//
// Thread safety: the front is itself the recursive database lock; the
// dirty-table operations may be called from any thread (see each).
#ifndef VQENGINE_RUNTIME_TABLEFRONT_H
#define VQENGINE_RUNTIME_TABLEFRONT_H

#include <memory>

#include "threads/Mutex.h"

namespace com::veloq::zavuvivivu::persistence {

class BaseTable;

class TableFront : public Mutex {
 public:
  // The front the tables report to; null before the store installs it.
  static TableFront* current() { return current_ == nullptr ? nullptr : current_(); }
  // Makes current the way every table finds the front in use; the store's
  // front calls it once, while its unit is initialised.
  static void install(TableFront* (*current)()) { current_ = current; }

  // The lock of the dirty and commit lists.
  virtual Mutex& getDirtyTablesMutex() = 0;
  // Appends table to the tables changed since the last snapshot; the caller
  // holds getDirtyTablesMutex().
  virtual void addDirtyTableLocked(std::shared_ptr<BaseTable> table) = 0;
  // Puts table on the list of the next commit unless it is there; for
  // changes written into the snapshot already taken
  // (BaseTable::IntoTakenSnapshot).
  virtual void listForCommit(std::shared_ptr<BaseTable> table) = 0;

 protected:
  using Mutex::Mutex;
  ~TableFront() override = default;

 private:
  static inline TableFront* (*current_)() = nullptr;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
