#include "platform/Pile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "vqcommon/vq_memory.h"

namespace com::veloq {
namespace {

// Turns memory tracking on for one scope, so that the pile counters move.
class ScopedTracking {
 public:
  ScopedTracking() : saved_(memorycounter::MemoryDiagnostics::_enabled) { memorycounter::MemoryDiagnostics::_enabled = true; }
  ~ScopedTracking() { memorycounter::MemoryDiagnostics::_enabled = saved_; }

 private:
  bool saved_;
};

int64_t pileBytes() { return Pile::memoryCounter_free.load() + Pile::memoryCounter_inuse.load(); }

// The bytes a chunk of the given requested size offers.
int64_t usableFor(unsigned long requested) {
  unsigned long usable = 0;
  ObjectPool::freeVariableSize(ObjectPool::allocVariableSize(requested, &usable));
  return static_cast<int64_t>(usable);
}

TEST(Pile, CutsFromTheEndAndReusesAfterReset) {
  auto* pile = new Pile(1000, 1);  // a class-1024 block: 1016 usable bytes
  char* first = static_cast<char*>(pile->get(1));
  char* second = static_cast<char*>(pile->get(9));  // rounded to 16
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 8, 0u);
  EXPECT_EQ(second, first - 16);
  // The rest of the chunk is served downwards without a new chunk.
  char* last = second;
  for (int i = 0; i < (1016 - 24) / 8; ++i) {
    char* piece = static_cast<char*>(pile->get(8));
    ASSERT_EQ(piece, last - 8) << i;
    last = piece;
  }
  memset(last, 0x5a, 1016);  // the whole chunk belongs to the pile

  pile->reset();
  EXPECT_EQ(pile->get(1), first);
  delete pile;
}

TEST(Pile, ChunksGrowAsTheRequestsNeed) {
  ScopedTracking tracking;
  int64_t before = pileBytes();
  auto* pile = new Pile(1000, 1);
  std::vector<int64_t> chunks{pileBytes() - before};
  for (int i = 0; i < 12; ++i) {
    int64_t total = pileBytes();
    memset(pile->get(1000), 1, 1000);
    if (pileBytes() != total) chunks.push_back(pileBytes() - total);
  }
  // Chunks 2 to 4 have the first chunk's requested size; every later one doubles it.
  std::vector<int64_t> expected{usableFor(1000), usableFor(1000), usableFor(1000), usableFor(1000),
                                usableFor(2000), usableFor(4000), usableFor(8000)};
  EXPECT_EQ(chunks, expected);

  // A request above a chunk's usable size gets a chunk of exactly its size.
  int64_t total = pileBytes();
  memset(pile->get(70000), 2, 70000);
  EXPECT_EQ(pileBytes() - total, usableFor(70000));

  pile->reset();
  delete pile;
  EXPECT_EQ(pileBytes(), before);
}

TEST(Pile, CountersMoveBetweenFreeAndInUse) {
  ScopedTracking tracking;
  int64_t freeBefore = Pile::memoryCounter_free.load();
  int64_t inUseBefore = Pile::memoryCounter_inuse.load();
  auto* pile = new Pile(4000, 1);
  pile->get(100);
  pile->get(5);
  EXPECT_EQ(Pile::memoryCounter_inuse.load() - inUseBefore, 112);
  EXPECT_EQ(Pile::memoryCounter_free.load() - freeBefore, usableFor(4000) - 112);
  pile->reset();
  EXPECT_EQ(Pile::memoryCounter_inuse.load(), inUseBefore);
  EXPECT_EQ(Pile::memoryCounter_free.load() - freeBefore, usableFor(4000));
  pile->get(16);
  delete pile;
  EXPECT_EQ(Pile::memoryCounter_inuse.load(), inUseBefore);
  EXPECT_EQ(Pile::memoryCounter_free.load(), freeBefore);
}

TEST(Pile, EmptyHeadGrowsOnFirstRequest) {
  auto* pile = new Pile(0, 1);
  char* piece = static_cast<char*>(pile->get(24));
  ASSERT_NE(piece, nullptr);
  memset(piece, 3, 24);
  pile->reset();
  EXPECT_EQ(pile->get(24), piece);
  delete pile;
}

TEST(PileDeathTest, RequestThatCannotBeRoundedEndsTheProcess) {
  Pile pile(64, 1);
  EXPECT_EXIT(pile.get(ULONG_MAX - 2), testing::ExitedWithCode(1), "out of memory");
}

}  // namespace
}  // namespace com::veloq
