/*
 * Checks the vqtl hash functions against fixed expected values and against a plain MurmurHash64A
 * written out here byte by byte. The same input goes through several entry points, such as a raw
 * buffer, a C string, a std::string or an integer utility, and they have to agree on the result.
 * The remaining tests pin the rules laid over the hash: empty text has a fixed hash of its own, a
 * std::string key ends at its first NUL, and a stored hash keeps clear of 0 and 1.
 */
#include "vqtl/Hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "vqtl/HashTable.h"
#include "vqtl/HashTypeUtil.h"

namespace {

// Expected values come from an independent implementation of MurmurHash64A.
TEST(Hash, TextHashesOfKnownInputs) {
  struct Case {
    const char* text;
    uint64_t hash;
  } cases[] = {
      {"", 574111},
      {"a", 0x60455235038d56cbULL},
      {"abc", 0x0e903061f4c485b4ULL},
      {"hello", 0x31a36a030d929a32ULL},
      {"12345678", 0x2847553ad2943424ULL},    // one whole block
      {"123456789", 0x6d6e5b1449ac5601ULL},   // a block and a tail
      {"veloq.messaging", 0xa29f23af39013894ULL},
      {"\xff\x80\x01", 0x8568adbbc2e20026ULL},  // bytes taken unsigned
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vqtl::TypeUtilHashChar8(c.text), c.hash) << '"' << c.text << '"';
    EXPECT_EQ(vqtl::TypeUtil<const char*>::hash(c.text), c.hash);
    EXPECT_EQ(vqtl::TypeUtil<std::string>::hash(c.text), c.hash);
  }
}

// MurmurHash64A as published: 8-byte blocks, then the tail byte by byte.
uint64_t referenceMurmur(const unsigned char* data, size_t len, uint64_t seed) {
  const uint64_t m = 0xc6a4a7935bd1e995ULL;
  // Mixing in the length separates inputs that differ only in trailing zero bytes, since a zero
  // tail byte changes nothing when it is XORed in below.
  uint64_t h = seed ^ (len * m);
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t k = 0;
    // Starts from the highest byte so that the first byte of the block ends up lowest, whatever
    // the host's byte order: "12345678" gives 0x3837363534333231.
    for (int b = 7; b >= 0; --b) k = k << 8 | data[i + b];
    k *= m;
    k ^= k >> 47;
    k *= m;
    h ^= k;
    h *= m;
  }
  if (i < len) {
    // With len 11 and i 8 this XORs data[10] << 16, data[9] << 8 and data[8] << 0. Keeping b one
    // above the index lets the unsigned counter stop at i even when i is 0. The multiplication
    // after it happens once per tail, and not at all when the length is a multiple of 8.
    for (size_t b = len; b > i; --b) h ^= uint64_t{data[b - 1]} << (8 * (b - 1 - i));
    h *= m;
  }
  h ^= h >> 47;
  h *= m;
  h ^= h >> 47;
  return h;
}

// Every length up to past the short-text range (8 to 31 bytes), at every
// alignment, through every entry point that hashes text.
TEST(Hash, TextHashesAgreeWithTheReferenceAtEveryLengthAndAlignment) {
  std::string pool;
  // The bytes cycle through 33, 70, 107, 144, 181 and 218. The furthest read ends at 7 + 40 = 47,
  // well inside the 80 bytes.
  for (int i = 0; i < 80; ++i) pool += static_cast<char>(0x21 + (i * 37) % 0xde);  // no NUL, high bytes too
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t len = 0; len <= 40; ++len) {
      // The C string entry point needs a NUL right after the text, which the pool does not have at
      // p + len, so it gets this copy.
      std::string text = pool.substr(offset, len);
      const char* p = pool.data() + offset;
      uint64_t expected = referenceMurmur(reinterpret_cast<const unsigned char*>(p), len, vqtl::kHashSeed);
      EXPECT_EQ(vqtl::murmurHash64A(p, len, vqtl::kHashSeed), expected) << len << " at " << offset;
      // The raw hash of no bytes is just the mixed seed, while the text hashes return a constant,
      // so the expectation changes only after the raw check.
      if (len == 0) expected = vqtl::kEmptyTextHash;
      EXPECT_EQ(vqtl::TypeUtilHashChar8(p, len), expected) << len << " at " << offset;
      EXPECT_EQ(vqtl::TypeUtilHashChar8(text.c_str()), expected) << len;
      EXPECT_EQ(vqtl::TypeUtil<std::string>::hash(text), expected) << len;
      EXPECT_TRUE(vqtl::TypeUtil<std::string>::quickHashIsHash(text)) << len;
    }
  }
}

// A NUL anywhere in a std::string ends its text for hash and equality, and
// tells the tables that the quick hash is not the hash.
TEST(Hash, StringKeysStopAtANulInEveryPosition) {
  using Util = vqtl::TypeUtil<std::string>;
  for (size_t len = 1; len <= 40; ++len) {
    // At position 0 the prefix is empty, so the string must hash like "" although its size is not
    // 0. At len - 1 the NUL is the last byte and must still be noticed.
    for (size_t at = 0; at < len; ++at) {
      std::string text(len, 'q');
      text[at] = '\0';
      std::string prefix(at, 'q');
      EXPECT_FALSE(Util::quickHashIsHash(text)) << len << " nul at " << at;
      EXPECT_EQ(Util::hash(text), vqtl::TypeUtilHashChar8(prefix.c_str())) << len << " nul at " << at;
      EXPECT_TRUE(Util::equal(text, prefix)) << len << " nul at " << at;
    }
  }
}

// Equal-sized strings that differ in any one byte are different keys.
TEST(Hash, StringEqualityComparesEveryByte) {
  using Util = vqtl::TypeUtil<std::string>;
  for (size_t len = 1; len <= 40; ++len) {
    std::string text(len, 'q');
    EXPECT_TRUE(Util::equal(text, std::string(len, 'q'))) << len;
    // The longer string agrees in all of the first len bytes, so only the size or the terminator
    // can tell the two apart.
    EXPECT_FALSE(Util::equal(text, std::string(len + 1, 'q'))) << len;
    for (size_t at = 0; at < len; ++at) {
      std::string other = text;
      other[at] = 'r';
      EXPECT_FALSE(Util::equal(text, other)) << len << " differing at " << at;
      EXPECT_FALSE(Util::equal(other, text)) << len << " differing at " << at;
    }
  }
}

// Each code unit counts as two bytes, low byte first: u"a" is hashed as 61 00 and so differs from
// the one-byte "a". Empty text shares its hash with the char version.
TEST(Hash, Char16HashesItsLittleEndianCodeUnits) {
  EXPECT_EQ(vqtl::TypeUtilHashChar16(u""), 574111u);
  EXPECT_EQ(vqtl::TypeUtilHashChar16(u"a"), 0x4750e850ebc6e34dULL);
  EXPECT_EQ(vqtl::TypeUtilHashChar16(u"h\u00e9llo"), 0xe475f0f3ae934c6aULL);
}

TEST(Hash, IntegerKeysHashTheirOwnBytes) {
  struct Case {
    uint64_t value;
    uint64_t hash;
  } wide[] = {{0, 0xd3a7101d1b4ebc20ULL}, {1, 0x47f9af630b2e90d9ULL}, {42, 0xa9053146cb5f81d3ULL},
              {0xdeadbeefcafebabeULL, 0x6044e4bf21ed8faaULL}};
  for (const Case& c : wide) {
    EXPECT_EQ(vqtl::murmurHash64A8(c.value), c.hash);
    EXPECT_EQ(vqtl::murmurHash64A(&c.value, 8, vqtl::kHashSeed), c.hash);
    EXPECT_EQ(vqtl::TypeUtil<uint64_t>::hash(c.value), c.hash);
    // The cast keeps the bit pattern, so 0xdeadbeefcafebabe turns negative but must hash the same.
    EXPECT_EQ(vqtl::TypeUtil<int64_t>::hash(static_cast<int64_t>(c.value)), c.hash);
    // A pointer is hashed by its address value. These made-up addresses must not be dereferenced.
    EXPECT_EQ(vqtl::TypeUtil<void*>::hash(reinterpret_cast<void*>(c.value)), c.hash);
  }
  struct Case32 {
    uint32_t value;
    uint64_t hash;
  } narrow[] = {{0, 0xa66c8de5fe447845ULL}, {7, 0xd7de27816304bd03ULL}, {0xffffffffu, 0xcce9cb4f730d897cULL}};
  for (const Case32& c : narrow) {
    EXPECT_EQ(vqtl::murmurHash64A4(c.value), c.hash);
    EXPECT_EQ(vqtl::murmurHash64A(&c.value, 4, vqtl::kHashSeed), c.hash);
    EXPECT_EQ(vqtl::TypeUtil<uint32_t>::hash(c.value), c.hash);
    // 0xffffffff becomes -1 here. It has to be hashed as four bytes; widening it to eight first
    // would give a different input and hash.
    EXPECT_EQ(vqtl::TypeUtil<int>::hash(static_cast<int>(c.value)), c.hash);
  }
}

TEST(Hash, SeedAndEmptyInput) {
  EXPECT_EQ(vqtl::murmurHash64A("abc", 3, 0), 0x9cc9c33498a95efbULL);
  // Only the text hashes special-case the empty input.
  EXPECT_NE(vqtl::murmurHash64A(nullptr, 0, vqtl::kHashSeed), vqtl::kEmptyTextHash);
}

TEST(Hash, StringKeysStopAtTheFirstNul) {
  using Util = vqtl::TypeUtil<std::string>;
  // The explicit size is needed because construction from the literal alone would stop at the NUL
  // and leave just "ab".
  std::string a("ab\0cd", 5);
  std::string b("ab\0xy", 5);
  EXPECT_EQ(Util::hash(a), vqtl::TypeUtilHashChar8("ab"));
  EXPECT_TRUE(Util::equal(a, b));
  EXPECT_FALSE(Util::equal(a, "abc"));
}

TEST(Hash, NaturalOrder) {
  EXPECT_TRUE(vqtl::TypeUtil<int>::less(-1, 0));
  EXPECT_TRUE(vqtl::TypeUtil<const char*>::less("abc", "abd"));
  // 0xe9 is 233 and sorts after 'a' (97). Compared as signed char it would be -23 and sort before
  // it.
  EXPECT_TRUE(vqtl::TypeUtil<const char*>::less("abc", "\xe9"));  // unsigned bytes
  EXPECT_FALSE(vqtl::TypeUtil<std::string>::less("b", "a"));
  // The temporary string puts the same text at another address, so comparing pointers would fail
  // here.
  EXPECT_TRUE(vqtl::TypeUtil<const char*>::equal("same", std::string("same").c_str()));
}

TEST(Hash, HashKeyKeepsTheStoredHashOfACopiedString) {
  using Key = vqtl::HashKey<std::string, vqtl::TypeUtil<std::string>>;
  std::string text = "veloq.messaging";
  Key key(text);
  // Changing the source after the key is built shows that the key owns its text and that its hash
  // still matches that text.
  text[0] = 'X';
  EXPECT_EQ(key.key, "veloq.messaging");
  EXPECT_EQ(key.hash, 0xa29f23af39013894ULL);
  EXPECT_EQ(Key("").hash, 574111u);

  EXPECT_TRUE(key.equalTo(Key("veloq.messaging")));
  EXPECT_TRUE(Key(std::string("a\0b", 3)).equalTo(Key(std::string("a\0c", 3))));
  EXPECT_FALSE(key.equalTo(Key("veloq.messagin")));
  // Equal texts under different stored hashes are different keys.
  EXPECT_FALSE(key.equalTo(Key(key.hash + 1, key.key)));
}

TEST(Hash, StoredHashesLeaveZeroAndOneFree) {
  EXPECT_EQ(vqtl::impl::storedHashOf(0), 2u);
  EXPECT_EQ(vqtl::impl::storedHashOf(1), 3u);
  // Hashes 0 and 2 are both stored as 2, so equal stored hashes do not prove equal keys.
  EXPECT_EQ(vqtl::impl::storedHashOf(2), 2u);
  // Only the two low values are moved. Adding 2 to every hash would wrap this one round to 1, a
  // reserved value.
  EXPECT_EQ(vqtl::impl::storedHashOf(~uint64_t{0}), ~uint64_t{0});
}

}  // namespace
