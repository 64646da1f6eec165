// Ping-pong between two contexts: balls bounce from one context to the
// other, each hop a new executor sent with injectFrom by the executor the
// context is running (deferred scheduling, sender blocked while the target
// is full). Our side runs two Contexts on the engine scheduler with input
// queues of 1000 or 10 executors; the baseline is two std::threads, each
// serving a std::mutex / std::condition_variable / std::deque queue bounded
// the same way, a hop being a heap-allocated job pushed onto the other
// queue. Arguments: queue capacity, balls in flight. Items per second is
// hops per second.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "../BaselineQueue.h"
#include "execution/Context.h"
#include "execution/EnqueueWaitContinuation.h"
#include "execution/Executor.h"
#include "execution/SchedulableQueue.h"
#include "threads/Semaphore.h"

namespace com::veloq::zavuvivivu {
namespace {

constexpr long kHops = 20000;  // per ball and iteration

const SchedulableQueue::Position kWhere{"PingPong", 1, 1};

struct Table {
  Context* sides[2];
  std::atomic<long> pending{0};
  com::veloq::Semaphore done{0};
};

class Ball : public NotPersistentExecutor {
 public:
  Ball(Table* table, int side, long hops) : table_(table), side_(side), hops_(hops) {}
  // Like every executor, it releases itself once run.
  ExecResult execute(Context* context) override {
    Table* table = table_;
    if (hops_ == 0) {
      decrExecRefCount();
      if (table->pending.fetch_sub(1) == 1) table->done.post();
      return ExecResult();
    }
    auto r = table->sides[1 - side_]->injectFrom(context, new Ball(table, 1 - side_, hops_ - 1), kWhere, true, true,
                                                 false, 0);
    decrExecRefCount();
    if (r.isDone()) return ExecResult();
    return ExecResult(new EnqueueWaitContinuation(r.continuation()));
  }
  void toString(StringBuffer& out) override { out << "Ball"; }

 private:
  Table* table_;
  int side_;
  long hops_;
};

void BM_PingPong_InjectFrom(benchmark::State& state) {
  const unsigned long capacity = static_cast<unsigned long>(state.range(0));
  const long balls = state.range(1);
  Context a("ping", capacity);
  Context b("pong", capacity);
  Table table;
  table.sides[0] = &a;
  table.sides[1] = &b;
  for (auto _ : state) {
    table.pending.store(balls);
    for (long i = 0; i < balls; ++i) a.injectPush(new Ball(&table, 0, kHops));
    table.done.wait();
  }
  state.SetItemsProcessed(state.iterations() * balls * kHops);
}

// The baseline: one thread per side, each with a bounded queue.
struct BaselineJob {
  int side;
  long hops;
};

using BaselineQueue = vqbench::BaselineQueue<BaselineJob*>;

void BM_Baseline_InjectFrom(benchmark::State& state) {
  const size_t capacity = static_cast<size_t>(state.range(0));
  const long balls = state.range(1);
  BaselineQueue queues[2] = {BaselineQueue(capacity), BaselineQueue(capacity)};
  std::atomic<long> pending{0};
  com::veloq::Semaphore done(0);
  auto serve = [&](int side) {
    for (;;) {
      BaselineJob* job = queues[side].pop();
      if (job == nullptr) return;
      if (job->hops == 0) {
        if (pending.fetch_sub(1) == 1) done.post();
      } else {
        queues[1 - side].push(new BaselineJob{1 - side, job->hops - 1});
      }
      delete job;
    }
  };
  std::thread threads[2] = {std::thread(serve, 0), std::thread(serve, 1)};
  for (auto _ : state) {
    pending.store(balls);
    for (long i = 0; i < balls; ++i) queues[0].push(new BaselineJob{0, kHops});
    done.wait();
  }
  queues[0].push(nullptr);
  queues[1].push(nullptr);
  for (std::thread& t : threads) t.join();
  state.SetItemsProcessed(state.iterations() * balls * kHops);
}

// Balls stay below the smaller capacity, so the baseline's two blocking
// threads cannot deadlock each other.
#define PINGPONG_ARGS Args({1000, 1})->Args({1000, 8})->Args({10, 1})->Args({10, 8})->UseRealTime()
BENCHMARK(BM_PingPong_InjectFrom)->PINGPONG_ARGS;
BENCHMARK(BM_Baseline_InjectFrom)->PINGPONG_ARGS;

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
