// ObjectPool: the small-block allocator of the libraries.
//
// Blocks are served by 21 size classes from 16 to 524288 bytes. Each class
// has one manager that takes blocks from the process allocator
// (Platform::tracking) and caches freed blocks in per-thread free lists, for
// the threads that have a PTCacheList. Which list belongs to the calling
// thread is asked of the process-wide PTCacheGetter::getter, which the
// embedding program installs; without a getter, or for a thread without a
// list, or while pools are disabled (VQ_OBJECTPOOL_DISABLED,
// ObjectPool::enablePools), every block goes to and comes from the process
// allocator at once.
//
// A full list gives half its blocks up to its class's depot, and an empty
// list takes its refill from the depot before it asks the process
// allocator: blocks that one thread makes and another frees go round
// between the two without the process allocator. A depot holds at most
// 320 KiB of its class, or two runs when they are larger (up to 8 runs of
// blocks); what does not fit is given to the process allocator. A thread's
// lists, when it ends, go to the depots the same way, and a list gives back
// half of what it has not needed for a second or so (PTCacheList::scavenge).
// Blocks in a depot are in no thread's free-list counter.
//
// Two forms:
//   static ObjectPool pool(sizeof(Node), "Node");   // fixed size
//   void* p = pool.alloc(); ... pool.free(p);
//   void* q = ObjectPool::allocVariableSize(n, &usable);  // carries its class
//   ObjectPool::freeVariableSize(q);
//
// Blocks are 8-byte aligned. Sizes above the largest class use the system's
// malloc and free directly. Exhausted memory ends the process through
// vq_outOfMemory(); no operation returns null. Freeing into the wrong pool or
// twice is not detected.
//
// Each step is timed by the slow-operation logging configuration
// objectpooldetail::litlConfig ("Allocation (objectpool)", suffix
// OBJECTPOOL, off unless VQ_LOGIFTOOLONG or VQ_LOGIFTOOLONG_OBJECTPOOL sets a
// threshold); reports go to stderr.
//
// Thread safety: alloc, free and the variable-size functions may be called
// from any thread without locks; a block may be freed on another thread than
// the one that allocated it (it then joins the freeing thread's list). A
// PTCacheList is touched only by its own thread; a depot is guarded by its
// mutex, taken once per refill or trim. The class table is built
// safely on first use (the library's static pools do that at load).
#ifndef VQCLIENT_PLATFORM_OBJECTPOOL_H
#define VQCLIENT_PLATFORM_OBJECTPOOL_H

#include <cstdint>
#include <memory>

// The memory counters of the pools; defined in platform/PoolCounters.h.
namespace memorycounter::details {
struct Plain64;
struct Atomic64;
template <typename Kind>
class MemoryCounterImpl;
}  // namespace memorycounter::details

namespace com::veloq {

using PlainCounter = std::shared_ptr<memorycounter::details::MemoryCounterImpl<memorycounter::details::Plain64>>;
using AtomicCounter = std::shared_ptr<memorycounter::details::MemoryCounterImpl<memorycounter::details::Atomic64>>;

namespace logging {
class LogIfTooLongConfig;
}

class PTCacheList;

// The embedding program's hook that gives each thread its PTCacheList.
class PTCacheGetter {
 public:
  virtual ~PTCacheGetter();
  // The calling thread's list, or null.
  virtual PTCacheList* getPTCache() = 0;
  // Makes cache the calling thread's list; null removes it.
  virtual void setPTCache(PTCacheList* cache) = 0;

  // The installed getter; null at load. Set it while no other thread uses
  // the pools.
  static PTCacheGetter* getter;
};

// The class size for n (at least 16) and its index in index, or n itself
// with index -1 when no class holds n.
unsigned long determineObjectSize(unsigned long n, int& index);

namespace objectpooldetail {

// The timing of every pool step.
extern logging::LogIfTooLongConfig litlConfig;

// Takes blocks of one object size from the process allocator. Each block is
// preceded by a zero 8-byte word. Under TBB's scalable allocator blocks of
// more than 8064 bytes come from the system's malloc instead.
class UnderlyingAllocator {
 public:
  explicit UnderlyingAllocator(unsigned long objectSize = 0) : objectSize(objectSize) {}

  template <bool counting>
  void* t_alloc();
  // Frees p (null is ignored); the flag is not used. Always returns true.
  template <bool counting>
  bool t_free(void* p, bool);

  unsigned long objectSize;
};

// One thread's free blocks of one class, chained through their first 8
// bytes. Used only by its own thread.
class FreeList {
 public:
  // An empty list with the default limit (20000 divided by the divisor).
  FreeList();
  FreeList(unsigned long objectSize, PlainCounter counter, unsigned int limit);
  // Gives its blocks to its class's depot as far as the depot takes them,
  // the rest to the underlying allocator.
  ~FreeList();

  FreeList(const FreeList&) = delete;
  FreeList& operator=(const FreeList&) = delete;

  // Applies the divisor (VQ_OBJECTPOOL_DIVIDOR) to the present limit.
  void init();
  void init(unsigned long objectSize, PlainCounter counter, unsigned int limit);

  // The limit L divided by the divisor, never below 2.
  static uint64_t applyDivisor(uint64_t limit);
  // Makes limit (taken as it is) the list's limit and places its trim mark.
  void setLimit(uint64_t limit);

  void* head = nullptr;
  uint64_t count = 0;
  // Most blocks the list keeps; refills and trims move min(limit / 2, 3000).
  uint64_t limit;
  unsigned long objectSize = 0;
  // Bytes held in the list, kept while memory tracking is on.
  PlainCounter counter;
  // The block whose free last brought the count up to markCount (the limit
  // less one batch, plus one; null: none since the last refill). Blocks
  // below it stay where they are while the count stays at or above
  // markCount, so a list that reaches its limit cuts its first batch off
  // at the mark instead of walking it. A limit set directly leaves
  // markCount behind; trims then walk the batch as before.
  void* trimMark = nullptr;
  uint64_t markCount = 0;
  // The fewest blocks the list held since its PTCacheList last gave back
  // what its lists did not need (PTCacheList::scavenge).
  uint64_t lowWater = 0;
};

// The manager of one size class.
class FreeListManager {
 public:
  // Object size 0, class index 0. Sets poolEnabled from the environment.
  FreeListManager();
  FreeListManager(unsigned long size, unsigned int unused);
  ~FreeListManager();

  FreeListManager(const FreeListManager&) = delete;
  FreeListManager& operator=(const FreeListManager&) = delete;

  void init(unsigned long size, unsigned int unused);

  // A block from the calling thread's list, or from the underlying allocator.
  void* alloc();
  // Frees p into the calling thread's list (trimming it when full), or to the
  // underlying allocator. counting: whether memory tracking is on.
  template <bool counting>
  void t_free(void* p);

  unsigned long objectSize() const { return objectSize_; }
  // Slot in a PTCacheList; -1 for no class.
  int classIndex() const { return classIndex_; }

  // Per-thread caching on or off; true at load.
  static bool poolEnabled;

 private:
  unsigned long objectSize_ = 0;
  int classIndex_ = 0;
  AtomicCounter inUseCounter_;
};

}  // namespace objectpooldetail

// One thread's free lists, one per size class. Created and destroyed by the
// embedding program; destroy it only once getPTCache() no longer returns it.
class PTCacheList {
 public:
  static constexpr int kClasses = 21;
  static constexpr int kSlots = 25;

  // Each list of class size s keeps up to 163840 / s blocks (160 KiB),
  // divided by VQ_OBJECTPOOL_DIVIDOR, and never fewer than 2. Registers the
  // lists' counters.
  PTCacheList();
  // Unregisters the counters and gives every cached block back.
  ~PTCacheList();

  PTCacheList(const PTCacheList&) = delete;
  PTCacheList& operator=(const PTCacheList&) = delete;

  // The first class of at least n bytes gets limit / divisor (at least 2);
  // no change when no class holds n.
  void overridePerCacheLimit(unsigned long n, unsigned int limit);

  // Every list gives back half of the blocks it held all the time since the
  // last call (its low-water mark), to its class's depot or the process
  // allocator, as a full list gives up a batch. Without it a thread that
  // frees more of a class than it takes (blocks other threads took) keeps
  // its list at the limit for good, and over hours every worker comes to
  // hold each deep list's whole budget. The pools call it on the owning
  // thread once a second or so while that thread uses its lists; only the
  // thread the list serves may call it.
  void scavenge();

  // The bytes of the blocks every list holds now.
  uint64_t heldBytes() const;
  // Every list gives all its blocks to the process allocator, not to the
  // depots: for a thread that has gone idle after a burst of work, whose
  // blocks would otherwise keep the burst's memory from going back to the
  // system. Only the thread the list serves may call it.
  void releaseAll();

  // The 21 class sizes in bytes, ascending.
  static const uint32_t* const poolSize;

  // Slots 0 to 20 serve the classes of the same index.
  objectpooldetail::FreeList lists[kSlots];
  // Operations on the lists until the next look at the clock, and when the
  // lists last gave back what they did not need (monotonic ns; 0: never).
  // On a cache line of their own: written on every operation, they would
  // otherwise share a line with the lists of the next PTCacheList in memory.
  alignas(64) uint32_t opsUntilClock = 0;
  int64_t lastScavengeNs = 0;
};

class ObjectPool {
 public:
  // Blocks of at least objectSize bytes. The name documents the pool; it is
  // not stored.
  ObjectPool(unsigned long objectSize, const char* name);

  ObjectPool(const ObjectPool&) = delete;
  ObjectPool& operator=(const ObjectPool&) = delete;

  void* alloc();
  // p must come from this pool's alloc().
  void free(void* p);

  // A block of at least n bytes; *usable (when not null) receives the bytes
  // the caller may use.
  static void* allocVariableSize(unsigned long n, unsigned long* usable = nullptr);
  // Frees a block of allocVariableSize; null is ignored.
  static void freeVariableSize(void* p);

  // The manager of the smallest class of at least n bytes, or null.
  static objectpooldetail::FreeListManager* findManager(unsigned long n);
  // Switches per-thread caching; blocks already cached stay in their lists.
  static void enablePools(bool enabled);
  // Every depot gives its blocks to the process allocator; from any thread.
  static void releaseDepots();

  unsigned long objectSize() const { return objectSize_; }

 private:
  unsigned long objectSize_;
  objectpooldetail::FreeListManager* manager_;
};

}  // namespace com::veloq

#endif
