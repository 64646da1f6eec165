// The pools and block sizes of the connectivity data model, and the thread
// caches for threads that other libraries started.
#include "DataPools.h"

#include <cstring>
#include <new>

#include "platform/Platform.h"
#include "vqcommon/vq_memory.h"

connectivity_data_pool_t connectivity_data_pools;

namespace com::tarnwell::connectivity10_11_1::pools {

namespace {

constexpr uint64_t kMapHeader = offsetof(trw_underlying_map_table_t, slots);
constexpr uint64_t kListHeader = offsetof(trw_underlying_list_table_t, slots);
constexpr uint64_t kMapSlot = sizeof(trw_underlying_map_table_entry_t);
constexpr uint64_t kListSlot = sizeof(trw_underlying_data_t);

// The pool sizes in connectivity_data_pool_t are these figures worked out: map8 is 32 + 8 * 40 =
// 352 bytes, list64 is 16 + 64 * 16 = 1040. A changed layout stops the build here, before a memset
// could run past a pooled block.
static_assert(kMapHeader == 32 && kMapSlot == 40 && kListHeader == 16 && kListSlot == 16);

// Allocation and release both choose through this switch, so a table's capacity must stay the same
// while it lives, or its block would go back to the wrong place.
com::veloq::ObjectPool* map_pool(uint64_t capacity) {
  connectivity_data_pool_t& p = connectivity_data_pools;
  switch (capacity) {
    case 8: return &p.map8;
    case 16: return &p.map16;
    case 32: return &p.map32;
    case 64: return &p.map64;
    case 128: return &p.map128;
    case 256: return &p.map256;
    default: return nullptr;
  }
}

// Capacities 32 and 128 have no list pool, so those tables come from the process allocator, unlike
// maps of the same capacity.
com::veloq::ObjectPool* list_pool(uint64_t capacity) {
  connectivity_data_pool_t& p = connectivity_data_pools;
  switch (capacity) {
    case 2: return &p.list2;
    case 4: return &p.list4;
    case 8: return &p.list8;
    case 16: return &p.list16;
    case 64: return &p.list64;
    case 256: return &p.list256;
    default: return nullptr;
  }
}

// header + count * slot bytes; a size that cannot be represented is treated
// as exhausted memory rather than wrapping to a small block.
size_t table_bytes(uint64_t header, uint64_t count, uint64_t slot) {
  // Dividing keeps the test itself from overflowing: with 40-byte map slots and a 64-bit size_t, a
  // count of 2^59 stops here while 2^58 still fits.
  if (count > (SIZE_MAX - header) / slot) vq_outOfMemory();
  return header + count * slot;
}

}  // namespace

void* process_alloc(size_t size) {
  void* block = Platform::trackedAlloc(size);
  if (block == nullptr) vq_outOfMemory();
  return block;
}

void process_free(void* block) { Platform::trackedFree(block); }

trw_underlying_map_table_t* alloc_map_table(uint64_t capacity) {
  size_t bytes = table_bytes(kMapHeader, capacity, kMapSlot);
  com::veloq::ObjectPool* pool = map_pool(capacity);
  void* block = pool != nullptr ? pool->alloc() : process_alloc(bytes);
  // This clears the capacity field too, so capacity is set afterwards; free_map_table reads it to
  // find the pool.
  std::memset(block, 0, bytes);
  auto* table = static_cast<trw_underlying_map_table_t*>(block);
  table->capacity = capacity;
  return table;
}

void free_map_table(trw_underlying_map_table_t* table) {
  com::veloq::ObjectPool* pool = map_pool(table->capacity);
  if (pool != nullptr) {
    pool->free(table);
  } else {
    process_free(table);
  }
}

trw_underlying_list_table_t* alloc_list_table(uint64_t capacity) {
  size_t bytes = table_bytes(kListHeader, capacity, kListSlot);
  com::veloq::ObjectPool* pool = list_pool(capacity);
  void* block = pool != nullptr ? pool->alloc() : process_alloc(bytes);
  std::memset(block, 0, bytes);
  auto* table = static_cast<trw_underlying_list_table_t*>(block);
  table->capacity = capacity;
  return table;
}

void free_list_table(trw_underlying_list_table_t* table) {
  com::veloq::ObjectPool* pool = list_pool(table->capacity);
  if (pool != nullptr) {
    pool->free(table);
  } else {
    process_free(table);
  }
}

}  // namespace com::tarnwell::connectivity10_11_1::pools

extern "C" {

void* trw_create_thread_cache(void) {
  // A failed allocation gives null here instead of throwing std::bad_alloc out of a C function.
  auto* cache = new (std::nothrow) com::veloq::PTCacheList();
  if (cache == nullptr) vq_outOfMemory();
  return cache;
}

void trw_set_thread_cache(void* cache) {
  com::veloq::PTCacheGetter* getter = com::veloq::PTCacheGetter::getter;
  // Without a getter nothing is installed, and the cache is still the caller's to destroy.
  if (getter != nullptr) getter->setPTCache(static_cast<com::veloq::PTCacheList*>(cache));
}

// The pointer must come from trw_create_thread_cache, as it is deleted as a PTCacheList; null does
// nothing.
void trw_destroy_thread_cache(void* cache) { delete static_cast<com::veloq::PTCacheList*>(cache); }

}  // extern "C"
