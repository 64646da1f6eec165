/*
 * Stops the thread while the reference is still held; a second reset does nothing.
 */
#include "threads/ThreadLifetimeManager.h"

#include "vqcommon/vq_memory.h"

namespace com::veloq {

void ThreadLifetimeManager::reset() {
  if (!m_thread) return;
  try {
    m_thread->stop();
  } catch (...) {
    vq_outOfMemory();
  }
  m_thread.reset();
}

}  // namespace com::veloq
