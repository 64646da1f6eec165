// FairMutex: a first-come-first-served mutex.
#include "threads/FairMutex.h"

#include <string>

#include "platform/Exception.h"
#include "threads/AutoMutex.h"
#include "threads/Semaphore.h"
#include "threads/Thread.h"

namespace com::veloq {

FairMutex::FairMutex(const char* name)
    : Mutex(name), m_waitingThreadsLock((std::string(name != nullptr ? name : "") + ":waitingThreadsLock").c_str()) {}

FairMutex::~FairMutex() = default;

void FairMutex::lock() {
  Semaphore turn(0);
  bool mustWait;
  {
    AutoMutex guard(&m_waitingThreadsLock);
    mustWait = m_locked;
    if (mustWait) {
      m_waiters.push_back(&turn);
    } else {
      m_locked = true;
      m_owner = Thread::getThreadID();
    }
  }
  if (!mustWait) return;
  // unlock() posts only after removing us from the list, so the semaphore on
  // this stack is no longer referenced once the wait returns.
  turn.wait();
  AutoMutex guard(&m_waitingThreadsLock);
  m_owner = Thread::getThreadID();
}

void FairMutex::unlock() {
  AutoMutex guard(&m_waitingThreadsLock);
  if (m_waiters.empty()) {
    m_locked = false;
    m_owner = 0;
    return;
  }
  // Ownership passes straight to the oldest waiter; m_locked stays set so a
  // newcomer queues behind the others.
  Semaphore* next = m_waiters.front();
  m_waiters.erase(m_waiters.begin());
  next->post();
}

bool FairMutex::tryLock() { throw Exception("FairMutex::tryLock not implemented"); }

}  // namespace com::veloq
