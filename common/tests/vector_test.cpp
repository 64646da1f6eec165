/*
 * Checks a growable array of void pointers: growth, removal, shrinking, and its compare, insert
 * and release callbacks. Small fixed cases come first; then long random runs are compared step by
 * step with ModelVector, a plain restatement of the same rules. Most elements are numbers dressed
 * as pointers, so results can be compared without owning memory. The tests that watch releases
 * share g_released and clear it just before the step they check. A vector made by vq_Vector_ctor
 * ends with vq_Vector_dtor, one set up by vq_Vector_init ends with vq_Vector_cleanup.
 */
#include "vqcommon/vq_vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vqcommon/vq_memory.h"

namespace {

// The result is only compared, not dereferenced. Numbers start at 1, because P(0) would look like
// the null that stands for an index out of range.
void* P(uintptr_t n) { return reinterpret_cast<void*>(n); }

std::vector<void*> contents(const Vector* v) {
  std::vector<void*> out;
  for (uint32_t i = 0; i < vq_Vector_size(v); ++i) out.push_back(vq_Vector_get(v, i));
  return out;
}

// A search needs only zero or non-zero, so -1 implies no order.
int compareIdentity(const void* element, const void* key) { return element == key ? 0 : -1; }

std::vector<void*> g_released;
// Returning the element plus 1000 lets a test tell the callback's result from the element itself:
// releasing P(1) gives P(1001).
void* recordRelease(void* element) {
  g_released.push_back(element);
  return P(reinterpret_cast<uintptr_t>(element) + 1000);
}

void* copyText(const void* element) { return vq_strdup(static_cast<const char*>(element)); }
// Remove and set pass this result on to their caller, so null avoids handing out the address just
// freed.
void* freeText(void* element) {
  vq_free(element);
  return nullptr;
}

// A full vector grows to twice its size, or to 1 from nothing. Starting at 3, the fourth add finds
// three of three used and makes 6, the seventh makes 12.
TEST(Vector, GrowthDoublesFromSize) {
  struct Case {
    uint32_t initialCapacity;
    std::vector<uint32_t> capacityAfterEachAdd;
  } cases[] = {
      {0, {1, 2, 4, 4, 8}},
      {1, {1, 2, 4, 4, 8}},
      {3, {3, 3, 3, 6, 6, 6, 12}},
  };
  for (const Case& c : cases) {
    Vector* v = vq_Vector_ctor(nullptr, nullptr, nullptr, c.initialCapacity, false);
    EXPECT_EQ(v->capacity, c.initialCapacity);
    for (uint32_t i = 0; i < c.capacityAfterEachAdd.size(); ++i) {
      EXPECT_EQ(vq_Vector_add(v, P(i + 1)), i);
      EXPECT_EQ(v->capacity, c.capacityAfterEachAdd[i]) << "initial " << c.initialCapacity << " add " << i;
    }
    vq_Vector_dtor(v);
  }
}

// Removal does not keep the order: taking index 0 from a, b, c leaves c, b. A loop that removes
// while walking forward must look at the same index again. Removing the last element moves
// nothing.
TEST(Vector, RemoveMovesLastElementIntoTheGap) {
  Vector v;
  vq_Vector_init(&v, nullptr, nullptr, nullptr, 0, false);
  for (uintptr_t e : {0xa, 0xb, 0xc}) vq_Vector_add(&v, P(e));
  EXPECT_EQ(vq_Vector_remove(&v, 0), P(0xa));
  EXPECT_EQ(contents(&v), (std::vector<void*>{P(0xc), P(0xb)}));
  EXPECT_EQ(vq_Vector_remove(&v, 1), P(0xb));
  EXPECT_EQ(contents(&v), std::vector<void*>{P(0xc)});
  vq_Vector_cleanup(&v);
}

TEST(Vector, OutOfRangeIndexesGiveNull) {
  Vector v;
  // The release callback is there to prove that a refused set or remove does not release anything.
  vq_Vector_init(&v, nullptr, nullptr, recordRelease, 2, true);
  vq_Vector_add(&v, P(1));
  g_released.clear();
  EXPECT_EQ(vq_Vector_get(&v, 1), nullptr);
  EXPECT_EQ(vq_Vector_set(&v, 1, P(2)), nullptr);
  EXPECT_EQ(vq_Vector_remove(&v, 1), nullptr);
  // An index check that adds one would wrap to 0 here and let the index through.
  EXPECT_EQ(vq_Vector_remove(&v, UINT32_MAX), nullptr);
  EXPECT_TRUE(g_released.empty());
  EXPECT_EQ(contents(&v), std::vector<void*>{P(1)});
  vq_Vector_clear(&v);
  EXPECT_TRUE(vq_Vector_empty(&v));
  EXPECT_EQ(vq_Vector_remove(&v, 0), nullptr);
  vq_Vector_cleanup(&v);
}

TEST(Vector, ShrinksToTheSmallestHalvingThatStillHoldsTheElements) {
  Vector v;
  vq_Vector_init(&v, nullptr, nullptr, nullptr, 0, false);
  // The 33rd add finds 32 of 32 used and doubles to 64. Without shrinking, the removals that
  // follow leave that capacity alone.
  for (uintptr_t i = 1; i <= 33; ++i) vq_Vector_add(&v, P(i));
  while (vq_Vector_size(&v) > 16) vq_Vector_remove(&v, vq_Vector_size(&v) - 1);
  ASSERT_EQ(v.capacity, 64u);
  std::vector<void*> expected = contents(&v);
  v.shrink = true;  // the state a shrinking vector reaches only through its history
  // Size 15 is at most a quarter of 64, so shrinking starts. The halvings are 32, 16 and 8; 15
  // first reaches 8, and twice that gives 16.
  vq_Vector_remove(&v, 0);
  expected[0] = expected.back();
  expected.pop_back();
  EXPECT_EQ(v.capacity, 16u);
  EXPECT_EQ(contents(&v), expected);
  vq_Vector_cleanup(&v);
}

TEST(Vector, SetAndRemoveHandBackTheReleaseResult) {
  Vector v;
  vq_Vector_init(&v, nullptr, nullptr, recordRelease, 0, false);
  vq_Vector_add(&v, P(1));
  vq_Vector_add(&v, P(2));
  g_released.clear();
  // The old element is released and the caller gets the callback's result. Without a callback, as
  // checked further down, the old element itself comes back and is the caller's again.
  EXPECT_EQ(vq_Vector_set(&v, 0, P(3)), P(1001));
  EXPECT_EQ(vq_Vector_remove(&v, 1), P(1002));
  EXPECT_EQ(g_released, (std::vector<void*>{P(1), P(2)}));
  EXPECT_EQ(contents(&v), std::vector<void*>{P(3)});
  vq_Vector_cleanup(&v);

  vq_Vector_init(&v, nullptr, nullptr, nullptr, 0, false);
  vq_Vector_add(&v, P(1));
  EXPECT_EQ(vq_Vector_set(&v, 0, P(3)), P(1));
  vq_Vector_cleanup(&v);
}

TEST(Vector, RemoveAllReleasesInIndexOrderAndClearDoesNot) {
  for (bool shrink : {false, true}) {
    Vector v;
    vq_Vector_init(&v, nullptr, nullptr, recordRelease, 2, shrink);
    for (uintptr_t i = 1; i <= 5; ++i) vq_Vector_add(&v, P(i));
    g_released.clear();
    vq_Vector_removeAll(&v);
    EXPECT_EQ(g_released, (std::vector<void*>{P(1), P(2), P(3), P(4), P(5)}));
    EXPECT_TRUE(vq_Vector_empty(&v));
    // Five adds from capacity 2 go through 4 to 8; a shrinking vector then drops straight back to
    // its initial 2.
    EXPECT_EQ(v.capacity, shrink ? 2u : 8u);

    for (uintptr_t i = 1; i <= 5; ++i) vq_Vector_add(&v, P(i));
    g_released.clear();
    // Clear forgets the elements without releasing them, so whoever owns them must still hold them
    // elsewhere.
    vq_Vector_clear(&v);
    EXPECT_TRUE(g_released.empty());
    EXPECT_EQ(vq_Vector_size(&v), 0u);
    EXPECT_EQ(v.capacity, shrink ? 2u : 8u);
    vq_Vector_cleanup(&v);
  }
}

TEST(Vector, CleanupReleasesEveryElement) {
  Vector v;
  vq_Vector_init(&v, nullptr, nullptr, recordRelease, 0, false);
  vq_Vector_add(&v, P(7));
  vq_Vector_add(&v, P(8));
  g_released.clear();
  vq_Vector_cleanup(&v);
  EXPECT_EQ(g_released, (std::vector<void*>{P(7), P(8)}));
  EXPECT_EQ(v.elements, nullptr);
}

TEST(Vector, FindGivesTheFirstMatchingIndex) {
  Vector* v = vq_Vector_ctor(compareIdentity, nullptr, nullptr, 0, false);
  for (uintptr_t e : {5, 6, 5}) vq_Vector_add(v, P(e));
  // 99 is no valid index here, so finding it unchanged after a failed search shows that the output
  // is written only on success.
  uint32_t index = 99;
  EXPECT_TRUE(vq_Vector_find(v, P(5), &index));
  EXPECT_EQ(index, 0u);
  EXPECT_TRUE(vq_Vector_find(v, P(6), &index));
  EXPECT_EQ(index, 1u);
  index = 99;
  EXPECT_FALSE(vq_Vector_find(v, P(7), &index));
  EXPECT_EQ(index, 99u);
  vq_Vector_dtor(v);

  // Without a compare callback nothing is found, not even the very pointer that was added; there
  // is no fallback to comparing addresses.
  Vector* noCompare = vq_Vector_ctor(nullptr, nullptr, nullptr, 0, false);
  vq_Vector_add(noCompare, P(5));
  EXPECT_FALSE(vq_Vector_find(noCompare, P(5), &index));
  vq_Vector_dtor(noCompare);
}

int compareText(const void* element, const void* key) {
  return strcmp(static_cast<const char*>(element), static_cast<const char*>(key));
}

// The insert callback's copies are what the vector holds and what release frees.
TEST(Vector, InsertCallbackStoresCopies) {
  Vector* v = vq_Vector_ctor(compareText, copyText, freeText, 0, true);
  char text[] = "alpha";
  vq_Vector_add(v, text);
  vq_Vector_add(v, "beta");
  // Changing the caller's buffer after the add shows that the vector holds its own copy.
  text[0] = 'A';
  EXPECT_STREQ(static_cast<const char*>(vq_Vector_get(v, 0)), "alpha");
  EXPECT_NE(vq_Vector_get(v, 0), static_cast<void*>(text));
  uint32_t index = 0;
  EXPECT_TRUE(vq_Vector_find(v, "beta", &index));
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(vq_Vector_remove(v, 0), nullptr);  // freeText's result
  EXPECT_STREQ(static_cast<const char*>(vq_Vector_get(v, 0)), "beta");
  // "beta" is still held here and is freed by the release callback.
  vq_Vector_dtor(v);
}

// An insert callback that returns null leaves the element as given.
TEST(Vector, InsertCallbackReturningNullStoresTheElement) {
  Vector v;
  vq_Vector_init(&v, nullptr, [](const void*) -> void* { return nullptr; }, nullptr, 0, false);
  vq_Vector_add(&v, P(42));
  EXPECT_EQ(vq_Vector_get(&v, 0), P(42));
  vq_Vector_cleanup(&v);
}

// Reference behaviour: a std::vector with the documented growth, swap-with-last
// removal and shrinking rules, spelled out independently of the library.
struct ModelVector {
  std::vector<void*> elements;
  uint32_t capacity;
  uint32_t initialCapacity;
  bool shrink;

  void add(void* e) {
    if (elements.size() == capacity) capacity = elements.empty() ? 1 : 2 * static_cast<uint32_t>(elements.size());
    elements.push_back(e);
  }
  void remove(uint32_t i) {
    // For the last index this assigns the element to itself, so no special case is needed.
    elements[i] = elements.back();
    elements.pop_back();
    uint32_t size = static_cast<uint32_t>(elements.size());
    // Waiting until the size is down to a quarter keeps adds and removals around one size from
    // resizing each time. The division rounds down: at capacity 6 the limit is 1.
    if (!shrink || size > capacity / 4 || capacity <= initialCapacity) return;
    // Empty is handled apart because the halving loop could end below the initial capacity: from 6
    // with initial 3 it would pass 3 and 1 and give 2.
    if (size == 0) {
      capacity = initialCapacity;
      return;
    }
    // The halvings of the capacity, stopping at the first one the size reaches
    // or once below the initial capacity; the result is twice that halving.
    uint32_t c = capacity;
    // The result can still fall below the initial capacity when elements remain. With initial 3,
    // capacity 6 and size 1, the halvings are 3 and 1, so the capacity becomes 2. With initial 0
    // the condition always holds, and the break ends the loop.
    while (c >= initialCapacity) {
      c /= 2;
      if (size >= c) break;
    }
    capacity = 2 * c;
  }
  void empty() {
    elements.clear();
    // A capacity already below the initial one is left as it is, not raised.
    if (shrink && capacity > initialCapacity) capacity = initialCapacity;
  }
};

TEST(Vector, RandomOperationsMatchTheModel) {
  for (uint32_t initialCapacity : {0u, 1u, 3u, 8u}) {
    for (bool shrink : {false, true}) {
      // A fixed seed makes a failing step repeatable, and both shrink settings see the same
      // sequence of draws.
      std::mt19937 random(1234 + initialCapacity);
      Vector v;
      vq_Vector_init(&v, nullptr, nullptr, nullptr, initialCapacity, shrink);
      ModelVector model{{}, initialCapacity, initialCapacity, shrink};
      uintptr_t next = 1;
      for (int step = 0; step < 20000; ++step) {
        // Long runs of adds, then of removals, so the size sweeps up and down.
        bool growing = (step / 2000) % 2 == 0;
        // In a growing phase 70 of 100 draws add and 28 remove; otherwise 25 add and 73 remove. 98
        // clears and 99 removes all, which look alike to the model because no release callback is
        // set.
        unsigned op = random() % 100;
        if (op < (growing ? 70u : 25u)) {
          vq_Vector_add(&v, P(next));
          model.add(P(next));
          ++next;
        } else if (op < 98) {
          if (model.elements.empty()) continue;
          uint32_t i = random() % model.elements.size();
          // The expected element must be read before the model's own removal overwrites that slot.
          ASSERT_EQ(vq_Vector_remove(&v, i), model.elements[i]);
          model.remove(i);
        } else if (op < 99) {
          vq_Vector_clear(&v);
          model.empty();
        } else {
          vq_Vector_removeAll(&v);
          model.empty();
        }
        // Comparing after each operation makes a failure name the step where the two first differ.
        ASSERT_EQ(v.capacity, model.capacity) << "step " << step << " size " << model.elements.size();
        ASSERT_EQ(contents(&v), model.elements) << "step " << step;
      }
      vq_Vector_cleanup(&v);
    }
  }
}

}  // namespace
