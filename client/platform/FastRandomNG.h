// FastRandomNG: a fast 64-bit linear congruential generator for the engine's
// random-number methods and for the index structures that need cheap
// randomness when they rebalance. Not for anything that must be
// unpredictable: the whole state is the last value drawn.
//
// Each draw replaces the state with state * 0x5851F42D4C957F2D +
// 0x14057B7EF767814F (modulo 2^64) and uses the new state; two generators with
// the same seed give the same sequence.
//
// Thread safety: none. Each owner keeps its own generator.
#ifndef VQCLIENT_PLATFORM_FASTRANDOMNG_H
#define VQCLIENT_PLATFORM_FASTRANDOMNG_H

#include <cstdint>

#include "platform/Decimal64.h"

namespace vqsl {

class FastRandomNG {
 public:
  // Seeded with the wall clock in milliseconds since 1970.
  FastRandomNG();
  explicit FastRandomNG(uint64_t seed) : state_(seed) {}

  void setSeed(uint64_t seed) { state_ = seed; }
  uint64_t getSeed() const { return state_; }

  // One draw: the new state.
  uint64_t nextInt64u() { return draw(); }
  int64_t nextInt64() { return static_cast<int64_t>(draw()); }
  // One draw: its low 32 bits.
  uint32_t nextInt32u() { return static_cast<uint32_t>(draw()); }
  int32_t nextInt32() { return static_cast<int32_t>(draw()); }

  // One draw mapped to j * 2^-52 for some j in [0, 2^52): a double in [0, 1).
  double nextFloat64();
  // (hi - lo) * u + lo for one nextFloat64() value u.
  double nextFloat64(double lo, double hi) { return (hi - lo) * nextFloat64() + lo; }

  // A decimal in [0, 1) with 16 decimal places, uniform over those values;
  // takes about 1.8 draws on average.
  decimal64 nextDecimal64();
  // lo + u * (hi - lo) for one nextDecimal64() value u, in decimal arithmetic.
  decimal64 nextDecimal64(decimal64 lo, decimal64 hi) { return lo + nextDecimal64() * (hi - lo); }

  // One draw mapped onto the range between a and b (in either order), always
  // advancing the state, also when a equals b (the result is then a). With
  // lo the smaller and hi the larger bound: the unsigned form gives a value in
  // [lo, hi); the signed forms give [lo, hi) when lo >= 0 and (lo, hi] when
  // lo < 0, so the bound farther from zero is never returned when the range
  // lies on one side of zero.
  uint32_t nextInt32u(uint32_t a, uint32_t b);
  int32_t nextInt32(int32_t a, int32_t b);
  int64_t nextInt64(int64_t a, int64_t b);

 private:
  uint64_t draw() {
    state_ = state_ * 0x5851F42D4C957F2D + 0x14057B7EF767814F;
    return state_;
  }
  // x reduced modulo hi - lo, then placed after lo as described above.
  uint64_t mapToRange(uint64_t x, uint64_t lo, uint64_t hi, bool loNegative);

  uint64_t state_;
};

}  // namespace vqsl

#endif
