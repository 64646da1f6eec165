#include "platform/ObjectPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/PoolCounters.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq {
namespace {

using objectpooldetail::FreeList;
using objectpooldetail::FreeListManager;

constexpr int kLargestClass = 20;  // 524288 bytes, limit 2
constexpr int kFiveBlockClass = 16;  // 32768 bytes, limit 5

// Gives each thread the list it installs, as an embedding program would.
class ThreadCacheGetter : public PTCacheGetter {
 public:
  PTCacheList* getPTCache() override { return current; }
  void setPTCache(PTCacheList* cache) override { current = cache; }

 private:
  static thread_local PTCacheList* current;
};

thread_local PTCacheList* ThreadCacheGetter::current = nullptr;

// Installs the getter and gives the test's main thread a fresh list.
class ObjectPoolTest : public testing::Test {
 protected:
  void SetUp() override {
    PTCacheGetter::getter = &getter_;
    cache_ = new PTCacheList();
    getter_.setPTCache(cache_);
  }
  void TearDown() override {
    getter_.setPTCache(nullptr);
    delete cache_;
    PTCacheGetter::getter = nullptr;
    ObjectPool::enablePools(true);
  }

  FreeList& list(int classIndex) { return cache_->lists[classIndex]; }

  // Sends what earlier tests left in the depot of classIndex to the process
  // allocator, from a thread of its own.
  void drainDepot(ObjectPool& pool, int classIndex) {
    std::thread drainer([&] {
      PTCacheList cache;
      getter_.setPTCache(&cache);
      std::vector<void*> taken;
      for (int i = 0; i < 400 || cache.lists[classIndex].count != 0; ++i) taken.push_back(pool.alloc());
      ObjectPool::enablePools(false);
      for (void* p : taken) pool.free(p);
      ObjectPool::enablePools(true);
      EXPECT_EQ(cache.lists[classIndex].count, 0u);
      getter_.setPTCache(nullptr);
    });
    drainer.join();
  }

  // count blocks of classIndex made by a thread of their own, whose list is
  // empty again when it ends, so its end gives nothing back.
  std::vector<void*> makeOnAThreadOfTheirOwn(ObjectPool& pool, int classIndex, int count) {
    std::vector<void*> blocks;
    std::thread maker([&] {
      PTCacheList cache;
      getter_.setPTCache(&cache);
      for (int i = 0; i < count; ++i) blocks.push_back(pool.alloc());
      getter_.setPTCache(nullptr);
      EXPECT_EQ(cache.lists[classIndex].count, 0u);
    });
    maker.join();
    return blocks;
  }

  ThreadCacheGetter getter_;
  PTCacheList* cache_ = nullptr;
};

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

TEST(ObjectPoolClasses, DetermineObjectSize) {
  struct Case {
    unsigned long n;
    unsigned long size;
    int index;
  } cases[] = {{0, 16, 0},       {8, 16, 0},          {16, 16, 0},           {17, 32, 1},
               {8912, 8912, 14}, {8913, 16384, 15},   {524288, 524288, 20},  {524289, 524289, -1}};
  for (const Case& c : cases) {
    int index = 99;
    EXPECT_EQ(determineObjectSize(c.n, index), c.size) << c.n;
    EXPECT_EQ(index, c.index) << c.n;
  }
}

TEST(ObjectPoolClasses, FindManager) {
  struct Case {
    unsigned long n;
    unsigned long size;  // 0: no manager
  } cases[] = {{0, 16},     {1, 16},       {248, 264},       {250, 264},        {265, 392},
               {8192, 8912}, {524288, 524288}, {524289, 0}, {ULONG_MAX, 0}};
  for (const Case& c : cases) {
    FreeListManager* manager = ObjectPool::findManager(c.n);
    if (c.size == 0) {
      EXPECT_EQ(manager, nullptr) << c.n;
    } else {
      ASSERT_NE(manager, nullptr) << c.n;
      EXPECT_EQ(manager->objectSize(), c.size) << c.n;
      EXPECT_EQ(PTCacheList::poolSize[manager->classIndex()], c.size) << c.n;
    }
  }
}

TEST(ObjectPoolVariableSize, UsableSizesAndHeaders) {
  struct Case {
    unsigned long n;
    unsigned long usable;
    unsigned long classSize;  // 0: the system's malloc
  } cases[] = {{0, 8, 16}, {100, 136, 144}, {524280, 524280, 524288}, {524281, 524281, 0}};
  for (const Case& c : cases) {
    unsigned long usable = 0;
    void* p = ObjectPool::allocVariableSize(c.n, &usable);
    EXPECT_EQ(usable, c.usable) << c.n;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << c.n;
    FreeListManager* manager;
    memcpy(&manager, static_cast<char*>(p) - 8, sizeof manager);
    if (c.classSize == 0) {
      EXPECT_EQ(manager, nullptr) << c.n;
    } else {
      ASSERT_NE(manager, nullptr) << c.n;
      EXPECT_EQ(manager->objectSize(), c.classSize) << c.n;
    }
    memset(p, 0xab, usable);  // the sanitizer builds check every usable byte
    ObjectPool::freeVariableSize(p);
  }
  void* small = ObjectPool::allocVariableSize(1, nullptr);
  EXPECT_NE(small, nullptr);
  ObjectPool::freeVariableSize(small);
  ObjectPool::freeVariableSize(nullptr);
}

TEST(ObjectPoolDeathTest, SizeThatCannotTakeTheHeaderEndsTheProcess) {
  EXPECT_EXIT(ObjectPool::allocVariableSize(ULONG_MAX - 3, nullptr), testing::ExitedWithCode(1),
              "out of memory");
}

TEST(ObjectPoolFixedSize, PoolsServeAtLeastTheirSize) {
  for (unsigned long size : {0UL, 24UL, 4000UL, 9000UL, 524288UL, 600000UL}) {
    ObjectPool pool(size, "test pool");
    EXPECT_EQ(pool.objectSize(), size);
    void* a = pool.alloc();
    void* b = pool.alloc();
    EXPECT_NE(a, b);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    memset(a, 1, size);
    memset(b, 2, size);
    pool.free(a);
    pool.free(b);
  }
}

TEST_F(ObjectPoolTest, ListIsRefilledAndTrimmedInBatches) {
  ObjectPool pool(32768, "class 32768");
  FreeList& five = list(kFiveBlockClass);
  ASSERT_EQ(five.limit, 5u);

  // An empty list pulls min(5 / 2, 3000) = 2 blocks and hands one out.
  std::vector<void*> blocks{pool.alloc()};
  EXPECT_EQ(five.count, 1u);
  blocks.push_back(pool.alloc());
  EXPECT_EQ(five.count, 0u);
  for (int i = 0; i < 3; ++i) blocks.push_back(pool.alloc());
  EXPECT_EQ(five.count, 1u);

  // Frees fill the list until the limit; the fifth gives 2 back.
  std::vector<uint64_t> counts;
  for (void* p : blocks) {
    pool.free(p);
    counts.push_back(five.count);
  }
  EXPECT_EQ(counts, (std::vector<uint64_t>{2, 3, 4, 3, 4}));
  // The cached blocks are served again without a refill.
  void* again = pool.alloc();
  EXPECT_EQ(five.count, 3u);
  pool.free(again);
}

// The blocks of a list from its head, through the link each keeps.
std::vector<void*> chainOf(const FreeList& list) {
  std::vector<void*> blocks;
  for (void* at = list.head; at != nullptr && blocks.size() <= list.count; memcpy(&at, at, sizeof at)) {
    blocks.push_back(at);
  }
  return blocks;
}

// A full list hands over its newest batch however the count came up to the
// limit (straight up, or dipping below the point a batch ends at and
// climbing again, or over a refill): after every step the list is exactly
// the blocks a model of it holds, newest first.
TEST_F(ObjectPoolTest, ATrimGivesUpTheNewestBatchWhateverTheCountDid) {
  ObjectPool pool(32768, "class 32768");  // limit 5, batches of 2
  FreeList& five = list(kFiveBlockClass);
  ASSERT_EQ(five.limit, 5u);
  // 'a' takes a block, 'f' frees the block taken last.
  const char* const steps[] = {"aaaaafffff", "aaaaaaaaffffaafffff", "aaaaaaaaffffaafffffaff", "aaaaaaaaafffffffff",
                               "aaaaafffffaaaaaffffaafff", "afafaaaaaaffffaaffff"};
  for (const char* sequence : steps) {
    std::vector<void*> held;
    std::vector<void*> model = chainOf(five);
    for (const char* step = sequence; *step != '\0'; ++step) {
      if (*step == 'a') {
        const bool refills = five.count == 0;
        held.push_back(pool.alloc());
        if (refills) {
          model = chainOf(five);
        } else {
          ASSERT_EQ(held.back(), model.front()) << sequence << " at " << step - sequence;
          model.erase(model.begin());
        }
      } else {
        pool.free(held.back());
        model.insert(model.begin(), held.back());
        held.pop_back();
        if (model.size() >= five.limit) model.erase(model.begin(), model.begin() + 2);
      }
      ASSERT_EQ(five.count, model.size()) << sequence << " at " << step - sequence;
      ASSERT_EQ(chainOf(five), model) << sequence << " at " << step - sequence;
    }
    for (void* p : held) pool.free(p);
  }
}

TEST_F(ObjectPoolTest, BatchesAreCappedAt3000) {
  ObjectPool pool(16, "smallest class");
  FreeList& smallest = list(0);
  ASSERT_EQ(smallest.limit, 10240u);
  void* p = pool.alloc();
  EXPECT_EQ(smallest.count, 2999u);
  pool.free(p);
  EXPECT_EQ(smallest.count, 3000u);

  cache_->overridePerCacheLimit(10, 3000);
  ASSERT_EQ(smallest.limit, 3000u);
  pool.free(pool.alloc());  // the count reaches the limit: 1500 are given back
  EXPECT_EQ(smallest.count, 1500u);
}

TEST_F(ObjectPoolTest, VariableSizeBlocksUseTheCallersList) {
  void* p = ObjectPool::allocVariableSize(100, nullptr);  // class 144, limit 1137
  EXPECT_EQ(list(5).count, 568u - 1);
  ObjectPool::freeVariableSize(p);
  EXPECT_EQ(list(5).count, 568u);
  EXPECT_EQ(list(4).count, 0u);
}

TEST_F(ObjectPoolTest, NothingIsCachedWithoutAListOrWithPoolsOff) {
  struct Case {
    const char* name;
    bool getterInstalled;
    bool threadHasList;
    bool poolsEnabled;
  } cases[] = {{"no getter", false, true, true},
               {"no list for the thread", true, false, true},
               {"pools disabled", true, true, false}};
  ObjectPool pool(64, "class 64");
  for (const Case& c : cases) {
    PTCacheGetter::getter = c.getterInstalled ? &getter_ : nullptr;
    getter_.setPTCache(c.threadHasList ? cache_ : nullptr);
    ObjectPool::enablePools(c.poolsEnabled);
    void* p = pool.alloc();
    pool.free(p);
    void* q = ObjectPool::allocVariableSize(40, nullptr);
    ObjectPool::freeVariableSize(q);
    EXPECT_EQ(list(3).count, 0u) << c.name;

    PTCacheGetter::getter = &getter_;
    getter_.setPTCache(cache_);
    ObjectPool::enablePools(true);
  }
}

TEST_F(ObjectPoolTest, FreeOnAnotherThreadJoinsThatThreadsList) {
  ObjectPool pool(200, "class 216");
  std::vector<void*> blocks;
  for (int i = 0; i < 10; ++i) blocks.push_back(pool.alloc());
  uint64_t mine = list(6).count;

  uint64_t theirs = 0;
  std::thread other([&] {
    PTCacheList cache;
    getter_.setPTCache(&cache);
    for (void* p : blocks) pool.free(p);
    theirs = cache.lists[6].count;
    getter_.setPTCache(nullptr);
  });
  other.join();
  EXPECT_EQ(theirs, 10u);
  EXPECT_EQ(list(6).count, mine);
}

// Producers allocate, consumers free what others allocated; run under TSan.
TEST_F(ObjectPoolTest, ConcurrentAllocationAndCrossThreadFrees) {
  constexpr int kPairs = 4;
  constexpr int kBlocks = 20000;
  ObjectPool pool(48, "class 64");
  std::vector<std::vector<void*>> handed(kPairs);
  std::vector<std::thread> threads;
  for (int t = 0; t < kPairs; ++t) {
    threads.emplace_back([&, t] {
      PTCacheList cache;
      getter_.setPTCache(&cache);
      for (int i = 0; i < kBlocks; ++i) {
        auto* p = static_cast<uint64_t*>(i % 2 == 0 ? pool.alloc() : ObjectPool::allocVariableSize(i % 500, nullptr));
        *p = static_cast<uint64_t>(t);
        handed[t].push_back(p);
        if (i % 3 == 0) {  // some blocks go back on the thread that made them
          void* q = i % 2 == 0 ? pool.alloc() : ObjectPool::allocVariableSize(8, nullptr);
          if (i % 2 == 0) {
            pool.free(q);
          } else {
            ObjectPool::freeVariableSize(q);
          }
        }
      }
      getter_.setPTCache(nullptr);
    });
  }
  for (std::thread& thread : threads) thread.join();
  threads.clear();
  for (int t = 0; t < kPairs; ++t) {
    threads.emplace_back([&, t] {
      PTCacheList cache;
      getter_.setPTCache(&cache);
      const std::vector<void*>& blocks = handed[(t + 1) % kPairs];
      for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(*static_cast<uint64_t*>(blocks[i]), static_cast<uint64_t>((t + 1) % kPairs));
        if (i % 2 == 0) {
          pool.free(blocks[i]);
        } else {
          ObjectPool::freeVariableSize(blocks[i]);
        }
      }
      getter_.setPTCache(nullptr);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// Counts the calls of the process allocator for one scope.
class CountedProcessAllocator {
 public:
  CountedProcessAllocator() {
    Platform::doDetermineAllocator();
    saved_ = Platform::tracking;
    original = saved_;
    Platform::tracking.allocate = [](size_t size) {
      allocations.fetch_add(1);
      return original.allocate(size);
    };
    Platform::tracking.free = [](void* block) {
      frees.fetch_add(1);
      original.free(block);
    };
  }
  ~CountedProcessAllocator() { Platform::tracking = saved_; }

  static inline std::atomic<int> allocations{0};
  static inline std::atomic<int> frees{0};

 private:
  static inline platform_private::Allocator original;
  platform_private::Allocator saved_;
};

// One thread makes blocks, another frees them: the blocks the freer's full
// list gives up, and those its list holds when the thread ends, serve the
// next empty lists of the class, so no side goes to the process allocator
// for them.
TEST_F(ObjectPoolTest, BlocksAFullListGivesUpServeTheNextEmptyList) {
  ObjectPool pool(1000, "class 1024");  // limit 160, batches of 80
  constexpr int kLimit = 160;
  // What earlier tests left in the depot (at most 320 blocks of the class)
  // goes to the process allocator first.
  drainDepot(pool, 11);
  std::vector<void*> blocks = makeOnAThreadOfTheirOwn(pool, 11, kLimit);

  CountedProcessAllocator counted;
  int freesByTheFreer = -1;
  std::thread freer([&] {
    PTCacheList cache;
    getter_.setPTCache(&cache);
    const int before = CountedProcessAllocator::frees.load();
    for (void* p : blocks) pool.free(p);
    freesByTheFreer = CountedProcessAllocator::frees.load() - before;
    EXPECT_EQ(cache.lists[11].count, 80u);
    getter_.setPTCache(nullptr);
  });
  freer.join();
  EXPECT_EQ(freesByTheFreer, 0);

  // The next empty lists take the 80 the full list gave up and the 80 the
  // freer left when it ended.
  const int allocationsBefore = CountedProcessAllocator::allocations.load();
  void* again = pool.alloc();
  EXPECT_EQ(list(11).count, 79u);
  std::thread next([&] {
    PTCacheList cache;
    getter_.setPTCache(&cache);
    pool.free(pool.alloc());
    EXPECT_EQ(cache.lists[11].count, 80u);
    getter_.setPTCache(nullptr);
  });
  next.join();
  EXPECT_EQ(CountedProcessAllocator::allocations.load() - allocationsBefore, 0);
  pool.free(again);
}

// A deep list (as the engine gives its workers) gives up runs larger than
// the depot's bound in bytes: the depot still keeps two of them for the
// next empty lists, rather than handing every block back to the process
// allocator while the lists that make the blocks take new ones from it.
TEST_F(ObjectPoolTest, RunsLargerThanTheDepotsBoundStillServeTheNextEmptyLists) {
  // Below the size the scalable allocator leaves to malloc, so that the
  // process allocator's calls are counted.
  ObjectPool pool(4000, "class 4096");  // limit 40 by default
  constexpr int kClass = 13;
  constexpr int kDeep = 400;            // batches of 200: 800 KiB a run
  drainDepot(pool, kClass);
  std::vector<void*> blocks = makeOnAThreadOfTheirOwn(pool, kClass, kDeep);

  CountedProcessAllocator counted;
  int freesByTheFreer = -1;
  std::thread freer([&] {
    auto cache = std::make_unique<PTCacheList>();
    cache->overridePerCacheLimit(4000, kDeep);
    getter_.setPTCache(cache.get());
    const int before = CountedProcessAllocator::frees.load();
    for (void* p : blocks) pool.free(p);
    EXPECT_EQ(cache->lists[kClass].count, 200u);
    getter_.setPTCache(nullptr);
    cache.reset();  // its end gives the other run
    freesByTheFreer = CountedProcessAllocator::frees.load() - before;
  });
  freer.join();
  EXPECT_EQ(freesByTheFreer, 0);

  const int allocationsBefore = CountedProcessAllocator::allocations.load();
  std::thread next([&] {
    PTCacheList cache;
    getter_.setPTCache(&cache);
    std::vector<void*> again;
    for (int i = 0; i < kDeep; ++i) again.push_back(pool.alloc());
    EXPECT_EQ(CountedProcessAllocator::allocations.load() - allocationsBefore, 0);
    getter_.setPTCache(nullptr);
    ObjectPool::enablePools(false);
    for (void* p : again) pool.free(p);
    ObjectPool::enablePools(true);
  });
  next.join();
}

TEST(ObjectPoolLimits, DivisorFromTheEnvironment) {
  struct Case {
    const char* value;
    uint64_t smallestLimit;
    uint64_t largestLimit;
  } cases[] = {{nullptr, 10240, 2}, {"0", 10240, 2}, {"-3", 10240, 2},
               {"abc", 10240, 2},   {"4", 2560, 2},  {"100000", 2, 2},
               {" +4 ", 2560, 2},   {"4x", 10240, 2}, {"4.5", 10240, 2}, {"0x4", 10240, 2}};
  for (const Case& c : cases) {
    ScopedEnv divisor("VQ_OBJECTPOOL_DIVIDOR", c.value);
    PTCacheList cache;
    EXPECT_EQ(cache.lists[0].limit, c.smallestLimit) << (c.value ? c.value : "unset");
    EXPECT_EQ(cache.lists[kLargestClass].limit, c.largestLimit) << (c.value ? c.value : "unset");
  }
}

TEST(ObjectPoolLimits, DefaultLimitsFollowTheClassSize) {
  const uint64_t expected[] = {10240, 5120, 4096, 2560, 1706, 1137, 758, 620, 417, 320, 213,
                               160,   80,   40,   18,   10,   5,    2,   2,   2,   2};
  PTCacheList cache;
  for (int i = 0; i < PTCacheList::kClasses; ++i) EXPECT_EQ(cache.lists[i].limit, expected[i]) << i;
  for (int i = PTCacheList::kClasses; i < PTCacheList::kSlots; ++i) EXPECT_EQ(cache.lists[i].limit, 20000u) << i;

  cache.overridePerCacheLimit(100, 7);
  EXPECT_EQ(cache.lists[5].limit, 7u);
  cache.overridePerCacheLimit(100, 1);
  EXPECT_EQ(cache.lists[5].limit, 2u);
  cache.overridePerCacheLimit(524289, 7);  // no class: nothing changes
  EXPECT_EQ(cache.lists[kLargestClass].limit, 2u);
}

// Blocks that other threads took and a worker frees stay in the worker's
// lists up to their limits, so every worker of a busy process comes to hold
// all its lists can: that must stay a few megabytes, not tens of them.
TEST(ObjectPoolLimits, AThreadsListsHoldAtMostFiveMegabytes) {
  PTCacheList cache;
  uint64_t bytes = 0;
  for (int i = 0; i < PTCacheList::kClasses; ++i) bytes += cache.lists[i].limit * PTCacheList::poolSize[i];
  EXPECT_LE(bytes, 5u << 20);
}

TEST(ObjectPoolLimits, DisabledByTheEnvironmentWhenAManagerIsBuilt) {
  {
    ScopedEnv disabled("VQ_OBJECTPOOL_DISABLED", "1");
    FreeListManager manager(100, 0);
    EXPECT_EQ(manager.objectSize(), 144u);
    EXPECT_FALSE(FreeListManager::poolEnabled);
  }
  ObjectPool::enablePools(true);
  EXPECT_TRUE(FreeListManager::poolEnabled);
}

// Turns memory tracking on for one scope.
class ScopedTracking {
 public:
  ScopedTracking() : saved_(memorycounter::MemoryDiagnostics::_enabled) { memorycounter::MemoryDiagnostics::_enabled = true; }
  ~ScopedTracking() { memorycounter::MemoryDiagnostics::_enabled = saved_; }

 private:
  bool saved_;
};

// The free-list counters of one cache, by class size.
std::vector<std::pair<uint64_t, int64_t>> countersOf(uint64_t cache) {
  std::vector<std::pair<std::pair<uint64_t, uint64_t>, PlainCounter>> freeCounters;
  std::vector<std::pair<uint64_t, AtomicCounter>> inUse;
  PoolCounters::init()->get(freeCounters, inUse);
  std::vector<std::pair<uint64_t, int64_t>> result;
  for (const auto& [key, counter] : freeCounters) {
    if (key.second == cache) result.emplace_back(key.first, counter->get());
  }
  return result;
}

TEST_F(ObjectPoolTest, CountersFollowTheListsWhileTrackingIsOn) {
  ScopedTracking tracking;
  ObjectPool pool(30, "class 32");
  void* p = pool.alloc();
  pool.free(p);
  pool.free(pool.alloc());
  std::vector<std::pair<uint64_t, int64_t>> counters = countersOf(reinterpret_cast<uint64_t>(cache_));
  ASSERT_EQ(counters.size(), 21u);
  for (const auto& [size, bytes] : counters) {
    EXPECT_EQ(bytes, size == 32 ? static_cast<int64_t>(list(1).count * 32) : 0) << size;
  }

  std::vector<std::pair<std::pair<uint64_t, uint64_t>, PlainCounter>> freeCounters;
  std::vector<std::pair<uint64_t, AtomicCounter>> inUse;
  PoolCounters::init()->get(freeCounters, inUse);
  for (int i = 0; i < PTCacheList::kClasses; ++i) {
    bool found = false;
    for (const auto& entry : inUse) found = found || entry.first == PTCacheList::poolSize[i];
    EXPECT_TRUE(found) << PTCacheList::poolSize[i];
  }
}

// A memory report reads the counters of lists that their threads keep
// changing; run under TSan.
TEST_F(ObjectPoolTest, CountersMayBeReadWhileTheirThreadsChangeThem) {
  ScopedTracking tracking;
  ObjectPool pool(30, "class 32");
  std::atomic<bool> done{false};
  std::atomic<uint64_t> cacheOfWorker{0};
  std::thread worker([&] {
    PTCacheList cache;
    getter_.setPTCache(&cache);
    cacheOfWorker = reinterpret_cast<uint64_t>(&cache);
    std::vector<void*> blocks;
    for (int round = 0; round < 200; ++round) {
      for (int i = 0; i < 100; ++i) blocks.push_back(pool.alloc());
      for (void* p : blocks) pool.free(p);
      blocks.clear();
    }
    getter_.setPTCache(nullptr);
    done = true;
  });
  while (cacheOfWorker == 0) std::this_thread::yield();
  do {
    for (const auto& [size, bytes] : countersOf(cacheOfWorker)) {
      EXPECT_GE(bytes, 0) << size;
      EXPECT_EQ(bytes % static_cast<int64_t>(size), 0) << size;
    }
  } while (!done);
  worker.join();
}

TEST(ObjectPoolCounters, DestroyedListUnregistersButReadersKeepTheirCounters) {
  auto* list = new PTCacheList();
  auto cache = reinterpret_cast<uint64_t>(list);
  std::vector<std::pair<std::pair<uint64_t, uint64_t>, PlainCounter>> freeCounters;
  std::vector<std::pair<uint64_t, AtomicCounter>> inUse;
  PoolCounters::init()->get(freeCounters, inUse);
  EXPECT_EQ(countersOf(cache).size(), 21u);
  delete list;
  EXPECT_TRUE(countersOf(cache).empty());
  int kept = 0;
  for (const auto& entry : freeCounters) {
    if (entry.first.second != cache) continue;
    EXPECT_EQ(entry.second->get(), 0);
    ++kept;
  }
  EXPECT_EQ(kept, 21);
}


// Short-lived threads allocate fixed and variable-size blocks, hand them to
// other short-lived threads through a shared stack and exit, their lists
// being torn down with blocks of other threads in them; meanwhile a report
// reads every counter and caching is switched off and on. Run under TSan.
TEST_F(ObjectPoolTest, BlocksCrossThreadsThatComeAndGoWhileReportsRun) {
  ScopedTracking tracking;
  ObjectPool pool(100, "class 144");
  std::mutex handedLock;
  std::vector<std::pair<uint64_t*, bool>> handed;  // block, whether variable-size
  std::atomic<bool> stop{false};
  std::thread reporter([&] {
    std::minstd_rand random(7);
    while (!stop.load(std::memory_order_relaxed)) {
      std::vector<std::pair<std::pair<uint64_t, uint64_t>, PlainCounter>> freeCounters;
      std::vector<std::pair<uint64_t, AtomicCounter>> inUse;
      PoolCounters::init()->get(freeCounters, inUse);
      for (const auto& [key, counter] : freeCounters) EXPECT_EQ(counter->get() % static_cast<int64_t>(key.first), 0);
      if (random() % 4 == 0) ObjectPool::enablePools(random() % 2 == 0);
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 50));
    }
  });
  // Each round one thread makes blocks and one frees what is there; both exit.
  for (int round = 0; round < 150; ++round) {
    auto work = [&](unsigned seed, bool produce) {
      PTCacheList cache;
      getter_.setPTCache(&cache);
      std::minstd_rand random(seed);
      for (int i = 0; i < 40; ++i) {
        if (produce) {
          bool variable = random() % 2 == 0;
          auto* p = static_cast<uint64_t*>(variable ? ObjectPool::allocVariableSize(random() % 2000) : pool.alloc());
          *p = seed;
          std::lock_guard<std::mutex> guard(handedLock);
          handed.emplace_back(p, variable);
        } else {
          std::pair<uint64_t*, bool> entry{nullptr, false};
          {
            std::lock_guard<std::mutex> guard(handedLock);
            if (!handed.empty()) {
              entry = handed.back();
              handed.pop_back();
            }
          }
          if (entry.first == nullptr) continue;
          EXPECT_NE(*entry.first, 0u);
          if (entry.second) {
            ObjectPool::freeVariableSize(entry.first);
          } else {
            pool.free(entry.first);
          }
        }
        if (random() % 8 == 0) std::this_thread::yield();
      }
      getter_.setPTCache(nullptr);
    };
    std::thread producer(work, static_cast<unsigned>(2 * round + 1), true);
    std::thread consumer(work, static_cast<unsigned>(2 * round + 2), false);
    producer.join();
    consumer.join();
  }
  stop.store(true);
  reporter.join();
  ObjectPool::enablePools(true);
  for (const auto& [p, variable] : handed) {
    if (variable) {
      ObjectPool::freeVariableSize(p);
    } else {
      pool.free(p);
    }
  }
}

// A list gives back half of what it held all through the time since the
// last scavenge, and keeps what it used: the counts and the counter follow
// step by step until a list nobody takes from is empty.
TEST_F(ObjectPoolTest, ScavengingGivesBackHalfOfWhatAListDidNotNeed) {
  ScopedTracking tracking;
  ObjectPool pool(1000, "class 1024");  // limit 160, batches of 80
  constexpr int kClass = 11;
  std::vector<void*> blocks = makeOnAThreadOfTheirOwn(pool, kClass, 80);
  cache_->scavenge();
  ASSERT_EQ(list(kClass).count, 0u);
  for (void* p : blocks) pool.free(p);
  EXPECT_EQ(list(kClass).count, 80u);
  // Blocks that came in since the last scavenge are not surplus yet.
  cache_->scavenge();
  EXPECT_EQ(list(kClass).count, 80u);

  // 30 are taken and come back: the list needed 30 of its 80, and gives
  // back half of the other 50.
  std::vector<void*> used;
  for (int i = 0; i < 30; ++i) used.push_back(pool.alloc());
  for (void* p : used) pool.free(p);
  used.clear();
  std::vector<uint64_t> counts;
  for (int i = 0; i < 8; ++i) {
    cache_->scavenge();
    counts.push_back(list(kClass).count);
    for (const auto& [size, bytes] : countersOf(reinterpret_cast<uint64_t>(cache_))) {
      if (size == 1024) {
        EXPECT_EQ(bytes, static_cast<int64_t>(counts.back() * 1024)) << i;
      }
    }
  }
  EXPECT_EQ(counts, (std::vector<uint64_t>{55, 27, 13, 6, 3, 1, 0, 0}));

  // A list that ran dry in between needed all it had: nothing goes back.
  for (int i = 0; i < 50; ++i) used.push_back(pool.alloc());
  for (void* p : used) pool.free(p);
  const uint64_t afterUse = list(kClass).count;
  cache_->scavenge();
  EXPECT_EQ(list(kClass).count, afterUse);
}

// A thread that goes on using its lists has the ones it no longer takes
// from given back within seconds, without anyone calling scavenge.
TEST_F(ObjectPoolTest, ListsAThreadStopsTakingFromEmptyWhileItWorks) {
  ObjectPool idle(524288, "class 524288");  // limit 2, batches of 1
  ObjectPool busy(30, "class 32");
  std::vector<void*> blocks = makeOnAThreadOfTheirOwn(idle, kLargestClass, 1);
  idle.free(blocks.front());
  ASSERT_EQ(list(kLargestClass).count, 1u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (list(kLargestClass).count != 0 && std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < 1000; ++i) busy.free(busy.alloc());
  }
  EXPECT_EQ(list(kLargestClass).count, 0u);
}

}  // namespace
}  // namespace com::veloq
