/*
 * Pins down how the arena sizes, replaces and keeps its blocks. ensure(n) makes room for n items
 * without using them up, and take(n) then moves next() past them. A request that no longer fits
 * opens a larger block, and reset() goes back to the start of the newest one.
 */
#include "streams/Lot.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace com::veloq::zavuvivivu::esq {
namespace {

TEST(LotAllocator, TheFirstBlockHoldsTheRequestAndFiveHundredTwelveMore) {
  const std::size_t requests[] = {1, 40, 2000};
  for (std::size_t n : requests) {
    Lot::Allocator arena;
    EXPECT_EQ(arena.next(), nullptr);
    Lot::Item* end = arena.ensure(n);
    EXPECT_EQ(arena.capacity(), Lot::Allocator::kFirstBlockExtra + n) << n;
    EXPECT_EQ(end, arena.blockEnd());
    EXPECT_EQ(arena.next(), arena.blockBegin());
    EXPECT_EQ(arena.blockCount(), 1u);
  }
}

// Worked through: the first block holds 513, 500 are taken and 13 still fit; asking for 14 opens a
// block of 14 + 1026 = 1040, and once that is used up, asking for 1 opens 1 + 2080 = 2081.
TEST(LotAllocator, LaterBlocksGrowFromTheRequestAndTwiceTheLastCapacity) {
  Lot::Allocator arena;
  arena.ensure(1);
  arena.take(500);
  EXPECT_EQ(arena.ensure(13), arena.blockEnd()) << "513 - 500 items still fit";
  EXPECT_EQ(arena.blockCount(), 1u);
  Lot::Item* before = arena.next();
  arena.ensure(14);
  EXPECT_EQ(arena.capacity(), 14u + 2 * 513u);
  EXPECT_EQ(arena.blockCount(), 2u);
  EXPECT_NE(arena.next(), before) << "the rest of the old block is not used again";
  EXPECT_EQ(arena.next(), arena.blockBegin());
  arena.take(arena.capacity());
  arena.ensure(1);
  EXPECT_EQ(arena.capacity(), 1u + 2 * (14u + 2 * 513u));
}

// The second block holds 1 + 1026 = 1027 items; after the reset all of them are free again, the 5
// taken included.
TEST(LotAllocator, ResetKeepsOnlyTheNewestBlockAndReusesItWithoutAllocating) {
  Lot::Allocator arena;
  arena.ensure(1);
  arena.take(513);
  arena.ensure(1);
  arena.take(5);
  const std::size_t newest = arena.capacity();
  arena.reset();
  EXPECT_EQ(arena.blockCount(), 1u);
  EXPECT_EQ(arena.capacity(), newest);
  EXPECT_EQ(arena.next(), arena.blockBegin());
  EXPECT_EQ(arena.bytes(), sizeof(void*) + newest * sizeof(Lot::Item));
  Lot::Item* first = arena.blockBegin();
  arena.ensure(newest);
  EXPECT_EQ(arena.blockBegin(), first) << "a full pass's worth fits again";
  EXPECT_EQ(arena.blockCount(), 1u);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
