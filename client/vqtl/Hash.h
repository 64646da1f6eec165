// The hash functions of the vqtl containers: MurmurHash64A (Austin Appleby's
// 64-bit hash for 64-bit machines) with the vqtl seed, and the text hashes
// built on it.
//
// Every vqtl hash is a pure function of the key's bytes, so it is the same in
// every process and on every run; other components may store or compare these
// values. The host is little-endian (x86-64), so "the bytes of a value" are
// its little-endian bytes.
//
// Thread safety: all functions are pure and may be called from any thread.
#ifndef VQCLIENT_VQTL_HASH_H
#define VQCLIENT_VQTL_HASH_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vqtl {

static_assert(std::endian::native == std::endian::little, "vqtl hashes read keys as little-endian bytes");

// The seed of every vqtl hash.
inline constexpr uint64_t kHashSeed = 0x243fcaf1;
// The hash of the empty text, 8-bit or 16-bit.
inline constexpr uint64_t kEmptyTextHash = 574111;

namespace impl {
inline constexpr uint64_t kMurmurMultiplier = 0xc6a4a7935bd1e995ULL;
inline constexpr int kMurmurShift = 47;

inline uint64_t murmurFinish(uint64_t h) {
  h ^= h >> kMurmurShift;
  h *= kMurmurMultiplier;
  h ^= h >> kMurmurShift;
  return h;
}
}  // namespace impl

// MurmurHash64A of len bytes at key (8-byte blocks read little-endian, bytes
// unsigned). key may be null when len is 0. Inline, with the text hash below,
// because text keys hash on every table operation.
inline uint64_t murmurHash64A(const void* key, size_t len, uint64_t seed) {
  constexpr uint64_t m = impl::kMurmurMultiplier;
  constexpr int r = impl::kMurmurShift;
  const auto* data = static_cast<const unsigned char*>(key);
  uint64_t h = seed ^ (len * m);

  const unsigned char* blocksEnd = data + (len & ~size_t{7});
  for (; data != blocksEnd; data += 8) {
    uint64_t k;
    memcpy(&k, data, 8);
    k *= m;
    k ^= k >> r;
    k *= m;
    h ^= k;
    h *= m;
  }

  switch (len & 7) {
    case 7: h ^= uint64_t{data[6]} << 48; [[fallthrough]];
    case 6: h ^= uint64_t{data[5]} << 40; [[fallthrough]];
    case 5: h ^= uint64_t{data[4]} << 32; [[fallthrough]];
    case 4: h ^= uint64_t{data[3]} << 24; [[fallthrough]];
    case 3: h ^= uint64_t{data[2]} << 16; [[fallthrough]];
    case 2: h ^= uint64_t{data[1]} << 8; [[fallthrough]];
    case 1:
      h ^= uint64_t{data[0]};
      h *= m;
  }
  return impl::murmurFinish(h);
}

// murmurHash64A(&value, 8, kHashSeed), inline because integer and pointer
// keys hash on every table operation.
inline uint64_t murmurHash64A8(uint64_t value) {
  constexpr uint64_t m = impl::kMurmurMultiplier;
  uint64_t h = kHashSeed ^ (8 * m);
  uint64_t k = value * m;
  k ^= k >> impl::kMurmurShift;
  k *= m;
  h ^= k;
  h *= m;
  return impl::murmurFinish(h);
}

// murmurHash64A(&value, 4, kHashSeed).
inline uint64_t murmurHash64A4(uint32_t value) {
  constexpr uint64_t m = impl::kMurmurMultiplier;
  uint64_t h = kHashSeed ^ (4 * m);
  h ^= value;
  h *= m;
  return impl::murmurFinish(h);
}

// The hash of the NUL-terminated text (bytes before the NUL, seed kHashSeed);
// kEmptyTextHash for "". text must not be null.
inline uint64_t TypeUtilHashChar8(const char* text) {
  size_t len = strlen(text);
  return len == 0 ? kEmptyTextHash : murmurHash64A(text, len, kHashSeed);
}

// The same for a NUL-terminated UTF-16 text: its 2 x n bytes, kEmptyTextHash
// when it is empty. text must not be null.
uint64_t TypeUtilHashChar16(const char16_t* text);

}  // namespace vqtl

#endif
