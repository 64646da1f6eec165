// The allocation interposer against glibc's own entry points
// (__libc_malloc / __libc_free, which bypass any interposition): malloc and
// free of 16 to 256 bytes, untracked (the program's malloc and free, as every
// allocation of the server runs them) and tracked (the tracked functions
// reached through one indirect call each, as the interposer does when
// VQ_TRACKMEMORY is set, with counting on).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstddef>

#include "AllocationTracker.h"
#include "MallocInterposer.h"
#include "vqcommon/vq_memory.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

constexpr int kBlocks = 64;

// Sizes 16, 32, ..., 256 in turn.
size_t sizeOf(int i) { return static_cast<size_t>(16 * (1 + i % 16)); }

template <typename Alloc, typename Free>
void allocateAndFree(benchmark::State& state, Alloc alloc, Free release) {
  void* blocks[kBlocks];
  for (auto _ : state) {
    for (int i = 0; i < kBlocks; ++i) blocks[i] = alloc(sizeOf(i));
    benchmark::DoNotOptimize(blocks);
    for (int i = 0; i < kBlocks; ++i) release(blocks[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}

void BM_Baseline_LibcMallocFree(benchmark::State& state) {
  allocateAndFree(state, __libc_malloc, __libc_free);
}
BENCHMARK(BM_Baseline_LibcMallocFree);

void BM_Ours_MallocFree_Untracked(benchmark::State& state) {
  vq_installOutOfMemoryCatcher();
  if (checkMemoryTrackingEnabled()) {
    state.SkipWithError("run without VQ_TRACKMEMORY: the untracked path is measured");
    return;
  }
  allocateAndFree(state, [](size_t n) { return malloc(n); }, [](void* p) { free(p); });
}
BENCHMARK(BM_Ours_MallocFree_Untracked);

void* (*volatile g_trackMalloc)(size_t) = track_malloc;
void (*volatile g_trackFree)(void*) = track_free;

void BM_Ours_MallocFree_Tracked(benchmark::State& state) {
  vq_installOutOfMemoryCatcher();
  com::veloq::zavuvivivu::NextAllocators next;
  next.malloc = __libc_malloc;
  next.calloc = __libc_calloc;
  next.realloc = __libc_realloc;
  next.free = __libc_free;
  next.memalign = __libc_memalign;
  next.usableSize = malloc_usable_size;
  com::veloq::zavuvivivu::setNextAllocators(next);
  // The process was started untracked; turning the counter on (after its
  // one environment check) gives the tracked functions their full work.
  checkMemoryTrackingEnabled();
  bool wasCounting = memorycounter::MemoryDiagnostics::_enabled;
  memorycounter::MemoryDiagnostics::_enabled = true;
  void* (*trackMalloc)(size_t) = g_trackMalloc;
  void (*trackFree)(void*) = g_trackFree;
  allocateAndFree(state, [trackMalloc](size_t n) { return trackMalloc(n); }, [trackFree](void* p) { trackFree(p); });
  memorycounter::MemoryDiagnostics::_enabled = wasCounting;
}
BENCHMARK(BM_Ours_MallocFree_Tracked);

}  // namespace

BENCHMARK_MAIN();
