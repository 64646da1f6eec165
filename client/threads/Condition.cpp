// Condition: a condition variable bound to one Mutex.
#include "threads/Condition.h"

#include "threads/Deadline.h"
#include "threads/Mutex.h"
#include "vqcommon/vq_thread.h"

namespace com::veloq {

// Default attributes put timed waits on the realtime clock, the same wall-clock base that
// timedwait() takes its deadlines from.
Condition::Condition(Mutex& mutex) : m_mutex(&mutex) { pthread_cond_init(&m_cond, nullptr); }

Condition::~Condition() { pthread_cond_destroy(&m_cond); }

void Condition::wait() { pthread_cond_wait(&m_cond, &m_mutex->m_mutex); }

bool Condition::timedwait(unsigned long deadlineMs) {
  return vq_Condition_timedwait(&m_cond, &m_mutex->m_mutex, deadlineMs);
}

// Each call computes a fresh deadline, so a caller that loops after early wake-ups must keep its
// own overall bound, as BoundedWait does.
bool Condition::timedwaitRelative(unsigned long ms) { return timedwait(deadlineAfter(ms)); }

void Condition::signal() { pthread_cond_signal(&m_cond); }

void Condition::broadcast() { pthread_cond_broadcast(&m_cond); }

}  // namespace com::veloq
