#include "vqtl/HashSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "FragileElement.h"
#include "HashTestKeys.h"
#include "vqtl/HashSetIterator.h"

namespace {

using U64Set = vqtl::HashSet<uint64_t>;
using U64Iterator = vqtl::HashSetIterator<uint64_t>;

// Every key of the set, through an iterator.
template <typename Key>
std::vector<Key> keysOf(vqtl::HashSet<Key>& set) {
  std::vector<Key> keys;
  if (set.size() == 0) return keys;
  auto* it = new vqtl::HashSetIterator<Key>(set);
  do {
    keys.push_back(*it->item());
  } while (!it->next());
  delete it;
  return keys;
}

TEST(HashSet, OneKeyStaysInline) {
  U64Set set;
  EXPECT_TRUE(set.isInline());
  EXPECT_FALSE(set.contains(7));
  EXPECT_TRUE(set.add(7));
  EXPECT_TRUE(set.isInline());
  EXPECT_EQ(set.capacity(), 0u);
  EXPECT_TRUE(set.contains(7));
  EXPECT_FALSE(set.contains(8));

  set.remove(8);
  EXPECT_EQ(set.size(), 1u);
  set.remove(7);
  EXPECT_TRUE(set.isInline());
  EXPECT_EQ(set.size(), 0u);
  EXPECT_TRUE(set.add(8));
  EXPECT_TRUE(set.isInline());
  EXPECT_EQ(keysOf(set), std::vector<uint64_t>{8});
}

// A second add, even of the same key, builds a table; the set never returns
// to the inline form.
TEST(HashSet, SecondAddBuildsATable) {
  U64Set set;
  set.add(7);
  EXPECT_FALSE(set.add(7));
  EXPECT_FALSE(set.isInline());
  EXPECT_EQ(set.capacity(), 16u);
  EXPECT_EQ(set.size(), 1u);
  set.remove(7);
  EXPECT_FALSE(set.isInline());
  EXPECT_EQ(set.capacity(), 16u);
  EXPECT_FALSE(set.contains(7));
}

// Adding keys one by one: the live count after an add, and the capacity then.
TEST(HashSet, GrowthPoints) {
  struct Step {
    uint64_t live;
    uint64_t capacity;
  } steps[] = {{1, 0}, {2, 16}, {8, 16}, {9, 64}, {33, 256}, {129, 1024}, {513, 4096}, {2048, 4096}, {2049, 8192}};
  U64Set set;
  for (const Step& step : steps) {
    while (set.size() < step.live) set.add(set.size());
    EXPECT_EQ(set.capacity(), step.capacity) << "live " << step.live;
  }
}

TEST(HashSet, ShrinkPoints) {
  struct Step {
    uint64_t live;
    uint64_t capacity;
  } steps[] = {{8, 64}, {7, 32}, {3, 16}, {1, 16}, {0, 16}};
  U64Set set;
  for (uint64_t k = 0; k < 20; ++k) set.add(k);
  uint64_t next = 0;
  for (const Step& step : steps) {
    while (set.size() > step.live) set.remove(next++);
    EXPECT_EQ(set.capacity(), step.capacity) << "live " << step.live;
  }
  EXPECT_FALSE(set.isInline());
}

TEST(HashSet, UsedCountLimitRebuildsWithFewLiveKeys) {
  U64Set set;
  set.add(0);
  set.add(1);  // a 16-slot table holding both, used count 2
  for (uint64_t k = 2; k < 10; ++k) {
    set.add(k);
    set.remove(k - 2);
    EXPECT_EQ(set.usedCount(), k + 1);
  }
  set.add(10);
  EXPECT_EQ(set.usedCount(), 3u);
  EXPECT_EQ(keysOf(set).size(), 3u);
}

TEST(HashSet, ReservedHashesAreToldApart) {
  vqtl::HashSet<uint64_t, hashtest::IdentityUtil> set;
  for (uint64_t k : {0, 2, 1, 3}) EXPECT_TRUE(set.add(k));
  for (uint64_t k : {0, 2, 1, 3}) EXPECT_FALSE(set.add(k));
  set.remove(2);
  EXPECT_TRUE(set.contains(0));
  EXPECT_FALSE(set.contains(2));
}

TEST(HashSet, BorrowedTextsCompareByContent) {
  vqtl::HashSet<const char*> set;
  std::string text = "channel";
  std::string same = "channel";
  set.add(text.c_str());
  set.add("other");
  EXPECT_TRUE(set.contains(same.c_str()));
  EXPECT_FALSE(set.add(same.c_str()));
  set.remove(same.c_str());
  EXPECT_FALSE(set.contains(text.c_str()));
}

// Looked up with an inner NUL, a key is found under its hash even though its
// quick hash (of all its bytes) differs, in the inline slot as in a table.
TEST(HashSet, StringKeysEqualUpToTheirFirstNulAreOneKey) {
  vqtl::HashSet<std::string> set;
  set.add("ab");
  EXPECT_TRUE(set.isInline());
  EXPECT_TRUE(set.contains(std::string("ab\0zz", 5)));
  EXPECT_FALSE(set.add(std::string("ab\0cd", 5)));
  EXPECT_FALSE(set.isInline());
  EXPECT_TRUE(set.contains(std::string("ab\0zz", 5)));
  EXPECT_FALSE(set.contains(std::string("a\0b", 3)));
  set.remove(std::string("ab\0", 3));
  EXPECT_EQ(set.size(), 0u);
}

// Tables of a megabyte or more take other memory, and are moved and
// destroyed with memory fetched ahead; every key must come through growing
// into such tables and shrinking out of them.
// A resize asked for fewer keys than the set holds still makes a table with
// room for all of them and an empty slot.
TEST(HashSet, ResizeBelowTheKeyCountKeepsEveryKey) {
  for (uint64_t n : {0u, 1u, 50u, 100u}) {
    SCOPED_TRACE(n);
    vqtl::HashSet<uint64_t> set;
    for (uint64_t k = 0; k < 100; ++k) set.add(k);
    set.resize(n);
    EXPECT_EQ(set.capacity(), 128u);
    for (uint64_t k = 0; k < 100; ++k) ASSERT_TRUE(set.contains(k)) << k;
    EXPECT_FALSE(set.contains(1000));
    EXPECT_TRUE(set.add(1000));  // more than half live: rebuilt for 4 x 101 keys
    EXPECT_EQ(set.capacity(), 512u);
  }
}

// As a map's: a set done growing keeps at most twice its keys' slots; an
// inline set stays inline.
TEST(HashSet, ShrinkToFitKeepsTheTableAtMostHalfLive) {
  struct Case {
    uint64_t live;
    uint64_t grown;
    uint64_t fitted;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 16, 16}, {9, 64, 32}, {33, 256, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.live);
    U64Set set;
    for (uint64_t k = 0; k < c.live; ++k) set.add(k);
    ASSERT_EQ(set.capacity(), c.grown);
    set.shrinkToFit();
    EXPECT_EQ(set.capacity(), c.fitted);
    EXPECT_EQ(set.isInline(), c.live <= 1);
    for (uint64_t k = 0; k < c.live; ++k) ASSERT_TRUE(set.contains(k)) << k;
    EXPECT_FALSE(set.contains(c.live));
  }
}

TEST(HashSet, LargeTablesKeepEveryKey) {
  vqtl::HashSet<std::string> set;
  auto name = [](int k) { return "logger.category." + std::to_string(k); };
  for (int k = 0; k < 40000; ++k) set.add(name(k));
  ASSERT_GT(set.capacity() * sizeof(vqtl::HashKey<std::string>), size_t{1} << 20);
  for (int k = 0; k < 40000; k += 2) set.remove(name(k));
  EXPECT_EQ(set.size(), 20000u);
  for (int k = 0; k < 40000; ++k) ASSERT_EQ(set.contains(name(k)), k % 2 == 1) << k;
  for (int k = 1; k < 39000; k += 2) set.remove(name(k));
  ASSERT_LT(set.capacity() * sizeof(vqtl::HashKey<std::string>), size_t{1} << 20);
  for (int k = 39001; k < 40000; k += 2) EXPECT_TRUE(set.contains(name(k))) << k;
}

TEST(HashSet, AssignmentCopiesEmptiesAndIgnoresItself) {
  vqtl::HashSet<std::string> source;
  for (int k = 0; k < 50; ++k) source.add("k" + std::to_string(k));

  vqtl::HashSet<std::string> target;
  target.add("old");
  target = source;
  EXPECT_EQ(target.size(), 50u);
  EXPECT_FALSE(target.contains("old"));
  for (int k = 0; k < 50; ++k) EXPECT_TRUE(target.contains("k" + std::to_string(k)));

  auto& alias = target;
  target = alias;
  EXPECT_EQ(target.size(), 50u);
  target = std::move(alias);
  EXPECT_EQ(target.size(), 50u);
  EXPECT_TRUE(target.contains("k49"));

  vqtl::HashSet<std::string> empty;
  target = empty;
  EXPECT_EQ(target.size(), 0u);
  EXPECT_EQ(target.capacity(), 0u);
  EXPECT_FALSE(target.contains("k1"));
  EXPECT_TRUE(target.add("again"));
  EXPECT_EQ(target.capacity(), 16u);

  vqtl::HashSet<std::string> inlineTarget;
  inlineTarget.add("x");
  inlineTarget = empty;
  EXPECT_TRUE(inlineTarget.isInline());
  EXPECT_EQ(inlineTarget.size(), 0u);

  vqtl::HashSet<std::string> copy(source);
  EXPECT_EQ(copy.size(), 50u);
  EXPECT_TRUE(copy.contains("k49"));
}

using FragileSet = vqtl::HashSet<hashtest::Fragile, hashtest::FragileUtil>;

hashtest::Fragile fragileKey(int n) { return hashtest::Fragile("key " + std::to_string(n)); }

// Checks, through an iterator and through lookups, that the set holds
// exactly the keys 1 ... count.
void expectHoldsKeysUpTo(FragileSet& set, int count) {
  EXPECT_EQ(set.size(), uint64_t(count));
  uint64_t iterated = 0;
  auto* it = new vqtl::HashSetIterator<hashtest::Fragile, hashtest::FragileUtil>(set);
  for (bool end = it->item() == nullptr; !end; end = it->next()) ++iterated;
  delete it;
  EXPECT_EQ(iterated, uint64_t(count));
  for (int k = 1; k <= count; ++k) EXPECT_TRUE(set.contains(fragileKey(k))) << k;
}

// An add whose key copy throws, its own or one of the rebuild it triggers
// (after `copies` copies), leaves the set holding what it held, inline or
// not: the slot it began to fill is neither found nor iterated, and the
// rebuilds and the destructor that follow see only the keys that were added
// (the sanitizer build checks that nothing half-made is moved or destroyed
// and nothing leaks). A second key first moves an inline key into a table
// (one copy), and a 9th key rebuilds the table after its own copy.
TEST(HashSet, AddWhoseCopyThrowsChangesNothing) {
  struct Case {
    int before;
    int copies;
    uint64_t capacityAfter;  // a table built before the add's own copy failed stays
  };
  std::vector<Case> cases = {{0, 0, 0}, {1, 0, 0}, {1, 1, 16}, {2, 0, 16}};
  for (int copies = 0; copies <= 9; ++copies) cases.push_back({8, copies, 16});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " keys, throws after " << c.copies << " copies");
    FragileSet set;
    for (int k = 1; k <= c.before; ++k) set.add(fragileKey(k));
    hashtest::Fragile failing = fragileKey(c.before + 1);
    hashtest::Fragile::copiesLeft = c.copies;
    EXPECT_THROW(set.add(failing), std::runtime_error);
    hashtest::Fragile::copiesLeft = -1;
    EXPECT_EQ(set.capacity(), c.capacityAfter);
    EXPECT_FALSE(set.contains(failing));
    expectHoldsKeysUpTo(set, c.before);
    for (int k = c.before + 1; k < 40; ++k) ASSERT_TRUE(set.add(fragileKey(k))) << k;  // several rebuilds
    expectHoldsKeysUpTo(set, 39);
  }
}

// A remove whose shrinking rebuild throws (after `copies` copies) leaves the
// set as it was, with the key still present: a set left with one key in a
// table it could not rebuild would no longer find it, since a lookup with one
// live key looks at one slot only.
TEST(HashSet, RemoveWhoseRebuildCopyThrowsChangesNothing) {
  for (const hashtest::ShrinkFailure& c : hashtest::shrinkFailures()) {
    SCOPED_TRACE(testing::Message() << c.start << " keys, shrinking at " << c.live << ", throws after " << c.copies
                                    << " copies");
    FragileSet set;
    for (int k = 1; k <= c.start; ++k) set.add(fragileKey(k));
    for (int k = c.start; k > c.live + 1; --k) set.remove(fragileKey(k));
    uint64_t capacity = set.capacity();
    uint64_t used = set.usedCount();
    hashtest::Fragile::copiesLeft = c.copies;
    EXPECT_THROW(set.remove(fragileKey(c.live + 1)), std::runtime_error);
    hashtest::Fragile::copiesLeft = -1;
    EXPECT_EQ(set.capacity(), capacity);
    EXPECT_EQ(set.usedCount(), used);
    expectHoldsKeysUpTo(set, c.live + 1);
    set.remove(fragileKey(c.live + 1));
    expectHoldsKeysUpTo(set, c.live);
  }
}

// Texts whose assignments throw on a countdown, as set keys.
using AssignedText = vqtltest::Fragile<std::string>;
struct AssignedTextUtil {
  static uint64_t hash(const AssignedText& key) { return vqtl::TypeUtilHashChar8(key.value.c_str()); }
  static bool equal(const AssignedText& a, const AssignedText& b) { return a.value == b.value; }
};

// An add into a deleted slot assigns the new key over it; when that
// assignment throws, the slot stays deleted instead of holding a key the
// counts do not know of.
TEST(HashSet, AddIntoADeletedSlotWhoseAssignmentThrowsChangesNothing) {
  vqtl::HashSet<AssignedText, AssignedTextUtil> set;
  for (const char* text : {"one", "two", "three"}) set.add(AssignedText(text));
  set.remove(AssignedText("two"));
  AssignedText::assignmentsLeft = 0;
  EXPECT_THROW(set.add(AssignedText("two")), std::runtime_error);
  AssignedText::assignmentsLeft = -1;
  EXPECT_FALSE(set.contains(AssignedText("two")));
  EXPECT_EQ(set.size(), 2u);
  std::vector<std::string> iterated;
  auto* it = new vqtl::HashSetIterator<AssignedText, AssignedTextUtil>(set);
  do {
    iterated.push_back(it->item()->value);
  } while (!it->next());
  delete it;
  std::sort(iterated.begin(), iterated.end());
  EXPECT_EQ(iterated, (std::vector<std::string>{"one", "three"}));
  EXPECT_TRUE(set.add(AssignedText("two")));
}

// Adding the key an inline set holds, by a reference to that key itself,
// builds a table as any second add does, which moves the key out of the
// inline slot: the add must still see the key it was given.
TEST(HashSet, AddOfItsOwnInlineKeyBuildsATableAndFindsItPresent) {
  const std::string text = "a text too long to be kept inside the string";
  vqtl::HashSet<std::string> set;
  set.add(text);
  auto* it = new vqtl::HashSetIterator<std::string>(set);
  const std::string& own = *it->item();
  EXPECT_FALSE(set.add(own));
  delete it;
  EXPECT_FALSE(set.isInline());
  EXPECT_EQ(set.capacity(), 16u);
  EXPECT_EQ(keysOf(set), std::vector<std::string>{text});
}

TEST(HashSet, IteratorVisitsEachRemainingKeyOnceAfterRemovals) {
  U64Set set;
  for (uint64_t k = 0; k < 300; ++k) set.add(k);
  for (uint64_t k = 0; k < 300; k += 3) set.remove(k);
  std::vector<int> seen(300);
  for (uint64_t k : keysOf(set)) ++seen[k];
  for (uint64_t k = 0; k < 300; ++k) EXPECT_EQ(seen[k], k % 3 == 0 ? 0 : 1) << k;
}

TEST(HashSet, IteratorMovesBothWays) {
  U64Set set;
  for (uint64_t k = 0; k < 5; ++k) set.add(k);
  std::vector<uint64_t> forward = keysOf(set);

  auto* it = new U64Iterator(set);
  EXPECT_EQ(*it->item(), forward[0]);
  EXPECT_TRUE(it->back());  // before the first key
  EXPECT_EQ(it->item(), nullptr);
  EXPECT_TRUE(it->back());
  EXPECT_FALSE(it->next());  // back to the first key, not past it
  EXPECT_EQ(*it->item(), forward[0]);

  while (!it->next()) {
  }
  EXPECT_EQ(it->item(), nullptr);
  EXPECT_TRUE(it->next());
  std::vector<uint64_t> backward;
  while (!it->back()) backward.push_back(*it->item());
  EXPECT_EQ(backward, std::vector<uint64_t>(forward.rbegin(), forward.rend()));
  delete it;
}

TEST(HashSet, IteratorCopyKeyAndEmptySet) {
  U64Set set;
  for (uint64_t k = 0; k < 5; ++k) set.add(k);
  auto* it = new U64Iterator(set);
  it->next();
  auto* copy = it->copy();
  EXPECT_EQ(copy->item(), it->item());
  EXPECT_FALSE(copy->next());
  EXPECT_NE(*copy->item(), *it->item());
  EXPECT_THROW(it->key(), vqtl::IteratorException);
  delete copy;

  for (uint64_t k = 0; k < 5; ++k) set.remove(k);
  EXPECT_TRUE(it->next());  // the set has become empty
  delete it;

  vqtl::IteratorSubClass<uint64_t, int>* onEmpty = new U64Iterator(set);
  EXPECT_EQ(onEmpty->item(), nullptr);
  EXPECT_TRUE(onEmpty->next());
  EXPECT_TRUE(onEmpty->back());
  delete onEmpty;
}

TEST(HashSet, IteratorOverInlineSet) {
  vqtl::HashSet<std::string> set;
  set.add("only");
  auto* it = new vqtl::HashSetIterator<std::string>(set);
  EXPECT_EQ(*it->item(), "only");
  EXPECT_TRUE(it->next());
  EXPECT_FALSE(it->back());
  EXPECT_EQ(*it->item(), "only");
  delete it;
}

template <typename Keys>
class HashSetModel : public testing::Test {};

using KeyKinds = testing::Types<hashtest::U64Keys, hashtest::I32Keys, hashtest::PointerKeys,
                                hashtest::CStringKeys, hashtest::StringKeys, hashtest::HostPortKeys>;
TYPED_TEST_SUITE(HashSetModel, KeyKinds);

// A seeded random sequence of adds, removes and lookups against
// std::unordered_set, for every kind of key, through growth and shrinking.
TYPED_TEST(HashSetModel, AgreesWithUnorderedSet) {
  using Keys = TypeParam;
  Keys keys;
  vqtl::HashSet<typename Keys::Key, typename Keys::Util> set;
  std::unordered_set<uint32_t> model;  // key numbers
  std::mt19937 rng(20240612);

  struct Phase {
    double addShare;
    uint32_t keyRange;
  } phases[] = {{0.5, 3}, {0.8, hashtest::kKeyNumbers}, {0.5, hashtest::kKeyNumbers}, {0.1, hashtest::kKeyNumbers},
                {0.5, 12}};
  for (const Phase& phase : phases) {
    // Each phase starts on a table rebuilt by a direct resize, often for
    // fewer keys than the set holds.
    set.resize(std::uniform_int_distribution<uint64_t>(0, 2 * set.size())(rng));
    for (int i = 0; i < 20000; ++i) {
      uint32_t n = std::uniform_int_distribution<uint32_t>(0, phase.keyRange - 1)(rng);
      double what = std::uniform_real_distribution<double>(0, 1)(rng);
      if (what < phase.addShare) {
        ASSERT_EQ(set.add(keys.make(n)), model.insert(n).second) << "add " << n;
      } else if (what < phase.addShare + (1 - phase.addShare) / 2) {
        set.remove(keys.lookup(n));
        model.erase(n);
      } else {
        ASSERT_EQ(set.contains(keys.lookup(n)), model.count(n) == 1) << "contains " << n;
      }
      ASSERT_EQ(set.size(), model.size());
    }
    // Every key the iterator yields is in the model, once each.
    if (set.size() == 0) continue;
    hashtest::NumberOfKey<Keys> numberOf;
    for (uint32_t n : model) numberOf.emplace(keys.make(n), n);
    std::unordered_set<uint32_t> walked;
    auto* it = new vqtl::HashSetIterator<typename Keys::Key, typename Keys::Util>(set);
    do {
      auto found = numberOf.find(*it->item());
      ASSERT_NE(found, numberOf.end());
      EXPECT_TRUE(walked.insert(found->second).second);
    } while (!it->next());
    delete it;
    EXPECT_EQ(walked.size(), model.size());
  }
}

}  // namespace
