// ObjectPool against glibc malloc and TBB's scalable_malloc: small blocks on
// 1 and 8 threads, fixed and variable sizes, and blocks freed on another
// thread than the one that allocated them.
#include <benchmark/benchmark.h>
#include <tbb/scalable_allocator.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "platform/ObjectPool.h"

namespace {

using com::veloq::ObjectPool;
using com::veloq::PTCacheGetter;
using com::veloq::PTCacheList;

constexpr unsigned long kBlockSize = 48;
constexpr int kBatch = 256;

// Gives every benchmark thread its own list, as the engine does for its
// long-lived workers: the thread with index i of every run uses list i, so
// the lists stay warm from run to run.
class ThreadCacheGetter : public PTCacheGetter {
 public:
  PTCacheList* getPTCache() override { return current; }
  void setPTCache(PTCacheList* list) override { current = list; }

 private:
  static thread_local PTCacheList* current;
};

thread_local PTCacheList* ThreadCacheGetter::current = nullptr;

constexpr int kMaxThreads = 8;
ThreadCacheGetter getter;
PTCacheList caches[kMaxThreads];
ObjectPool blockPool(kBlockSize, "bench blocks");

struct PoolAllocator {
  static void* alloc(unsigned long) { return blockPool.alloc(); }
  static void free(void* p) { blockPool.free(p); }
  static void* allocVariable(unsigned long n) { return ObjectPool::allocVariableSize(n, nullptr); }
  static void freeVariable(void* p) { ObjectPool::freeVariableSize(p); }
  static void setUp(const benchmark::State& state) {
    PTCacheGetter::getter = &getter;
    getter.setPTCache(&caches[state.thread_index()]);
  }
};

struct MallocAllocator {
  static void* alloc(unsigned long n) { return malloc(n); }
  static void free(void* p) { ::free(p); }
  static void* allocVariable(unsigned long n) { return malloc(n); }
  static void freeVariable(void* p) { ::free(p); }
  static void setUp(const benchmark::State&) {}
};

struct TbbAllocator {
  static void* alloc(unsigned long n) { return scalable_malloc(n); }
  static void free(void* p) { scalable_free(p); }
  static void* allocVariable(unsigned long n) { return scalable_malloc(n); }
  static void freeVariable(void* p) { scalable_free(p); }
  static void setUp(const benchmark::State&) {}
};

// A batch of blocks allocated and freed in turn.
template <typename A>
void BM_Alloc(benchmark::State& state) {
  A::setUp(state);
  void* blocks[kBatch];
  for (auto _ : state) {
    for (void*& block : blocks) block = A::alloc(kBlockSize);
    benchmark::DoNotOptimize(blocks);
    for (void* block : blocks) A::free(block);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// Sizes from 8 to 248 bytes.
template <typename A>
void BM_VariableSize(benchmark::State& state) {
  A::setUp(state);
  void* blocks[kBatch];
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) blocks[i] = A::allocVariable(8 + (i * 40) % 248);
    benchmark::DoNotOptimize(blocks);
    for (void* block : blocks) A::freeVariable(block);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// Each thread allocates a batch, hands it over and frees the batch it
// receives, which another thread allocated (on one thread, its own).
struct Batch {
  void* blocks[kBatch];
};

template <typename A>
std::atomic<Batch*>& mailbox() {
  static std::atomic<Batch*> box{nullptr};
  return box;
}

template <typename A>
void BM_CrossThreadFree(benchmark::State& state) {
  A::setUp(state);
  auto* mine = new Batch;
  for (auto _ : state) {
    for (void*& block : mine->blocks) block = A::alloc(kBlockSize);
    Batch* received = mailbox<A>().exchange(mine, std::memory_order_acq_rel);
    if (received != nullptr) {
      for (void* block : received->blocks) A::free(block);
      mine = received;
    } else {
      mine = new Batch;
    }
  }
  delete mine;
  state.SetItemsProcessed(state.iterations() * kBatch);
  if (state.thread_index() == 0) {
    // Every thread has left the loop: the last handed-over batch remains.
    Batch* left = mailbox<A>().exchange(nullptr);
    if (left != nullptr) {
      for (void* block : left->blocks) A::free(block);
      delete left;
    }
  }
}

#define VQ_ALLOC_BENCHMARKS(Name, Allocator)                                                            \
  void BM_##Name##_Alloc(benchmark::State& state) { BM_Alloc<Allocator>(state); }                       \
  void BM_##Name##_VariableSize(benchmark::State& state) { BM_VariableSize<Allocator>(state); }         \
  void BM_##Name##_CrossThreadFree(benchmark::State& state) { BM_CrossThreadFree<Allocator>(state); }   \
  BENCHMARK(BM_##Name##_Alloc)->Threads(1)->Threads(8)->UseRealTime();                                  \
  BENCHMARK(BM_##Name##_VariableSize)->Threads(1)->Threads(8)->UseRealTime();                           \
  BENCHMARK(BM_##Name##_CrossThreadFree)->Threads(1)->Threads(8)->UseRealTime();

VQ_ALLOC_BENCHMARKS(ObjectPool, PoolAllocator)
VQ_ALLOC_BENCHMARKS(Malloc, MallocAllocator)
VQ_ALLOC_BENCHMARKS(TbbMalloc, TbbAllocator)

}  // namespace

BENCHMARK_MAIN();
