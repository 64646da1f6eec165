/*
 * Checks decimal64 hashing against fixed 64-bit values, then conversions to and from text. Table
 * rows go through parse, while encodings that text may not produce are built with fromBits, so
 * both routes have to end in the same hash for equal values.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include "platform/Decimal64.h"
#include "vqtl/Hash.h"

namespace {

struct HashCase {
  const char* text;
  uint64_t hash;
};

// Values that must hash alike whatever their encoding, and the hashes other
// components store and compare.
const HashCase kCases[] = {
    {"1", 0x47F9AF630B2E90D9ULL},       {"1.0", 0x47F9AF630B2E90D9ULL},   {"1.00", 0x47F9AF630B2E90D9ULL},
    {"0", 0xD3A7101D1B4EBC20ULL},       {"-0", 0xD3A7101D1B4EBC20ULL},    {"0E+5", 0xD3A7101D1B4EBC20ULL},
    {"-1", 0x544990B6762E240BULL},      {"12.5", 0x9EFED6C7D0056FFFULL},  {"12.50", 0x9EFED6C7D0056FFFULL},
    {"-12.5", 0x9EFED6C7D0056FFFULL},   {"Inf", 0x28637509257A91B3ULL},   {"-Inf", 0x8EC1EDE5D1A9E2B5ULL},
};

TEST(Decimal64HashTest, HashesTheValueNotTheEncoding) {
  for (const HashCase& c : kCases) {
    EXPECT_EQ(decimal64::parse(c.text).hash(), c.hash) << c.text;
  }
  // The integer key 1 of vqtl hashes like the decimal 1.
  EXPECT_EQ(vqtl::murmurHash64A8(1), decimal64::parse("1").hash());
}

TEST(Decimal64HashTest, EncodingsDifferButHashesAgree) {
  // 1.5 can be held as 15 x 10^-1 and 1.50 as 150 x 10^-2, so a hash taken over the raw bits would
  // separate equal values.
  EXPECT_NE(decimal64::parse("1.5").bits(), decimal64::parse("1.50").bits());
  EXPECT_EQ(decimal64::parse("1.5").hash(), decimal64::parse("1.50").hash());
  // The sign counts here, although the table gives 12.5 and -12.5 one hash.
  EXPECT_NE(decimal64::parse("1").hash(), decimal64::parse("-1").hash());
}

TEST(Decimal64HashTest, InfinityIgnoresTrailingBits) {
  // The top bits alone mark an infinity; 0x1234 sits in bits that carry no value.
  EXPECT_EQ(decimal64::fromBits(0x7800000000000000ULL | 0x1234).hash(), 0x28637509257A91B3ULL);
  EXPECT_EQ(decimal64::fromBits(0xF800000000000000ULL | 0x1).hash(), 0x8EC1EDE5D1A9E2B5ULL);
}

TEST(Decimal64HashTest, NonCanonicalLargeCoefficientHashesLikeZero) {
  // Large-coefficient form with every coefficient bit set: 2^53 + 2^51 - 1.
  uint64_t nonCanonical = 0x6000000000000000ULL | (uint64_t{398} << 51) | 0x7FFFFFFFFFFFFULL;
  // That coefficient, 11258999068426239, exceeds the 16-digit limit of 9999999999999999, and IEEE
  // 754 reads such an encoding as zero.
  EXPECT_EQ(decimal64::fromBits(nonCanonical).hash(), 0xD3A7101D1B4EBC20ULL);
}

TEST(Decimal64HashTest, NaNsHashDeterministically) {
  decimal64 nan = decimal64::DECIMAL64_NAN;
  EXPECT_EQ(nan.hash(), decimal64::fromBits(nan.bits()).hash());
  EXPECT_TRUE(nan.isNaN());
  EXPECT_FALSE(nan.isInf());
}

TEST(Decimal64HashTest, ConversionsFromBinaryNumbers) {
  char text[decimal64::kMaxTextSize];
  decimal64::fromInt64(INT64_MAX).toString(text);
  // INT64_MAX has 19 digits and decimal64 keeps 16, so 9223372036854775807 rounds up at its last
  // three.
  EXPECT_STREQ(text, "9223372036854776000");
  decimal64::fromDouble(0.1).toString(text);
  EXPECT_STREQ(text, "0.1");
  EXPECT_TRUE(decimal64::fromDouble(__builtin_nan("")).isNaN());
  decimal64::DECIMAL64_INFINITY.negate().toString(text);
  EXPECT_STREQ(text, "-Infinity");
}

}  // namespace
