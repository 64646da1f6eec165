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

// An 8-byte block as it is folded into the running hash.
inline uint64_t murmurMix(uint64_t k) {
  k *= kMurmurMultiplier;
  k ^= k >> kMurmurShift;
  return k * kMurmurMultiplier;
}

// The block k folded into the running hash h.
inline uint64_t murmurBlock(uint64_t h, uint64_t k) { return (h ^ murmurMix(k)) * kMurmurMultiplier; }

inline uint64_t load64(const void* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

// A text of 8 to 31 bytes (most keys) as the four 8-byte words that cover
// it: those at 0, min(8, n - 8), min(16, n - 8) and n - 8, all inside the
// text. Hashing it, comparing it and looking for a NUL in it then take these
// four loads, with no loop over its bytes and no library call.
struct ShortText {
  static bool fits(size_t n) { return n - 8 < 24; }

  ShortText(const void* text, size_t n) : size(n) {
    const auto* p = static_cast<const unsigned char*>(text);
    words[0] = load64(p);
    size_t last = n - 8;
    words[1] = load64(p + (last < 8 ? last : 8));
    words[2] = load64(p + (last < 16 ? last : 16));
    words[3] = load64(p + last);
  }

  // True when one of the bytes is 0. (Spelled out: a loop over the words
  // gets vectorised into stores and wider loads that stall.)
  bool hasNul() const {
    uint64_t bits = zeroBytes(words[0]) | zeroBytes(words[1]) | zeroBytes(words[2]) | zeroBytes(words[3]);
    return (bits & 0x8080808080808080ULL) != 0;
  }

  // Masked with 0x80 in every byte, nonzero exactly when a byte of w is 0.
  static uint64_t zeroBytes(uint64_t w) { return (w - 0x0101010101010101ULL) & ~w; }

  // Equal sizes and bytes.
  bool operator==(const ShortText& other) const {
    return size == other.size && ((words[0] ^ other.words[0]) | (words[1] ^ other.words[1]) |
                                  (words[2] ^ other.words[2]) | (words[3] ^ other.words[3])) == 0;
  }

  // MurmurHash64A of the text.
  uint64_t murmur(uint64_t seed) const {
    uint64_t h = murmurBlock(seed ^ (size * kMurmurMultiplier), words[0]);
    if (size >= 16) h = murmurBlock(h, words[1]);
    if (size >= 24) h = murmurBlock(h, words[2]);
    // The last size % 8 bytes, the top ones of the last word.
    if (size_t t = size & 7; t != 0) h = (h ^ (words[3] >> (64 - 8 * t))) * kMurmurMultiplier;
    return murmurFinish(h);
  }

  uint64_t words[4];
  size_t size;
};
}  // namespace impl

// MurmurHash64A of len bytes at key (8-byte blocks read little-endian, bytes
// unsigned). key may be null when len is 0. Inline, with the text hash below,
// because text keys hash on every table operation.
inline uint64_t murmurHash64A(const void* key, size_t len, uint64_t seed) {
  if (impl::ShortText::fits(len)) return impl::ShortText(key, len).murmur(seed);

  constexpr uint64_t m = impl::kMurmurMultiplier;
  const auto* data = static_cast<const unsigned char*>(key);
  uint64_t h = seed ^ (len * m);

  const unsigned char* blocksEnd = data + (len & ~size_t{7});
  for (; data != blocksEnd; data += 8) h = impl::murmurBlock(h, impl::load64(data));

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
  return impl::murmurFinish(impl::murmurBlock(kHashSeed ^ (8 * impl::kMurmurMultiplier), value));
}

// murmurHash64A(&value, 4, kHashSeed).
inline uint64_t murmurHash64A4(uint32_t value) {
  constexpr uint64_t m = impl::kMurmurMultiplier;
  uint64_t h = kHashSeed ^ (4 * m);
  h ^= value;
  h *= m;
  return impl::murmurFinish(h);
}

// The text hash of the size bytes at text: kEmptyTextHash when size is 0,
// else murmurHash64A(text, size, kHashSeed).
inline uint64_t TypeUtilHashChar8(const char* text, size_t size) {
  return size == 0 ? kEmptyTextHash : murmurHash64A(text, size, kHashSeed);
}

// The hash of the NUL-terminated text (bytes before the NUL, seed kHashSeed);
// kEmptyTextHash for "". text must not be null.
inline uint64_t TypeUtilHashChar8(const char* text) { return TypeUtilHashChar8(text, strlen(text)); }

// The same for a NUL-terminated UTF-16 text: its 2 x n bytes, kEmptyTextHash
// when it is empty. text must not be null.
uint64_t TypeUtilHashChar16(const char16_t* text);

namespace impl {
// True when one of the size bytes at text is NUL; text[size] must be one,
// as it is in a std::string.
inline bool hasNul(const char* text, size_t size) {
  if (ShortText::fits(size)) return ShortText(text, size).hasNul();
  return strlen(text) < size;
}
}  // namespace impl

}  // namespace vqtl

#endif
