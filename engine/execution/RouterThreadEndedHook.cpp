#include "execution/RouterThreadEndedHook.h"

#include <atomic>
#include <chrono>

#include "execution/NativeExecutionHooks.h"
#include "execution/SchedulableQueue.h"
#include "platform/FreeMemory.h"
#include "platform/ObjectPool.h"

namespace com::veloq::zavuvivivu {

namespace {

struct CacheLimit {
  unsigned long bytes;
  unsigned int blocks;
};

// Engine work allocates these sizes most: tree nodes, volumes, ticks, text
// buffers.
constexpr CacheLimit kCacheLimits[] = {{56, 10000},  {88, 10000},   {120, 10000}, {152, 10000},
                                       {216, 10000}, {32776, 100}, {65544, 100}};

// How often busy workers give back what the depots and the process
// allocator hold free, whichever worker does it: the walk over the heap
// and the refills after it cost a busy server little at this rate (the
// MQTT relay's pace is unchanged), and what is held free stays small (five
// seconds let the soak run's server grow again).
constexpr int64_t kBusyGiveBackNs = 1000000000;

}  // namespace

RouterThreadEndedHook& RouterThreadEndedHook::instance() {
  static RouterThreadEndedHook* const hook = new RouterThreadEndedHook;
  return *hook;
}

void RouterThreadEndedHook::threadStarted() {
  com::veloq::PTCacheGetter* getter = com::veloq::PTCacheGetter::getter;
  if (getter == nullptr) return;
  auto* cache = new com::veloq::PTCacheList;
  deepenLists(*cache);
  getter->setPTCache(cache);
}

void RouterThreadEndedHook::deepenLists(com::veloq::PTCacheList& cache) {
  for (const CacheLimit& limit : kCacheLimits) cache.overridePerCacheLimit(limit.bytes, limit.blocks);
}

void RouterThreadEndedHook::threadBusy() {
  // Each busy worker is told once a period: the first of them in a period
  // gives back for all.
  static std::atomic<int64_t> lastGiveBackNs{0};
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  int64_t last = lastGiveBackNs.load(std::memory_order_relaxed);
  if (now - last < kBusyGiveBackNs || !lastGiveBackNs.compare_exchange_strong(last, now)) return;
  com::veloq::ObjectPool::releaseDepots();
  com::veloq::releaseFreeMemory();
}

void RouterThreadEndedHook::threadIdle() {
  com::veloq::PTCacheGetter* getter = com::veloq::PTCacheGetter::getter;
  if (getter == nullptr) return;
  com::veloq::PTCacheList* cache = getter->getPTCache();
  if (cache == nullptr || cache->heldBytes() < kIdleReleaseBytes) return;
  cache->releaseAll();
  com::veloq::ObjectPool::releaseDepots();
  com::veloq::releaseThreadFreeMemory();
  com::veloq::releaseFreeMemory();
}

void RouterThreadEndedHook::threadEnded() {
  SchedulableQueue::threadEnded();
  // The worker's own coroutine stack of native code.
  nativeExecutionHooks.threadEnded();
  com::veloq::PTCacheGetter* getter = com::veloq::PTCacheGetter::getter;
  if (getter == nullptr) return;
  com::veloq::PTCacheList* cache = getter->getPTCache();
  getter->setPTCache(nullptr);
  delete cache;
}

}  // namespace com::veloq::zavuvivivu
