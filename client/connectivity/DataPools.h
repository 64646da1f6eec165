// DataPools: where the blocks of the connectivity data model come from. Map
// tables up to 256 slots, list tables up to 256 slots, buffers up to 256
// bytes and custom holders come from fixed-size pools with per-thread free
// lists; larger tables and buffers, and every string block, come from the
// process allocator. Blocks go back by the size recorded in them.
//
// Exhausted memory, or a size that cannot be represented, ends the process
// through vq_outOfMemory(); nothing here returns null.
//
// Thread safety: any thread may allocate and free (ObjectPool's rules).
#ifndef VQCLIENT_CONNECTIVITY_DATAPOOLS_H
#define VQCLIENT_CONNECTIVITY_DATAPOOLS_H

#include <cstddef>
#include <cstdint>

#include "connectivity/trw_data.h"
#include "platform/ObjectPool.h"

// The fourteen pools, in this order.
struct connectivity_data_pool_t {
  com::veloq::ObjectPool map8{352, "map8"};
  com::veloq::ObjectPool map16{672, "map16"};
  com::veloq::ObjectPool map32{1312, "map32"};
  com::veloq::ObjectPool map64{2592, "map64"};
  com::veloq::ObjectPool map128{5152, "map128"};
  com::veloq::ObjectPool map256{10272, "map256"};
  com::veloq::ObjectPool list2{48, "list2"};
  com::veloq::ObjectPool list4{80, "list4"};
  com::veloq::ObjectPool list8{144, "list8"};
  com::veloq::ObjectPool list16{272, "list16"};
  com::veloq::ObjectPool list64{1040, "list64"};
  com::veloq::ObjectPool list256{4112, "list256"};
  com::veloq::ObjectPool buffer{271, "buffer"};
  com::veloq::ObjectPool custom{32, "custom"};
};

extern connectivity_data_pool_t connectivity_data_pools;

namespace com::tarnwell::connectivity10_11_1::pools {

// The largest buffer that the "buffer" pool holds.
inline constexpr size_t kPooledBufferBytes = 256;

// size bytes from the process allocator.
void* process_alloc(size_t size);
void process_free(void* block);

// A zero-filled map table of capacity slots (a power of two, at least 8).
trw_underlying_map_table_t* alloc_map_table(uint64_t capacity);
void free_map_table(trw_underlying_map_table_t* table);

// A zero-filled list table of capacity slots (2, 4, 8, 16, 64, 256 or more).
trw_underlying_list_table_t* alloc_list_table(uint64_t capacity);
void free_list_table(trw_underlying_list_table_t* table);

}  // namespace com::tarnwell::connectivity10_11_1::pools

#endif
