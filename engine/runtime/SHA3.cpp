#include "runtime/SHA3.h"

#include <bit>

namespace com::veloq::zavuvivivu {

namespace {

constexpr uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};

// Rotation of lane x + 5y (rho).
constexpr int kRho[25] = {0, 1, 62, 28, 27, 36, 44, 6, 55, 20, 3, 10, 43, 25, 39, 41, 45, 15, 21, 8, 18, 2, 61, 56, 14};

// Where lane x + 5y moves (pi): to y + 5 * ((2x + 3y) mod 5).
constexpr int piTarget(int i) { return (i / 5) + 5 * ((2 * (i % 5) + 3 * (i / 5)) % 5); }

void keccakF1600(uint64_t* a) {
  for (int round = 0; round < 24; ++round) {
    uint64_t c[5], d[5], b[25];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) d[x] = c[(x + 4) % 5] ^ std::rotl(c[(x + 1) % 5], 1);
#pragma GCC unroll 25
    for (int i = 0; i < 25; ++i) b[piTarget(i)] = std::rotl(a[i] ^ d[i % 5], kRho[i]);
#pragma GCC unroll 25
    for (int i = 0; i < 25; ++i) a[i] = b[i] ^ (~b[(i / 5) * 5 + (i + 1) % 5] & b[(i / 5) * 5 + (i + 2) % 5]);
    a[0] ^= kRoundConstants[round];
  }
}

}  // namespace

SHA3::SHA3(Bits bits) : blockSize_(200 - 2 * (static_cast<size_t>(bits) / 8)), bits_(bits) { reset(); }

void SHA3::reset() {
  clearBlocks();
  std::memset(lanes_, 0, sizeof lanes_);
}

void SHA3::compress(const uint8_t* blocks, size_t count) {
  const size_t laneCount = blockSize_ / 8;
  for (; count != 0; --count, blocks += blockSize_) {
    for (size_t i = 0; i < laneCount; ++i) {
      uint64_t lane;
      std::memcpy(&lane, blocks + 8 * i, 8);  // lanes are little-endian, as is this platform
      lanes_[i] ^= lane;
    }
    keccakF1600(lanes_);
  }
}

std::string SHA3::getHash() const {
  SHA3 last(*this);
  uint8_t block[144] = {};
  std::memcpy(block, buffer_, buffered_);
  // Domain byte and the final padding bit; they share a byte (0x86) when
  // only one byte of the block is free.
  block[buffered_] ^= 0x06;
  block[blockSize_ - 1] ^= 0x80;
  last.compress(block, 1);
  uint8_t out[64];
  std::memcpy(out, last.lanes_, bits_ / 8);
  return digestHex(out, bits_ / 8);
}

}  // namespace com::veloq::zavuvivivu
