// DataInternals: the walks over nested connectivity values that the C layer
// and the class layer share (release, deep copy, equality, hashing, map
// probing). Every walk keeps its own stack of frames instead of recursing, so
// deeply nested input cannot exhaust the thread's stack; only equality of
// map keys that are themselves maps recurses, bounded by kMaxKeyDepth.
//
// Thread safety: as the values walked (one thread at a time).
#ifndef VQCLIENT_CONNECTIVITY_DATAINTERNALS_H
#define VQCLIENT_CONNECTIVITY_DATAINTERNALS_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "connectivity/trw_data.h"
#include "vqcommon/vq_memory.h"

namespace com::tarnwell::connectivity10_11_1::internals {

// How deeply map keys may nest inside map keys before equality gives up with
// std::runtime_error (keys that deep never come from real data).
inline constexpr int kMaxKeyDepth = 100;

inline bool is_container(uint32_t tag) { return tag == trw_list || tag == trw_map; }

// A stack of walk frames: the first N in place, the rest on the heap.
// Exhausted memory ends the process, as everywhere in the data model, so
// the walks throw nothing of their own.
template <typename T, size_t N = 16>
class WorkStack {
 public:
  bool empty() const { return size_ == 0; }
  T& top() { return size_ <= N ? inline_[size_ - 1] : spill_[size_ - N - 1]; }
  void push(const T& frame) {
    if (size_ < N) {
      inline_[size_] = frame;
    } else {
      try {
        spill_.push_back(frame);
      } catch (const std::bad_alloc&) {
        vq_outOfMemory();
      }
    }
    ++size_;
  }
  void pop() {
    if (size_ > N) spill_.pop_back();
    --size_;
  }

 private:
  T inline_[N];
  std::vector<T> spill_;
  size_t size_ = 0;
};

// The common case of a key comparison, strings, without a call: the same
// block, or the same text. Other kinds go to equal_values.
inline bool same_string(const trw_underlying_data_t& a, const trw_underlying_data_t& b) {
  return a.payload.string == b.payload.string || __builtin_strcmp(a.payload.string, b.payload.string) == 0;
}

// The cached hash of a string value's block, or 0 when not yet computed.
inline uint64_t cached_string_hash(const trw_underlying_data_t& v) {
  return __atomic_load_n(&reinterpret_cast<const trw_underlying_string_t*>(v.payload.string - 16)->hash,
                         __ATOMIC_RELAXED);
}

// Releases what value owns.
void release_value(trw_underlying_data_t value) noexcept;
// A deep copy of value; map tables of the copy are sized so that no rebuild
// happens on the way.
trw_underlying_data_t copy_value(const trw_underlying_data_t& value);
// data_t equality; depth counts map-key lookups under way.
bool equal_values(const trw_underlying_data_t& a, const trw_underlying_data_t& b, int depth);
// hashes::hash of a raw value.
uint64_t hash_value(const trw_underlying_data_t& value, uint64_t seed);

// The probe of a map table for key under hash: found is the key's slot (or
// -1); free is the first deleted or empty slot on the way (or -1).
struct ProbeResult {
  int64_t found;
  int64_t free;
};
ProbeResult probe(const trw_underlying_map_table_t* table, const trw_underlying_data_t& key, uint64_t hash,
                  int depth);

}  // namespace com::tarnwell::connectivity10_11_1::internals

#endif
