// PoolCounters: the process-wide registry of the object pools' memory
// counters, so that a program can report how much memory the pools hold.
//
// A counter is a 64-bit byte count shared through a shared pointer by its
// owner (a per-thread free list or a size-class manager) and the registry,
// so either may go first and a counter handed out by get() stays valid after
// its owner is gone. Counters change only while memory tracking is on
// (memorycounter::MemoryDiagnostics::_enabled).
//
// Thread safety: a Plain64 counter is changed by its owning thread only and
// may be read by any thread meanwhile (reports are estimates); an
// Atomic64 counter may be changed by any thread. The registry's maps are
// guarded by the mutex "PoolCounters::mapMutex"; every member function of
// PoolCounters may be called from any thread.
#ifndef VQCLIENT_PLATFORM_POOLCOUNTERS_H
#define VQCLIENT_PLATFORM_POOLCOUNTERS_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/ObjectPool.h"
#include "threads/Mutex.h"

namespace memorycounter::details {

// Counter kinds: a value written by one thread only, or an atomic value.
struct Plain64 {};
struct Atomic64 {};

template <>
class MemoryCounterImpl<Plain64> {
 public:
  // Only the owning thread writes, so a load and a store make the change;
  // being atomic, they let a report read the value while it changes, at the
  // cost of plain moves.
  void add(int64_t n) { value_.store(value_.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }
  void subtract(int64_t n) { value_.store(value_.load(std::memory_order_relaxed) - n, std::memory_order_relaxed); }
  int64_t get() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> value_{0};
};

template <>
class MemoryCounterImpl<Atomic64> {
 public:
  void add(int64_t n) { value_.fetch_add(n, std::memory_order_relaxed); }
  void subtract(int64_t n) { value_.fetch_sub(n, std::memory_order_relaxed); }
  int64_t get() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> value_{0};
};

}  // namespace memorycounter::details

namespace com::veloq {

class PoolCounters {
 public:
  // Key of a free-list counter: block size, manager (0 for the lists of a
  // PTCacheList) and cache (the PTCacheList's address).
  struct key_t {
    uint64_t size;
    uint64_t manager;
    uint64_t cache;
    bool operator<(const key_t& other) const {
      return std::tie(size, manager, cache) < std::tie(other.size, other.manager, other.cache);
    }
  };

  // The registry, created on the first call and never freed; safe to call
  // from several threads at once.
  static PoolCounters* init();
  // The registry once init() has run; null before.
  static PoolCounters* singleton;

  // Both keep an existing entry of the same key unchanged.
  void addCounter(unsigned long size, unsigned long cache, objectpooldetail::FreeListManager* manager,
                  PlainCounter counter);
  void addInUseCounter(unsigned long size, objectpooldetail::FreeListManager* manager, AtomicCounter counter);
  void removeInUseCounter(unsigned long size, objectpooldetail::FreeListManager* manager);
  // Removes the free-list counter of one list of a PTCacheList.
  void removeCounter(unsigned long size, unsigned long cache);

  // Appends every free-list counter as ((size, cache), counter) and every
  // in-use counter as (size, counter), each in key order.
  void get(std::vector<std::pair<std::pair<uint64_t, uint64_t>, PlainCounter>>& freeCounters,
           std::vector<std::pair<uint64_t, AtomicCounter>>& inUseCounters);

 private:
  PoolCounters();

  Mutex mapMutex_;
  std::map<key_t, PlainCounter> freeListCounters_;
  std::map<std::pair<uint64_t, uint64_t>, AtomicCounter> inUseCounters_;
};

}  // namespace com::veloq

#endif
