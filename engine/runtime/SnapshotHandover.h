// SnapshotHandover: the changes that persistent objects hand over while the
// contexts are paused for a snapshot, written into that snapshot once the
// contexts run again, so that the pause costs the hand-over only and not
// the making of the rows.
//
// The persistence thread opens the hand-over before the engine writes its
// changes (doPersist) and closes it once the store has taken its snapshot.
// An object whose logged changes it owns outright (a deep copy that no
// context changes any more) passes them to take() instead of writing them
// while the hand-over is open; with the contexts running again, the thread
// calls writeTaken(), which writes every handed-over change, in the order
// taken, into the tables' snapshot lists (BaseTable::IntoTakenSnapshot) and
// so into the commit of that snapshot, never of the next one.
//
//   { SnapshotHandover::Opened handingOver;  doPersist();  store->snapshot(); }
//   ... contexts resumed ...
//   SnapshotHandover::writeTaken();  store->commit();
//
// Opened closes the hand-over however its scope ends: a doPersist or store
// snapshot that throws must not leave it open, or every later change on
// that thread would be handed over to a snapshot nobody writes. What was
// taken before the throw stays taken, and the next writeTaken writes it.
//
// Outside the persistence thread's pass (tests that play a snapshot, the
// store's own writes) the hand-over is closed and objects write at once.
//
// Thread safety: open, close, take and writeTaken on the persistence
// thread only (persistImpl runs there while the contexts are paused); the
// hand-over is open only on the thread that opened it, so isOpen is false
// on every other.
#ifndef VQENGINE_RUNTIME_SNAPSHOTHANDOVER_H
#define VQENGINE_RUNTIME_SNAPSHOTHANDOVER_H

#include <memory>

namespace com::veloq::zavuvivivu::persistence {

class SnapshotHandover {
 public:
  // Changes handed over: write() makes their rows on the tables, once.
  class Changes {
   public:
    virtual ~Changes() = default;
    virtual void write() = 0;
  };

  // Open for the life of the object.
  class Opened {
   public:
    Opened() { open(); }
    ~Opened() { close(); }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
  };

  static void open();
  static void close();
  static bool isOpen();
  // Keeps changes for writeTaken; the hand-over must be open.
  static void take(std::unique_ptr<Changes> changes);
  // Writes and frees every change taken since the last call, into the
  // snapshot the store took last.
  static void writeTaken();
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
