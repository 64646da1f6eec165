/*
 * Passes events from the thread that queues them to a delivery thread, which calls the listener
 * outside the lock so that queueing can go on meanwhile. The delivery thread keeps the
 * subscription alive until stop ends it.
 */
#include "Subscription.h"

namespace com::vontix::skelder::client {

Subscription::~Subscription() {
  if (thread_.joinable()) thread_.detach();
}

void Subscription::start() {
  std::shared_ptr<Subscription> self = shared_from_this();
  thread_ = std::thread([self] { self->deliverAll(); });
}

void Subscription::queue(std::vector<std::shared_ptr<sConsumeEvent>> events) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    for (auto& event : events) {
      // The resume position moves on when an event is queued, not when it is delivered: after
      // event 41 it is 42. Negative ids leave it alone.
      if (event->getEventID() >= 0) next_ = event->getEventID() + 1;
      queue_.push_back(std::move(event));
    }
  }
  wake_.notify_all();
}

size_t Subscription::queueSize() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

int64_t Subscription::resumeFrom() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return next_;
}

void Subscription::stop(bool dropQueue) {
  std::thread ending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    if (dropQueue) queue_.clear();
    // Taking the thread out under the lock leaves it to one caller; the join comes after unlocking
    // because delivery needs the mutex to finish.
    ending = std::move(thread_);
  }
  wake_.notify_all();
  if (!ending.joinable()) return;
  // The thread holds its own reference to this subscription.
  if (ending.get_id() == std::this_thread::get_id()) {
    ending.detach();
  } else {
    ending.join();
  }
}

void Subscription::deliverAll() {
  for (;;) {
    std::shared_ptr<sConsumeEvent> event;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Testing the queue rather than stopping_ lets events kept by stop go out first.
      if (queue_.empty()) return;
      event = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      listener_->go(event.get());
    } catch (...) {
      // A listener's failure is its own; the next event follows.
    }
  }
}

}  // namespace com::vontix::skelder::client
