// The window storage of first, last and nth against the standard
// containers doing the same work, and last(t.qty) over a 1,000-item window
// from ROZ against a hand-written ring.
//
// FIFO: 1,000,000 add/remove pairs through a 1,000-item window, the value
// (first: the oldest, last: the newest) read after each; baseline
// std::deque with push_back, pop_front, front and back.
// Out of order: 1,000,000 removals, each of a random one among the 64
// oldest present items of a window of 4,096 present items (a queue with
// holes of some 4,100 slots), each followed by an add; baseline a
// std::deque of values and a std::deque<bool> of flags trimmed the same way.
// The positions removed come from one driver, the same for both.
// nth: the middle present item of a queue with holes of 2,000 slots, every
// second one absent (1,000 present); baseline a linear scan of a
// std::vector<bool> counting present slots.
// ROZ: the hidden actions (remove, add, select) of `from t in all Tick()
// select last(t.qty)` through MThread::evaluate, driven by a ring of 1,000
// items as the window node would, against the same ring written by hand;
// and the engine's own `retain 1000 select last(t.qty)` fed Ticks in
// batches (events/s).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "EventBatches.h"
#include "HiddenAggregateRing.h"
#include "aggregates/AggregateType.h"
#include "aggregates/WindowStorage.h"
#include "execution/MThread.h"
#include "streams/network/Params.h"
#include "definitions/StreamQueryDefinition.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/RozRunner.h"
#include "types/FieldSlots.h"
#include "types/ZavuvivivuActionNested.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace {

namespace vqz = com::veloq::zavuvivivu;
namespace esq = vqz::esq;
namespace details = esq::details;
using vqz::ZavuvivivuValue;

constexpr int64_t kWindow = 1000;
constexpr int64_t kEvents = 1000000;

ZavuvivivuValue item(int64_t i) { return ZavuvivivuValue::fromInt(i); }

// --- FIFO ---

template <details::Direction D>
void fifoStorage(benchmark::State& state) {
  for (auto _ : state) {
    details::WindowStorage window;
    ZavuvivivuValue args[2];
    for (int64_t i = 0; i < kWindow; ++i) {
      args[0] = item(i);
      std::visit(details::visitAdd{&args[0]}, window);
    }
    for (int64_t i = 0; i < kEvents; ++i) {
      args[1].u = static_cast<uint64_t>(i + 1);
      std::visit(details::visitRemove{args, 1, &window}, window);
      args[0] = item(i + kWindow);
      std::visit(details::visitAdd{&args[0]}, window);
      benchmark::DoNotOptimize(details::visitNth<D, esq::traits::IntegerTraits>{0, nullptr}(window));
    }
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

template <bool Front>
void fifoDeque(benchmark::State& state) {
  for (auto _ : state) {
    std::deque<ZavuvivivuValue> window;
    for (int64_t i = 0; i < kWindow; ++i) window.push_back(item(i));
    for (int64_t i = 0; i < kEvents; ++i) {
      window.pop_front();
      window.push_back(item(i + kWindow));
      benchmark::DoNotOptimize(Front ? window.front() : window.back());
    }
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_Window_FifoFirst(benchmark::State& state) { fifoStorage<details::forwards>(state); }
void BM_Deque_FifoFront(benchmark::State& state) { fifoDeque<true>(state); }
void BM_Window_FifoLast(benchmark::State& state) { fifoStorage<details::backwards>(state); }
void BM_Deque_FifoBack(benchmark::State& state) { fifoDeque<false>(state); }
BENCHMARK(BM_Window_FifoFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deque_FifoFront)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Window_FifoLast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deque_FifoBack)->Unit(benchmark::kMillisecond);

// --- out of order ---

constexpr uint64_t kPresent = 4096;
constexpr uint64_t kOldest = 64;

// The positions present, oldest first, and which one goes next.
class RemovalDriver {
 public:
  RemovalDriver() {
    for (uint64_t p = 1; p <= kPresent; ++p) present_.push_back(p);
  }
  // A random one of the oldest present positions; the next position added
  // joins at the back.
  uint64_t next() {
    const uint64_t k = rng_() % kOldest;
    const uint64_t p = present_[k];
    present_.erase(present_.begin() + static_cast<std::ptrdiff_t>(k));
    present_.push_back(++last_);
    return p;
  }

 private:
  std::deque<uint64_t> present_;
  uint64_t last_ = kPresent;
  std::minstd_rand rng_{42};
};

// The baseline's queue with holes.
struct DequeWithHoles {
  std::deque<ZavuvivivuValue> values;
  std::deque<bool> flags;
  uint64_t base = 0;
  uint64_t absent = 0;

  void add(ZavuvivivuValue v) {
    values.push_back(v);
    flags.push_back(true);
  }
  void remove(uint64_t position) {
    if (position <= base || position - base > values.size()) return;
    auto flag = flags.begin() + static_cast<std::ptrdiff_t>(position - base - 1);
    if (!*flag) return;
    *flag = false;
    ++absent;
    while (absent > 0 && !flags.front()) {
      values.pop_front();
      flags.pop_front();
      ++base;
      --absent;
    }
  }
};

void BM_Window_OutOfOrderRemove(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    details::WindowStorage window;
    ZavuvivivuValue args[2];
    for (uint64_t i = 0; i < kPresent; ++i) std::visit(details::visitAdd{&args[0]}, window);
    RemovalDriver driver;
    state.ResumeTiming();
    for (int64_t i = 0; i < kEvents; ++i) {
      args[1].u = driver.next();
      std::visit(details::visitRemove{args, 1, &window}, window);
      args[0] = item(i);
      std::visit(details::visitAdd{&args[0]}, window);
    }
    if (window.index() != 2) state.SkipWithError("the window left the queue with holes");
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_DequeWithHoles_OutOfOrderRemove(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    DequeWithHoles window;
    for (uint64_t i = 0; i < kPresent; ++i) window.add(item(0));
    RemovalDriver driver;
    state.ResumeTiming();
    for (int64_t i = 0; i < kEvents; ++i) {
      window.remove(driver.next());
      window.add(item(i));
    }
    benchmark::DoNotOptimize(window.base);
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_Window_OutOfOrderRemove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DequeWithHoles_OutOfOrderRemove)->Unit(benchmark::kMillisecond);

// --- nth ---

constexpr uint64_t kSlots = 2000;

void BM_Window_NthMiddle(benchmark::State& state) {
  details::WindowStorage window;
  ZavuvivivuValue args[2];
  for (uint64_t i = 0; i < kSlots; ++i) {
    args[0] = item(static_cast<int64_t>(i));
    std::visit(details::visitAdd{&args[0]}, window);
  }
  for (uint64_t p = 2; p <= kSlots; p += 2) {
    args[1].u = p;
    std::visit(details::visitRemove{args, 1, &window}, window);
  }
  args[0] = item(0);
  std::visit(details::visitAdd{&args[0]}, window);  // the last slot present too: 1,001 present
  if (window.index() != 2) state.SkipWithError("not a queue with holes");
  for (auto _ : state) {
    benchmark::DoNotOptimize(details::visitNth<details::forwards, esq::traits::IntegerTraits>{500, nullptr}(window));
  }
}

void BM_VectorBool_NthMiddle(benchmark::State& state) {
  std::vector<ZavuvivivuValue> values;
  std::vector<bool> flags;
  for (uint64_t i = 0; i < kSlots; ++i) {
    values.push_back(item(static_cast<int64_t>(i)));
    flags.push_back(i % 2 == 0);
  }
  values.push_back(item(0));
  flags.push_back(true);
  for (auto _ : state) {
    benchmark::ClobberMemory();
    ZavuvivivuValue found;
    int64_t seen = -1;
    for (std::size_t i = 0; i < flags.size(); ++i) {
      seen += flags[i];
      if (seen == 500) {
        found = values[i];
        break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_Window_NthMiddle);
BENCHMARK(BM_VectorBool_NthMiddle);

// --- ROZ ---

int64_t quantity(int64_t i) { return (i * 7919) % 1000; }

void BM_HandWrittenRing_Last(benchmark::State& state) {
  std::vector<int64_t> ring(kWindow);
  for (auto _ : state) {
    int64_t held = 0;
    for (int64_t i = 0; i < kEvents; ++i) {
      const int64_t slot = i % kWindow;
      if (held < kWindow) ++held;
      ring[slot] = quantity(i);
      benchmark::DoNotOptimize(ring[slot]);
    }
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_Roz_LastThroughEvaluate(benchmark::State& state) {
  int64_t last = -1;
  vqz::benchsupport::hiddenAggregateRing(
      state,
      "using com.veloq.aggregates.last;\nevent Tick { string sym; integer qty; }\n"
      "monitor M { action onload() { integer s; from t in all Tick() select last(t.qty) : s {} } }",
      "Tick", kWindow, kEvents,
      [](ZavuvivivuValue* fields, int64_t i) { fields[1] = ZavuvivivuValue::fromInt(quantity(i)); },
      [&last](ZavuvivivuValue selected) {
        last = selected.i;
        benchmark::DoNotOptimize(last);
      });
  if (last != quantity(kEvents - 1)) state.SkipWithError("last is not the newest quantity");
}

BENCHMARK(BM_HandWrittenRing_Last)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Roz_LastThroughEvaluate)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Engine_RetainLastQuery(benchmark::State& state) {
  vqz::benchsupport::tickMonitorLoop(state,
                                     "integer s; from t in all Tick() retain 1000 select last(t.qty) : s { n := s; }",
                                     10000, state.range(0) != 0, "using com.veloq.aggregates.last;\n");
}
BENCHMARK(BM_Engine_RetainLastQuery)->Arg(0)->Arg(1)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
