// The C functions that allocate, resize and free list tables, map tables,
// buffer blocks and custom holders.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "DataInternals.h"
#include "DataPools.h"
#include "connectivity/trw_data.h"
#include "vqcommon/vq_memory.h"

namespace pools = com::tarnwell::connectivity10_11_1::pools;
namespace internals = com::tarnwell::connectivity10_11_1::internals;

namespace {

// Capacity of a list table for n slots: the pooled size classes, or exactly n.
uint64_t list_capacity(uint64_t n) {
  for (uint64_t c : {2, 4, 8, 16, 64, 256}) {
    if (n <= c) return c;
  }
  return n;
}

// The smallest power of two of at least n, and at least 8.
uint64_t map_capacity(uint64_t n) {
  if (n > (UINT64_C(1) << 62)) vq_outOfMemory();
  uint64_t c = 8;
  while (c < n) c <<= 1;
  return c;
}

constexpr size_t kBufferHeader = offsetof(trw_underlying_buffer_t, bytes);

trw_underlying_data_t as_data(uint32_t tag) {
  trw_underlying_data_t v{};
  v.tag = tag;
  return v;
}

}  // namespace

extern "C" {

trw_underlying_vector_t trw_allocate_vector(size_t slots) { return {pools::alloc_list_table(list_capacity(slots))}; }

trw_underlying_vector_t trw_reallocate_vector(trw_underlying_vector_t list, size_t slots) {
  trw_underlying_list_table_t* old = list.table;
  if (old == nullptr) return trw_allocate_vector(slots);
  if (old->capacity >= slots) return list;
  trw_underlying_list_table_t* table = pools::alloc_list_table(list_capacity(slots));
  table->length = old->length;
  std::memcpy(table->slots, old->slots, old->length * sizeof(trw_underlying_data_t));
  pools::free_list_table(old);
  return {table};
}

void trw_free_vector(trw_underlying_vector_t list) {
  if (list.table == nullptr) return;
  trw_underlying_data_t v = as_data(trw_list);
  v.payload.list = list;
  internals::release_value(v);
}

void trw_free_vector_table(trw_underlying_vector_t list) {
  if (list.table != nullptr) pools::free_list_table(list.table);
}

trw_underlying_map_t trw_allocate_map(size_t slots) { return {pools::alloc_map_table(map_capacity(slots))}; }

void trw_free_map(trw_underlying_map_t map) {
  if (map.table == nullptr) return;
  trw_underlying_data_t v = as_data(trw_map);
  v.payload.map = map;
  internals::release_value(v);
}

trw_underlying_buffer_t* trw_allocate_buffer(size_t length) {
  void* block;
  if (length <= pools::kPooledBufferBytes) {
    block = connectivity_data_pools.buffer.alloc();
  } else {
    // length + 15, as the block size of the pool (8-byte length, bytes, slack).
    if (length > SIZE_MAX - 15) vq_outOfMemory();
    block = pools::process_alloc(length + 15);
  }
  auto* buffer = static_cast<trw_underlying_buffer_t*>(block);
  buffer->length = length;
  return buffer;
}

trw_underlying_buffer_t* trw_copy_buffer(const trw_underlying_buffer_t* buffer) {
  if (buffer == nullptr) return nullptr;
  trw_underlying_buffer_t* copy = trw_allocate_buffer(buffer->length);
  std::memcpy(copy->bytes, buffer->bytes, buffer->length);
  return copy;
}

void trw_free_buffer(trw_underlying_buffer_t* buffer) {
  if (buffer == nullptr) return;
  if (buffer->length <= pools::kPooledBufferBytes) {
    connectivity_data_pools.buffer.free(buffer);
  } else {
    pools::process_free(buffer);
  }
}

trw_underlying_custom_t trw_allocate_custom(void* object, trw_custom_deleter_t deleter, trw_custom_copier_t copier) {
  auto* holder = static_cast<trw_underlying_custom_holder_t*>(connectivity_data_pools.custom.alloc());
  holder->count = 1;
  holder->object = object;
  holder->deleter = deleter;
  holder->copier = copier;
  return {holder};
}

trw_underlying_custom_t trw_copy_custom(trw_underlying_custom_t custom, bool share) {
  trw_underlying_custom_holder_t* holder = custom.holder;
  if (holder == nullptr) return custom;
  // An object without a copier cannot be duplicated; sharing the holder
  // keeps it alive instead of calling through a null function.
  if (share || (holder->object != nullptr && holder->copier == nullptr)) {
    ++holder->count;
    return custom;
  }
  void* object = holder->object == nullptr ? nullptr : holder->copier(holder->object);
  return trw_allocate_custom(object, holder->deleter, holder->copier);
}

void trw_free_custom(trw_underlying_custom_t custom) {
  trw_underlying_custom_holder_t* holder = custom.holder;
  if (holder == nullptr || --holder->count != 0) return;
  if (holder->object != nullptr && holder->deleter != nullptr) holder->deleter(holder->object);
  connectivity_data_pools.custom.free(holder);
}

}  // extern "C"

static_assert(kBufferHeader == 8);
static_assert(sizeof(trw_underlying_data_t) == 16 && offsetof(trw_underlying_data_t, tag) == 8);
static_assert(sizeof(trw_underlying_custom_holder_t) == 32);
static_assert(sizeof(trw_underlying_message_t) == 24 && offsetof(trw_underlying_message_t, metadata) == 16);
static_assert(sizeof(trw_underlying_map_table_entry_t) == 40 && offsetof(trw_underlying_map_table_entry_t, key) == 8 &&
              offsetof(trw_underlying_map_table_entry_t, value) == 24);
