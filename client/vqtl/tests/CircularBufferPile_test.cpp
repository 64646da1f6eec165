/*
 * Checks a ring buffer of 64-bit values by its contents, its slot count and the bytes it reports
 * to its owner. The fixture passes every insert, remove and release a context holding the owner
 * and, when there is one, the pile; a null pile selects pool storage. Tests read the slot count as
 * mask() + 1, while a mask of 0 with a null table means no storage at all. Fixed scenarios pin the
 * growth, shrink and range limits, and long mixed sequences are compared with a std::deque given
 * the same operations.
 */
#include "vqtl/CircularBufferPile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "platform/Pile.h"

namespace {

// An owner that adds up the storage it is told of.
struct TestOwner {
  // Signed, because the ring reports storage it gives back as well as storage it takes; the sum is
  // what it holds now.
  int64_t bytesUsed = 0;
  void changeSizeUsed(int64_t bytes) { bytesUsed += bytes; }
  [[noreturn]] static void sizeLimitExceeded() { throw std::length_error("ring too large"); }
};

using Ring = vqtl::CircularBufferPile<uint64_t, TestOwner>;

// A ring with its owner and, optionally, a pile; releases pool storage.
struct Fixture {
  explicit Fixture(bool piled) : pile(piled ? new com::veloq::Pile(4096, 1) : nullptr) {}
  // Runs before the members are destroyed, so the owner and the pile that the context points to
  // are still alive.
  ~Fixture() { ring.release(context()); }

  Ring::Context context() { return {&owner, pile.get()}; }
  void insert(uint64_t value, uint64_t index) { ring.insert(value, index, callback, context()); }
  void remove(uint64_t index) { ring.remove(index, callback, context()); }
  std::vector<uint64_t> contents() const {
    std::vector<uint64_t> out;
    // Indexes count from the front element, not from slot 0, so a wrapped ring still reads in
    // order.
    for (uint64_t i = 0; i < ring.size(); ++i) out.push_back(ring[i]);
    return out;
  }

  TestOwner owner;
  std::unique_ptr<com::veloq::Pile> pile;
  Ring ring;
  vqtl::DummyPersistentCallback callback;
};

TEST(CircularBufferPile, StorageGrowsThrough8And16And32Slots) {
  Fixture f(false);
  EXPECT_EQ(f.ring.mask(), 0u);
  EXPECT_EQ(f.ring.table(), nullptr);
  f.insert(0, 0);
  EXPECT_EQ(f.ring.mask(), 7u);
  EXPECT_EQ(f.owner.bytesUsed, 64);
  for (uint64_t v = 1; v < 7; ++v) f.insert(v, v);
  EXPECT_EQ(f.ring.mask(), 7u) << "seven elements fit in eight slots";
  // The eighth element would leave no slot free, so the ring doubles first; likewise 16 elements
  // need 32 slots.
  f.insert(7, 7);
  EXPECT_EQ(f.ring.mask(), 15u);
  EXPECT_EQ(f.owner.bytesUsed, 128);
  for (uint64_t v = 8; v < 16; ++v) f.insert(v, v);
  EXPECT_EQ(f.ring.mask(), 31u);
  EXPECT_EQ(f.owner.bytesUsed, 256);
  EXPECT_EQ(f.contents(), std::vector<uint64_t>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
}

TEST(CircularBufferPile, GrowthKeepsOrderOfWrappedElements) {
  Fixture f(false);
  // Push at the back and pop at the front until the contents wrap around
  // the end of the eight slots, then fill the ring so that it grows.
  for (uint64_t v = 0; v < 6; ++v) f.insert(v, v);
  for (int i = 0; i < 4; ++i) f.remove(0);
  // Two elements remain with the head at slot 4; five more take the tail from 6 to (6 + 5) & 7 =
  // 3, behind the head.
  for (uint64_t v = 6; v < 11; ++v) f.insert(v, f.ring.size());
  ASSERT_EQ(f.ring.mask(), 7u);
  ASSERT_LT(f.ring.tail(), f.ring.head()) << "the contents must wrap for this test";
  f.insert(11, f.ring.size());
  EXPECT_EQ(f.ring.mask(), 15u);
  // Growth lays the elements out afresh from slot 0, which undoes the wrap.
  EXPECT_EQ(f.ring.head(), 0u);
  EXPECT_EQ(f.contents(), std::vector<uint64_t>({4, 5, 6, 7, 8, 9, 10, 11}));
}

// Insertion and removal at every position of a wrapped ring give what a
// std::deque gives, whichever side moves.
TEST(CircularBufferPile, EveryPositionMatchesDequeOnWrappedRing) {
  // The ring holds ten elements, so index 10 is the append position.
  for (uint64_t index = 0; index <= 10; ++index) {
    Fixture f(false);
    std::deque<uint64_t> model;
    for (uint64_t v = 0; v < 8; ++v) f.insert(v, f.ring.size()), model.push_back(v);
    // Two inserts at the front move the head back from slot 0 to 14, while the tail stays at 8.
    for (uint64_t v = 8; v < 10; ++v) f.insert(v, 0), model.push_front(v);
    ASSERT_EQ(f.ring.mask(), 15u);
    ASSERT_GT(f.ring.head(), f.ring.tail()) << "the contents must wrap for this test";
    f.insert(100, index);
    model.insert(model.begin() + static_cast<long>(index), 100);
    EXPECT_EQ(f.contents(), std::vector<uint64_t>(model.begin(), model.end())) << "insert at " << index;
    // Takes each of the 11 positions once over the loop, and never the element just inserted:
    // index 10 removes position 2.
    f.remove((index + 3) % 11);
    model.erase(model.begin() + static_cast<long>((index + 3) % 11));
    EXPECT_EQ(f.contents(), std::vector<uint64_t>(model.begin(), model.end())) << "after insert at " << index;
  }
}

// Random insertions and removals against std::deque, with and without a
// pile; the storage accounting always matches the ring's storage.
class CircularBufferPileModel : public testing::TestWithParam<bool> {};

TEST_P(CircularBufferPileModel, RandomOperationsMatchDeque) {
  Fixture f(GetParam());
  std::deque<uint64_t> model;
  std::mt19937_64 random(20240611);
  for (int step = 0; step < 20000; ++step) {
    // Phases that favour growth, then shrinking, so that both happen.
    bool growing = (step / 2500) % 2 == 0;
    // An empty model forces an add, as the remove branch takes a remainder by the size. Adding 7
    // times in 10 gains about 1000 elements over a 2500-step phase, and 3 in 10 loses them again.
    bool add = model.empty() || random() % 10 < (growing ? 7u : 3u);
    if (add) {
      // The + 1 lets the index equal the size, which appends.
      uint64_t index = random() % (model.size() + 1);
      uint64_t value = random();
      f.insert(value, index);
      model.insert(model.begin() + static_cast<long>(index), value);
    } else {
      uint64_t index = random() % model.size();
      f.remove(index);
      model.erase(model.begin() + static_cast<long>(index));
    }
    ASSERT_EQ(f.ring.size(), model.size());
    ASSERT_LT(f.ring.size(), f.ring.mask() + 1);
    if (step % 97 == 0) {
      ASSERT_EQ(f.contents(), std::vector<uint64_t>(model.begin(), model.end())) << step;
    }
    if (!GetParam()) {
      // Without a table the mask is 0, which the formula would count as one slot of 8 bytes.
      ASSERT_EQ(f.owner.bytesUsed, f.ring.mask() == 0 ? 0 : static_cast<int64_t>((f.ring.mask() + 1) * 8));
    }
  }
  EXPECT_EQ(f.contents(), std::vector<uint64_t>(model.begin(), model.end()));
}

INSTANTIATE_TEST_SUITE_P(PoolAndPile, CircularBufferPileModel, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Pile" : "Pool"; });

TEST(CircularBufferPile, OutsidePileShrinksAtAQuarterAndReleasesWhenEmpty) {
  Fixture f(false);
  for (uint64_t v = 0; v < 40; ++v) f.insert(v, v);
  ASSERT_EQ(f.ring.mask(), 63u);
  while (f.ring.size() > 17) f.remove(0);
  // 17 elements are still more than a quarter of 64 slots; the next remove reaches 16 and halves
  // the table.
  EXPECT_EQ(f.ring.mask(), 63u);
  f.remove(0);
  EXPECT_EQ(f.ring.size(), 16u);
  EXPECT_EQ(f.ring.mask(), 31u);
  EXPECT_EQ(f.owner.bytesUsed, 256);
  // 24 of the 40 values left from the front, so 24 to 39 remain.
  EXPECT_EQ(f.contents().front(), 24u);
  EXPECT_EQ(f.contents().back(), 39u);
  while (f.ring.size() > 1) f.remove(f.ring.size() - 1);
  EXPECT_EQ(f.ring.mask(), 7u) << "storage never shrinks below eight slots";
  f.remove(0);
  EXPECT_EQ(f.ring.mask(), 0u);
  EXPECT_EQ(f.ring.table(), nullptr);
  EXPECT_EQ(f.owner.bytesUsed, 0);
}

TEST(CircularBufferPile, InsidePileNeverShrinksNorReports) {
  Fixture f(true);
  for (uint64_t v = 0; v < 40; ++v) f.insert(v, v);
  ASSERT_EQ(f.ring.mask(), 63u);
  while (!f.ring.empty()) f.remove(0);
  // Even the remove that empties the ring keeps its table, unlike in the pool.
  EXPECT_EQ(f.ring.mask(), 63u);
  EXPECT_NE(f.ring.table(), nullptr);
  EXPECT_EQ(f.owner.bytesUsed, 0);
}

TEST(CircularBufferPile, OutOfRangeIndexesChangeNothing) {
  Fixture f(false);
  f.remove(0);
  EXPECT_EQ(f.ring.mask(), 0u);
  // An insert index may be at most the size, here 0; the rejected insert must not allocate a table
  // either.
  f.insert(1, 1);
  EXPECT_TRUE(f.ring.empty());
  EXPECT_EQ(f.ring.mask(), 0u);
  f.insert(1, 0);
  f.remove(1);
  f.insert(2, 3);
  EXPECT_EQ(f.contents(), std::vector<uint64_t>({1}));
}

TEST(CircularBufferPile, GrowBeyondLargestRingFailsBeforeAnyChange) {
  Fixture f(false);
  f.insert(5, 0);
  EXPECT_THROW(f.ring.grow(Ring::kMaxMask + 1, f.context()), std::length_error);
  // Adding one to this mask to get a slot count would wrap to 0, so the limit has to hold for the
  // mask itself.
  EXPECT_THROW(f.ring.grow(UINT64_MAX, f.context()), std::length_error);
  EXPECT_EQ(f.ring.mask(), 7u);
  EXPECT_EQ(f.contents(), std::vector<uint64_t>({5}));
  EXPECT_EQ(f.owner.bytesUsed, 64);
}

TEST(CircularBufferPile, GrowAndResizeTable) {
  Fixture f(false);
  // The argument is a mask, rounded up to the next one of all one bits: 20 becomes 31.
  f.ring.grow(20, f.context());
  EXPECT_EQ(f.ring.mask(), 31u);
  f.ring.grow(3, f.context());
  EXPECT_EQ(f.ring.mask(), 31u) << "grow never shrinks";
  for (uint64_t v = 0; v < 5; ++v) f.insert(v, 0);
  // Unlike grow, this can make the table smaller. The five elements sit at the end of the 32 slots
  // after their front inserts, so they must be moved to fit in eight.
  f.ring.resizeTable(7, f.context());
  EXPECT_EQ(f.ring.mask(), 7u);
  EXPECT_EQ(f.owner.bytesUsed, 64);
  EXPECT_EQ(f.contents(), std::vector<uint64_t>({4, 3, 2, 1, 0}));
}

}  // namespace
