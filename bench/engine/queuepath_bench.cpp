// The queue path: producer threads hand batches of trivial executors to
// contexts, which the scheduler's workers run. Our side calls injectBatch
// (with an Inputter whose deferred wake-ups are flushed after each batch) on
// contexts run by the engine scheduler. The baseline is the plain design: per
// context a std::deque guarded by a std::mutex, and a pool of std::threads
// (as many as the scheduler's workers) that take ready contexts from a
// shared run queue (std::mutex, std::condition_variable, std::deque) and run
// up to 1024 of their executors at a time, a context with more left going
// to the back of the run queue.
//
// Each iteration is one round: every producer sends its share of kRound
// executors in batches of kBatch, each batch to the next context in turn,
// and the round ends when all have run. Items per second is executors per
// second; "p99_us" is the 99th percentile of the time from just before a
// batch is handed over to the run of each of its executors, over every
// 16th executor of every round. Arguments: producers, contexts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "execution/Context.h"
#include "execution/Executor.h"
#include "execution/SchedulableQueue.h"

namespace com::veloq::zavuvivivu {
namespace {

constexpr int kRound = 16384;
constexpr int kBatch = 32;
constexpr int kSampleEvery = 16;

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What both sides run: note the latency, count the run. Reused round after
// round, so it is never freed by its queue.
struct Work {
  int64_t sentNs = 0;
  int64_t latencyNs = 0;
  std::atomic<int>* done = nullptr;

  void run() {
    latencyNs = nowNs() - sentNs;
    done->fetch_add(1, std::memory_order_acq_rel);
  }
};

class BenchExecutor : public NotPersistentExecutor {
 public:
  ExecResult execute(Context*) override {
    work.run();
    return {};
  }
  void decrExecRefCount() override {}
  void toString(StringBuffer& out) override { out << "bench"; }

  Work work;
};

// Rounds of work shared out among producer threads that live for the
// whole benchmark. send(producer, first, count, target) hands count items of
// the producer's share, starting at first, to context target.
class Rounds {
 public:
  template <typename Send>
  Rounds(int producers, int contexts, Send send)
      : m_producers(producers), m_start(producers + 1), m_end(producers + 1) {
    for (int p = 0; p < producers; ++p)
      m_threads.emplace_back([this, p, contexts, send] {
        const int share = kRound / m_producers;
        int target = p % contexts;
        for (;;) {
          m_start.arrive_and_wait();
          if (m_stop.load(std::memory_order_acquire)) return;
          for (int first = 0; first < share; first += kBatch) {
            send(p, first, std::min(kBatch, share - first), target);
            target = (target + 1) % contexts;
          }
          m_end.arrive_and_wait();
        }
      });
  }

  ~Rounds() {
    m_stop.store(true, std::memory_order_release);
    m_start.arrive_and_wait();
    for (std::thread& t : m_threads) t.join();
  }

  // Runs one round; done counts the runs.
  void run(std::atomic<int>& done) {
    done.store(0, std::memory_order_relaxed);
    m_start.arrive_and_wait();
    m_end.arrive_and_wait();
    while (done.load(std::memory_order_acquire) < kRound) std::this_thread::yield();
  }

 private:
  const int m_producers;
  std::barrier<> m_start;
  std::barrier<> m_end;
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};

double p99Us(std::vector<int64_t>& samples) {
  if (samples.empty()) return 0;
  size_t at = samples.size() * 99 / 100;
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(at), samples.end());
  return static_cast<double>(samples[at]) / 1000.0;
}

template <typename Item>
void sample(std::vector<std::vector<Item>>& items, std::vector<int64_t>& samples) {
  for (auto& share : items)
    for (size_t i = 0; i < share.size(); i += kSampleEvery) samples.push_back(share[i].work.latencyNs);
}

void BM_Queue_InjectBatch(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  const int contextCount = static_cast<int>(state.range(1));
  std::vector<std::unique_ptr<Context>> contexts;
  for (int i = 0; i < contextCount; ++i) contexts.push_back(std::make_unique<Context>("bench" + std::to_string(i)));
  std::atomic<int> done{0};
  std::vector<std::vector<BenchExecutor>> items(producers);
  std::vector<std::vector<Executor*>> pointers(producers);
  for (int p = 0; p < producers; ++p) {
    items[p] = std::vector<BenchExecutor>(kRound / producers);
    for (BenchExecutor& item : items[p]) {
      item.work.done = &done;
      pointers[p].push_back(&item);
    }
  }
  std::vector<int64_t> samples;
  {
    Rounds rounds(producers, contextCount, [&](int p, int first, int count, int target) {
      int64_t sent = nowNs();
      for (int i = first; i < first + count; ++i) items[p][i].work.sentNs = sent;
      Inputter inputter;
      contexts[target]->injectBatch(pointers[p].data() + first, static_cast<unsigned long>(count), nullptr,
                                    &inputter);
      inputter.flushPosts();
    });
    for (auto _ : state) {
      rounds.run(done);
      sample(items, samples);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRound);
  state.counters["p99_us"] = p99Us(samples);
}

// The baseline's context: its queue and whether it waits in (or is being
// run from) the run queue.
struct BaselineContext {
  std::mutex mutex;
  std::deque<Work*> items;
  bool scheduled = false;
};

class BaselinePool {
 public:
  explicit BaselinePool(int threads) {
    for (int i = 0; i < threads; ++i) m_threads.emplace_back([this] { work(); });
  }

  ~BaselinePool() {
    {
      std::lock_guard<std::mutex> held(m_mutex);
      m_stop = true;
    }
    m_ready.notify_all();
    for (std::thread& t : m_threads) t.join();
  }

  void push(BaselineContext& context, Work* const* items, int n) {
    bool schedule;
    {
      std::lock_guard<std::mutex> held(context.mutex);
      context.items.insert(context.items.end(), items, items + n);
      schedule = !context.scheduled;
      context.scheduled = true;
    }
    if (schedule) makeReady(&context);
  }

 private:
  void makeReady(BaselineContext* context) {
    {
      std::lock_guard<std::mutex> held(m_mutex);
      m_runQueue.push_back(context);
    }
    m_ready.notify_one();
  }

  void work() {
    std::vector<Work*> batch;
    for (;;) {
      BaselineContext* context;
      {
        std::unique_lock<std::mutex> held(m_mutex);
        m_ready.wait(held, [this] { return m_stop || !m_runQueue.empty(); });
        if (m_runQueue.empty()) return;
        context = m_runQueue.front();
        m_runQueue.pop_front();
      }
      {
        std::lock_guard<std::mutex> held(context->mutex);
        size_t n = std::min<size_t>(1024, context->items.size());
        batch.assign(context->items.begin(), context->items.begin() + static_cast<std::ptrdiff_t>(n));
        context->items.erase(context->items.begin(), context->items.begin() + static_cast<std::ptrdiff_t>(n));
      }
      for (Work* item : batch) item->run();
      bool more;
      {
        std::lock_guard<std::mutex> held(context->mutex);
        more = !context->items.empty();
        if (!more) context->scheduled = false;
      }
      if (more) makeReady(context);
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<BaselineContext*> m_runQueue;
  bool m_stop = false;
  std::vector<std::thread> m_threads;
};

struct BaselineItem {
  Work work;
};

void BM_Baseline_InjectBatch(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  const int contextCount = static_cast<int>(state.range(1));
  const char* reason = nullptr;
  int hardware = static_cast<int>(std::thread::hardware_concurrency());
  BaselinePool pool(static_cast<int>(SchedulableQueue::workerCount(hardware, &reason)));
  std::vector<BaselineContext> contexts(static_cast<size_t>(contextCount));
  std::atomic<int> done{0};
  std::vector<std::vector<BaselineItem>> items(producers);
  std::vector<std::vector<Work*>> pointers(producers);
  for (int p = 0; p < producers; ++p) {
    items[p] = std::vector<BaselineItem>(kRound / producers);
    for (BaselineItem& item : items[p]) {
      item.work.done = &done;
      pointers[p].push_back(&item.work);
    }
  }
  std::vector<int64_t> samples;
  {
    Rounds rounds(producers, contextCount, [&](int p, int first, int count, int target) {
      int64_t sent = nowNs();
      for (int i = first; i < first + count; ++i) items[p][i].work.sentNs = sent;
      pool.push(contexts[target], pointers[p].data() + first, count);
    });
    for (auto _ : state) {
      rounds.run(done);
      sample(items, samples);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRound);
  state.counters["p99_us"] = p99Us(samples);
}

void queueArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"producers", "contexts"});
  for (int producers : {1, 4})
    for (int contexts : {1, 8, 64}) b->Args({producers, contexts});
  b->UseRealTime();
}

BENCHMARK(BM_Queue_InjectBatch)->Apply(queueArgs);
BENCHMARK(BM_Baseline_InjectBatch)->Apply(queueArgs);

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
