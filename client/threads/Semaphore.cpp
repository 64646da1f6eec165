// Semaphore: a counting semaphore shared by the threads of one process.
#include "threads/Semaphore.h"

#include <cerrno>
#include <ctime>

#include "threads/Deadline.h"

namespace com::veloq {

Semaphore::Semaphore(int initial) { sem_init(&m_sem, 0, static_cast<unsigned>(initial)); }

Semaphore::~Semaphore() { sem_destroy(&m_sem); }

void Semaphore::wait() {
  while (sem_wait(&m_sem) != 0 && errno == EINTR) {
  }
}

bool Semaphore::wait(unsigned long ms) {
  const uint64_t deadlineMs = deadlineAfter(ms);
  timespec deadline;
  deadline.tv_sec = static_cast<time_t>(deadlineMs / 1000);
  deadline.tv_nsec = static_cast<long>(deadlineMs % 1000) * 1000000L;
  // A signal (log rotation sends SIGHUP) interrupts sem_timedwait; it is not
  // an answer. Waiting again against the same absolute deadline keeps the
  // total time within ms.
  int rc;
  while ((rc = sem_timedwait(&m_sem, &deadline)) != 0 && errno == EINTR) {
  }
  return rc != 0;
}

bool Semaphore::trywait() {
  int rc;
  while ((rc = sem_trywait(&m_sem)) != 0 && errno == EINTR) {
  }
  return rc == 0;
}

void Semaphore::post() { sem_post(&m_sem); }

}  // namespace com::veloq
