// Hashing of connectivity values: MurmurHash64A over each kind's bytes,
// walked with a frame stack for nested lists and maps.
#include "connectivity/hashes.h"

#include <cstring>
#include <stdexcept>

#include "DataInternals.h"

namespace com::tarnwell::connectivity10_11_1 {

namespace {

constexpr char kCustomKey[] = "Cannot use custom values as a key";

uint64_t hash_float(double d, uint64_t seed) {
  if (d == 0.0) d = 0.0;  // -0.0 equals +0.0, so it must hash the same
  return hashes::murmur_hash64a(&d, sizeof d, seed);
}

uint64_t hash_text(const char* text) { return hashes::murmur_hash64a(text, std::strlen(text), hashes::kSeed); }

uint64_t hash_buffer(const trw_underlying_buffer_t* b) {
  return hashes::murmur_hash64a(b == nullptr ? nullptr : b->bytes, b == nullptr ? 0 : b->length, hashes::kSeed);
}

// Any kind but lists and maps.
uint64_t hash_leaf(const trw_underlying_data_t& v, uint64_t seed) {
  switch (v.tag) {
    case trw_boolean: return seed ^ (static_cast<uint64_t>(v.payload.boolean != 0) - 1);
    case trw_float: return hash_float(v.payload.fp, seed);
    case trw_integer:
    case trw_decimal: return hashes::murmur_hash64a(&v.payload.raw, 8, seed);
    case trw_string: return trw_hash_string(v.payload.string);
    case trw_borrowed_string: return hash_text(v.payload.string);
    case trw_buffer: return hash_buffer(v.payload.buffer);
    case trw_custom: throw std::runtime_error(kCustomKey);
    default: return seed;  // empty and invalid tags
  }
}

struct HashFrame {
  const trw_underlying_data_t* container;
  uint64_t next;  // lists: element index; maps: 2 * slot + (0 key, 1 value)
  uint64_t acc;
};

}  // namespace

namespace internals {

uint64_t hash_value(const trw_underlying_data_t& value, uint64_t seed) {
  if (value.tag == trw_string) {
    uint64_t cached = cached_string_hash(value);
    if (cached != 0) return cached;
  }
  if (!is_container(value.tag)) return hash_leaf(value, seed);
  // A list folds its elements from kSeed, each element's hash seeding the
  // next; a map adds the hashes of its keys and values to kSeed. Neither
  // depends on the seed it is given, so a finished child's hash simply
  // replaces (list) or adds to (map) its parent's accumulator.
  WorkStack<HashFrame> stack;
  stack.push({&value, 0, hashes::kSeed});
  for (;;) {
    HashFrame& f = stack.top();
    const trw_underlying_data_t* child = nullptr;
    if (f.container->tag == trw_list) {
      const trw_underlying_list_table_t* t = f.container->payload.list.table;
      if (t != nullptr && f.next < t->length) child = &t->slots[f.next++];
    } else {
      const trw_underlying_map_table_t* t = f.container->payload.map.table;
      while (t != nullptr && f.next < 2 * t->capacity && t->slots[f.next / 2].key.tag == trw_empty) f.next += 2;
      if (t != nullptr && f.next < 2 * t->capacity) {
        const trw_underlying_map_table_entry_t& e = t->slots[f.next / 2];
        child = f.next % 2 == 0 ? &e.key : &e.value;
        ++f.next;
      }
    }
    if (child != nullptr) {
      if (is_container(child->tag)) {
        stack.push({child, 0, hashes::kSeed});
      } else if (f.container->tag == trw_list) {
        f.acc = hash_leaf(*child, f.acc);
      } else {
        f.acc += hash_leaf(*child, hashes::kSeed);
      }
      continue;
    }
    uint64_t done = f.acc;
    stack.pop();
    if (stack.empty()) return done;
    HashFrame& parent = stack.top();
    if (parent.container->tag == trw_list) {
      parent.acc = done;
    } else {
      parent.acc += done;
    }
  }
}

}  // namespace internals

namespace hashes {

uint64_t murmur_hash64a(const void* bytes, size_t len, uint64_t seed) noexcept {
  constexpr uint64_t m = 0xc6a4a7935bd1e995ULL;
  constexpr int r = 47;
  const unsigned char* data = static_cast<const unsigned char*>(bytes);
  uint64_t h = seed ^ (len * m);
  const unsigned char* end = data + (len / 8) * 8;
  for (; data != end; data += 8) {
    uint64_t k;
    std::memcpy(&k, data, 8);  // little-endian on every supported platform
    k *= m;
    k ^= k >> r;
    k *= m;
    h ^= k;
    h *= m;
  }
  size_t rest = len & 7;
  if (rest != 0) {
    for (size_t i = rest; i > 0; --i) h ^= static_cast<uint64_t>(data[i - 1]) << (8 * (i - 1));
    h *= m;
  }
  h ^= h >> r;
  h *= m;
  h ^= h >> r;
  return h;
}

uint64_t hash(const data_t& value, uint64_t seed) { return internals::hash_value(value.raw(), seed); }

uint64_t hash(const map_t& map) {
  trw_underlying_data_t v{};
  v.tag = trw_map;
  v.payload.map = map.raw();
  return internals::hash_value(v, kSeed);
}

uint64_t calculate_hash::operator()(double d) const noexcept { return hash_float(d, seed_); }

uint64_t calculate_hash::operator()(const char* text) const noexcept { return hash_text(text); }

uint64_t calculate_hash::operator()(const list_t& list) const {
  trw_underlying_data_t v{};
  v.tag = trw_list;
  v.payload.list = list.raw();
  return internals::hash_value(v, seed_);
}

uint64_t calculate_hash::operator()(const buffer_t& buffer) const noexcept {
  return murmur_hash64a(buffer.data(), buffer.size(), kSeed);
}

uint64_t calculate_hash::operator()(const trw_underlying_custom_t&) const { throw std::runtime_error(kCustomKey); }

}  // namespace hashes

}  // namespace com::tarnwell::connectivity10_11_1
