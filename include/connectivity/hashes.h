// Hashing of connectivity values, on which map keys rest. Equal values have
// equal hashes: strings hash their text (owned and borrowed alike), floats
// fold -0.0 into +0.0, and a map's hash is the sum over its entries, so slot
// order does not matter. The hash of a string is cached in its block.
//
// Only the scalar kinds (boolean, float, integer, decimal) depend on the
// seed; strings, lists, maps and buffers always start from kSeed. A custom
// value, anywhere inside, throws std::runtime_error "Cannot use custom values
// as a key". Hashing never recurses on the stack, however deep the value.
//
// Thread safety: reads the value only (and may fill a string's cached hash,
// which concurrent readers compute to the same value).
#ifndef CONNECTIVITY_HASHES_H
#define CONNECTIVITY_HASHES_H

#include <cstddef>
#include <cstdint>

#include "connectivity/data_t.h"

namespace com::tarnwell::connectivity10_11_1::hashes {

// The seed of every map key's hash.
inline constexpr uint64_t kSeed = 0x243fcaf1;

// MurmurHash64A of len bytes (64-bit blocks read little-endian).
uint64_t murmur_hash64a(const void* bytes, size_t len, uint64_t seed) noexcept;

// The hash of value with seed.
uint64_t hash(const data_t& value, uint64_t seed = kSeed);
// The hash of a whole map: kSeed plus the hashes of every key and value.
uint64_t hash(const map_t& map);

// The same hash as a visitor for data_t::apply_visitor.
class calculate_hash {
 public:
  using result_type = uint64_t;
  explicit calculate_hash(uint64_t seed = kSeed) noexcept : seed_(seed) {}

  uint64_t operator()() const noexcept { return seed_; }
  uint64_t operator()(bool b) const noexcept { return seed_ ^ (static_cast<uint64_t>(b) - 1); }
  uint64_t operator()(double d) const noexcept;
  uint64_t operator()(int64_t i) const noexcept { return murmur_hash64a(&i, sizeof i, seed_); }
  uint64_t operator()(trw_underlying_decimal_t d) const noexcept { return murmur_hash64a(&d, sizeof d, seed_); }
  uint64_t operator()(const char* text) const noexcept;
  uint64_t operator()(const list_t& list) const;
  uint64_t operator()(const map_t& map) const { return hash(map); }
  uint64_t operator()(const buffer_t& buffer) const noexcept;
  [[noreturn]] uint64_t operator()(const trw_underlying_custom_t&) const;

 private:
  uint64_t seed_;
};

}  // namespace com::tarnwell::connectivity10_11_1::hashes

#endif
