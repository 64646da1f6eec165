// Semaphore: a counting semaphore shared by the threads of one process.
//
// Signals that interrupt a wait never end it early: only a count taken or,
// for the timed wait, the deadline passing answers the caller.
//
// Thread safety: every operation may be called from any thread. No thread may
// be waiting when the semaphore is destroyed.
#ifndef VQCLIENT_THREADS_SEMAPHORE_H
#define VQCLIENT_THREADS_SEMAPHORE_H

#include <semaphore.h>

namespace com::veloq {

class Semaphore {
 public:
  explicit Semaphore(int initial);
  ~Semaphore();

  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Blocks until it can take one count.
  void wait();
  // Waits at most until Platform::sysTime() + ms (see deadlineAfter() for
  // time-outs too long for that sum) for a count. Note the sense of the
  // result: true when it timed out (no count taken), false when it took a
  // count. With ms 0 it only takes a count that is already there. A failure
  // of the system call other than a signal counts as a time-out, never as a
  // count taken.
  bool wait(unsigned long ms);
  // Takes a count without blocking. True when it took one, false when the
  // count was zero (or the call failed).
  bool trywait();
  // Adds one count.
  void post();

 private:
  sem_t m_sem;
};

}  // namespace com::veloq

#endif
