/*
 * Compresses whole 64-byte blocks into a SHA-1 or SHA-256 state with the processor's SHA
 * instructions. Callers must have had true from the CPUID probe first, since the compression
 * functions do not check and would raise an illegal instruction elsewhere. Both reorder the state
 * into the instructions' lane order, keep it in registers across the blocks and store it once at
 * the end, so a count of 0 leaves it unchanged.
 */
#include "runtime/ShaExtensions.h"

#include <cpuid.h>
#include <immintrin.h>

namespace com::veloq::zavuvivivu {

bool shaExtensionsAvailable() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  const bool sha = b & (1u << 29);
  return ssse3 && sse41 && sha;
}

namespace {

// One group of four SHA-1 rounds; the round function is an immediate.
__attribute__((target("sha,sse4.1"))) inline __m128i sha1Rounds(__m128i abcd, __m128i e, int group) {
  // The immediate must be a compile-time constant, hence one call per value; groups 0-4, 5-9,
  // 10-14 and 15-19 cover rounds 0-19, 20-39, 40-59 and 60-79.
  switch (group / 5) {
    case 0: return _mm_sha1rnds4_epu32(abcd, e, 0);
    case 1: return _mm_sha1rnds4_epu32(abcd, e, 1);
    case 2: return _mm_sha1rnds4_epu32(abcd, e, 2);
    default: return _mm_sha1rnds4_epu32(abcd, e, 3);
  }
}

}  // namespace

__attribute__((target("sha,sse4.1"))) void sha1CompressWithExtensions(uint32_t* state, const uint8_t* blocks,
                                                                      size_t count) {
  // Reverses all 16 bytes, so big-endian words become native and the first word lands in the top
  // lane.
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1b);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; count != 0; --count, blocks += 64) {
    const __m128i abcdSaved = abcd, e0Saved = e0;
    __m128i w[4];  // the last four groups of message words
    __m128i previous = abcd;
    __m128i e = e0;
#pragma GCC unroll 20
    for (int g = 0; g < 20; ++g) {
      __m128i words;
      if (g < 4) {
        words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * g)), byteSwap);
      } else {
        // w is a ring whose oldest group sits at g & 3: at g = 4, words 0 to 15 in w[0] to w[3]
        // yield words 16 to 19.
        words = _mm_sha1msg2_epu32(
            _mm_xor_si128(_mm_sha1msg1_epu32(w[g & 3], w[(g + 1) & 3]), w[(g + 2) & 3]), w[(g + 3) & 3]);
      }
      w[g & 3] = words;
      // After the first group, E is the A of four rounds earlier rotated left by 30, which
      // sha1nexte takes from previous.
      e = g == 0 ? _mm_add_epi32(e0, words) : _mm_sha1nexte_epu32(previous, words);
      previous = abcd;
      abcd = sha1Rounds(abcd, e, g);
    }
    e0 = _mm_sha1nexte_epu32(previous, e0Saved);
    abcd = _mm_add_epi32(abcd, abcdSaved);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1b));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

__attribute__((target("sha,sse4.1"))) void sha256CompressWithExtensions(uint32_t* state, const uint8_t* blocks,
                                                                        size_t count) {
  // Swaps bytes within each word only; here the first word stays in the lowest lane.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // The instructions keep the state as ABEF and CDGH.
  __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xb1);
  __m128i cdgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1b);
  __m128i abef = _mm_alignr_epi8(dcba, cdgh, 8);
  cdgh = _mm_blend_epi16(cdgh, dcba, 0xf0);
  for (; count != 0; --count, blocks += 64) {
    const __m128i abefSaved = abef, cdghSaved = cdgh;
    __m128i w[4];
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      __m128i words;
      if (g < 4) {
        words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * g)), byteSwap);
      } else {
        __m128i sum = _mm_sha256msg1_epu32(w[g & 3], w[(g + 1) & 3]);
        // Adds the words seven back: at g = 4, words 9 to 12, straddling w[2] and w[3].
        sum = _mm_add_epi32(sum, _mm_alignr_epi8(w[(g + 3) & 3], w[(g + 2) & 3], 4));
        words = _mm_sha256msg2_epu32(sum, w[(g + 3) & 3]);
      }
      w[g & 3] = words;
      __m128i k = _mm_add_epi32(words, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256RoundConstants + 4 * g)));
      // Each call does two rounds with the low two lanes of k and returns the new ABEF, the old
      // one becoming CDGH; after two calls both names fit again.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(k, 0x0e));
    }
    abef = _mm_add_epi32(abef, abefSaved);
    cdgh = _mm_add_epi32(cdgh, cdghSaved);
  }
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xf0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

}  // namespace com::veloq::zavuvivivu
