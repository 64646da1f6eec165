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
    EXPECT_EQ(vqtl::TypeUtil<int64_t>::hash(static_cast<int64_t>(c.value)), c.hash);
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
  std::string a("ab\0cd", 5);
  std::string b("ab\0xy", 5);
  EXPECT_EQ(Util::hash(a), vqtl::TypeUtilHashChar8("ab"));
  EXPECT_TRUE(Util::equal(a, b));
  EXPECT_FALSE(Util::equal(a, "abc"));
}

TEST(Hash, NaturalOrder) {
  EXPECT_TRUE(vqtl::TypeUtil<int>::less(-1, 0));
  EXPECT_TRUE(vqtl::TypeUtil<const char*>::less("abc", "abd"));
  EXPECT_TRUE(vqtl::TypeUtil<const char*>::less("abc", "\xe9"));  // unsigned bytes
  EXPECT_FALSE(vqtl::TypeUtil<std::string>::less("b", "a"));
  EXPECT_TRUE(vqtl::TypeUtil<const char*>::equal("same", std::string("same").c_str()));
}

TEST(Hash, HashKeyKeepsTheStoredHashOfACopiedString) {
  using Key = vqtl::HashKey<std::string, vqtl::TypeUtil<std::string>>;
  std::string text = "veloq.messaging";
  Key key(text);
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
  EXPECT_EQ(vqtl::impl::storedHashOf(2), 2u);
  EXPECT_EQ(vqtl::impl::storedHashOf(~uint64_t{0}), ~uint64_t{0});
}

}  // namespace
