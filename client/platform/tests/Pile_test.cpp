#include "platform/Pile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "../../threads/tests/RandomPause.h"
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
  EXPECT_EXIT(pile.get(ULONG_MAX - 2), ::testing::ExitedWithCode(1), "out of memory");
}

// Threads fill piles of their own, whose chunk records all come from the
// class pool, and hand some piles to other threads, which reuse and delete them;
// meanwhile a report reads the counters. No piece is shared between piles,
// and once every pile is gone the counters are back where they started.
TEST(Pile, PilesOnManyThreadsShareTheClassPool) {
  ScopedTracking tracking;
  const int64_t freeBefore = Pile::memoryCounter_free.load();
  const int64_t inUseBefore = Pile::memoryCounter_inuse.load();
  constexpr int kThreads = 4;
  std::mutex handedLock;
  std::vector<Pile*> handed;
  std::atomic<bool> stop{false};
  std::thread reporter([&] {
    while (!stop.load()) {
      // Each pile only ever takes back what it added, so neither counter
      // drops below its start while the piles change.
      EXPECT_GE(Pile::memoryCounter_free.load(std::memory_order_relaxed), freeBefore);
      EXPECT_GE(Pile::memoryCounter_inuse.load(std::memory_order_relaxed), inUseBefore);
      std::this_thread::yield();
    }
  });
  auto fillAndCheck = [](Pile* pile, unsigned char tag, testing::RandomPause& pause) {
    std::vector<std::pair<unsigned char*, unsigned long>> pieces;
    for (int i = 0; i < 60; ++i) {
      unsigned long n = 1 + pause.below(i % 10 == 0 ? 3000 : 200);
      auto* piece = static_cast<unsigned char*>(pile->get(n));
      memset(piece, tag, n);
      pieces.emplace_back(piece, n);
      if (i % 20 == 0) pause(20);
    }
    for (const auto& [piece, n] : pieces) {
      ASSERT_EQ(std::count(piece, piece + n, tag), static_cast<std::ptrdiff_t>(n)) << "a piece was overwritten";
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      testing::RandomPause pause(static_cast<unsigned>(t) + 1);
      auto tag = static_cast<unsigned char>(t + 1);
      for (int round = 0; round < 100; ++round) {
        Pile* pile = nullptr;
        {
          std::lock_guard<std::mutex> lock(handedLock);
          if (!handed.empty() && pause.below(2) == 0) {
            pile = handed.back();
            handed.pop_back();
          }
        }
        if (pile != nullptr) {
          pile->reset();  // another thread's pile, reused here
        } else {
          pile = new Pile(64 + pause.below(2000), 1);
        }
        fillAndCheck(pile, tag, pause);
        if (pause.below(3) == 0) {
          std::lock_guard<std::mutex> lock(handedLock);
          handed.push_back(pile);
        } else {
          delete pile;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  stop = true;
  reporter.join();
  for (Pile* pile : handed) delete pile;
  EXPECT_EQ(Pile::memoryCounter_inuse.load(), inUseBefore);
  EXPECT_EQ(Pile::memoryCounter_free.load(), freeBefore);
}

}  // namespace
}  // namespace com::veloq
