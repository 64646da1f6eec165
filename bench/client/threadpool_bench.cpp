// ThreadPoolBase against a plain work queue (std::deque under a mutex and a
// condition variable, served by a fixed set of worker threads). The
// benchmark's threads are the producers; each pool has as many workers as
// there are producers (the pool keeps that many idle).
//
// Throughput: each iteration queues a batch of jobs and waits until they ran.
// Latency: each iteration queues one job and waits until it ran.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "threads/ThreadPoolBase.h"

namespace {

using com::veloq::Job;
using com::veloq::JobRef;

constexpr int kBatch = 100;

class CountJob : public Job {
 public:
  explicit CountJob(std::atomic<int>* done) : m_done(done) {}
  void runJob() override { m_done->fetch_add(1, std::memory_order_release); }

 private:
  std::atomic<int>* m_done;
};

void waitFor(std::atomic<int>& done, int target) {
  while (done.load(std::memory_order_acquire) < target) std::this_thread::yield();
}

// The baseline: a deque of jobs served by a fixed set of workers.
class PlainPool {
 public:
  explicit PlainPool(int workers) {
    for (int i = 0; i < workers; ++i) m_workers.emplace_back([this] { work(); });
  }
  ~PlainPool() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopping = true;
    }
    m_ready.notify_all();
    for (std::thread& t : m_workers) t.join();
  }
  void runJob(Job* job) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_jobs.emplace_back(job, "PlainPool");
    }
    m_ready.notify_one();
  }

 private:
  void work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_ready.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
      if (m_jobs.empty()) return;
      JobRef job = std::move(m_jobs.front());
      m_jobs.pop_front();
      lock.unlock();
      job->runJob();
      job.reset();
      lock.lock();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<JobRef> m_jobs;
  bool m_stopping = false;
  std::vector<std::thread> m_workers;
};

struct VqPool {
  explicit VqPool(int workers) : pool("benchPool", workers, com::veloq::ThreadAttr()) {}
  void runJob(Job* job) { pool.runJob(job); }
  com::veloq::ThreadPoolBase<> pool;
};

template <typename Pool>
Pool* sharedPool = nullptr;

template <typename Pool>
void throughput(benchmark::State& state) {
  if (state.thread_index() == 0) sharedPool<Pool> = new Pool(state.threads());
  std::atomic<int> done{0};
  int target = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) sharedPool<Pool>->runJob(new CountJob(&done));
    target += kBatch;
    waitFor(done, target);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  if (state.thread_index() == 0) {
    delete sharedPool<Pool>;
    sharedPool<Pool> = nullptr;
  }
}

template <typename Pool>
void latency(benchmark::State& state) {
  if (state.thread_index() == 0) sharedPool<Pool> = new Pool(state.threads());
  std::atomic<int> done{0};
  int target = 0;
  for (auto _ : state) {
    sharedPool<Pool>->runJob(new CountJob(&done));
    waitFor(done, ++target);
  }
  if (state.thread_index() == 0) {
    delete sharedPool<Pool>;
    sharedPool<Pool> = nullptr;
  }
}

void BM_ThreadPoolBase_Throughput(benchmark::State& state) { throughput<VqPool>(state); }
void BM_DequePool_Throughput(benchmark::State& state) { throughput<PlainPool>(state); }
void BM_ThreadPoolBase_Latency(benchmark::State& state) { latency<VqPool>(state); }
void BM_DequePool_Latency(benchmark::State& state) { latency<PlainPool>(state); }

BENCHMARK(BM_ThreadPoolBase_Throughput)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_DequePool_Throughput)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_ThreadPoolBase_Latency)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_DequePool_Latency)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
