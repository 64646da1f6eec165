// Mutex: the lock every component of the library uses.
#include "threads/Mutex.h"

#include "threads/TrackedAllocation.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq {

Mutex::Mutex(const char* name) { init(name, false); }

Mutex::Mutex(const char* name, bool recursive) { init(name, recursive); }

Mutex::Mutex(const char* /*name*/, Waiting waiting) {
  if (waiting == kSleep) {
    pthread_mutex_init(&m_mutex, nullptr);
    return;
  }
  initOfType(PTHREAD_MUTEX_ADAPTIVE_NP);
  m_spinsFirst = true;
}

Mutex::~Mutex() { pthread_mutex_destroy(&m_mutex); }

void Mutex::init(const char* /*name*/, bool recursive) {
  // Cleared here because init() may also run on a mutex built with kSpinFirst, which it turns into
  // a default or recursive one.
  m_spinsFirst = false;
  if (!recursive) {
    pthread_mutex_init(&m_mutex, nullptr);
    return;
  }
  initOfType(PTHREAD_MUTEX_RECURSIVE);
}

void Mutex::initOfType(int type) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) vq_outOfMemory();
  pthread_mutexattr_settype(&attr, type);
  pthread_mutex_init(&m_mutex, &attr);
  // The attributes are read only while the mutex is initialised, so destroying them here leaves
  // its type intact.
  pthread_mutexattr_destroy(&attr);
}

void Mutex::lock() { pthread_mutex_lock(&m_mutex); }

void Mutex::unlock() { pthread_mutex_unlock(&m_mutex); }

// Any nonzero code becomes false, including EBUSY when the caller itself already holds a
// non-recursive mutex.
bool Mutex::tryLock() { return pthread_mutex_trylock(&m_mutex) == 0; }

void* Mutex::operator new(std::size_t size) { return trackedAllocate(size); }

// Must stay paired with operator new: a block from trackedAllocate() goes back through
// trackedFree().
void Mutex::operator delete(void* block) { trackedFree(block); }

}  // namespace com::veloq
