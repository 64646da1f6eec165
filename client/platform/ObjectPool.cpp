// Size classes, per-thread free lists and the variable-size blocks.
#include "platform/ObjectPool.h"

#include <time.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

#include "config/EnvironmentNumber.h"
#include "logging/LogIfTooLongConfig.h"
#include "platform/FreeMemory.h"
#include "platform/Platform.h"
#include "platform/PoolCounters.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq {

using objectpooldetail::FreeList;
using objectpooldetail::FreeListManager;

namespace objectpooldetail {

// Constructed at load. Pools used by other units' load-time code before this
// runs find it zero-initialised, that is disabled, which is what the default
// threshold gives anyway.
logging::LogIfTooLongConfig litlConfig("Allocation (objectpool)", 0, "OBJECTPOOL");

bool FreeListManager::poolEnabled = true;

}  // namespace objectpooldetail

PTCacheGetter* PTCacheGetter::getter = nullptr;

PTCacheGetter::~PTCacheGetter() = default;

namespace {

constexpr int kClasses = PTCacheList::kClasses;
constexpr uint32_t _poolSizes[kClasses] = {16,   32,   40,   64,    96,    144,   216,    264,    392,    512,   768,
                                           1024, 2048, 4096, 8912,  16384, 32768, 65536, 131072, 262144, 524288};
// Sizes below this find their class with one read of the lookup table.
constexpr unsigned long kLookupLimit = 249;
constexpr int kLookupEntries = 32;

// The word in front of every underlying block, and the manager pointer in
// front of every variable-size block.
constexpr unsigned long kHeader = 8;
// Refills and trims move at most this many blocks at once.
constexpr uint64_t kMaxBatch = 3000;
// Under TBB's scalable allocator, larger objects come from the system's malloc.
constexpr unsigned long kScalableLimit = 8064;
// Per-thread lists hold about this many bytes of each class. Blocks freed on
// another thread than the one that took them stay in the freeing thread's
// list up to its limit, so that every worker of a busy process comes to hold
// each class's whole budget: 21 classes of 2.5 MiB made up to 52 MiB a thread,
// filled over tens of minutes. A sixteenth of that serves the hot paths as
// well.
constexpr unsigned long kBytesPerList = 163840;
constexpr uint64_t kDefaultLimit = 20000;
// A thread's lists look at the clock once every this many operations on
// them, and give back what they did not need once this much time has
// passed since they last did: often enough that a list's surplus goes within
// seconds, rarely enough that the clock is no cost on the hot path.
constexpr uint32_t kOpsBetweenClockReads = 4096;
constexpr int64_t kScavengeIntervalNs = 1000000000;

bool trackingOn() { return __atomic_load_n(&memorycounter::MemoryDiagnostics::_enabled, __ATOMIC_RELAXED); }

// Is the slow-operation logging of the pools on? Every entry point asks once
// and then runs the timed or the untimed instance of its steps.
inline bool timing() { return __builtin_expect(objectpooldetail::litlConfig.enabled(), false); }

// Times one step under its label; nothing when timed is false.
template <bool timed>
class Step {
 public:
  explicit Step(const char*) {}
};

template <>
class Step<true> {
 public:
  explicit Step(const char* label) : timer_(objectpooldetail::litlConfig, label, nullptr) {}

 private:
  logging::LogIfTooLongConfig::Impl timer_;
};

// A run of blocks chained through their first 8 bytes, tail's link null.
struct Chain {
  void* head = nullptr;
  void* tail = nullptr;
  uint64_t count = 0;
};

// The blocks one thread's full list gives up, kept for the next thread
// whose list of the class runs empty. Where one thread makes what another
// frees (a reading thread's events, freed on a context), the maker's list
// is always empty and the freer's always full: without the depot every
// block went from the freer to the process allocator and a new one from
// there to the maker, two calls of the process allocator per block, and a
// free of memory another thread allocated at that. Bounded in bytes, so
// that it holds about two lists' worth of a class; a trim that does not fit
// goes to the process allocator as before. Whatever their bytes, two runs
// always fit: deep lists (a worker's, of up to 10000 blocks) give up runs
// of 3000, which for classes from 144 bytes up are more than the bound, and
// would otherwise all go back block by block to the process allocator,
// while the reading threads took as many new ones from it.
class Depot {
 public:
  // Takes chain when it fits; false (chain untouched) when it does not.
  bool put(const Chain& chain, unsigned long objectSize) {
    const uint64_t bytes = chain.count * objectSize;
    std::lock_guard<std::mutex> held(mutex_);
    if (used_ == kChains || (used_ >= kRunsAlwaysKept && bytes_ + bytes > kDepotBytes)) return false;
    chains_[used_++] = chain;
    bytes_ += bytes;
    return true;
  }

  // Every chain held, into out (at least kChains long); how many.
  int takeAll(Chain* out) {
    std::lock_guard<std::mutex> held(mutex_);
    const int taken = used_;
    for (int i = 0; i < used_; ++i) out[i] = chains_[i];
    used_ = 0;
    bytes_ = 0;
    return taken;
  }

  // The chain put last, or an empty one.
  Chain take(unsigned long objectSize) {
    std::lock_guard<std::mutex> held(mutex_);
    if (used_ == 0) return Chain{};
    const Chain chain = chains_[--used_];
    bytes_ -= chain.count * objectSize;
    return chain;
  }

 public:
  static constexpr int kChains = 8;

 private:
  static constexpr uint64_t kDepotBytes = 2 * kBytesPerList;
  static constexpr int kRunsAlwaysKept = 2;

  std::mutex mutex_;
  Chain chains_[kChains];
  int used_ = 0;
  uint64_t bytes_ = 0;
};

// The managers of the 21 classes, their depots, and the table that maps
// sizes below 249 bytes to their class. Built once and kept for the life of
// the process, so that pools used by static destructors still work.
struct ClassTable {
  FreeListManager containerFLMs[kClasses];
  Depot depots[kClasses];
  int poolLookup[kLookupEntries];
};

ClassTable* buildClassTable() {
  auto* table = new ClassTable();
  for (int i = 0; i < kClasses; ++i) {
    table->containerFLMs[i].init(_poolSizes[i], 0);
    if (table->containerFLMs[i].objectSize() != _poolSizes[i]) abort();
  }
  for (int k = 0; k < kLookupEntries; ++k) {
    int index = 0;
    while (index < kClasses && _poolSizes[index] < 8UL * k) ++index;
    table->poolLookup[k] = index;
  }
  return table;
}

ClassTable& classTable() {
  // A function-local static makes the first build safe when several threads
  // reach it at once.
  static ClassTable* const table = buildClassTable();
  return *table;
}

inline FreeListManager* managerFor(unsigned long n) {
  ClassTable& table = classTable();
  int index;
  if (n < kLookupLimit) {
    index = table.poolLookup[(n + 7) / 8];
  } else {
    index = table.poolLookup[kLookupEntries - 1];
    while (index < kClasses && _poolSizes[index] < n) ++index;
  }
  return index < kClasses ? &table.containerFLMs[index] : nullptr;
}

// The calling thread's lists when they cache classIndex, else null.
inline PTCacheList* threadCache(int classIndex) {
  if (!__atomic_load_n(&FreeListManager::poolEnabled, __ATOMIC_RELAXED) || classIndex < 0) return nullptr;
  PTCacheGetter* getter = __atomic_load_n(&PTCacheGetter::getter, __ATOMIC_RELAXED);
  return getter != nullptr ? getter->getPTCache() : nullptr;
}

int64_t monotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Counts one operation of the owning thread on its lists and, when the
// interval has passed, has them give back their surplus and the allocator
// hand what it keeps for this thread alone to every thread: what the lists
// gave back would otherwise stay with this thread. The first look at the
// clock only starts the first interval.
inline void countOperation(PTCacheList* cache) {
  if (cache->opsUntilClock-- != 0) return;
  cache->opsUntilClock = kOpsBetweenClockReads;
  const int64_t now = monotonicNs();
  if (cache->lastScavengeNs == 0) {
    cache->lastScavengeNs = now;
  } else if (now - cache->lastScavengeNs >= kScavengeIntervalNs) {
    cache->lastScavengeNs = now;
    cache->scavenge();
    releaseThreadFreeMemory();
  }
}

inline void lowerMark(FreeList* list) {
  if (list->count < list->lowWater) list->lowWater = list->count;
}

// ThreadSanitizer does not see the synchronisation inside TBB's allocator,
// which is not instrumented, and would take a block that the allocator hands
// from one thread to another for a race. These give it the hand-over that
// its malloc interceptors give for the system's malloc.
inline void announceAllocated(void* raw) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(raw);
#endif
}

inline void announceFreed(void* raw) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(raw);
#endif
}

inline bool fromSystemMalloc(unsigned long objectSize) {
  return objectSize > kScalableLimit && Platform::allocator_used() == VQ_ALLOCATOR_SCALABLE;
}

template <bool timed>
void* underlyingAlloc(unsigned long objectSize) {
  Step<timed> step("Underlying:alloc");
  unsigned long total = objectSize + kHeader;
  // Settle the allocator before asking which one it is, so that a block is
  // always freed the way it was allocated.
  if (!__atomic_load_n(&Platform::determined_optimal_allocator, __ATOMIC_ACQUIRE)) Platform::doDetermineAllocator();
  void* raw = fromSystemMalloc(objectSize) ? malloc(total) : Platform::tracking.allocate(total);
  if (raw == nullptr) vq_outOfMemory();
  announceAllocated(raw);
  memset(raw, 0, kHeader);
  return static_cast<char*>(raw) + kHeader;
}

template <bool timed>
void underlyingFree(void* p, unsigned long objectSize) {
  Step<timed> step("Underlying:free");
  if (p == nullptr) return;
  void* raw = static_cast<char*>(p) - kHeader;
  announceFreed(raw);
  if (fromSystemMalloc(objectSize)) {
    ::free(raw);
  } else {
    Platform::tracking.free(raw);
  }
}

inline void push(FreeList* list, void* block) {
  memcpy(block, &list->head, sizeof(void*));
  list->head = block;
  ++list->count;
}

inline void* pop(FreeList* list) {
  void* block = list->head;
  memcpy(&list->head, block, sizeof(void*));
  --list->count;
  // Blocks that another thread freed come in cold: the next one's line is
  // on its way while the caller fills this one.
  __builtin_prefetch(list->head, 1);
  return block;
}

inline uint64_t batchSize(const FreeList* list) { return std::min(list->limit / 2, kMaxBatch); }

inline void* nextOf(void* block) {
  void* next;
  memcpy(&next, block, sizeof(void*));
  return next;
}

inline void setNext(void* block, void* next) { memcpy(block, &next, sizeof(void*)); }

// Cuts the first n (at least 1, at most its count) blocks off chain and
// returns them; chain keeps the rest.
Chain cutFront(Chain& chain, uint64_t n) {
  Chain front{chain.head, chain.head, n};
  for (uint64_t k = 1; k < n; ++k) front.tail = nextOf(front.tail);
  chain.head = nextOf(front.tail);
  chain.count -= n;
  if (chain.count == 0) chain.tail = nullptr;
  setNext(front.tail, nullptr);
  return front;
}

// Cuts the first n blocks (the newest) off a thread's list and returns them;
// 0 < n <= list->count. The list's trim mark is the caller's to mind.
Chain cutFrontOf(FreeList* list, uint64_t n) {
  Chain rest{list->head, nullptr, list->count};
  const Chain front = cutFront(rest, n);
  list->head = rest.head;
  list->count = rest.count;
  return front;
}

// Hands every block of chain to the process allocator.
template <bool timed>
void freeAll(const Chain& chain, unsigned long objectSize) {
  void* block = chain.head;
  for (uint64_t k = 0; k < chain.count; ++k) {
    void* next = nextOf(block);
    underlyingFree<timed>(block, objectSize);
    block = next;
  }
}

// Hands chain to the depot, or, when it does not fit, to the process
// allocator.
template <bool timed>
void giveUp(Depot& depot, const Chain& chain, unsigned long objectSize) {
  if (!depot.put(chain, objectSize)) freeAll<timed>(chain, objectSize);
}

// Fills the empty list with up to want blocks that other threads gave up;
// the number it put there.
template <bool timed>
uint64_t refillFromDepot(FreeList* list, int classIndex, unsigned long objectSize, uint64_t want) {
  Step<timed> step("Getter: depot");
  Depot& depot = classTable().depots[classIndex];
  Chain chain = depot.take(objectSize);
  if (chain.count == 0) return 0;
  if (chain.count > want) {
    Chain mine = cutFront(chain, want);
    giveUp<timed>(depot, chain, objectSize);
    chain = mine;
  }
  list->head = chain.head;
  list->count = chain.count;
  list->trimMark = nullptr;
  return chain.count;
}

// FreeListManager::alloc.
template <bool timed>
inline void* managerAlloc(unsigned long objectSize, int classIndex) {
  PTCacheList* cache = threadCache(classIndex);
  if (cache == nullptr) return underlyingAlloc<timed>(objectSize);
  FreeList* list = &cache->lists[classIndex];
  countOperation(cache);

  Step<timed> step("Getter: LocalList");
  // The list belongs to this thread: there is nothing to lock.
  { Step<timed> lockStep("Getter:trylock"); }
  bool counting = trackingOn();
  if (list->count == 0) {
    Step<timed> pulldown("Getter: pulldown");
    // A list that ran dry needed all it had.
    list->lowWater = 0;
    const uint64_t want = batchSize(list);
    const uint64_t reused = want > 0 ? refillFromDepot<timed>(list, classIndex, objectSize, want) : 0;
    if (counting) list->counter->add(static_cast<int64_t>(reused * objectSize));
    for (uint64_t n = want - reused; n > 0; --n) {
      push(list, underlyingAlloc<timed>(objectSize));
      if (counting) list->counter->add(static_cast<int64_t>(objectSize));
    }
  }
  if (list->count == 0) {
    // Only a list whose limit was set below 2 by hand gets here.
    Step<timed> backup("Getter: calling backup");
    return underlyingAlloc<timed>(objectSize);
  }
  void* block = pop(list);
  lowerMark(list);
  if (counting) list->counter->subtract(static_cast<int64_t>(objectSize));
  return block;
}

// FreeListManager::t_free.
template <bool timed, bool counting>
inline void managerFree(unsigned long objectSize, int classIndex, void* p) {
  PTCacheList* cache = threadCache(classIndex);
  if (cache == nullptr) {
    underlyingFree<timed>(p, objectSize);
    return;
  }
  FreeList* list = &cache->lists[classIndex];
  countOperation(cache);
  if (p != nullptr) {
    push(list, p);
    if (list->count == list->markCount) list->trimMark = p;
    if (counting) list->counter->add(static_cast<int64_t>(objectSize));
  }
  if (list->count >= list->limit) {
    const uint64_t n = std::min(batchSize(list), list->count);
    if (n == 0) return;
    Chain trimmed;
    if (list->trimMark != nullptr && list->count - n + 1 == list->markCount) {
      // The first n blocks end at the mark.
      trimmed = Chain{list->head, list->trimMark, n};
      list->head = nextOf(list->trimMark);
      list->count -= n;
      setNext(list->trimMark, nullptr);
    } else {
      trimmed = cutFrontOf(list, n);
    }
    lowerMark(list);
    if (counting) list->counter->subtract(static_cast<int64_t>(n * objectSize));
    giveUp<timed>(classTable().depots[classIndex], trimmed, objectSize);
  }
}

template <bool timed>
inline void managerFree(const FreeListManager& manager, void* p) {
  if (trackingOn()) {
    managerFree<timed, true>(manager.objectSize(), manager.classIndex(), p);
  } else {
    managerFree<timed, false>(manager.objectSize(), manager.classIndex(), p);
  }
}

template <bool timed>
inline void* poolAlloc(const FreeListManager* manager, unsigned long objectSize) {
  Step<timed> step("ObjectPool::alloc");
  if (manager != nullptr) return managerAlloc<timed>(manager->objectSize(), manager->classIndex());
  void* block = malloc(objectSize);
  if (block == nullptr) vq_outOfMemory();
  return block;
}

template <bool timed>
inline void poolFree(const FreeListManager* manager, void* p) {
  Step<timed> step("ObjectPool::free");
  if (manager == nullptr) {
    ::free(p);
  } else {
    managerFree<timed>(*manager, p);
  }
}

template <bool timed>
void* variableAlloc(unsigned long n, unsigned long* usable) {
  Step<timed> step("ObjectPool::allocVariableSize");
  // The header must fit beside n; a size this large can never be served.
  if (n > ULONG_MAX - kHeader) vq_outOfMemory();
  FreeListManager* manager = managerFor(n + kHeader);
  void* block;
  unsigned long available;
  if (manager != nullptr) {
    block = managerAlloc<timed>(manager->objectSize(), manager->classIndex());
    available = manager->objectSize() - kHeader;
  } else {
    block = malloc(n + kHeader);
    if (block == nullptr) vq_outOfMemory();
    available = n;
  }
  memcpy(block, &manager, kHeader);
  if (usable != nullptr) *usable = available;
  return static_cast<char*>(block) + kHeader;
}

template <bool timed>
void variableFree(void* p) {
  Step<timed> step("ObjectPool::freeVariableSize");
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - kHeader;
  FreeListManager* manager;
  memcpy(&manager, block, kHeader);
  if (manager == nullptr) {
    ::free(block);
  } else {
    managerFree<timed>(*manager, block);
  }
}

// A value that is no positive whole number is said once and leaves 1.
uint64_t readDivisor() { return positiveFromEnvironment("VQ_OBJECTPOOL_DIVIDOR", UINT64_MAX, 1).value_or(1); }

}  // namespace

const uint32_t* const PTCacheList::poolSize = _poolSizes;

unsigned long determineObjectSize(unsigned long n, int& index) {
  unsigned long size = n > 8 ? n : 8;
  for (int i = 0; i < kClasses; ++i) {
    if (_poolSizes[i] >= size) {
      index = i;
      return _poolSizes[i];
    }
  }
  index = -1;
  return size;
}

namespace objectpooldetail {

template <bool counting>
void* UnderlyingAllocator::t_alloc() {
  return timing() ? underlyingAlloc<true>(objectSize) : underlyingAlloc<false>(objectSize);
}

template <bool counting>
bool UnderlyingAllocator::t_free(void* p, bool) {
  if (timing()) {
    underlyingFree<true>(p, objectSize);
  } else {
    underlyingFree<false>(p, objectSize);
  }
  return true;
}

template void* UnderlyingAllocator::t_alloc<true>();
template void* UnderlyingAllocator::t_alloc<false>();
template bool UnderlyingAllocator::t_free<true>(void*, bool);
template bool UnderlyingAllocator::t_free<false>(void*, bool);

uint64_t FreeList::applyDivisor(uint64_t limit) {
  uint64_t divided = limit / readDivisor();
  return divided > 2 ? divided : 2;
}

void FreeList::setLimit(uint64_t limit) {
  this->limit = limit;
  markCount = limit - batchSize(this) + 1;
  trimMark = nullptr;
}

FreeList::FreeList() { setLimit(applyDivisor(kDefaultLimit)); }

FreeList::FreeList(unsigned long objectSize, PlainCounter counter, unsigned int limit) {
  init(objectSize, std::move(counter), limit);
}

FreeList::~FreeList() {
  // A thread that ends leaves its blocks to the threads that go on, as far
  // as the depot takes them.
  int classIndex = -1;
  if (count > 0 && determineObjectSize(objectSize, classIndex) == objectSize && classIndex >= 0) {
    const uint64_t runLength = std::max<uint64_t>(batchSize(this), 1);
    Chain rest{head, nullptr, count};
    while (rest.count > 0) {
      const Chain run = cutFront(rest, std::min(runLength, rest.count));
      giveUp<false>(classTable().depots[classIndex], run, objectSize);
    }
    count = 0;
    return;
  }
  UnderlyingAllocator underlying(objectSize);
  while (count > 0) underlying.t_free<false>(pop(this), true);
}

void FreeList::init() { setLimit(applyDivisor(limit)); }

void FreeList::init(unsigned long objectSize, PlainCounter counter, unsigned int limit) {
  this->objectSize = objectSize;
  this->counter = std::move(counter);
  setLimit(applyDivisor(limit));
}

FreeListManager::FreeListManager() : inUseCounter_(std::make_shared<AtomicCounter::element_type>()) {
  __atomic_store_n(&poolEnabled, getenv("VQ_OBJECTPOOL_DISABLED") == nullptr, __ATOMIC_RELAXED);
}

FreeListManager::FreeListManager(unsigned long size, unsigned int unused) : FreeListManager() { init(size, unused); }

FreeListManager::~FreeListManager() { PoolCounters::init()->removeInUseCounter(objectSize_, this); }

void FreeListManager::init(unsigned long size, unsigned int) {
  objectSize_ = determineObjectSize(size, classIndex_);
  inUseCounter_ = std::make_shared<AtomicCounter::element_type>();
  PoolCounters::init()->addInUseCounter(objectSize_, this, inUseCounter_);
}

void* FreeListManager::alloc() {
  return timing() ? managerAlloc<true>(objectSize_, classIndex_) : managerAlloc<false>(objectSize_, classIndex_);
}

template <bool counting>
void FreeListManager::t_free(void* p) {
  if (timing()) {
    managerFree<true, counting>(objectSize_, classIndex_, p);
  } else {
    managerFree<false, counting>(objectSize_, classIndex_, p);
  }
}

template void FreeListManager::t_free<true>(void*);
template void FreeListManager::t_free<false>(void*);

}  // namespace objectpooldetail

PTCacheList::PTCacheList() {
  PoolCounters* registry = PoolCounters::init();
  for (int i = 0; i < kClasses; ++i) {
    auto counter = std::make_shared<PlainCounter::element_type>();
    lists[i].init(_poolSizes[i], counter, kBytesPerList / _poolSizes[i]);
    registry->addCounter(_poolSizes[i], reinterpret_cast<unsigned long>(this), nullptr, std::move(counter));
  }
}

PTCacheList::~PTCacheList() {
  PoolCounters* registry = PoolCounters::init();
  for (int i = 0; i < kClasses; ++i) registry->removeCounter(_poolSizes[i], reinterpret_cast<unsigned long>(this));
  // The lists give their blocks back as the array is destroyed, last first.
}

void PTCacheList::overridePerCacheLimit(unsigned long n, unsigned int limit) {
  int index;
  determineObjectSize(n, index);
  if (index >= 0) lists[index].setLimit(FreeList::applyDivisor(limit));
}

void PTCacheList::scavenge() {
  const bool counting = trackingOn();
  for (int i = 0; i < kClasses; ++i) {
    FreeList& list = lists[i];
    // Rounded up, so that the last unneeded block goes too.
    const uint64_t n = std::min((list.lowWater + 1) / 2, list.count);
    if (n > 0) {
      const Chain surplus = cutFrontOf(&list, n);
      // The mark went with the newest blocks once the count is below it; a
      // free that brings the count back up to it places it again.
      if (list.count < list.markCount) list.trimMark = nullptr;
      if (counting) list.counter->subtract(static_cast<int64_t>(n * list.objectSize));
      giveUp<false>(classTable().depots[i], surplus, list.objectSize);
    }
    list.lowWater = list.count;
  }
}

uint64_t PTCacheList::heldBytes() const {
  uint64_t bytes = 0;
  for (int i = 0; i < kClasses; ++i) bytes += lists[i].count * lists[i].objectSize;
  return bytes;
}

void PTCacheList::releaseAll() {
  const bool counting = trackingOn();
  for (int i = 0; i < kClasses; ++i) {
    FreeList& list = lists[i];
    if (list.count > 0) {
      const uint64_t n = list.count;
      const Chain all = cutFrontOf(&list, n);
      list.trimMark = nullptr;
      if (counting) list.counter->subtract(static_cast<int64_t>(n * list.objectSize));
      freeAll<false>(all, list.objectSize);
    }
    list.lowWater = 0;
  }
}

void ObjectPool::releaseDepots() {
  ClassTable& table = classTable();
  for (int i = 0; i < kClasses; ++i) {
    Chain chains[Depot::kChains];
    const int taken = table.depots[i].takeAll(chains);
    for (int k = 0; k < taken; ++k) freeAll<false>(chains[k], _poolSizes[i]);
  }
}

ObjectPool::ObjectPool(unsigned long objectSize, const char*)
    : objectSize_(objectSize), manager_(findManager(objectSize)) {}

void* ObjectPool::alloc() { return timing() ? poolAlloc<true>(manager_, objectSize_) : poolAlloc<false>(manager_, objectSize_); }

void ObjectPool::free(void* p) {
  if (timing()) {
    poolFree<true>(manager_, p);
  } else {
    poolFree<false>(manager_, p);
  }
}

void* ObjectPool::allocVariableSize(unsigned long n, unsigned long* usable) {
  return timing() ? variableAlloc<true>(n, usable) : variableAlloc<false>(n, usable);
}

void ObjectPool::freeVariableSize(void* p) {
  if (timing()) {
    variableFree<true>(p);
  } else {
    variableFree<false>(p);
  }
}

FreeListManager* ObjectPool::findManager(unsigned long n) { return managerFor(n); }

void ObjectPool::enablePools(bool enabled) { __atomic_store_n(&FreeListManager::poolEnabled, enabled, __ATOMIC_RELAXED); }

}  // namespace com::veloq
