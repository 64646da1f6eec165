#include "AllocationTracker.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {
namespace {

// Stand-in next allocators over the system's, recording what they were asked.
struct Recorder {
  std::vector<size_t> sizes;
  std::vector<size_t> alignments;
  std::vector<void*> freed;
  // Stays in force until a test clears it; freeing is not affected.
  bool failNext = false;
};
Recorder* g_recorder = nullptr;

void* standInMalloc(size_t n) {
  // Recorded before the failure test, so a refused request shows up in sizes too.
  g_recorder->sizes.push_back(n);
  return g_recorder->failNext ? nullptr : ::malloc(n);
}
void* standInCalloc(size_t count, size_t n) {
  g_recorder->sizes.push_back(count * n);
  if (g_recorder->failNext) return nullptr;
  // Dirty the block first, so that a test sees that the zeroing is calloc's.
  void* block = ::malloc(count * n);
  memset(block, 0, count * n);
  return block;
}
void* standInRealloc(void* p, size_t n) {
  g_recorder->sizes.push_back(n);
  return g_recorder->failNext ? nullptr : ::realloc(p, n);
}
void standInFree(void* p) {
  g_recorder->freed.push_back(p);
  ::free(p);
}
void* standInMemalign(size_t alignment, size_t n) {
  g_recorder->alignments.push_back(alignment);
  g_recorder->sizes.push_back(n);
  return g_recorder->failNext ? nullptr : ::memalign(alignment, n);
}
size_t standInUsable(void* p) { return ::malloc_usable_size(p); }

// GoogleTest builds a new fixture object for each test, so the recorder starts empty and failNext
// starts false.
class AllocationTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing in this program consults the switch before, so setting it
    // here turns counting on for the whole program.
    setenv("VQ_TRACKMEMORY", "1", 1);
    ASSERT_TRUE(checkMemoryTrackingEnabled());
    g_recorder = &recorder;
    NextAllocators next;
    next.malloc = standInMalloc;
    next.calloc = standInCalloc;
    next.realloc = standInRealloc;
    next.free = standInFree;
    next.memalign = standInMemalign;
    next.usableSize = standInUsable;
    setNextAllocators(next);
    // The total covers the whole process, so tests compare against this starting value and not
    // against 0.
    before = getMallocMemoryAllocated();
  }
  void TearDown() override { g_recorder = nullptr; }

  int64_t counted() const { return getMallocMemoryAllocated() - before; }

  Recorder recorder;
  int64_t before = 0;
};

bool aligned(const void* p, size_t alignment) { return reinterpret_cast<uintptr_t>(p) % alignment == 0; }

TEST_F(AllocationTrackerTest, MallocAsksAndCountsTheHeaderAndFreeGivesItBack) {
  void* block = track_malloc(100);
  ASSERT_NE(block, nullptr);
  // 100 bytes for the caller plus the 16-byte header.
  EXPECT_EQ(recorder.sizes, std::vector<size_t>{116});
  EXPECT_EQ(counted(), 116);
  EXPECT_TRUE(aligned(block, 16));
  // At least, not exactly: the system's allocator may round a block up, and the slack counts as
  // usable.
  EXPECT_GE(track_malloc_usable_size(block), 100u);
  memset(block, 0xab, 100);
  track_free(block);
  EXPECT_EQ(counted(), 0);
  ASSERT_EQ(recorder.freed.size(), 1u);
  // The next allocator must get back the address it gave out, 16 bytes before the caller's.
  EXPECT_EQ(recorder.freed[0], static_cast<char*>(block) - 16);
}

TEST_F(AllocationTrackerTest, FreeOfNullDoesNothing) {
  track_free(nullptr);
  EXPECT_TRUE(recorder.freed.empty());
  EXPECT_EQ(counted(), 0);
  EXPECT_EQ(track_malloc_usable_size(nullptr), 0u);
}

TEST_F(AllocationTrackerTest, ReallocOfNullAllocatesWithTheHeader) {
  void* block = track_realloc(nullptr, 40);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(recorder.sizes, std::vector<size_t>{56});
  EXPECT_EQ(counted(), 56);
  track_free(block);
  EXPECT_EQ(counted(), 0);
}

TEST_F(AllocationTrackerTest, ReallocKeepsTheBytesAndRecounts) {
  auto* block = static_cast<char*>(track_malloc(10));
  memcpy(block, "0123456789", 10);
  auto* grown = static_cast<char*>(track_realloc(block, 5000));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(memcmp(grown, "0123456789", 10), 0);
  // The new total replaces the old: 26 is given back and 5000 + 16 is added.
  EXPECT_EQ(counted(), 5016);
  EXPECT_TRUE(aligned(grown, 16));
  EXPECT_EQ(track_realloc(grown, 0), nullptr);  // size 0 frees
  EXPECT_EQ(counted(), 0);
}

TEST_F(AllocationTrackerTest, FailedReallocKeepsTheOldBlockCounted) {
  auto* block = static_cast<char*>(track_malloc(10));
  recorder.failNext = true;
  EXPECT_EQ(track_realloc(block, 100), nullptr);
  recorder.failNext = false;
  // Still the 10 + 16 of the first allocation: the old total is given back only after the next
  // realloc succeeds.
  EXPECT_EQ(counted(), 26);
  block[9] = 'x';
  track_free(block);
  EXPECT_EQ(counted(), 0);
}

TEST_F(AllocationTrackerTest, CallocGivesZeroedBytesAfterTheHeader) {
  auto* block = static_cast<unsigned char*>(track_calloc(3, 5));
  ASSERT_NE(block, nullptr);
  // 3 * 5 + 16, asked for as one element of 31 bytes.
  EXPECT_EQ(recorder.sizes, std::vector<size_t>{31});
  EXPECT_EQ(counted(), 31);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(block[i], 0) << i;
  track_free(block);
  EXPECT_EQ(counted(), 0);
}

TEST_F(AllocationTrackerTest, FailedNextAllocatorGivesNullAndCountsNothing) {
  recorder.failNext = true;
  EXPECT_EQ(track_malloc(10), nullptr);
  EXPECT_EQ(track_calloc(2, 10), nullptr);
  EXPECT_EQ(track_memalign(64, 10), nullptr);
  EXPECT_EQ(counted(), 0);
}

// Sizes whose header arithmetic wraps would otherwise give a tiny block
// that the caller believes huge.
TEST_F(AllocationTrackerTest, WrappingSizesFailWithoutAskingTheNextAllocator) {
  // SIZE_MAX - 15 is the smallest size that wraps with a 16-byte header: the sum is exactly 0.
  const size_t wrapping[] = {SIZE_MAX, SIZE_MAX - 15, SIZE_MAX - 8};
  for (size_t size : wrapping) {
    EXPECT_EQ(track_malloc(size), nullptr) << size;
    EXPECT_EQ(track_memalign(64, size), nullptr) << size;
  }
  // Here the product itself wraps; in the next call the product fits and only adding the header
  // wraps.
  EXPECT_EQ(track_calloc(SIZE_MAX / 2, 4), nullptr);
  EXPECT_EQ(track_calloc(1, SIZE_MAX - 4), nullptr);
  void* block = track_malloc(8);
  // Drops the 24 bytes recorded for the block above, so that the emptiness check shows the realloc
  // asked for nothing.
  recorder.sizes.clear();
  EXPECT_EQ(track_realloc(block, SIZE_MAX - 3), nullptr);
  EXPECT_TRUE(recorder.sizes.empty());
  // The padding decides the limit: with offset 64 this size wraps to 0, though it would still fit
  // with a 16-byte header.
  EXPECT_EQ(track_memalign(64, SIZE_MAX - 63), nullptr);
  track_free(block);
  EXPECT_EQ(counted(), 0);
}

struct AlignedCase {
  size_t alignment;
  size_t size;
  size_t asked;  // bytes asked of the next memalign
};

class AllocationTrackerAligned : public AllocationTrackerTest, public ::testing::WithParamInterface<AlignedCase> {};

TEST_P(AllocationTrackerAligned, AlignedBlocksAreFreedFromTheirBase) {
  const AlignedCase& c = GetParam();
  void* block = track_memalign(c.alignment, c.size);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(aligned(block, c.alignment));
  EXPECT_TRUE(aligned(block, 16));
  EXPECT_EQ(recorder.sizes, std::vector<size_t>{c.asked});
  EXPECT_EQ(static_cast<size_t>(counted()), c.asked);
  EXPECT_GE(track_malloc_usable_size(block), c.size);
  memset(block, 0x5a, c.size);
  track_free(block);
  EXPECT_EQ(counted(), 0);
  ASSERT_EQ(recorder.freed.size(), 1u);
  // asked - size is the offset in front of the caller's bytes: 26 - 10 = 16 for alignment 1, 164 -
  // 100 = 64 for alignment 64.
  EXPECT_EQ(recorder.freed[0], static_cast<char*>(block) - (c.asked - c.size));
}

// Alignments 1 and 8 are raised to the 16 bytes the header needs, so they ask for size + 16. Above
// 16 the alignment itself is the offset: 4096 + 1 = 4097.
INSTANTIATE_TEST_SUITE_P(Alignments, AllocationTrackerAligned,
                         ::testing::Values(AlignedCase{1, 10, 26}, AlignedCase{8, 100, 116},
                                           AlignedCase{16, 100, 116}, AlignedCase{64, 100, 164},
                                           AlignedCase{4096, 1, 4097}));

TEST_F(AllocationTrackerTest, InvalidAlignmentIsRefused) {
  errno = 0;
  EXPECT_EQ(track_memalign(48, 10), nullptr);
  EXPECT_EQ(errno, EINVAL);
  // Zero needs its own test in track_memalign, since 0 & (0 - 1) is 0 and would pass as a power of
  // two.
  EXPECT_EQ(track_memalign(0, 10), nullptr);
  EXPECT_TRUE(recorder.sizes.empty());
}

// An aligned block cannot grow in place behind its padding: it moves to a
// plain block with its bytes.
TEST_F(AllocationTrackerTest, ReallocOfAnAlignedBlockMovesItsBytes) {
  auto* block = static_cast<char*>(track_memalign(256, 20));
  // 19 characters and the terminator, so the string comparison after the move also covers the last
  // byte.
  memcpy(block, "aligned block bytes", 20);
  auto* moved = static_cast<char*>(track_realloc(block, 4000));
  ASSERT_NE(moved, nullptr);
  EXPECT_STREQ(moved, "aligned block bytes");
  // 4000 + 16: the moved block has the plain header, and the 276 bytes of the aligned one are
  // given back.
  EXPECT_EQ(counted(), 4016);
  // Shrinking an aligned block moves it as well, copying just the 3 bytes that fit; the new block
  // counts 3 + 16 = 19.
  auto* shrunk = static_cast<char*>(track_realloc(track_memalign(64, 100), 3));
  EXPECT_EQ(counted(), 4016 + 19);
  track_free(moved);
  track_free(shrunk);
  EXPECT_EQ(counted(), 0);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
