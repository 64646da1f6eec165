/*
 * Drives the hash map through its C functions and checks sizing, growth, shrinking, removal,
 * release callbacks and iterators, then the string hash, string compare and prime helpers. Most
 * tests use small integers cast to pointers as keys and values. Fixed cases pin one rule at a time
 * with worked sizes; the random test then runs a map beside ModelMap and compares the two after
 * each operation. Many checks read the map's own fields, so a change of growth policy fails here
 * even when lookups still work. Maps from the ctor end with the dtor, and those set up by init end
 * with cleanup.
 */
#include "vqcommon/vq_hashmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vqcommon/vq_memory.h"

namespace {

// The pointers made here are only compared, hashed and cast back, never dereferenced, so any
// number will do. Keys and values start at 1 because null means "not found".
void* P(uintptr_t n) { return reinterpret_cast<void*>(n); }
uintptr_t N(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Integer keys spread over the buckets by a multiplicative hash.
uint32_t hashNumber(const void* key) { return static_cast<uint32_t>(N(key) * 2654435761u); }
// Tells equal from unequal only. The result gives no ordering, so it suits a map that just asks
// whether two keys match.
int compareNumber(const void* a, const void* b) { return a == b ? 0 : 1; }

HashMap* numberMap(uint32_t initialSize, bool shrink, VQ_HashReleaseFunction release = nullptr) {
  return vq_HashMap_ctor(hashNumber, compareNumber, nullptr, release, initialSize, shrink);
}

// An empty map gives a null iterator, so the loop is skipped and the dtor receives null. Otherwise
// the walk ends when next returns false, and the iterator must then be not valid.
std::vector<uintptr_t> forwardKeys(HashMap* map) {
  std::vector<uintptr_t> keys;
  HashMapIterator* it = vq_HashMap_first(map);
  for (bool more = it != nullptr; more; more = vq_HashMapIterator_next(it)) keys.push_back(N(vq_HashMapIterator_key(it)));
  EXPECT_FALSE(vq_HashMapIterator_valid(it));
  vq_HashMapIterator_dtor(it);
  return keys;
}

// Walks from last to first, then reverses the result, so it can be compared directly with
// forwardKeys.
std::vector<uintptr_t> backwardKeys(HashMap* map) {
  std::vector<uintptr_t> keys;
  HashMapIterator* it = vq_HashMap_last(map);
  for (bool more = it != nullptr; more; more = vq_HashMapIterator_back(it)) keys.push_back(N(vq_HashMapIterator_key(it)));
  vq_HashMapIterator_dtor(it);
  std::reverse(keys.begin(), keys.end());
  return keys;
}

// Shared by the tests that use recordRelease. Destroying a map also releases its entries, so each
// test clears this list just before the calls it measures.
std::vector<uintptr_t> g_released;
// The value returned here is what vq_HashMap_remove and vq_HashMap_replace hand back to their
// caller.
void* recordRelease(HashMapEntry* entry) {
  g_released.push_back(N(entry->key));
  return entry->value;
}

// The bucket count is the largest power of two not above a quarter of the size, and at least 4:
// 100 / 4 = 25 gives 16 buckets, mask 15. The store takes the requested size as it is, but at
// least 16.
TEST(HashMap, InitialSizeGivesBucketsAndStore) {
  struct Case {
    uint32_t requested;
    uint32_t mask;
    uint32_t storeCapacity;
  } cases[] = {
      {0, 3, 16}, {16, 3, 16}, {20, 3, 20}, {31, 3, 31}, {32, 7, 32}, {100, 15, 100}, {1024, 255, 1024},
  };
  for (const Case& c : cases) {
    HashMap map;
    vq_HashMap_init(&map, hashNumber, compareNumber, nullptr, nullptr, c.requested, false);
    EXPECT_EQ(map.mask, c.mask) << c.requested;
    EXPECT_EQ(map.storeCapacity, c.storeCapacity) << c.requested;
    EXPECT_EQ(map.initialSize, std::max(c.requested, 16u));
    EXPECT_TRUE(vq_HashMap_empty(&map));
    vq_HashMap_cleanup(&map);
  }
}

TEST(HashMap, BucketsGrowAtFourPerBucketAndStoreWhenFull) {
  HashMap* map = numberMap(0, false);
  for (uintptr_t k = 1; k <= 15; ++k) ASSERT_NE(vq_HashMap_addQuick(map, P(k), P(k)), nullptr);
  EXPECT_EQ(map->mask, 3u);
  EXPECT_EQ(map->storeCapacity, 16u);
  // The 16th entry would make four per bucket on 4 buckets, so they double to 8. It still fits the
  // store of 16; only the 17th makes that double.
  vq_HashMap_addQuick(map, P(16), P(16));
  EXPECT_EQ(map->mask, 7u);
  EXPECT_EQ(map->storeCapacity, 16u);
  vq_HashMap_addQuick(map, P(17), P(17));
  EXPECT_EQ(map->storeCapacity, 32u);
  EXPECT_EQ(vq_HashMap_size(map), 17u);
  for (uintptr_t k = 1; k <= 17; ++k) EXPECT_EQ(vq_HashMap_findValue(map, P(k)), P(k));
  vq_HashMap_dtor(map);
}

TEST(HashMap, AddingAPresentKeyAddsNothing) {
  HashMap* map = numberMap(0, false);
  EXPECT_NE(vq_HashMap_addQuick(map, P(5), P(50)), nullptr);
  EXPECT_EQ(vq_HashMap_addQuick(map, P(5), P(51)), nullptr);
  EXPECT_EQ(vq_HashMap_size(map), 1u);

  // Unlike addQuick, add returns an iterator even when the key is present. It is not valid but
  // still has to be destroyed.
  HashMapIterator* it = vq_HashMap_add(map, P(5), P(52));
  ASSERT_NE(it, nullptr);
  EXPECT_FALSE(vq_HashMapIterator_valid(it));
  EXPECT_EQ(vq_HashMapIterator_key(it), nullptr);
  vq_HashMapIterator_dtor(it);

  it = vq_HashMap_add(map, P(6), P(60));
  EXPECT_TRUE(vq_HashMapIterator_valid(it));
  EXPECT_EQ(vq_HashMapIterator_key(it), P(6));
  EXPECT_EQ(vq_HashMapIterator_value(it), P(60));
  vq_HashMapIterator_dtor(it);
  EXPECT_EQ(vq_HashMap_findValue(map, P(5)), P(50));
  EXPECT_EQ(vq_HashMap_size(map), 2u);
  vq_HashMap_dtor(map);
}

TEST(HashMap, WithoutShrinkingRemovalKeepsBucketsAndStore) {
  HashMap* map = numberMap(0, false);
  for (uintptr_t k = 1; k <= 100; ++k) vq_HashMap_addQuick(map, P(k), P(k));
  // Buckets double at the 16th, 32nd and 64th entry, 4 to 32, and the next doubling would come at
  // the 128th. The store doubles at the 17th, 33rd and 65th, 16 to 128.
  EXPECT_EQ(map->mask, 31u);
  EXPECT_EQ(map->storeCapacity, 128u);
  for (uintptr_t k = 1; k <= 100; ++k) vq_HashMap_remove(map, P(k));
  EXPECT_TRUE(vq_HashMap_empty(map));
  EXPECT_EQ(map->mask, 31u);
  EXPECT_EQ(map->storeCapacity, 128u);
  vq_HashMap_dtor(map);
}

TEST(HashMap, ShrinkingMapReturnsToItsSmallestForm) {
  HashMap* map = numberMap(0, true);
  for (uintptr_t k = 1; k <= 100; ++k) vq_HashMap_addQuick(map, P(k), P(k));
  for (uintptr_t k = 1; k <= 100; ++k) {
    vq_HashMap_remove(map, P(k));
    // Each removal may move entries to smaller buckets or a smaller store, so a sample of the
    // remaining keys is looked up after every one.
    for (uintptr_t other = k + 1; other <= 100; other += 7) ASSERT_TRUE(vq_HashMap_exists(map, P(other)));
  }
  EXPECT_EQ(map->mask, 3u);
  EXPECT_EQ(map->storeCapacity, 16u);
  vq_HashMap_dtor(map);
}

// A requested size that is not a power of two gives a store that cannot be
// shrunk by 1024 without losing entries; the store halves instead.
TEST(HashMap, StoreShrinkNeverDropsLiveEntries) {
  HashMap* map = numberMap(550, true);
  for (uintptr_t k = 1; k <= 600; ++k) vq_HashMap_addQuick(map, P(k), P(k));
  ASSERT_EQ(map->storeCapacity, 1100u);
  // The 551st entry doubled the store from 550 to 1100. Removing 326 of 600 leaves 274, the first
  // count below 1100 / 4 = 275, so it shrinks now. Taking off 1024 would leave 76 slots for 274
  // entries; halving leaves 550.
  for (uintptr_t k = 1; k <= 326; ++k) vq_HashMap_remove(map, P(k));
  EXPECT_EQ(vq_HashMap_size(map), 274u);
  EXPECT_EQ(map->storeCapacity, 550u);
  for (uintptr_t k = 327; k <= 600; ++k) ASSERT_EQ(vq_HashMap_findValue(map, P(k)), P(k));
  vq_HashMap_dtor(map);
}

TEST(HashMap, RemoveAndReplaceHandBackTheReleaseResult) {
  HashMap* map = numberMap(0, true, recordRelease);
  vq_HashMap_addQuick(map, P(1), P(10));
  vq_HashMap_addQuick(map, P(2), P(20));
  g_released.clear();
  EXPECT_EQ(vq_HashMap_remove(map, P(1)), P(10));
  EXPECT_EQ(vq_HashMap_remove(map, P(1)), nullptr);
  EXPECT_EQ(vq_HashMap_replace(map, P(2), P(21)), P(20));
  EXPECT_EQ(vq_HashMap_findValue(map, P(2)), P(21));
  EXPECT_EQ(vq_HashMap_replace(map, P(3), P(30)), nullptr);
  EXPECT_EQ(vq_HashMap_findValue(map, P(3)), P(30));
  // Key 1 was released by the first remove and key 2 by the replace. The second remove of 1 found
  // nothing, and replacing the absent key 3 only added it.
  EXPECT_EQ(g_released, (std::vector<uintptr_t>{1, 2}));
  EXPECT_EQ(vq_HashMap_size(map), 2u);
  vq_HashMap_dtor(map);

  // Without a release callback a removal still happens but hands back null.
  map = numberMap(0, false);
  vq_HashMap_addQuick(map, P(1), P(10));
  EXPECT_EQ(vq_HashMap_remove(map, P(1)), nullptr);
  EXPECT_FALSE(vq_HashMap_exists(map, P(1)));
  vq_HashMap_dtor(map);
}

TEST(HashMap, FindValueAndRemoveSkipsReleaseAndKeepsTheEntryReadable) {
  HashMap* map = numberMap(0, true, recordRelease);
  for (uintptr_t k = 1; k <= 20; ++k) vq_HashMap_addQuick(map, P(k), P(k * 10));
  g_released.clear();
  // The entry has left the map but its key and value can still be read. ModelMap expects no store
  // shrinking on this path, in contrast to vq_HashMap_remove.
  HashMapEntry* entry = vq_HashMap_findValueAndRemove(map, P(7));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->key, P(7));
  EXPECT_EQ(entry->value, P(70));
  EXPECT_TRUE(g_released.empty());
  EXPECT_EQ(vq_HashMap_size(map), 19u);
  EXPECT_FALSE(vq_HashMap_exists(map, P(7)));
  EXPECT_EQ(vq_HashMap_findValueAndRemove(map, P(7)), nullptr);
  vq_HashMap_dtor(map);
}

TEST(HashMap, RemoveAllReleasesInIterationOrderAndClearReleasesNothing) {
  HashMap* map = numberMap(0, true, recordRelease);
  for (uintptr_t k = 1; k <= 40; ++k) vq_HashMap_addQuick(map, P(k), P(k));
  std::vector<uintptr_t> order = forwardKeys(map);
  // 40 entries give 16 buckets, mask 15. Emptying the map takes one halving step to mask 7, not
  // straight down to the smallest mask, 3.
  uint32_t mask = map->mask;
  g_released.clear();
  vq_HashMap_removeAll(map);
  EXPECT_EQ(g_released, order);
  EXPECT_TRUE(vq_HashMap_empty(map));
  EXPECT_EQ(map->mask, (mask + 1) / 2 - 1);  // halved once

  for (uintptr_t k = 1; k <= 40; ++k) vq_HashMap_addQuick(map, P(k), P(k));
  g_released.clear();
  vq_HashMap_clear(map);
  EXPECT_TRUE(g_released.empty());
  EXPECT_TRUE(vq_HashMap_empty(map));
  EXPECT_EQ(vq_HashMap_first(map), nullptr);
  EXPECT_FALSE(vq_HashMap_exists(map, P(1)));
  vq_HashMap_addQuick(map, P(1), P(1));
  EXPECT_EQ(forwardKeys(map), std::vector<uintptr_t>{1});
  // Cleared again so that the list holds only what the dtor releases: the one entry still in the
  // map.
  g_released.clear();
  vq_HashMap_dtor(map);
  EXPECT_EQ(g_released, std::vector<uintptr_t>{1});
}

TEST(HashMap, IteratorEdges) {
  HashMap* map = numberMap(0, false);
  EXPECT_EQ(vq_HashMap_first(map), nullptr);
  EXPECT_EQ(vq_HashMap_last(map), nullptr);
  EXPECT_EQ(vq_HashMap_find(map, P(1)), nullptr);
  EXPECT_FALSE(vq_HashMapIterator_valid(nullptr));

  vq_HashMap_addQuick(map, P(1), P(10));
  vq_HashMap_addQuick(map, P(2), P(20));
  HashMapIterator* it = vq_HashMap_first(map);
  EXPECT_FALSE(vq_HashMapIterator_back(it));  // before the first entry
  EXPECT_FALSE(vq_HashMapIterator_valid(it));
  EXPECT_FALSE(vq_HashMapIterator_next(it));  // stays not valid
  EXPECT_EQ(vq_HashMapIterator_value(it), nullptr);
  vq_HashMapIterator_dtor(it);

  it = vq_HashMap_find(map, P(2));
  ASSERT_TRUE(vq_HashMapIterator_valid(it));
  EXPECT_EQ(vq_HashMapIterator_value(it), P(20));
  vq_HashMapIterator_dtor(it);

  // On an emptied map the iterator is left as it was.
  it = vq_HashMap_first(map);
  // Only the pointer is kept and compared later; the entry is not read after the clear.
  HashMapEntry* before = it->entry;
  vq_HashMap_clear(map);
  EXPECT_FALSE(vq_HashMapIterator_next(it));
  EXPECT_EQ(it->entry, before);
  vq_HashMapIterator_dtor(it);
  vq_HashMap_dtor(map);
}

char* copyKey(const void* key) { return vq_strdup(static_cast<const char*>(key)); }

// String keys as the configuration files use them: the map owns copies.
TEST(HashMap, StringKeysWithCopiesOwnedByTheMap) {
  HashMap map;
  vq_HashMap_init(
      &map, vq_String_hash, vq_String_compare,
      [](HashMapEntry* entry, const void* key, void* value) {
        entry->key = copyKey(key);
        entry->value = value;
      },
      [](HashMapEntry* entry) -> void* {
        // The map owns just the key copy made on insertion. The value is a plain number, so it is
        // returned and not freed.
        vq_free(entry->key);
        return entry->value;
      },
      0, true);
  std::vector<std::string> keys;
  for (int i = 0; i < 200; ++i) keys.push_back("category." + std::to_string(i));
  // Values are i + 1 so that the first one is not null and can be told from a missing key.
  for (int i = 0; i < 200; ++i) vq_HashMap_addQuick(&map, keys[i].c_str(), P(i + 1));
  // A separate buffer with the same characters shows that lookup goes by content, not by the key's
  // address.
  char probe[32];
  strcpy(probe, "category.17");
  EXPECT_EQ(vq_HashMap_findValue(&map, probe), P(18));
  EXPECT_NE(vq_HashMap_addQuick(&map, "", P(999)), nullptr);
  EXPECT_EQ(vq_HashMap_findValue(&map, ""), P(999));
  for (int i = 0; i < 200; i += 2) EXPECT_EQ(vq_HashMap_remove(&map, keys[i].c_str()), P(i + 1));
  // 200 keys and one more were added, and the 100 with an even index were removed.
  EXPECT_EQ(vq_HashMap_size(&map), 101u);
  EXPECT_FALSE(vq_HashMap_exists(&map, "category.0"));
  EXPECT_TRUE(vq_HashMap_exists(&map, "category.1"));
  vq_HashMap_cleanup(&map);
}

// Reference behaviour: buckets as std::vectors with the documented placement,
// growth, swap-with-last removal, shrinking and store sizing.
struct ModelMap {
  std::vector<std::vector<uintptr_t>> buckets;
  uint32_t mask;
  uint32_t storeCapacity;
  // Slots handed out since the store was last compacted or emptied, including those of removed
  // entries. It can therefore exceed count, which holds live entries only.
  uint32_t storeUsed = 0;
  uint32_t count = 0;
  bool shrink;

  // Mask and store size come from the real map, so the initial sizing is not modelled here.
  ModelMap(uint32_t m, uint32_t store, bool s) : buckets(m + 1), mask(m), storeCapacity(store), shrink(s) {}

  std::vector<uintptr_t>& bucketOf(uintptr_t key) { return buckets[hashNumber(P(key)) & mask]; }
  // Old buckets are walked in index order and keys appended, so the new order depends on the old
  // one. Iteration order is compared with the map's, so this walk must stay as it is.
  void rebucket(uint32_t newMask) {
    std::vector<std::vector<uintptr_t>> next(newMask + 1);
    for (const auto& bucket : buckets)
      for (uintptr_t key : bucket) next[hashNumber(P(key)) & newMask].push_back(key);
    buckets.swap(next);
    mask = newMask;
  }
  void shrinkBuckets() {
    if (shrink && mask > 3) rebucket((mask + 1) / 2 - 1);
  }
  void add(uintptr_t key) {
    // Tested before counting the new key: with mask 3 it fires at 15 entries, so the 16th goes
    // into 8 buckets.
    if (count == 4 * mask + 3) rebucket(2 * mask + 1);
    ++count;
    if (storeUsed == storeCapacity) {
      storeCapacity = storeCapacity < 1024 ? 2 * storeCapacity : storeCapacity + 1024;
      // Growing also drops the slots of removed entries. With 16 slots used but 10 keys live, an
      // add gives capacity 32 and, after the increment below, 11 used.
      storeUsed = count - 1;
    }
    ++storeUsed;
    bucketOf(key).push_back(key);
  }
  // The key must be present, since the search result is written through unchecked. The bucket's
  // last key fills the gap, so removing a from a, b, c leaves c, b.
  void remove(uintptr_t key, bool compactStore) {
    auto& bucket = bucketOf(key);
    auto at = std::find(bucket.begin(), bucket.end(), key);
    *at = bucket.back();
    bucket.pop_back();
    --count;
    // Comes after the pop because rebucketing replaces the vectors that bucket refers to. With
    // mask 7 the buckets halve once 7 keys are left.
    if (count <= mask) shrinkBuckets();
    if (compactStore && shrink && storeCapacity > 16 && count < storeCapacity / 4) {
      uint32_t half = storeCapacity / 2;
      // The smaller cut wins, with a floor of 16: 2124 becomes 1100 rather than 1062, 1100 becomes
      // 550 rather than 76, and 20 becomes 16.
      storeCapacity = std::max({half, storeCapacity > 1024 ? storeCapacity - 1024 : 0, 16u});
      storeUsed = count;
    }
  }
  // Store capacity stays as it is; only its use returns to zero. Buckets shrink by one step at
  // most, however large they were.
  void empty() {
    for (auto& bucket : buckets) bucket.clear();
    count = 0;
    storeUsed = 0;
    shrinkBuckets();
  }
  std::vector<uintptr_t> order() const {
    std::vector<uintptr_t> keys;
    for (const auto& bucket : buckets) keys.insert(keys.end(), bucket.begin(), bucket.end());
    return keys;
  }
};

TEST(HashMap, RandomOperationsMatchTheModel) {
  for (uint32_t initialSize : {0u, 20u, 550u}) {
    for (bool shrink : {false, true}) {
      // The seed is fixed per initial size, so a failure repeats, and the shrinking and
      // non-shrinking runs get the same operations.
      std::mt19937 random(99 + initialSize);
      HashMap* map = numberMap(initialSize, shrink);
      ModelMap model(map->mask, map->storeCapacity, shrink);
      // The live keys in a flat list, so that a random one can be picked for removal. Its order
      // has nothing to do with the map's.
      std::vector<uintptr_t> present;
      for (int step = 0; step < 30000; ++step) {
        // Phases of mostly adding and mostly removing sweep the size up and down.
        bool growing = (step / 3000) % 2 == 0;
        // Adds take 700 of 1000 draws in a growing phase and 300 in the other. Draws 998 and 999
        // clear the map, and the rest remove a key.
        unsigned op = random() % 1000;
        if (op < (growing ? 700u : 300u)) {
          uintptr_t key = 1 + random() % 5000;
          bool isNew = std::find(present.begin(), present.end(), key) == present.end();
          EXPECT_EQ(vq_HashMap_addQuick(map, P(key), P(key * 3)) != nullptr, isNew);
          if (isNew) {
            model.add(key);
            present.push_back(key);
          }
        } else if (op < 998) {
          if (present.empty()) continue;
          size_t i = random() % present.size();
          uintptr_t key = present[i];
          present[i] = present.back();
          present.pop_back();
          // Even draws use the removal that may shrink the store, odd ones the removal that leaves
          // it alone.
          if (op % 2 == 0) {
            vq_HashMap_remove(map, P(key));
            model.remove(key, true);
          } else {
            HashMapEntry* entry = vq_HashMap_findValueAndRemove(map, P(key));
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->value, P(key * 3));
            model.remove(key, false);
          }
        } else {
          vq_HashMap_clear(map);
          model.empty();
          present.clear();
        }
        ASSERT_EQ(vq_HashMap_size(map), model.count);
        ASSERT_EQ(map->mask, model.mask) << "step " << step;
        ASSERT_EQ(map->storeCapacity, model.storeCapacity) << "step " << step;
        ASSERT_EQ(map->storeUsed, model.storeUsed) << "step " << step;
        // Walking the whole map both ways is slow, so order and values are compared only on every
        // 97th step, while sizes are compared after each operation.
        if (step % 97 == 0) {
          std::vector<uintptr_t> expected = model.order();
          ASSERT_EQ(forwardKeys(map), expected) << "step " << step;
          ASSERT_EQ(backwardKeys(map), expected) << "step " << step;
          for (uintptr_t key : present) ASSERT_EQ(vq_HashMap_findValue(map, P(key)), P(key * 3));
        }
      }
      vq_HashMap_dtor(map);
    }
  }
}

TEST(HashMap, StringHash) {
  struct Case {
    const char* text;
    uint32_t hash;
  } cases[] = {
      {"", 0},
      {"a", 4077199129u},          // 97 * 0x9E3779B9 mod 2^32
      {"ab", 3087131363u},         // (97 * 0x9E3779B9 + 98) * 0x9E3779B9
      {"\xff", 1640531527u},       // bytes count as signed chars: -1 * 0x9E3779B9
      {nullptr, 0},
  };
  // A null char pointer must not be streamed, so a printable text replaces it in the message.
  for (const Case& c : cases) EXPECT_EQ(vq_String_hash(c.text), c.hash) << (c.text ? c.text : "(null)");
}

TEST(HashMap, StringCompare) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"abc", "abc", 0}, {"abc", "abd", -1}, {"b", "a", 1}, {"", "a", -1},
      {nullptr, nullptr, 0}, {nullptr, "", -1}, {"", nullptr, 1},
  };
  for (const Case& c : cases) {
    int result = vq_String_compare(c.a, c.b);
    // Reduces the result to -1, 0 or 1, since only its sign is promised. Null equals null and
    // sorts before a string.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
  }
}

// The answer is the smallest prime not below n, so a prime gives itself. 25, 49 and 121 are
// squares of primes, which a divisor search that stops just short of the root would take for
// primes.
TEST(HashMap, NextPrime) {
  struct Case {
    uint64_t n;
    uint64_t prime;
  } cases[] = {
      {0, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 5}, {5, 5}, {6, 7}, {8, 11}, {24, 29}, {25, 29}, {49, 53},
      {97, 97}, {121, 127}, {1000, 1009}, {4294967296ull, 4294967311ull}, {1000000000000ull, 1000000000039ull},
      {UINT64_MAX, 0},  // no prime fits above the largest, 2^64 - 59
  };
  for (const Case& c : cases) EXPECT_EQ(vq_nextPrime(c.n), c.prime) << c.n;
}

}  // namespace
