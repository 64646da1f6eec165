// ThreadSafeQueue against a std::deque guarded by a mutex and a condition
// variable: one producer thread hands items to one consumer thread.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "vqcommon/vq_threadsafequeue.h"

namespace {

constexpr uint64_t kItems = 100000;

class StdQueue {
 public:
  void add(const ThreadSafeQueueItem& item) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back(item);
    }
    // Notifies after the lock is released, so the woken consumer does not run straight into a
    // mutex still held here.
    ready_.notify_one();
  }
  ThreadSafeQueueItem remove() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers spurious wakeups and items added before the wait began, when the
    // notification has already passed.
    ready_.wait(lock, [this] { return !items_.empty(); });
    ThreadSafeQueueItem item = items_.front();
    items_.pop_front();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<ThreadSafeQueueItem> items_;
};

void BM_VqThreadSafeQueue_ProducerConsumer(benchmark::State& state) {
  vq_threadInit();
  for (auto _ : state) {
    ThreadSafeQueue q;
    vq_qtsInit(&q, 0);
    uint64_t sum = 0;
    std::thread consumer([&] {
      ThreadSafeQueueItem out;
      // The consumer stops by count, not by an end marker, so both sides must use the same kItems.
      for (uint64_t i = 0; i < kItems; ++i) {
        vq_qtsRemove(&q, &out);
        sum += out.words[0];
      }
    });
    for (uint64_t i = 0; i < kItems; ++i) {
      ThreadSafeQueueItem in{{i, 0, 0}};
      vq_qtsAdd(&q, &in);
    }
    // The join must precede both the read of sum, which the consumer writes without a lock, and
    // the destruction of q. The sum of 0 to 99999 is 4999950000, which needs more than 32 bits.
    consumer.join();
    benchmark::DoNotOptimize(sum);
    vq_qtsDestroy(&q);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_StdDequeQueue_ProducerConsumer(benchmark::State& state) {
  for (auto _ : state) {
    StdQueue q;
    uint64_t sum = 0;
    std::thread consumer([&] {
      for (uint64_t i = 0; i < kItems; ++i) sum += q.remove().words[0];
    });
    for (uint64_t i = 0; i < kItems; ++i) q.add(ThreadSafeQueueItem{{i, 0, 0}});
    consumer.join();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

// Real time is used because the default, the main thread's CPU time, would leave out the
// consumer's work.
BENCHMARK(BM_VqThreadSafeQueue_ProducerConsumer)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdDequeQueue_ProducerConsumer)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
