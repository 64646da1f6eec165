#include "execution/SemaphoreObserver.h"

#include "threads/AutoMutex.h"

namespace com::veloq {

SemaphoreObserver::SemaphoreObserver(Observable& observable, Mutex& lock) : observable_(observable), lock_(lock) {
  observable_.addListener(this);
  registered_ = true;
}

SemaphoreObserver::~SemaphoreObserver() { clear(); }

void SemaphoreObserver::notify() { semaphore_.post(); }

void SemaphoreObserver::wait() {
  semaphore_.wait();
  registered_ = false;
}

bool SemaphoreObserver::wait(unsigned long ms) {
  if (semaphore_.wait(ms)) return true;
  registered_ = false;
  return false;
}

void SemaphoreObserver::clear(bool lockHeld) {
  if (!registered_) return;
  if (!lockHeld) lock_.lock();
  // Gone from the registry means a notification took it (removeListener
  // waits for one still under way): its post must not be left for the next
  // wait.
  if (!observable_.removeListener(this)) semaphore_.wait();
  registered_ = false;
  if (!lockHeld) lock_.unlock();
}

}  // namespace com::veloq
