/*
 * Folds the message into four 32-bit words, 64 bytes at a time. The running digest in state_ and
 * the throwaway one in getHash share compressBlocks, which therefore takes the state as an
 * argument. The text digest is the raw one passed through digestHex.
 */
#include "runtime/MD5.h"

#include <bit>

namespace com::veloq::zavuvivivu {

namespace {

constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// The row is the round i / 16 and the column i & 3: step 17 takes row 1, column 1, a rotation by
// 9.
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

}  // namespace

// The constructor relies on this too, so state_ is never read unset.
void MD5::reset() {
  clearBlocks();
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
}

void MD5::compressBlocks(uint32_t* state, const uint8_t* blocks, size_t count) {
  for (; count != 0; --count, blocks += 64) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = loadLE32(blocks + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
#pragma GCC unroll 64
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      switch (i / 16) {
        case 0: f = d ^ (b & (c ^ d)); g = i; break;
        // g picks the message word: step 17 gives 5 * 17 + 1 = 86, and 86 & 15 = 6. The odd
        // factors make each round read all 16 words once.
        case 1: f = c ^ (d & (b ^ c)); g = (5 * i + 1) & 15; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
        default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
      }
      const uint32_t rotated = std::rotl(a + f + kSines[i] + m[g], kShifts[i / 16][i & 3]);
      a = d;
      d = c;
      c = b;
      b += rotated;
    }
    // The block's result is added to the state it began with, modulo 2^32; unsigned wrap-around is
    // intended here.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
  }
}

void MD5::getHash(unsigned char* buffer) const {
  // Padding is compressed into this copy, which leaves state_ ready for more data.
  uint32_t state[4] = {state_[0], state_[1], state_[2], state_[3]};
  finishLengthPadded(buffer_, buffered_, processed_ + buffered_, false,
                     [&state](const uint8_t* blocks, size_t count) { compressBlocks(state, blocks, count); });
  // Shifts put the low byte first on any host: 0x67452301 is written as 01 23 45 67.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) buffer[4 * i + j] = static_cast<unsigned char>(state[i] >> (8 * j));
}

std::string MD5::getHash() const {
  unsigned char raw[kDigestBytes];
  getHash(raw);
  return digestHex(raw, kDigestBytes);
}

}  // namespace com::veloq::zavuvivivu
