// The registry of object-pool memory counters.
#include "platform/PoolCounters.h"

#include "threads/AutoMutex.h"

namespace com::veloq {

// Null is a constant initializer, so the pointer is valid to test even while other static objects
// are still being constructed.
PoolCounters* PoolCounters::singleton = nullptr;

PoolCounters::PoolCounters() : mapMutex_("PoolCounters::mapMutex") {}

PoolCounters* PoolCounters::init() {
  // A function-local static makes the first creation safe when several
  // threads reach it at once.
  static PoolCounters* const created = [] {
    auto* registry = new PoolCounters();
    // The release store publishes the finished registry: a thread that loads the pointer with
    // acquire and finds it non-null also sees the constructed mutex and maps.
    __atomic_store_n(&singleton, registry, __ATOMIC_RELEASE);
    return registry;
  }();
  return created;
}

void PoolCounters::addCounter(unsigned long size, unsigned long cache, objectpooldetail::FreeListManager* manager,
                              PlainCounter counter) {
  AutoMutex lock(&mapMutex_);
  freeListCounters_.emplace(key_t{size, reinterpret_cast<uint64_t>(manager), cache}, std::move(counter));
}

void PoolCounters::addInUseCounter(unsigned long size, objectpooldetail::FreeListManager* manager,
                                   AtomicCounter counter) {
  AutoMutex lock(&mapMutex_);
  inUseCounters_.emplace(std::pair<uint64_t, uint64_t>(size, reinterpret_cast<uint64_t>(manager)),
                         std::move(counter));
}

void PoolCounters::removeInUseCounter(unsigned long size, objectpooldetail::FreeListManager* manager) {
  AutoMutex lock(&mapMutex_);
  // Drops just the registry's reference; copies handed out by get() keep the counter alive. An
  // absent key is a no-op.
  inUseCounters_.erase(std::pair<uint64_t, uint64_t>(size, reinterpret_cast<uint64_t>(manager)));
}

void PoolCounters::removeCounter(unsigned long size, unsigned long cache) {
  AutoMutex lock(&mapMutex_);
  // The key has manager 0, so this matches only an entry that addCounter stored with a null
  // manager.
  freeListCounters_.erase(key_t{size, 0, cache});
}

void PoolCounters::get(std::vector<std::pair<std::pair<uint64_t, uint64_t>, PlainCounter>>& freeCounters,
                       std::vector<std::pair<uint64_t, AtomicCounter>>& inUseCounters) {
  AutoMutex lock(&mapMutex_);
  // The manager is left out of the result, so keys (64, m1, 0) and (64, m2, 0) give two elements
  // labelled (64, 0), not one sum. Existing vector contents stay.
  for (const auto& [key, counter] : freeListCounters_) freeCounters.emplace_back(std::make_pair(key.size, key.cache), counter);
  for (const auto& [key, counter] : inUseCounters_) inUseCounters.emplace_back(key.first, counter);
}

}  // namespace com::veloq
