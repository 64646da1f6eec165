/*
 * Entries pass from add() to run() through queue_, whose lock also guards accepting_, so an
 * executor is either queued ahead of the stop marker or released by its caller. The marker is a
 * null entry, and run() ends once the flag is down and the queue is drained. Both paths release
 * executors outside the queue lock.
 */
#include "execution/DeadQueueFinalizer.h"

#include "execution/Context.h"
#include "execution/Executor.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {

SchedulableQueue::DeadQueueFinalizer::DeadQueueFinalizer(bool forContexts)
    : Thread("DeadQueueFinalizer", false, com::veloq::ThreadAttr(kStackSize)),
      queue_(0, false, false, "DeadQueueFinalizer::queue"),
      forContexts_(forContexts) {}

void SchedulableQueue::DeadQueueFinalizer::start() {
  {
    com::veloq::AutoMutex held(&queue_);
    if (accepting_ || started()) return;
    // Set before the thread starts, because run() ends at once if it finds the flag down and the
    // queue empty.
    accepting_ = true;
  }
  Thread::start();
}

void* SchedulableQueue::DeadQueueFinalizer::stop() {
  {
    com::veloq::AutoMutex held(&queue_);
    if (!accepting_) return nullptr;
    accepting_ = false;
    Executor** slot = queue_.reserveNBLocked(true, true, vqtl::DummyFull());
    *slot = nullptr;
  }
  // Joins without the queue lock, which run() needs to drain what is left.
  return Thread::stop();
}

void SchedulableQueue::DeadQueueFinalizer::add(Executor* executor) {
  {
    com::veloq::AutoMutex held(&queue_);
    if (accepting_) {
      Executor** slot = queue_.reserveNBLocked(true, true, vqtl::DummyFull());
      *slot = executor;
      return;
    }
  }
  handle(executor);
}

void SchedulableQueue::DeadQueueFinalizer::handle(Executor* executor) {
  if (auto* shared = dynamic_cast<DistributableExecutor*>(executor)) {
    shared->decrExecRefCount();
  } else {
    delete executor;
  }
}

void* SchedulableQueue::DeadQueueFinalizer::run() {
  Executor* batch[kBatch];
  for (;;) {
    unsigned long n = kBatch;
    {
      com::veloq::AutoMutex held(&queue_);
      // Nothing is queued after the marker, so 2500 entries plus the marker leave in, say, batches
      // of 1000, 1000 and 501.
      if (!accepting_ && queue_.size() == 0) return nullptr;
      queue_.removeBatchLocked(held, batch, n);
    }
    for (unsigned long i = 0; i < n; ++i) {
      if (batch[i] == nullptr) continue;
      // Scoped to one entry, so the read lock is dropped between releases.
      com::veloq::AutoReaderWriter reading(Context::mrsw);
      if (forContexts_) {
        Context::mrsw.readLock(false, false);
        reading.setSide(com::veloq::AutoReaderWriter::kRead);
      }
      engineLog(logging::LoggingService::DEBUG, "Dead Q: running %p", static_cast<void*>(batch[i]));
      handle(batch[i]);
    }
  }
}

}  // namespace com::veloq::zavuvivivu
