// The sequence ring buffer against std::deque: values pushed and popped at
// both ends, the pattern of queues and windows kept in ROZ sequences.
// The argument is the number of elements that stay in the container: with 0
// every round drains it, so the ring releases and regrows its storage each
// time (its shrinking rule); with 100 the ring keeps one storage size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>

#include "runtime/MethodRuntimeError.h"
#include "vqtl/CircularBufferPile.h"

namespace {

// A ring owner that keeps no accounting, as a sequence without owner.
struct BenchOwner {
  void changeSizeUsed(int64_t) {}
  [[noreturn]] static void sizeLimitExceeded() {
    throw com::veloq::zavuvivivu::MethodRuntimeError("Requested sequence larger than platform maximum size",
                                                     "MemoryAllocationException");
  }
};

using Ring = vqtl::CircularBufferPile<uint64_t, BenchOwner>;

constexpr uint64_t kBatch = 64;

void BM_CircularBufferPile_PushPopBothEnds(benchmark::State& state) {
  BenchOwner owner;
  Ring ring;
  Ring::Context context{&owner, nullptr};
  vqtl::DummyPersistentCallback none;
  for (int64_t i = 0; i < state.range(0); ++i) ring.insert(0, 0, none, context);
  uint64_t sum = 0;
  for (auto _ : state) {
    for (uint64_t i = 0; i < kBatch; ++i) {
      ring.insert(i, ring.size(), none, context);
      ring.insert(i, 0, none, context);
    }
    for (uint64_t i = 0; i < kBatch; ++i) {
      sum += ring[0];
      ring.remove(0, none, context);
      sum += ring[ring.size() - 1];
      ring.remove(ring.size() - 1, none, context);
    }
  }
  benchmark::DoNotOptimize(sum);
  ring.release(context);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch * 4));
}
BENCHMARK(BM_CircularBufferPile_PushPopBothEnds)->Arg(0)->Arg(100);

void BM_Deque_PushPopBothEnds(benchmark::State& state) {
  std::deque<uint64_t> deque(static_cast<size_t>(state.range(0)));
  uint64_t sum = 0;
  for (auto _ : state) {
    for (uint64_t i = 0; i < kBatch; ++i) {
      deque.push_back(i);
      deque.push_front(i);
    }
    for (uint64_t i = 0; i < kBatch; ++i) {
      sum += deque.front();
      deque.pop_front();
      sum += deque.back();
      deque.pop_back();
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch * 4));
}
BENCHMARK(BM_Deque_PushPopBothEnds)->Arg(0)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
