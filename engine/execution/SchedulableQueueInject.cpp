// Enqueueing on a SchedulableQueue from threads that run no context: the
// engine core's input threads, the clock thread, recovery and wake-ups.
// Clock ticks never block a producer: a tick that an idle context does not
// need, or that a full queue has no room for, becomes the queue's one
// pending tick time, delivered ahead of the next work queued there.
#include <atomic>
#include <memory>

#include "execution/ReplayWriter.h"
#include "execution/ClockTick.h"
#include "execution/Context.h"
#include "execution/SafeWait.h"
#include "execution/SchedulableQueue.h"
#include "execution/SemaphoreObserver.h"
#include "execution/SnapshotNameStoreLocks.h"
#include "execution/WaitExecutor.h"
#include "runtime/EngineLogger.h"
#include "runtime/EngineState.h"
#include "threads/BoundedWait.h"
#include "threads/Semaphore.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

bool shuttingDown() { return SchedulableQueue::shutdownRequested.load(std::memory_order_relaxed); }

ReplayWriter* replayWriter() { return EngineState::replayWriter.load(std::memory_order_acquire); }

// An outside sender waits for room holding the read side of the event
// names, which a snapshot (or a deletion) takes for writing. Once such a
// writer waits, the events the sender has already parsed go in past the
// maximum instead: the writer must not wait behind the backlog of a full
// queue, least of all a snapshot, which is there to keep that backlog. The
// excess is what calls under way hold; the next calls wait for the writer
// before they parse anything.
bool writerWaitsOnParsedEvents() { return SnapshotNameStoreLocks::eventNamesLock().writerPresent(); }

// How often such a sender looks for a writer while it waits for room.
constexpr unsigned long kWriterPollMs = 10;

}  // namespace

bool SchedulableQueue::preInject(Executor* const* items, unsigned long n) {
  if (!shuttingDown()) return false;
  // Nothing blocks once the engine is going down: markers run here, so that
  // whoever waits on them is released; everything else is placed without
  // waiting for room.
  com::veloq::AutoMutex held(&queue_);
  for (unsigned long i = 0; i < n; ++i) {
    Executor* item = items[i];
    if (dynamic_cast<WaitExecutor*>(item) != nullptr) {
      held.release();
      Executor::ExecResult ignored = item->execute(context_);
      delete ignored.continuation();
      held.reacquire();
      continue;
    }
    if (checkIsDead(1, &item)) continue;
    // An item with no slot left is released rather than lost.
    if (!addToQueueLocked(item, false, nullptr, false, nullptr)) dispose(item);
    nextTimerTime_ = -1.0;
  }
  return true;
}

bool SchedulableQueue::quashIfUnnecessary(Executor* executor) {
  engineLog(LoggingService::TRACE, "quashIfUnnecessary: queueSize=%lu, state=%d", queue_.size(),
            static_cast<int>(runState_.load(std::memory_order_relaxed)));
  if (queue_.size() != 0 || runState_.load(std::memory_order_relaxed) != BaseContinuation::IDLE) return false;
  if (executor->canAvoidThreadHop()) {
    Executor::ExecResult ignored = executor->execute(context_);
    delete ignored.continuation();
    return true;
  }
  if (executor->canIgnoreIdle() && dynamic_cast<DistributableExecutor*>(executor) != nullptr) {
    dispose(executor);
    return true;
  }
  return false;
}

bool SchedulableQueue::tryInjectPendingClockTickLocked(com::veloq::AutoMutex&, bool grow, Inputter* inputter) {
  double time = pendingTickTime_;
  if (time == 0) return true;
  auto* tick = new ClockTick(time);
  if (!addToQueueLocked(tick, grow, nullptr, false, inputter)) {
    tick->decrExecRefCount();
    return false;
  }
  if (ReplayWriter* writer = replayWriter()) writer->writeTimetick(getId(), time, true);
  pendingTickTime_ = 0;
  return true;
}

void SchedulableQueue::injectPendingClockTickLocked(com::veloq::AutoMutex& held, bool grow, Inputter* inputter,
                                                    unsigned long n) {
  while (!tryInjectPendingClockTickLocked(held, grow, inputter)) {
    if (shuttingDown()) {
      engineLog(LoggingService::DEBUG, "Shutdown while injecting a pending clock tick");
      return;
    }
    com::veloq::SemaphoreObserver room(queue_);
    held.release();
    if (inputter != nullptr) inputter->flushPosts();
    logWhyBlocking(n + 1);
    room.wait();
    held.reacquire();
    room.clear(true);
    // Another producer delivered it meanwhile.
    if (pendingTickTime_ == 0) return;
  }
}

bool SchedulableQueue::inject(Executor* executor, bool logTick) {
  if (preInject(&executor, 1)) return true;
  com::veloq::AutoMutex held(&queue_);
  if (checkIsDead(1, &executor)) return false;
  if (quashIfUnnecessary(executor)) return false;
  if (executor->isIncrementalClockTick()) {
    double time = static_cast<ClockTick*>(executor)->time;
    lastTickTime_ = time;
    if (nextTimerTime_ >= 0 && nextTimerTime_ > time) {
      // Idle, and no timer falls due by this tick: only its time is kept.
      pendingTickTime_ = time;
      executor->decrExecRefCount();
      return true;
    }
    if (queue_.size() >= queue_.maximum()) {
      // Full: the clock never waits; the newest time survives as pending.
      pendingTickTime_ = lastTickTime_;
      engineLog(LoggingService::DEBUG, "Quashing tick");
      executor->decrExecRefCount();
      return true;
    }
    if (pendingTickTime_ > 0) {
      pendingTickTime_ = lastTickTime_;
      engineLog(LoggingService::DEBUG, "quashing tick");
      executor->decrExecRefCount();
      injectPendingClockTickLocked(held, false, nullptr, 1);
      return true;
    }
  } else {
    // A pending tick precedes whatever follows it; an executor that never
    // waits for room does not wait for its tick's either.
    injectPendingClockTickLocked(held, executor->alwaysPushesOntoQueues(), nullptr, 1);
  }
  auto* tick = dynamic_cast<ClockTick*>(executor);
  double tickTime = tick != nullptr ? tick->time : 0;
  bool incremental = tick != nullptr && !tick->timeSet;
  for (;;) {
    if (checkIsDead(1, &executor)) return false;
    if (addToQueueLocked(executor, false, nullptr, false, nullptr)) break;
    com::veloq::SemaphoreObserver room(queue_);
    held.release();
    room.wait();
    if (shuttingDown()) {
      room.clear();
      inject(executor, false);
      return true;
    }
    held.reacquire();
    room.clear(true);
  }
  if (logTick && tick != nullptr && context_ != nullptr && context_ == Context::getMainContext()) {
    if (ReplayWriter* writer = replayWriter()) writer->writeTimetick(context_->getContextId(), tickTime, incremental);
  }
  return true;
}

bool SchedulableQueue::injectPush(Executor* executor) {
  if (preInject(&executor, 1)) return true;
  com::veloq::AutoMutex held(&queue_);
  if (checkIsDead(1, &executor)) return false;
  if (quashIfUnnecessary(executor)) return false;
  injectPendingClockTickLocked(held, true, nullptr, 1);
  if (addToQueueLocked(executor, true, nullptr, false, nullptr)) return true;
  // Even growth found no slot (the ring's count limit): release the
  // executor rather than lose it.
  dispose(executor);
  return false;
}

void SchedulableQueue::injectBatch(Executor* const* items, unsigned long n, SchedulableQueue* sender,
                                   Inputter* inputter) {
  if (n == 0) return;
  if (preInject(items, n)) return;
  com::veloq::AutoMutex held(&queue_);
  if (EngineState::enqueueTosOccurred.load(std::memory_order_relaxed) == 0) {
    EngineState::enqueueTosOccurred.fetch_add(1, std::memory_order_relaxed);
  }
  if (checkIsDead(n, items)) return;
  injectPendingClockTickLocked(held, true, inputter, n);
  unsigned long offset = 0;
  unsigned long remaining = n;
  for (;;) {
    if (checkIsDead(remaining, items + offset)) return;
    unsigned long added = remaining;
    bool all = queue_.addBatchLocked(items + offset, added);
    WaitEntry entry = queueWaitingOn.end();
    if (!all) {
      bool force;
      if (sender != nullptr) {
        // A sender that is a queue must not wait where waiting could close a
        // cycle of queues waiting on each other, nor on a queue that is being
        // suspended: the rest is forced in past the maximum instead.
        force = runState_.load(std::memory_order_relaxed) == BaseContinuation::SUSPENDED;
        if (!force) {
          entry = SafeWait::start(sender, this);
          force = entry == queueWaitingOn.end();
          if (force && !expanded_) {
            engineLog(LoggingService::WARN,
                      "Had to expand queue size, the application is sending too many events in a circular loop! Not "
                      "expanding queues would have led to a deadlock in context %s to queue %s.",
                      sender->getName().c_str(), getName().c_str());
            expanded_ = true;
          }
        }
      } else {
        force = writerWaitsOnParsedEvents();
      }
      for (; force && added < remaining; ++added) {
        Executor** slot = queue_.reserveNBLocked(true, false, vqtl::DummyFull());
        if (slot == nullptr) break;
        *slot = items[offset + added];
      }
    }
    if (added > 0) {
      if (queuedCounter_ != nullptr) queuedCounter_->fetch_add(added, std::memory_order_relaxed);
      if (inputter != nullptr) inputter->enqueued(offset, offset + added);
      nextTimerTime_ = -1.0;
      addToSchedulerIfIdleLocked(sender, false, inputter);
    }
    remaining -= added;
    offset += added;
    if (remaining == 0) break;
    com::veloq::SemaphoreObserver room(queue_);
    held.release();
    if (inputter != nullptr) inputter->flushPosts();
    logWhyBlocking(remaining);
    if (sender == nullptr) {
      // Woken by room, or by a writer of the event names coming to wait.
      while (room.wait(kWriterPollMs) && !writerWaitsOnParsedEvents()) {
      }
    } else {
      room.wait();
    }
    SafeWait::finish(entry);
    if (shuttingDown()) {
      room.clear();
      injectBatch(items + offset, remaining, sender, nullptr);
      return;
    }
    held.reacquire();
    room.clear(true);
  }
  engineLog(LoggingService::DEBUG, "SchedulableQueue::inject() Added a batch of executors to queue");
}

std::shared_ptr<com::veloq::Semaphore> SchedulableQueue::queueDrainMarker() {
  // The marker posts when it is destroyed, on every road: run by the owner,
  // run here on an empty idle queue, or released by a dead queue's
  // finalizer. It shares the semaphore, so a waiter that gives up leaves it
  // behind safely.
  auto drained = std::make_shared<com::veloq::Semaphore>(0);
  inject(new WaitExecutor(drained), false);
  return drained;
}

bool SchedulableQueue::drainQueue() { return com::veloq::BoundedWait().take(*queueDrainMarker()); }

void Inputter::enqueued(uint64_t first, uint64_t last) {
  if (channel.empty()) return;
  if (first < recorded) first = recorded;
  if (last < recorded) last = recorded;
  if (first >= last || texts == nullptr || !record) return;
  ReplayWriter* writer = replayWriter();
  if (writer == nullptr) return;
  writer->writeEvents(sourceId, channel.c_str(), texts + first, texts + last);
  recorded = last;
}

}  // namespace com::veloq::zavuvivivu
