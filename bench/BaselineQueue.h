// The hand-written queue that the context benchmarks measure against: a
// std::deque bounded at a capacity, guarded by one std::mutex, with a
// std::condition_variable for each direction, as a programmer would write
// one between producer and consumer threads.
//
// Thread safety: push and pop from any threads.
#ifndef VQ_BENCH_BASELINEQUEUE_H
#define VQ_BENCH_BASELINEQUEUE_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace vqbench {

template <typename T>
class BaselineQueue {
 public:
  explicit BaselineQueue(size_t capacity) : capacity_(capacity) {}

  // Waits for room, then appends item.
  void push(T item) {
    std::unique_lock<std::mutex> lock(mutex_);
    notFull_.wait(lock, [&] { return items_.size() < capacity_; });
    items_.push_back(item);
    lock.unlock();
    notEmpty_.notify_one();
  }
  // Waits for an item, then takes the oldest.
  T pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    notEmpty_.wait(lock, [&] { return !items_.empty(); });
    T item = items_.front();
    items_.pop_front();
    lock.unlock();
    notFull_.notify_one();
    return item;
  }

 private:
  size_t capacity_;
  std::mutex mutex_;
  std::condition_variable notEmpty_, notFull_;
  std::deque<T> items_;
};

}  // namespace vqbench

#endif
