// ThreadSafe<T>: a value with the reader/writer lock that guards it.
// Readers take the read side; changes take the write side without a
// time-out. ReadLock and WriteLock hold a side for a scope.
// ThreadSafe<T>::Compact is the small form for values that are many and
// briefly held (a table's entries): the value with one plain mutex.
//
// Thread safety: as the lock's; the value may be touched only under it.
#ifndef PLUGINS_EPL_TABLES_THREADSAFE_H
#define PLUGINS_EPL_TABLES_THREADSAFE_H

#include "logging/MultiReaderSingleWriter.h"
#include "threads/Mutex.h"

namespace com::veloq::storage_plugin {

template <typename T>
struct ThreadSafe {
  T value;
  mutable com::veloq::MultiReaderSingleWriter lock{"ThreadSafe"};

  struct Compact {
    T value;
    mutable com::veloq::Mutex mutex{"ThreadSafe::Compact"};
  };

  class ReadLock {
   public:
    explicit ReadLock(const ThreadSafe& guarded) : lock_(guarded.lock) { lock_.readLock(true, false); }
    ~ReadLock() { lock_.readUnlock(); }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

   private:
    com::veloq::MultiReaderSingleWriter& lock_;
  };

  class WriteLock {
   public:
    explicit WriteLock(const ThreadSafe& guarded) : lock_(guarded.lock) { lock_.writeLock(0); }
    ~WriteLock() { lock_.writeUnlock(); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

   private:
    com::veloq::MultiReaderSingleWriter& lock_;
  };
};

}  // namespace com::veloq::storage_plugin

#endif
