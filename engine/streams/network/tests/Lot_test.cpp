/*
 * Checks the block allocator behind lots, and the way it joins ranges of items. ensure(n) makes
 * room for n items, take(n) then claims them by moving next() forward, and reset() goes back to
 * the start of the newest block. A Lot is a half-open range of items, so cat can often widen a
 * view instead of copying. The expected capacities follow from the sizes requested earlier in each
 * test, so the order of calls matters.
 */
#include "streams/network/Lot.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace com::veloq::zavuvivivu::esq {
namespace {

TEST(LotAllocator, TheFirstBlockHoldsTheRequestAndFiveHundredTwelveMore) {
  const std::size_t requests[] = {1, 40, 2000};
  for (std::size_t n : requests) {
    Lot::Allocator arena;
    EXPECT_EQ(arena.next(), nullptr);
    Lot::Item* end = arena.ensure(n);
    // With an extra of 512, requests for 1, 40 and 2000 items give blocks of 513, 552 and 2512.
    EXPECT_EQ(arena.capacity(), Lot::Allocator::kFirstBlockExtra + n) << n;
    EXPECT_EQ(end, arena.blockEnd());
    EXPECT_EQ(arena.next(), arena.blockBegin());
    EXPECT_EQ(arena.blockCount(), 1u);
  }
}

TEST(LotAllocator, LaterBlocksGrowFromTheRequestAndTwiceTheLastCapacity) {
  Lot::Allocator arena;
  arena.ensure(1);
  arena.take(500);
  EXPECT_EQ(arena.ensure(13), arena.blockEnd()) << "513 - 500 items still fit";
  EXPECT_EQ(arena.blockCount(), 1u);
  Lot::Item* before = arena.next();
  // One item more than the 13 left forces a new block of 14 + 2 * 513 = 1040 items.
  arena.ensure(14);
  EXPECT_EQ(arena.capacity(), 14u + 2 * 513u);
  EXPECT_EQ(arena.blockCount(), 2u);
  EXPECT_NE(arena.next(), before) << "the rest of the old block is not used again";
  EXPECT_EQ(arena.next(), arena.blockBegin());
  // Using up all 1040 items makes even a request for one allocate again: 1 + 2 * 1040 = 2081.
  arena.take(arena.capacity());
  arena.ensure(1);
  EXPECT_EQ(arena.capacity(), 1u + 2 * (14u + 2 * 513u));
}

TEST(LotAllocator, ResetKeepsOnlyTheNewestBlockAndReusesItWithoutAllocating) {
  Lot::Allocator arena;
  arena.ensure(1);
  arena.take(513);
  // The first block of 513 is full, so this starts a second one of 1 + 2 * 513 = 1027 items, the
  // one that reset keeps.
  arena.ensure(1);
  arena.take(5);
  const std::size_t newest = arena.capacity();
  arena.reset();
  EXPECT_EQ(arena.blockCount(), 1u);
  EXPECT_EQ(arena.capacity(), newest);
  EXPECT_EQ(arena.next(), arena.blockBegin());
  // The byte count covers one pointer per block besides the items, and no longer includes the
  // dropped block.
  EXPECT_EQ(arena.bytes(), sizeof(void*) + newest * sizeof(Lot::Item));
  Lot::Item* first = arena.blockBegin();
  arena.ensure(newest);
  EXPECT_EQ(arena.blockBegin(), first) << "a full pass's worth fits again";
  EXPECT_EQ(arena.blockCount(), 1u);
}

// Appending one range to another copies only when the two cannot be one
// contiguous range: a filter's passing items stay where they are while
// they follow on from each other.
TEST(LotAllocator, CatCopiesOnlyWhatCannotStayWhereItIs) {
  Lot::Allocator arena;
  arena.ensure(8);
  // The source items lie in the same block that cat copies into, just below next(), so a copy can
  // be told from a view by its address.
  Lot::Item* input = arena.take(8);
  for (int i = 0; i < 8; ++i) input[i].value = ZavuvivivuValue::fromInt(i);
  auto values = [](const Lot& lot) {
    std::vector<int64_t> seen;
    for (const Lot::Item* item = lot.begin; item != lot.end; ++item) seen.push_back(item->value.i);
    return seen;
  };

  Lot out;
  arena.cat(out, Lot{});
  EXPECT_TRUE(out.empty()) << "an empty source changes nothing";
  arena.cat(out, Lot{input, input + 1});
  EXPECT_EQ(input, out.begin) << "an empty destination becomes a view of the source";
  arena.cat(out, Lot{input + 1, input + 2});
  EXPECT_EQ(input, out.begin) << "a source that follows on extends the view";
  EXPECT_EQ(input + 2, out.end);

  // Item 3 does not follow on: both are copied to the top.
  Lot::Item* top = arena.next();
  // out covers items 0 and 1, and item 2 is missing between them and the source, so three items
  // are written from top onwards.
  arena.cat(out, Lot{input + 3, input + 4});
  EXPECT_EQ(top, out.begin);
  EXPECT_EQ((std::vector<int64_t>{0, 1, 3}), values(out));
  // Now at the top with room: the next item is copied after it.
  arena.cat(out, Lot{input + 5, input + 6});
  EXPECT_EQ(top, out.begin);
  EXPECT_EQ(arena.next(), out.end);
  EXPECT_EQ((std::vector<int64_t>{0, 1, 3, 5}), values(out));

  // Overtaken while the block filled up: a new block holds both.
  arena.take(static_cast<std::size_t>(arena.blockEnd() - arena.next()));
  Lot full{out.begin, out.end};
  Lot other;
  arena.cat(other, Lot{input + 6, input + 7});
  arena.cat(other, Lot{input + 7, input + 8});
  EXPECT_EQ(input + 6, other.begin);
  // Needs five items in a row where none are free, so a second block is started and the four old
  // items are copied ahead of the new one.
  arena.cat(full, Lot{input + 7, input + 8});
  EXPECT_EQ(2u, arena.blockCount());
  EXPECT_EQ(arena.blockBegin(), full.begin);
  EXPECT_EQ((std::vector<int64_t>{0, 1, 3, 5, 7}), values(full));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
