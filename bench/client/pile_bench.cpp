// Pile against std::pmr::monotonic_buffer_resource: many small pieces of
// mixed sizes, then everything released at once.
#include <benchmark/benchmark.h>

#include <memory_resource>

#include "platform/Pile.h"

namespace {

using com::veloq::Pile;

constexpr int kPieces = 1000;
constexpr unsigned long kChunk = 4096;

// Cycles through 8, 32, 56, 80 and 104 bytes, all multiples of 8. A thousand pieces come to 56000
// bytes, so one round needs far more than a single 4096-byte chunk.
unsigned long pieceSize(int i) { return 8 + (i * 24) % 120; }

void BM_Pile_Get(benchmark::State& state) {
  auto* pile = new Pile(kChunk, 1);
  for (auto _ : state) {
    for (int i = 0; i < kPieces; ++i) benchmark::DoNotOptimize(pile->get(pieceSize(i)));
    pile->reset();
  }
  delete pile;
  state.SetItemsProcessed(state.iterations() * kPieces);
}
BENCHMARK(BM_Pile_Get);

void BM_MonotonicBuffer_Get(benchmark::State& state) {
  std::pmr::monotonic_buffer_resource resource(kChunk);
  for (auto _ : state) {
    // Alignment 8 is given explicitly because the default would be that of max_align_t, which may
    // pad more between pieces.
    for (int i = 0; i < kPieces; ++i) benchmark::DoNotOptimize(resource.allocate(pieceSize(i), 8));
    resource.release();
  }
  state.SetItemsProcessed(state.iterations() * kPieces);
}
BENCHMARK(BM_MonotonicBuffer_Get);

}  // namespace

BENCHMARK_MAIN();
