// Integer text: digits are written from the least significant end, two at a
// time from a table, after the length has been found by comparisons, so the
// common short values need no division at all.
#include "platform/IntegerText.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "vqcommon/vq_memory.h"

namespace {

constexpr char kPairs[] =
    "00010203040506070809"
    "10111213141516171819"
    "20212223242526272829"
    "30313233343536373839"
    "40414243444546474849"
    "50515253545556575859"
    "60616263646566676869"
    "70717273747576777879"
    "80818283848586878889"
    "90919293949596979899";

constexpr uint64_t kPowersOfTen[20] = {1ULL,
                                       10ULL,
                                       100ULL,
                                       1000ULL,
                                       10000ULL,
                                       100000ULL,
                                       1000000ULL,
                                       10000000ULL,
                                       100000000ULL,
                                       1000000000ULL,
                                       10000000000ULL,
                                       100000000000ULL,
                                       1000000000000ULL,
                                       10000000000000ULL,
                                       100000000000000ULL,
                                       1000000000000000ULL,
                                       10000000000000000ULL,
                                       100000000000000000ULL,
                                       1000000000000000000ULL,
                                       10000000000000000000ULL};

// Number of decimal digits of v (1 to 20). The bit width gives the count to
// within one (1233 / 4096 approximates log10(2)); one comparison settles it.
int digitCount(uint64_t v) {
  if (v < 10) return 1;
  int estimate = (std::bit_width(v) * 1233) >> 12;
  return estimate + (v >= kPowersOfTen[estimate] ? 1 : 0);
}

void putPair(char* p, unsigned pair) { memcpy(p, kPairs + 2 * pair, 2); }

}  // namespace

extern "C" {

int i2s_buffered_n(int64_t value, char* buf) {
  char* o = buf;
  // The magnitude as unsigned, so that INT64_MIN needs no special case.
  uint64_t u = static_cast<uint64_t>(value);
  if (value < 0) {
    *o++ = '-';
    u = 0 - u;
  }
  int n = digitCount(u);
  char* p = o + n;
  while (u >= 100000000) {
    uint64_t q = u / 10000;
    auto r = static_cast<unsigned>(u - q * 10000);
    u = q;
    p -= 4;
    putPair(p, r / 100);
    putPair(p + 2, r % 100);
  }
  while (u >= 100) {
    uint64_t q = u / 100;
    p -= 2;
    putPair(p, static_cast<unsigned>(u - q * 100));
    u = q;
  }
  if (u >= 10) {
    putPair(p - 2, static_cast<unsigned>(u));
  } else {
    p[-1] = static_cast<char>('0' + u);
  }
  return static_cast<int>(o - buf) + n;
}

void i2s_buffered(int64_t value, char* buf) { buf[i2s_buffered_n(value, buf)] = '\0'; }

char* i2s(int64_t value) {
  auto* buf = static_cast<char*>(malloc(VQ_I2S_SIZE));
  if (buf == nullptr) vq_outOfMemory();
  i2s_buffered(value, buf);
  return buf;
}

}  // extern "C"
