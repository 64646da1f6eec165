// The interned string blocks, built at compile time.
#include "InternStrings.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// MurmurHash64A of a short text with the key seed, for constant blocks.
constexpr uint64_t hash_text(const char* text) {
  constexpr uint64_t m = 0xc6a4a7935bd1e995ULL;
  uint64_t len = 0;
  while (text[len] != 0) ++len;
  uint64_t h = 0x243fcaf1ULL ^ (len * m);
  uint64_t i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t k = 0;
    // Runs from byte 7 down to byte 0, so text[i] ends up lowest, as in a little-endian load; a
    // constant expression cannot reinterpret the characters as an integer.
    for (int b = 7; b >= 0; --b) k = (k << 8) | static_cast<unsigned char>(text[i + b]);
    k *= m;
    k ^= k >> 47;
    k *= m;
    h ^= k;
    h *= m;
  }
  if (len > i) {
    // The last one to seven bytes enter at their little-endian positions: for "true", b runs from
    // 4 to 1, shifting text[3] by 24 and text[0] by 0.
    for (uint64_t b = len - i; b > 0; --b) h ^= static_cast<uint64_t>(static_cast<unsigned char>(text[i + b - 1])) << (8 * (b - 1));
    h *= m;
  }
  h ^= h >> 47;
  h *= m;
  h ^= h >> 47;
  return h;
}

// Same layout as trw_underlying_string_t with room for the longest text.
struct InternedBlock {
  int64_t count;
  uint64_t hash;
  char text[8];
};
// as_string casts between the two types, so text read through the result must start at the same
// offset.
static_assert(offsetof(InternedBlock, text) == offsetof(trw_underlying_string_t, text));

// Sorted by strcmp.
constinit InternedBlock g_blocks[4] = {
    {1, hash_text(""), ""},
    {1, hash_text("0"), "0"},
    {1, hash_text("false"), "false"},
    {1, hash_text("true"), "true"},
};

trw_underlying_string_t* as_string(InternedBlock& block) {
  return reinterpret_cast<trw_underlying_string_t*>(&block);
}

}  // namespace

InternStringStructs internStrings;

trw_underlying_string_t* InternStringStructs::find(const char* text) const noexcept {
  // The first character leaves at most one candidate, so text must not be null. "01" reaches case
  // '0' but fails on text[1] and gives null.
  switch (text[0]) {
    case '\0':
      return as_string(g_blocks[0]);
    case '0':
      return text[1] == '\0' ? as_string(g_blocks[1]) : nullptr;
    case 'f':
      return std::strcmp(text, "false") == 0 ? as_string(g_blocks[2]) : nullptr;
    case 't':
      return std::strcmp(text, "true") == 0 ? as_string(g_blocks[3]) : nullptr;
    default:
      return nullptr;
  }
}
