// ConnectionLock: holds a connection's own mutex across one call and the
// reading of the error that call left, for the wrapper's sources only.
//
// In SQLite's serialised mode every call takes the connection's mutex just
// for itself, so another thread's call on the same connection could replace
// the error code and message (and free the message text) between a failed
// call and the reading of its error. The mutex is recursive: the calls made
// while it is held take it again. In the other threading modes a connection
// has no mutex and the lock does nothing.
//
// Thread safety: a scoped lock, released on the thread that took it.
#ifndef VQCLIENT_SQLITE_CONNECTIONLOCK_H
#define VQCLIENT_SQLITE_CONNECTIONLOCK_H

#include <sqlite3.h>

namespace com::veloq::SQLite {

class ConnectionLock {
 public:
  explicit ConnectionLock(sqlite3* connection) : mutex_(sqlite3_db_mutex(connection)) { sqlite3_mutex_enter(mutex_); }
  ~ConnectionLock() { sqlite3_mutex_leave(mutex_); }

  ConnectionLock(const ConnectionLock&) = delete;
  ConnectionLock& operator=(const ConnectionLock&) = delete;

 private:
  sqlite3_mutex* mutex_;
};

}  // namespace com::veloq::SQLite

#endif
