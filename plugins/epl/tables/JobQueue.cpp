/*
 * Feeds jobs in order to a single worker thread whose life follows a reference count. add_ref()
 * starts the worker, which loops in threadFn() over dequeue() until it gets an empty pointer, then
 * abandons what is left in the queue. shutdown() sets the stopping state, queues an empty pointer
 * to wake the worker and joins it with the mutex released.
 */
#include "JobQueue.h"

#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"

namespace com::veloq::storage_plugin {

namespace {
constexpr int kNeverStarted = 0;
constexpr int kRunning = 1;
constexpr int kStopping = 2;
constexpr int kStopped = 3;
}  // namespace

JobQueue::JobQueue() = default;

JobQueue::~JobQueue() {
  try {
    shutdown();
  } catch (const std::exception& e) {
    transport::logger->logError("ZizuzuRizir plugin job queue: %s", e.what());
  }
}

int JobQueue::state() {
  std::lock_guard<com::veloq::Mutex> hold(mutex_);
  return state_;
}

void JobQueue::add_ref() {
  if (refs_.fetch_add(1) != 0) return;
  // Declared outside the locked block, so that a thread object displaced from thread_ is
  // destroyed, and thereby joined, with the mutex free.
  std::unique_ptr<MicroThread> old;
  {
    std::lock_guard<com::veloq::Mutex> hold(mutex_);
    // A shutdown that found its worker already gone leaves its stop marker
    // behind; the new worker must not stop at it.
    std::erase(queue_, nullptr);
    try {
      old = std::exchange(thread_, std::make_unique<MicroThread>([this] { threadFn(); }));
    } catch (...) {
      // When thread creation throws, thread_ and state_ are still unchanged; taking the count back
      // lets the next add_ref() try again.
      refs_.fetch_sub(1);
      throw;
    }
    state_ = kRunning;
  }
}

void JobQueue::release() {
  if (refs_.fetch_sub(1) == 1) shutdown();
}

void JobQueue::shutdown() {
  std::unique_lock<com::veloq::Mutex> hold(mutex_);
  switch (state_) {
    case kRunning: {
      state_ = kStopping;
      std::unique_ptr<MicroThread> worker = std::move(thread_);
      // The worker needs this mutex in dequeue() and abandon(), so joining it with the lock held
      // would never end.
      hold.unlock();
      enqueue(nullptr);
      worker.reset();  // joins
      hold.lock();
      state_ = kStopped;
      stopped_.broadcast();
      break;
    }
    // Another thread is already joining the worker; this caller waits for its broadcast instead of
    // joining a second time.
    case kStopping:
      while (state_ == kStopping) stopped_.wait();
      break;
    default:
      break;
  }
}

void JobQueue::enqueue(std::shared_ptr<Job> job) {
  std::lock_guard<com::veloq::Mutex> hold(mutex_);
  // One signal on the change from empty is enough, as only one worker waits. It cannot go on
  // before this lock is released, by which time the job is in the queue.
  if (queue_.empty()) nonEmpty_.signal();
  queue_.push_back(std::move(job));
}

void JobQueue::flush() {
  if (state() != kRunning) return;
  auto barrier = std::make_shared<FlushJob>();
  enqueue(barrier);
  barrier->wait();
}

std::shared_ptr<Job> JobQueue::dequeue() {
  std::lock_guard<com::veloq::Mutex> hold(mutex_);
  // Leaves the remaining jobs for abandon(), even when real ones stand before the stop marker.
  if (state_ == kStopping) return nullptr;
  while (queue_.empty()) nonEmpty_.wait();
  std::shared_ptr<Job> job = std::move(queue_.front());
  queue_.pop_front();
  return job;
}

void JobQueue::threadFn() {
  while (std::shared_ptr<Job> job = dequeue()) {
    try {
      job->run();
    } catch (const std::exception& e) {
      // Only a job run twice gets here; the worker carries on.
      transport::logger->logError("ZizuzuRizir plugin job %ld: %s", static_cast<long>(job->getId()), e.what());
    }
  }
  abandon();
}

void JobQueue::abandon() {
  // Jobs are moved out first and abandoned without the queue's mutex, since abandoning sends
  // events.
  std::deque<std::shared_ptr<Job>> left;
  {
    std::lock_guard<com::veloq::Mutex> hold(mutex_);
    left.swap(queue_);
    // Stop markers are not activity.
    bool incomplete = false;
    for (const auto& job : left) incomplete = incomplete || job != nullptr;
    if (incomplete) transport::logger->logDebug("ZizuzuRizir plugin terminated with incomplete asynchronous activity");
  }
  for (const auto& job : left) {
    if (job == nullptr) continue;
    try {
      job->abandon();
    } catch (const std::exception& e) {
      transport::logger->logError("ZizuzuRizir plugin job %ld: %s", static_cast<long>(job->getId()), e.what());
    }
    // A flush waiting on a barrier that will never run must not hang.
    if (auto* barrier = dynamic_cast<FlushJob*>(job.get())) barrier->release();
  }
}

}  // namespace com::veloq::storage_plugin
