// vqtl::QueueOpt against a std::deque guarded by a std::mutex and a
// std::condition_variable, with 1 producer and 1 consumer and with 4 and 4.
//
// Throughput: producers hand over a fixed number of values as fast as they
// can; the figure is values per second. Latency: client threads send a value
// through a shared request queue to server threads, which answer on the
// client's own reply queue; the figure is the time of one round trip.
//
// QueueOpt consumers are measured blocking (remove(), as the thread pools
// use it) and spinning first (waitForNotEmptyLocked with a spin limit of the
// consumer count, as the engine's scheduler uses it).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "threads/AutoMutex.h"
#include "vqtl/QueueOpt.h"

namespace {

constexpr uint64_t kStop = UINT64_MAX;

class DequeMutexCV {
 public:
  explicit DequeMutexCV(unsigned long /*consumers*/) {}
  void push(uint64_t v) {
    {
      std::lock_guard<std::mutex> held(mutex_);
      items_.push_back(v);
    }
    ready_.notify_one();
  }
  uint64_t pop() {
    std::unique_lock<std::mutex> held(mutex_);
    ready_.wait(held, [this] { return !items_.empty(); });
    uint64_t v = items_.front();
    items_.pop_front();
    return v;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<uint64_t> items_;
};

class BlockingQueueOpt {
 public:
  explicit BlockingQueueOpt(unsigned long /*consumers*/) {}
  void push(uint64_t v) { queue_.addNB(v); }
  uint64_t pop() {
    // remove() leaves v alone when it returns with nothing: the consumer stops.
    uint64_t v = kStop;
    queue_.remove(v);
    return v;
  }

 private:
  vqtl::QueueOpt<uint64_t> queue_{0, false, false, "bench::queue"};
};

class SpinningQueueOpt {
 public:
  explicit SpinningQueueOpt(unsigned long consumers) : spinLimit_(consumers) {}
  void push(uint64_t v) { queue_.addNB(v); }
  uint64_t pop() {
    uint64_t v;
    com::veloq::AutoMutex held(&queue_);
    queue_.waitForNotEmptyLocked(spinLimit_, 0);
    queue_.internalRemoveOne(held, v);
    return v;
  }

 private:
  unsigned long spinLimit_;
  vqtl::QueueOpt<uint64_t> queue_{0, false, false, "bench::queue"};
};

template <typename Queue>
void throughput(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  const int consumers = static_cast<int>(state.range(1));
  constexpr uint64_t kValues = 400000;
  const uint64_t perProducer = kValues / producers;
  for (auto _ : state) {
    Queue queue(consumers);
    std::vector<std::thread> threads;
    for (int c = 0; c < consumers; ++c) {
      threads.emplace_back([&] {
        uint64_t sum = 0;
        for (uint64_t v; (v = queue.pop()) != kStop;) sum += v;
        benchmark::DoNotOptimize(sum);
      });
    }
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([&] {
        for (uint64_t v = 0; v < perProducer; ++v) queue.push(v);
      });
    }
    for (size_t t = consumers; t < threads.size(); ++t) threads[t].join();
    for (int c = 0; c < consumers; ++c) queue.push(kStop);
    for (int c = 0; c < consumers; ++c) threads[c].join();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * perProducer * producers));
}

template <typename Queue>
void pingPong(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const int servers = static_cast<int>(state.range(1));
  constexpr uint64_t kRounds = 5000;
  for (auto _ : state) {
    Queue requests(servers);
    std::vector<std::unique_ptr<Queue>> replies;
    for (int c = 0; c < clients; ++c) replies.push_back(std::make_unique<Queue>(1));
    std::vector<std::thread> threads;
    for (int s = 0; s < servers; ++s) {
      threads.emplace_back([&] {
        for (uint64_t v; (v = requests.pop()) != kStop;) replies[v]->push(v);
      });
    }
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        for (uint64_t r = 0; r < kRounds; ++r) {
          requests.push(static_cast<uint64_t>(c));
          benchmark::DoNotOptimize(replies[c]->pop());
        }
      });
    }
    for (size_t t = servers; t < threads.size(); ++t) threads[t].join();
    for (int s = 0; s < servers; ++s) requests.push(kStop);
    for (int s = 0; s < servers; ++s) threads[s].join();
  }
  // Per client: the mean time of one round trip.
  state.counters["round_trip"] =
      benchmark::Counter(static_cast<double>(kRounds), benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

void BM_QueueOpt_Throughput(benchmark::State& state) { throughput<BlockingQueueOpt>(state); }
void BM_QueueOptSpin_Throughput(benchmark::State& state) { throughput<SpinningQueueOpt>(state); }
void BM_DequeMutexCV_Throughput(benchmark::State& state) { throughput<DequeMutexCV>(state); }
void BM_QueueOpt_Latency(benchmark::State& state) { pingPong<BlockingQueueOpt>(state); }
void BM_QueueOptSpin_Latency(benchmark::State& state) { pingPong<SpinningQueueOpt>(state); }
void BM_DequeMutexCV_Latency(benchmark::State& state) { pingPong<DequeMutexCV>(state); }

void threadShapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"producers", "consumers"})->Args({1, 1})->Args({4, 4})->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_QueueOpt_Throughput)->Apply(threadShapes);
BENCHMARK(BM_QueueOptSpin_Throughput)->Apply(threadShapes);
BENCHMARK(BM_DequeMutexCV_Throughput)->Apply(threadShapes);
BENCHMARK(BM_QueueOpt_Latency)->Apply(threadShapes);
BENCHMARK(BM_QueueOptSpin_Latency)->Apply(threadShapes);
BENCHMARK(BM_DequeMutexCV_Latency)->Apply(threadShapes);

}  // namespace

BENCHMARK_MAIN();
