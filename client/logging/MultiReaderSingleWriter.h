// MultiReaderSingleWriter: the library's reader-writer lock, built for data
// that is read on every call (the logging tree, table stores) and changed
// rarely.
//
// Any number of threads may hold the read side, or one thread the write side.
// While no writer is about, readLock() and readUnlock() are one atomic
// compare-and-swap each and never touch the mutex. Writers are preferred: once
// a writer arrives, new readers wait until every writer that queued in the
// meantime has had its turn; the last writer to leave wakes all waiting
// readers together. A writer may bound its wait and then receives a
// LockTimeoutException instead of the lock.
//
// Neither side is re-entrant, and there is no atomic upgrade: a reader that
// needs the write side gives up its read share first and must look again at
// what it read once it holds the write side. Each readLock() is paired with
// one readUnlock(), and each writeLock() or successful tryWrite() with one
// writeUnlock(), on the same thread.
//
// Thread safety: every operation may be called from any thread. The lock must
// be free when it is destroyed.
#ifndef VQCLIENT_LOGGING_MULTIREADERSINGLEWRITER_H
#define VQCLIENT_LOGGING_MULTIREADERSINGLEWRITER_H

#include <atomic>
#include <cstdint>

#include "platform/Exception.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"

namespace com::veloq {

// Thrown by MultiReaderSingleWriter::writeLock when its time-out passes
// before the write side is obtained.
class LockTimeoutException : public Exception {
 public:
  explicit LockTimeoutException(const char* message) : Exception(message) {}
};

class MultiReaderSingleWriter {
 public:
  // Set in the state word while any writer waits for or holds the lock.
  static constexpr uint32_t kWriterBit = 0x08000000u;
  // The bits of the state word that count the readers holding the lock.
  static constexpr uint32_t kReaderMask = ~kWriterBit;

  // name documents the lock's mutex; it is not stored.
  explicit MultiReaderSingleWriter(const char* name);
  ~MultiReaderSingleWriter();

  MultiReaderSingleWriter(const MultiReaderSingleWriter&) = delete;
  MultiReaderSingleWriter& operator=(const MultiReaderSingleWriter&) = delete;

  // Takes one read share, blocking while any writer waits for or holds the
  // lock. The two flags are accepted for the callers' sake and not acted on.
  void readLock(bool, bool) {
    if (!tryReadLock()) readLockSlow();
  }

  // --- non-waiting readers (contexts that give way to writers) ---
  // Takes one read share only while no writer waits for or holds the lock;
  // never waits. False, with nothing changed, when a writer is about.
  bool tryReadLock() {
    uint32_t seen = m_state.load(std::memory_order_relaxed);
    while ((seen & kWriterBit) == 0) {
      if (m_state.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        return true;
      }
    }
    return false;
  }
  // Whether a writer waits for or holds the lock: readers that can give way
  // poll it. A snapshot.
  bool writerPresent() const { return (m_state.load(std::memory_order_acquire) & kWriterBit) != 0; }

  // Gives one read share back; the last reader in front of a waiting writer
  // wakes it.
  void readUnlock() {
    uint32_t seen = m_state.load(std::memory_order_relaxed);
    while (seen != (kWriterBit | 1)) {
      if (m_state.compare_exchange_weak(seen, seen - 1, std::memory_order_release, std::memory_order_relaxed)) return;
    }
    readUnlockSlow();
  }

  // Takes the write side, waiting for the readers that hold the lock and for
  // writers ahead of this one. timeoutMs 0 waits without limit; otherwise,
  // when the write side is not obtained within timeoutMs milliseconds, throws
  // LockTimeoutException("Could not grab writer within timeout") and leaves
  // the lock as it would be had this writer never come.
  void writeLock(unsigned int timeoutMs);

  // Gives the write side back: the next queued writer runs, or, when none
  // queues, every blocked reader.
  void writeUnlock();

  // Takes the write side only when nobody holds or waits for the lock;
  // never waits. False, with nothing changed, when the lock is busy.
  bool tryWrite();

  // The waiting half of writeLock, for a caller that holds the mutex, has
  // counted itself as a writer and has set the writer bit. readersPresent
  // says whether readers held the lock when the bit was set. True when the
  // write side was free at once, false when this writer had to wait. Throws
  // as writeLock does, with its count withdrawn.
  bool setWritingLocked(bool readersPresent, unsigned int timeoutMs);

  // The state word: the writer bit and the reader count. For diagnostics and
  // tests; the value may be stale by the time it is looked at.
  uint32_t stateWord() const { return m_state.load(std::memory_order_acquire); }

 private:
  void readLockSlow();
  void readUnlockSlow();
  // Sets the writer bit and returns the state word as it was before.
  uint32_t setWriterBit();
  // Under the mutex: withdraws one writer; the last one out clears the writer
  // bit and wakes every blocked reader.
  void withdrawWriterLocked();

  Mutex m_mutex;
  Condition m_readersCond;
  Condition m_writersCond;
  std::atomic<uint32_t> m_state{0};
  int64_t m_writerCount = 0;  // Under m_mutex.
  bool m_writing = false;     // Under m_mutex.
};

// Remembers which side of a MultiReaderSingleWriter its owner holds, and
// gives that side back when it goes out of scope. The owner takes the side on
// the lock itself and then records it with setSide(). To move from the read
// to the write side: readUnlock(), writeLock(0), setSide(kWrite); other
// writers may run in between.
//
// Thread safety: a guard belongs to the thread that holds the side.
class AutoReaderWriter {
 public:
  static constexpr int kNone = 0;
  static constexpr int kRead = 1;
  static constexpr int kWrite = 2;

  explicit AutoReaderWriter(MultiReaderSingleWriter& lock, int side = kNone) : m_lock(lock), m_side(side) {}
  ~AutoReaderWriter() {
    if (m_side == kRead) {
      m_lock.readUnlock();
    } else if (m_side == kWrite) {
      m_lock.writeUnlock();
    }
    m_side = kNone;
  }

  AutoReaderWriter(const AutoReaderWriter&) = delete;
  AutoReaderWriter& operator=(const AutoReaderWriter&) = delete;

  MultiReaderSingleWriter& lock() const { return m_lock; }
  int side() const { return m_side; }
  void setSide(int side) { m_side = side; }

 private:
  MultiReaderSingleWriter& m_lock;
  int m_side;
};

}  // namespace com::veloq

#endif
