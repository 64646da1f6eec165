#include "vqtl/HashMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "FragileElement.h"
#include "HashTestKeys.h"
#include "platform/IntrusivePtr.h"
#include "platform/RefCountedObject.h"

namespace {

using U64Map = vqtl::HashMap<uint64_t, uint64_t>;

TEST(HashMap, NewMapHasNoTable) {
  U64Map map;
  EXPECT_EQ(map.capacity(), 0u);
  EXPECT_FALSE(map.find(1));
  map.remove(1);
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.begin(), map.end());
}

// Adding keys one by one: the live count after an add, and the capacity then.
TEST(HashMap, GrowthPoints) {
  struct Step {
    uint64_t live;
    uint64_t capacity;
  } steps[] = {{1, 16},    {8, 16},    {9, 64},     {32, 64},    {33, 256},   {128, 256},
               {129, 1024}, {512, 1024}, {513, 4096}, {2048, 4096}, {2049, 8192}};
  U64Map map;
  for (const Step& step : steps) {
    while (map.size() < step.live) map.add(map.size(), map.size());
    EXPECT_EQ(map.capacity(), step.capacity) << "live " << step.live;
  }
  EXPECT_EQ(map.usedCount(), 2049u);  // the rebuild at 2049 reset it to the live count
}

// Removing keys one by one from a map of `start` keys: the live count after a
// remove, and the capacity and used count then.
TEST(HashMap, ShrinkPoints) {
  struct Step {
    uint64_t live;
    uint64_t capacity;
    uint64_t used;
  };
  struct Case {
    uint64_t start;
    std::vector<Step> steps;
  } cases[] = {
      {20, {{8, 64, 20}, {7, 32, 7}, {4, 32, 7}, {3, 16, 3}, {2, 16, 3}, {1, 16, 1}, {0, 16, 0}}},
      // Above 1000 live keys a rebuild makes room for twice the live count.
      {2049, {{1024, 8192, 2049}, {1023, 2048, 1023}, {256, 2048, 1023}, {255, 1024, 255}}},
  };
  for (const Case& c : cases) {
    U64Map map;
    for (uint64_t k = 0; k < c.start; ++k) map.add(k, k);
    uint64_t next = 0;
    for (const Step& step : c.steps) {
      while (map.size() > step.live) map.remove(next++);
      EXPECT_EQ(map.capacity(), step.capacity) << "start " << c.start << " live " << step.live;
      EXPECT_EQ(map.usedCount(), step.used) << "start " << c.start << " live " << step.live;
    }
  }
}

// Adds and removes that keep few keys live still fill slots; the 11th fill of
// a 16-slot table (limit 32 / 3 = 10) rebuilds it and drops the deleted slots.
TEST(HashMap, UsedCountLimitRebuildsWithFewLiveKeys) {
  U64Map map;
  map.add(0, 0);
  map.add(1, 1);
  for (uint64_t k = 2; k < 10; ++k) {
    map.add(k, k);
    map.remove(k - 2);
    EXPECT_EQ(map.usedCount(), k + 1);
  }
  map.add(10, 10);  // the 11th fill
  EXPECT_EQ(map.capacity(), 16u);
  EXPECT_EQ(map.usedCount(), 3u);
  for (uint64_t k = 8; k <= 10; ++k) EXPECT_EQ(map.find(k).value(), k);
}

TEST(HashMap, AddOfPresentKeyChangesNothing) {
  vqtl::HashMap<int, std::string> map;
  auto first = map.add(1, "key");
  ASSERT_TRUE(first);
  EXPECT_EQ(first.key(), "key");
  EXPECT_EQ(first.map, &map);

  EXPECT_FALSE(map.add(2, std::string("key")));
  EXPECT_EQ(map.find("key").value(), 1);
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map.usedCount(), 1u);
}

TEST(HashMap, EntryOfAddThatRebuildsIsInTheNewTable) {
  U64Map map;
  for (uint64_t k = 0; k < 8; ++k) map.add(k, k);
  auto entry = map.add(100, 8);  // the 9th key: rebuild to 64 slots
  ASSERT_TRUE(entry);
  EXPECT_EQ(map.capacity(), 64u);
  EXPECT_EQ(entry.key(), 8u);
  EXPECT_EQ(entry.value(), 100u);
  EXPECT_EQ(entry.slot, map.find(8).slot);
}

// Hashes 0 and 2 share the stored hash 2 (and 1 and 3 the stored hash 3); the
// keys are told apart by equality.
TEST(HashMap, ReservedHashesAreShiftedAndToldApart) {
  vqtl::HashMap<int, uint64_t, hashtest::IdentityUtil> map;
  for (uint64_t k : {0, 2, 1, 3}) map.add(static_cast<int>(k) + 10, k);
  for (uint64_t k : {0, 2, 1, 3}) EXPECT_EQ(map.find(k).value(), static_cast<int>(k) + 10);
  for (const auto& slot : map) EXPECT_EQ(slot.hash, slot.key < 2 ? slot.key + 2 : slot.key);
  map.remove(0);
  EXPECT_FALSE(map.find(0));
  EXPECT_EQ(map.find(2).value(), 12);
}

TEST(HashMap, UtilityHashOf32BitsIsZeroExtended) {
  vqtl::HashMap<int, hashtest::HostPort, hashtest::HostPortUtil> map;
  hashtest::HostPort key{"example.org", 8080};
  map.add(1, key);
  auto entry = map.find({"example.org", 8080});
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry.slot->hash, vqtl::impl::storedHashOf(hashtest::HostPortUtil::hash(key)));
  EXPECT_LT(entry.slot->hash, uint64_t{1} << 32);
  EXPECT_FALSE(map.find({"example.org", 8081}));
}

// Looked up with an inner NUL, a key is found under its hash even though its
// quick hash (of all its bytes) differs.
TEST(HashMap, StringKeysEqualUpToTheirFirstNulAreOneKey) {
  vqtl::HashMap<int, std::string> map;
  map.add(1, std::string("ab\0cd", 5));
  EXPECT_FALSE(map.add(2, std::string("ab\0xy", 5)));
  EXPECT_EQ(map.find("ab").value(), 1);
  EXPECT_EQ(map.find(std::string("ab\0zz", 5)).value(), 1);
  EXPECT_FALSE(map.find(std::string("ac\0cd", 5)));
  map.remove(std::string("ab\0", 3));
  EXPECT_EQ(map.size(), 0u);
}

// One hash serves the lookup of a key in several maps, also for a key that
// only equals the stored one up to its first NUL, and in an empty map.
TEST(HashMap, AKeysHashFindsItInEveryMap) {
  vqtl::HashMap<int, std::string> inner;
  vqtl::HashMap<int, std::string> outer;
  vqtl::HashMap<int, std::string> empty;
  for (int i = 0; i < 40; ++i) outer.add(i, "name" + std::to_string(i));
  inner.add(100, "name7");
  inner.add(101, std::string("ab\0cd", 5));
  const uint64_t hash = vqtl::HashMap<int, std::string>::hashOf("name7");
  EXPECT_EQ(inner.findHashed("name7", hash).value(), 100);
  EXPECT_EQ(outer.findHashed("name7", hash).value(), 7);
  EXPECT_FALSE(empty.findHashed("name7", hash));
  EXPECT_FALSE(outer.findHashed("name77", vqtl::HashMap<int, std::string>::hashOf("name77")));
  const std::string withNul("ab\0zz", 5);
  EXPECT_EQ(inner.findHashed(withNul, vqtl::HashMap<int, std::string>::hashOf(withNul)).value(), 101);
}

// Tables of a megabyte or more take other memory, and are moved and
// destroyed with memory fetched ahead; every key must come through growing
// into such tables and shrinking out of them.
TEST(HashMap, LargeTablesKeepEveryKey) {
  vqtl::HashMap<uint64_t, std::string> map;
  auto name = [](uint64_t k) { return "logger.category." + std::to_string(k); };
  for (uint64_t k = 0; k < 40000; ++k) map.add(k, name(k));
  ASSERT_GT(map.capacity() * sizeof(*map.begin()), size_t{1} << 20);
  for (uint64_t k = 0; k < 40000; k += 2) map.remove(name(k));
  EXPECT_EQ(map.size(), 20000u);
  for (uint64_t k = 0; k < 40000; ++k) {
    auto entry = map.find(name(k));
    ASSERT_EQ(static_cast<bool>(entry), k % 2 == 1) << k;
    if (entry) {
      EXPECT_EQ(entry.value(), k);
    }
  }
  for (uint64_t k = 1; k < 39000; k += 2) map.remove(name(k));
  ASSERT_LT(map.capacity() * sizeof(*map.begin()), size_t{1} << 20);
  for (uint64_t k = 39001; k < 40000; k += 2) EXPECT_EQ(map.find(name(k)).value(), k);
}

TEST(HashMap, WalkAfterRemovalsVisitsEachRemainingEntryOnce) {
  U64Map map;
  for (uint64_t k = 0; k < 300; ++k) map.add(k * 10, k);
  for (uint64_t k = 0; k < 300; k += 3) map.remove(k);
  std::vector<int> seen(300);
  for (const auto& slot : map) {
    EXPECT_GE(slot.hash, 2u);
    EXPECT_EQ(slot.value, slot.key * 10);
    ++seen[slot.key];
  }
  for (uint64_t k = 0; k < 300; ++k) EXPECT_EQ(seen[k], k % 3 == 0 ? 0 : 1) << k;
}

// Counts the references held on it.
class Counted : public com::veloq::RefCountedObject {
 public:
  explicit Counted(int* destroyed) : destroyed_(destroyed) {}
  ~Counted() override { ++*destroyed_; }
  void incrRefCount(const char* label) override {
    ++refs;
    RefCountedObject::incrRefCount(label);
  }
  void decrRefCount(const char* label) override {
    --refs;
    RefCountedObject::decrRefCount(label);
  }
  int refs = 0;

 private:
  int* destroyed_;
};

TEST(HashMap, IntrusivePtrValuesAreHeldUntilRemovedOrDestroyed) {
  using Ptr = com::veloq::IntrusivePtr<Counted>;
  int destroyed = 0;
  Ptr keep(new Counted(&destroyed));
  {
    vqtl::HashMap<Ptr, uint64_t> map;
    map.add(keep, 1);
    map.add(keep, 2);
    EXPECT_EQ(keep->refs, 3);
    for (uint64_t k = 3; k < 40; ++k) map.add(Ptr(new Counted(&destroyed)), k);  // several rebuilds
    EXPECT_EQ(keep->refs, 3);
    EXPECT_EQ(destroyed, 0);
    map.remove(1);
    EXPECT_EQ(keep->refs, 2);
    map.remove(3);
    EXPECT_EQ(destroyed, 1);
  }
  EXPECT_EQ(keep->refs, 1);
  EXPECT_EQ(destroyed, 37);
}

TEST(HashMap, MapsCreatedWithNewAreDeletedThroughTheBase) {
  vqtl::impl::HashMapDummyDebug* map = new vqtl::HashMap<std::string, std::string>();
  static_cast<vqtl::HashMap<std::string, std::string>*>(map)->add("value", "key");
  delete map;  // the sanitizer build checks that nothing leaks
}

// Walks the map and checks that it holds exactly the keys 1 ... count, with
// their values.
template <typename Map, typename MakeValue, typename MakeKey>
void expectHoldsKeysUpTo(Map& map, int count, MakeValue value, MakeKey key) {
  EXPECT_EQ(map.size(), uint64_t(count));
  int walked = 0;
  for (auto it = map.begin(); it != map.end(); ++it) ++walked;
  EXPECT_EQ(walked, count);
  for (int k = 1; k <= count; ++k) {
    auto entry = map.find(key(k));
    ASSERT_TRUE(entry) << k;
    EXPECT_TRUE(entry.value() == value(k)) << k;
  }
}

// An add whose key or value copy throws leaves the map as it was, whether the
// copy that throws is the add's own or one of the rebuild the add triggers
// (after `copies` copies): the slot it began to fill is neither found nor
// walked, the table is the one it had, and the rebuilds and the destructor
// that follow see only the entries that were added (the sanitizer build checks
// that nothing half-made is moved or destroyed and nothing leaks).
template <typename Map, typename MakeValue, typename MakeKey>
void expectFailedAddChangesNothing(MakeValue value, MakeKey key, int before, int copies) {
  Map map;
  for (int k = 1; k <= before; ++k) map.add(value(k), key(k));
  uint64_t capacity = map.capacity();
  uint64_t used = map.usedCount();
  auto failing = std::make_pair(value(before + 1), key(before + 1));
  hashtest::Fragile::copiesLeft = copies;
  EXPECT_THROW(map.add(failing.first, failing.second), std::runtime_error);
  hashtest::Fragile::copiesLeft = -1;
  EXPECT_EQ(map.capacity(), capacity);
  EXPECT_EQ(map.usedCount(), used);
  EXPECT_FALSE(map.find(key(before + 1)));
  expectHoldsKeysUpTo(map, before, value, key);
  for (int k = before + 1; k < 40; ++k) ASSERT_TRUE(map.add(value(k), key(k))) << k;  // several rebuilds
  expectHoldsKeysUpTo(map, 39, value, key);
}

// A map of 8 entries rebuilds them all at the 9th add, after copying its key
// and value: copies 1 ... 9 of that add are those of the rebuild.
TEST(HashMap, AddWhoseCopyThrowsChangesNothing) {
  auto fragile = [](int n) { return hashtest::Fragile("entry " + std::to_string(n)); };
  auto number = [](int n) { return uint64_t(n); };
  struct Case {
    int before;
    int copies;
  };
  std::vector<Case> cases = {{1, 0}};
  for (int copies = 0; copies <= 9; ++copies) cases.push_back({8, copies});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " entries, throws after " << c.copies << " copies");
    {
      SCOPED_TRACE("value copy throws");
      expectFailedAddChangesNothing<vqtl::HashMap<hashtest::Fragile, uint64_t>>(fragile, number, c.before,
                                                                                 c.copies);
    }
    {
      SCOPED_TRACE("key copy throws");
      expectFailedAddChangesNothing<vqtl::HashMap<uint64_t, hashtest::Fragile, hashtest::FragileUtil>>(
          number, fragile, c.before, c.copies);
    }
  }
}

// A remove whose shrinking rebuild throws (after `copies` copies) leaves the
// map as it was, with the key still present: a map left with one entry in a
// table it could not rebuild would no longer find it, since a lookup with one
// live entry looks at one slot only.
TEST(HashMap, RemoveWhoseRebuildCopyThrowsChangesNothing) {
  auto fragile = [](int n) { return hashtest::Fragile("entry " + std::to_string(n)); };
  auto number = [](int n) { return uint64_t(n); };
  using Map = vqtl::HashMap<hashtest::Fragile, uint64_t>;
  for (const hashtest::ShrinkFailure& c : hashtest::shrinkFailures()) {
    SCOPED_TRACE(testing::Message() << c.start << " entries, shrinking at " << c.live << ", throws after "
                                    << c.copies << " copies");
    Map map;
    for (int k = 1; k <= c.start; ++k) map.add(fragile(k), number(k));
    for (int k = c.start; k > c.live + 1; --k) map.remove(number(k));
    uint64_t capacity = map.capacity();
    uint64_t used = map.usedCount();
    hashtest::Fragile::copiesLeft = c.copies;
    EXPECT_THROW(map.remove(number(c.live + 1)), std::runtime_error);
    hashtest::Fragile::copiesLeft = -1;
    EXPECT_EQ(map.capacity(), capacity);
    EXPECT_EQ(map.usedCount(), used);
    expectHoldsKeysUpTo(map, c.live + 1, fragile, number);
    map.remove(number(c.live + 1));
    expectHoldsKeysUpTo(map, c.live, fragile, number);
  }
}

// An add into a deleted slot assigns the new entry over it; when that
// assignment throws, the slot stays deleted instead of holding an entry the
// counts do not know of.
TEST(HashMap, AddIntoADeletedSlotWhoseAssignmentThrowsChangesNothing) {
  using Value = vqtltest::Fragile<std::string>;
  vqtl::HashMap<Value, uint64_t> map;
  for (uint64_t k = 1; k <= 3; ++k) map.add(Value("value " + std::to_string(k)), k);
  map.remove(2);
  Value::assignmentsLeft = 0;
  EXPECT_THROW(map.add(Value("new value"), 2), std::runtime_error);
  Value::assignmentsLeft = -1;
  EXPECT_FALSE(map.find(2));
  EXPECT_EQ(map.size(), 2u);
  int walked = 0;
  for (const auto& slot : map) {
    ++walked;
    EXPECT_EQ(slot.value.value, "value " + std::to_string(slot.key));
  }
  EXPECT_EQ(walked, 2);
  EXPECT_TRUE(map.add(Value("value 2"), 2));
  EXPECT_EQ(map.size(), 3u);
}

// A key given by reference to a value of the map itself (keys and values
// of one type) is still read after the rebuild that its add triggers, to find
// the new entry: the rebuild must not be what frees it.
TEST(HashMap, AddOfAKeyHeldInTheMapSurvivesItsRebuild) {
  using Map = vqtl::HashMap<std::string, std::string>;
  auto text = [](int k) { return "a text too long to be kept inside the string " + std::to_string(k); };
  struct Case {
    const char* what;
    bool valueToo;
  } cases[] = {{"key only", false}, {"key and value", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Map map;
    for (int k = 0; k < 8; ++k) map.add(text(k + 100), text(k));
    const std::string& held = map.find(text(3)).value();
    auto entry = c.valueToo ? map.add(held, held) : map.add("new", held);  // the 9th key: rebuild to 64 slots
    ASSERT_TRUE(entry);
    EXPECT_EQ(map.capacity(), 64u);
    EXPECT_EQ(entry.key(), text(103));
    EXPECT_EQ(entry.value(), c.valueToo ? text(103) : "new");
    EXPECT_EQ(entry.slot, map.find(text(103)).slot);
    EXPECT_EQ(map.size(), 9u);
  }
}

// A resize asked for fewer entries than the map holds still makes a table
// with room for all of them and an empty slot, so the rebuild (which places
// each entry in an empty slot) and every later probe end.
TEST(HashMap, ResizeBelowTheEntryCountKeepsEveryEntry) {
  for (uint64_t n : {0u, 1u, 50u, 100u}) {
    SCOPED_TRACE(n);
    U64Map map;
    for (uint64_t k = 0; k < 100; ++k) map.add(k * 10, k);
    map.resize(n);
    EXPECT_EQ(map.capacity(), 128u);
    EXPECT_EQ(map.usedCount(), 100u);
    for (uint64_t k = 0; k < 100; ++k) ASSERT_EQ(map.find(k).value(), k * 10) << k;
    EXPECT_FALSE(map.find(1000));
    map.add(1, 1000);  // more than half live: rebuilt for 4 x 101 entries
    EXPECT_EQ(map.capacity(), 512u);
    EXPECT_EQ(map.size(), 101u);
  }
}

// A map done growing gives back what its growth made room for beyond twice
// its entries, and keeps every entry; an add after it grows as usual.
TEST(HashMap, ShrinkToFitKeepsTheTableAtMostHalfLive) {
  struct Case {
    uint64_t live;
    uint64_t grown;
    uint64_t fitted;
  } cases[] = {{0, 0, 0},     {1, 16, 16},    {8, 16, 16},     {9, 64, 32},      {16, 64, 32},
               {17, 64, 64},  {33, 256, 128}, {513, 4096, 2048}, {2049, 8192, 8192}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.live);
    U64Map map;
    for (uint64_t k = 0; k < c.live; ++k) map.add(k * 10, k);
    ASSERT_EQ(map.capacity(), c.grown);
    map.shrinkToFit();
    EXPECT_EQ(map.capacity(), c.fitted);
    EXPECT_EQ(map.usedCount(), c.live);
    for (uint64_t k = 0; k < c.live; ++k) ASSERT_EQ(map.find(k).value(), k * 10) << k;
    EXPECT_FALSE(map.find(c.live));
    map.add(1, c.live);
    EXPECT_EQ(map.capacity(), c.live + 1 > c.fitted / 2 ? vqtl::impl::capacityFor(4 * (c.live + 1), 0) : c.fitted);
  }
}

// Sizes whose table could not exist in memory end the process as exhausted
// memory does, rather than wrapping around to a small table.
TEST(HashMapDeathTest, ImpossibleSizesEndTheProcess) {
  EXPECT_EXIT(U64Map().resize(uint64_t{1} << 63), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(U64Map().resize(uint64_t{1} << 62), testing::ExitedWithCode(1), "");  // bytes overflow
}

// A seeded random sequence of adds, removes and finds against
// std::unordered_map, for every kind of key, through growth and shrinking.
template <typename Keys>
class HashMapModel : public testing::Test {};

using KeyKinds = testing::Types<hashtest::U64Keys, hashtest::I32Keys, hashtest::PointerKeys,
                                hashtest::CStringKeys, hashtest::StringKeys, hashtest::HostPortKeys>;
TYPED_TEST_SUITE(HashMapModel, KeyKinds);

TYPED_TEST(HashMapModel, AgreesWithUnorderedMap) {
  using Keys = TypeParam;
  Keys keys;
  // A value is the number of the operation that added it and the key number.
  vqtl::HashMap<uint64_t, typename Keys::Key, typename Keys::Util> map;
  std::unordered_map<uint32_t, uint64_t> model;  // key number -> value
  std::mt19937 rng(20240611);

  // Phases: grow to thousands of keys, churn, shrink, churn on a few keys.
  struct Phase {
    double addShare;
    uint32_t keyRange;
  } phases[] = {{0.8, hashtest::kKeyNumbers}, {0.5, hashtest::kKeyNumbers}, {0.1, hashtest::kKeyNumbers}, {0.5, 12}};
  uint32_t op = 0;
  for (const Phase& phase : phases) {
    // Each phase starts on a table rebuilt by a direct resize, often for
    // fewer entries than the map holds.
    map.resize(std::uniform_int_distribution<uint64_t>(0, 2 * map.size())(rng));
    for (int i = 0; i < 20000; ++i, ++op) {
      uint32_t n = std::uniform_int_distribution<uint32_t>(0, phase.keyRange - 1)(rng);
      double what = std::uniform_real_distribution<double>(0, 1)(rng);
      if (what < phase.addShare) {
        uint64_t value = uint64_t{op} << 32 | n;
        bool added = static_cast<bool>(map.add(value, keys.make(n)));
        ASSERT_EQ(added, model.emplace(n, value).second) << "add " << n << " at " << op;
      } else if (what < phase.addShare + (1 - phase.addShare) / 2) {
        map.remove(keys.lookup(n));
        model.erase(n);
      } else {
        auto entry = map.find(keys.lookup(n));
        auto it = model.find(n);
        ASSERT_EQ(static_cast<bool>(entry), it != model.end()) << "find " << n << " at " << op;
        if (entry) {
          ASSERT_EQ(entry.value(), it->second);
        }
      }
      ASSERT_EQ(map.size(), model.size());
    }
    uint64_t walked = 0;
    for (const auto& slot : map) {
      ++walked;
      auto n = static_cast<uint32_t>(slot.value);
      auto it = model.find(n);
      ASSERT_NE(it, model.end());
      EXPECT_EQ(it->second, slot.value);
      EXPECT_TRUE(Keys::Util::equal(slot.key, keys.make(n)));
    }
    EXPECT_EQ(walked, model.size());
  }
}

}  // namespace
