#include "logging/MultiReaderSingleWriter.h"

#include "platform/Platform.h"
#include "threads/AutoMutex.h"

namespace com::veloq {

MultiReaderSingleWriter::MultiReaderSingleWriter(const char* name)
    : m_mutex(name), m_readersCond(m_mutex), m_writersCond(m_mutex) {}

MultiReaderSingleWriter::~MultiReaderSingleWriter() = default;

void MultiReaderSingleWriter::readLockSlow() {
  AutoMutex guard(&m_mutex);
  for (;;) {
    uint32_t seen = m_state.load(std::memory_order_relaxed);
    while ((seen & kWriterBit) == 0) {
      if (m_state.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
    }
    // The writer bit changes only under the mutex, so the last writer's
    // broadcast cannot slip in between this check and the wait.
    m_readersCond.wait();
  }
}

void MultiReaderSingleWriter::readUnlockSlow() {
  // The last reader in front of a writer leaves under the mutex: the writer
  // checks the reader count under it and then waits, so the signal below
  // finds it waiting.
  AutoMutex guard(&m_mutex);
  uint32_t before = m_state.fetch_sub(1, std::memory_order_acq_rel);
  if (before == (kWriterBit | 1)) m_writersCond.signal();
}

uint32_t MultiReaderSingleWriter::setWriterBit() {
  uint32_t seen = m_state.load(std::memory_order_relaxed);
  while (!m_state.compare_exchange_weak(seen, seen | kWriterBit, std::memory_order_acq_rel, std::memory_order_relaxed)) {
  }
  return seen;
}

void MultiReaderSingleWriter::withdrawWriterLocked() {
  if (--m_writerCount > 0) return;
  uint32_t seen = m_state.load(std::memory_order_relaxed);
  while (!m_state.compare_exchange_weak(seen, seen & ~kWriterBit, std::memory_order_acq_rel, std::memory_order_relaxed)) {
  }
  m_readersCond.broadcast();
}

void MultiReaderSingleWriter::writeLock(unsigned int timeoutMs) {
  AutoMutex guard(&m_mutex);
  bool readersPresent;
  if (m_writerCount++ == 0) {
    readersPresent = (setWriterBit() & kReaderMask) != 0;
  } else {
    readersPresent = (m_state.load(std::memory_order_acquire) & kReaderMask) != 0;
  }
  setWritingLocked(readersPresent, timeoutMs);
}

bool MultiReaderSingleWriter::setWritingLocked(bool readersPresent, unsigned int timeoutMs) {
  const bool immediate = !readersPresent && !m_writing;
  const uint64_t deadline = timeoutMs == 0 ? 0 : Platform::sysTime() + timeoutMs;
  while (readersPresent || m_writing) {
    if (timeoutMs == 0) {
      m_writersCond.wait();
    } else if (!m_writersCond.timedwait(deadline)) {
      withdrawWriterLocked();
      // The wake-up meant for the next writer (from the last reader or from
      // writeUnlock) may have reached this one just as its time ran out.
      // Pass it on, or a queued writer, and every reader behind the writer
      // bit, could wait for ever. A writer that holds the lock will wake the
      // next one itself when it leaves.
      if (m_writerCount > 0 && !m_writing) m_writersCond.signal();
      throw LockTimeoutException("Could not grab writer within timeout");
    }
    if (!m_writing) readersPresent = (m_state.load(std::memory_order_acquire) & kReaderMask) != 0;
  }
  m_writing = true;
  return immediate;
}

void MultiReaderSingleWriter::writeUnlock() {
  AutoMutex guard(&m_mutex);
  m_writing = false;
  if (m_writerCount > 1) {
    // The writer bit stays set, so blocked readers keep waiting.
    --m_writerCount;
    m_writersCond.signal();
  } else {
    withdrawWriterLocked();
  }
}

bool MultiReaderSingleWriter::tryWrite() {
  AutoMutex guard(&m_mutex);
  if (m_writerCount > 0 || (m_state.load(std::memory_order_acquire) & kReaderMask) != 0) return false;
  ++m_writerCount;
  if ((setWriterBit() & kReaderMask) != 0) {
    // A reader slipped in between the check and the bit.
    withdrawWriterLocked();
    return false;
  }
  m_writing = true;
  return true;
}

}  // namespace com::veloq
