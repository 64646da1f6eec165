// A context's timer heap (Rouser) against the usual standard-library timer
// queues, on 1,024 timers with distinct timeouts in shuffled order:
// - Add: arm all of them on an empty heap; the baseline pushes them onto a
//   std::priority_queue.
// - Fire: process every due timer (each disarms itself and answers the
//   activation of a listener already finished, so nothing is evaluated);
//   the baseline pops the queue in order, skipping cancelled entries (lazy
//   deletion), and calls each timer's own virtual fire.
// - Cancel: disarm every timer by its handle, in shuffled order; the
//   baseline keeps a std::multimap keyed by timeout and erases by the
//   iterator each timer kept.
// Items per second is timers per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <vector>

#include "execution/EventExpressionActivation.h"
#include "events/TimerBaseNode.h"
#include "execution/Context.h"

namespace com::veloq::zavuvivivu {
namespace {

constexpr int kTimers = 1024;
// The listener identity the timers answer, marked finished in the context.
constexpr int64_t kFinished = -91;

TimerBaseNode::Counter benchTimers;

// Distinct timeouts 1 .. kTimers in a fixed shuffled order.
std::vector<double> shuffledTimeouts() {
  std::vector<double> times;
  for (int i = 1; i <= kTimers; ++i) times.push_back(i);
  std::shuffle(times.begin(), times.end(), std::mt19937(7));
  return times;
}

// A timer of the benchmark's context, armed and disarmed by hand.
class BenchTimer : public TimerBaseNode {
 public:
  BenchTimer(Context& context, double timeout) : TimerBaseNode(0u, benchTimers), context_(context) {
    timeout_ = timeout;
  }
  uint8_t evaluate(bool) override { return 0; }
  EventExpressionNode* copy(EventExpression*) override { return nullptr; }
  EventExpressionActivation trigger() override {
    context_.getRouser().removeTimer(handle);
    handle = nullptr;
    return {nullptr, nullptr, kFinished, kFinished};
  }

  void* handle = nullptr;

 private:
  Context& context_;
};

struct RouserFixture {
  RouserFixture() {
    context.addFinishedListener(kFinished);
    for (double t : shuffledTimeouts()) timers.push_back(std::make_unique<BenchTimer>(context, t));
  }
  ~RouserFixture() { context.endOfPass(); }
  void armAll() {
    for (auto& timer : timers) timer->handle = context.getRouser().addTimer(timer.get());
  }

  Context context{"rouser-bench"};
  std::vector<std::unique_ptr<BenchTimer>> timers;
};

void BM_Rouser_Add(benchmark::State& state) {
  RouserFixture f;
  for (auto _ : state) {
    f.armAll();
    state.PauseTiming();
    benchmark::DoNotOptimize(f.context.getRouser().processTimers(kTimers + 1));
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTimers);
}
BENCHMARK(BM_Rouser_Add);

void BM_Rouser_Fire(benchmark::State& state) {
  RouserFixture f;
  for (auto _ : state) {
    state.PauseTiming();
    f.armAll();
    state.ResumeTiming();
    benchmark::DoNotOptimize(f.context.getRouser().processTimers(kTimers + 1));
  }
  state.SetItemsProcessed(state.iterations() * kTimers);
}
BENCHMARK(BM_Rouser_Fire);

void BM_Rouser_Cancel(benchmark::State& state) {
  RouserFixture f;
  std::vector<BenchTimer*> order;
  for (auto& timer : f.timers) order.push_back(timer.get());
  std::shuffle(order.begin(), order.end(), std::mt19937(11));
  for (auto _ : state) {
    state.PauseTiming();
    f.armAll();
    state.ResumeTiming();
    for (BenchTimer* timer : order) f.context.getRouser().removeTimer(timer->handle);
  }
  state.SetItemsProcessed(state.iterations() * kTimers);
}
BENCHMARK(BM_Rouser_Cancel);

// The baselines' timer: its timeout, a cancelled flag for lazy deletion,
// the multimap position for cancels, and a virtual fire.
class StdTimer {
 public:
  explicit StdTimer(double timeout) : timeout(timeout) {}
  virtual ~StdTimer() = default;
  virtual void fire() { ++fired; }

  double timeout;
  bool cancelled = false;
  unsigned long fired = 0;
  std::multimap<double, StdTimer*>::iterator position;
};

struct LaterFirst {
  bool operator()(const StdTimer* a, const StdTimer* b) const { return a->timeout > b->timeout; }
};
using StdTimerQueue = std::priority_queue<StdTimer*, std::vector<StdTimer*>, LaterFirst>;

std::vector<std::unique_ptr<StdTimer>> stdTimers() {
  std::vector<std::unique_ptr<StdTimer>> timers;
  for (double t : shuffledTimeouts()) timers.push_back(std::make_unique<StdTimer>(t));
  return timers;
}

// Pops every entry due by now, skipping cancelled ones.
void fireDue(StdTimerQueue& queue, double now) {
  while (!queue.empty() && queue.top()->timeout <= now) {
    StdTimer* timer = queue.top();
    queue.pop();
    if (!timer->cancelled) timer->fire();
  }
}

void BM_PriorityQueue_Add(benchmark::State& state) {
  std::vector<std::unique_ptr<StdTimer>> timers = stdTimers();
  for (auto _ : state) {
    StdTimerQueue queue;
    for (auto& timer : timers) queue.push(timer.get());
    benchmark::DoNotOptimize(queue.top());
    state.PauseTiming();
    fireDue(queue, kTimers + 1);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTimers);
}
BENCHMARK(BM_PriorityQueue_Add);

void BM_PriorityQueue_Fire(benchmark::State& state) {
  std::vector<std::unique_ptr<StdTimer>> timers = stdTimers();
  for (auto _ : state) {
    state.PauseTiming();
    StdTimerQueue queue;
    for (auto& timer : timers) queue.push(timer.get());
    state.ResumeTiming();
    fireDue(queue, kTimers + 1);
  }
  benchmark::DoNotOptimize(timers.front()->fired);
  state.SetItemsProcessed(state.iterations() * kTimers);
}
BENCHMARK(BM_PriorityQueue_Fire);

void BM_Multimap_Cancel(benchmark::State& state) {
  std::vector<std::unique_ptr<StdTimer>> timers = stdTimers();
  std::vector<StdTimer*> order;
  for (auto& timer : timers) order.push_back(timer.get());
  std::shuffle(order.begin(), order.end(), std::mt19937(11));
  std::multimap<double, StdTimer*> armed;
  for (auto _ : state) {
    state.PauseTiming();
    for (auto& timer : timers) timer->position = armed.emplace(timer->timeout, timer.get());
    state.ResumeTiming();
    for (StdTimer* timer : order) armed.erase(timer->position);
  }
  state.SetItemsProcessed(state.iterations() * kTimers);
}
BENCHMARK(BM_Multimap_Cancel);

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
