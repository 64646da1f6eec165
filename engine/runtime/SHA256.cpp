/*
 * Computes SHA-256 over whole 64-byte blocks, choosing once per process between the processor's
 * SHA instructions and portable code. Both forms update the same eight-word state, so the choice
 * does not change the digest. The base class buffers input and passes on full blocks, while
 * getHash finishes on a copy and leaves the running message as it was.
 */
#include "runtime/SHA256.h"

#include <bit>

#include "runtime/ShaExtensions.h"

namespace com::veloq::zavuvivivu {

// The 16-byte alignment permits aligned 128-bit loads, four constants at a time.
alignas(16) const uint32_t kSha256RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

void SHA256::reset() {
  clearBlocks();
  static constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(state_, kInitial, sizeof state_);
}

void SHA256::compressPortable(uint32_t* state, const uint8_t* blocks, size_t count) {
  for (; count != 0; --count, blocks += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = loadBE32(blocks + 4 * i);
    // Extends the 16 message words to 64; w[16], for instance, is w[0] + s0 of w[1] + w[9] + s1 of
    // w[14], modulo 2^32.
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
#pragma GCC unroll 64
    for (int i = 0; i < 64; ++i) {
      const uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
      // Takes the bit of f where e has a 1 and the bit of g where it has a 0.
      const uint32_t choose = g ^ (e & (f ^ g));
      const uint32_t t1 = h + s1 + choose + kSha256RoundConstants[i] + w[i];
      const uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
      // Each bit is the value that at least two of a, b and c share: bits 1, 0, 1 give 1.
      const uint32_t majority = (a & b) | (c & (a | b));
      // The shift must run from h down to a, so that each variable is read before it is
      // overwritten; e needs the old d, and a comes last.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + s0 + majority;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

namespace {
const bool useExtensions = shaExtensionsAvailable();
}  // namespace

void SHA256::compressBlocks(uint32_t* state, const uint8_t* blocks, size_t count) {
  if (useExtensions)
    sha256CompressWithExtensions(state, blocks, count);
  else
    compressPortable(state, blocks, count);
}

void SHA256::getHash(unsigned char* buffer) const {
  uint32_t state[8];
  std::memcpy(state, state_, sizeof state);
  // The length passed on counts the bytes already compressed plus those still waiting in the
  // buffer.
  finishLengthPadded(buffer_, buffered_, processed_ + buffered_, true,
                     [&state](const uint8_t* blocks, size_t count) { compressBlocks(state, blocks, count); });
  storeBE32(state, 8, buffer);
}

std::string SHA256::getHash() const {
  unsigned char raw[kDigestBytes];
  getHash(raw);
  return digestHex(raw, kDigestBytes);
}

}  // namespace com::veloq::zavuvivivu
