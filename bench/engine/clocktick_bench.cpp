// One clock tick offered to 1,000 idle contexts. Our side hands one shared
// ClockTick to every context through the engine core
// (ZavuvivivuImplementation::injectClockTick): an idle context whose next
// timer lies after the tick keeps only the tick's time, under its queue
// lock. The baseline is the thread-per-context design: 1,000 std::deque
// queues, each with a std::mutex, a std::condition_variable and a consumer
// thread waiting on it; one tick (an atomic count of holders) is offered
// to every queue with lock, push_back and notify_one, and each consumer
// releases its hold. Items per second is offers per second.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/ClockTick.h"
#include "execution/Context.h"
#include "execution/Executor.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {
namespace {

constexpr int kContexts = 1000;

class NoOp : public NotPersistentExecutor {
 public:
  ExecResult execute(Context*) override {
    decrExecRefCount();
    return {};
  }
  void toString(StringBuffer& out) override { out << "no-op"; }
};

// A context that has run once and found its queue empty: IDLE, with its
// next timer time (none) stored.
void makeIdle(Context& context) {
  context.inject(new NoOp(), false);
  for (;;) {
    if (context.getRunningState() == BaseContinuation::IDLE) {
      com::veloq::AutoMutex held(&context.getQueue());
      if (context.getNextTimerTime() >= 0) return;
    }
    std::this_thread::yield();
  }
}

void BM_ClockTick_IdleContexts(benchmark::State& state) {
  std::vector<std::unique_ptr<Context>> contexts;
  for (int i = 0; i < kContexts; ++i) {
    contexts.push_back(std::make_unique<Context>("idle" + std::to_string(i)));
    makeIdle(*contexts.back());
  }
  double time = ClockTick::now.load() + 1;
  for (auto _ : state) {
    time += 0.1;
    ZavuvivivuImplementation::injectClockTick(new ClockTick(time));
  }
  state.SetItemsProcessed(state.iterations() * kContexts);
}
BENCHMARK(BM_ClockTick_IdleContexts)->UseRealTime();

// The baseline's shared tick: the last holder frees it.
struct BaselineTick {
  std::atomic<int> holders;
  double time;
};

struct BaselineQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<BaselineTick*> items;
  bool stop = false;

  void consume() {
    std::unique_lock<std::mutex> held(mutex);
    for (;;) {
      ready.wait(held, [this] { return stop || !items.empty(); });
      while (!items.empty()) {
        BaselineTick* tick = items.front();
        items.pop_front();
        if (tick->holders.fetch_sub(1) == 1) delete tick;
      }
      if (stop) return;
    }
  }
};

void BM_Baseline_IdleContexts(benchmark::State& state) {
  std::vector<std::unique_ptr<BaselineQueue>> queues;
  std::vector<std::thread> consumers;
  for (int i = 0; i < kContexts; ++i) {
    queues.push_back(std::make_unique<BaselineQueue>());
    consumers.emplace_back([q = queues.back().get()] { q->consume(); });
  }
  double time = 1;
  for (auto _ : state) {
    time += 0.1;
    auto* tick = new BaselineTick{{kContexts}, time};
    for (auto& q : queues) {
      {
        std::lock_guard<std::mutex> held(q->mutex);
        q->items.push_back(tick);
      }
      q->ready.notify_one();
    }
  }
  state.SetItemsProcessed(state.iterations() * kContexts);
  for (auto& q : queues) {
    {
      std::lock_guard<std::mutex> held(q->mutex);
      q->stop = true;
    }
    q->ready.notify_one();
  }
  for (auto& consumer : consumers) consumer.join();
}
BENCHMARK(BM_Baseline_IdleContexts)->UseRealTime();

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
