/*
 * Computes SHA-1 over whole 64-byte blocks, by processor instructions where present and by
 * portable code otherwise. The base class buffers the input and hands full blocks to compress;
 * getHash pads and finishes on a copy of the state.
 */
#include "runtime/SHA1.h"

#include <bit>

#include "runtime/ShaExtensions.h"

namespace com::veloq::zavuvivivu {

void SHA1::reset() {
  clearBlocks();
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  state_[4] = 0xc3d2e1f0;
}

void SHA1::compressPortable(uint32_t* state, const uint8_t* blocks, size_t count) {
  for (; count != 0; --count, blocks += 64) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = loadBE32(blocks + 4 * i);
    // Each later word mixes four earlier ones: w[16] is w[13] ^ w[8] ^ w[2] ^ w[0], rotated left
    // by one.
    for (int i = 16; i < 80; ++i) w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
#pragma GCC unroll 80
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) {
        // Bitwise choice without a branch: where b has a 1 the bit comes from c, elsewhere from d.
        f = d ^ (b & (c ^ d));
        k = 0x5a827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ed9eba1;
      } else if (i < 60) {
        f = (b & c) | (d & (b | c));
        k = 0x8f1bbcdc;
      } else {
        f = b ^ c ^ d;
        k = 0xca62c1d6;
      }
      const uint32_t t = std::rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = std::rotl(b, 30);
      b = a;
      a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
  }
}

namespace {
// Reads as false until initialised, so a digest made by an earlier static initialiser takes the
// portable path.
const bool useExtensions = shaExtensionsAvailable();
}  // namespace

void SHA1::compressBlocks(uint32_t* state, const uint8_t* blocks, size_t count) {
  if (useExtensions)
    sha1CompressWithExtensions(state, blocks, count);
  else
    compressPortable(state, blocks, count);
}

void SHA1::getHash(unsigned char* buffer) const {
  uint32_t state[5];
  // Padding compresses further blocks, so it works on this copy and add can continue afterwards.
  std::memcpy(state, state_, sizeof state);
  finishLengthPadded(buffer_, buffered_, processed_ + buffered_, true,
                     [&state](const uint8_t* blocks, size_t count) { compressBlocks(state, blocks, count); });
  storeBE32(state, 5, buffer);
}

std::string SHA1::getHash() const {
  unsigned char raw[kDigestBytes];
  getHash(raw);
  return digestHex(raw, kDigestBytes);
}

}  // namespace com::veloq::zavuvivivu
