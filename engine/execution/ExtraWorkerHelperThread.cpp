/*
 * Sleeps on the owner's semaphore and works off outstanding requests one check at a time.
 */
#include "execution/ExtraWorkerHelperThread.h"

namespace com::veloq {

ExtraWorkerHelperThread::ExtraWorkerHelperThread(Owner& owner) : Thread(kName, false, ThreadAttr(kStackSize)), m_owner(owner) {}

void* ExtraWorkerHelperThread::stop() {
  // The flag falls before the post, so the thread it wakes sees the stop and runs no check.
  m_run.store(false, std::memory_order_release);
  m_owner.extraWorkerSemaphore().post();
  return Thread::stop();
}

void* ExtraWorkerHelperThread::run() {
  while (running()) {
    m_owner.extraWorkerSemaphore().wait();
    if (!running()) break;
    do {
      if (!running()) return nullptr;
      m_owner.extraWorkerCheck();
    } while (!m_owner.extraRequestServed());
  }
  return nullptr;
}

}  // namespace com::veloq
