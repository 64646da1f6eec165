#include "vqtl/PublishedList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> contents(const vqtl::PublishedList<std::string>& list) {
  std::vector<std::string> seen;
  list.forEach([&](const std::string& item) { seen.push_back(item); });
  return seen;
}

// Counts across the ends of the blocks (4, then 8, 16, ...): each count
// shows exactly what was added, in order.
TEST(PublishedList, VisitsWhatWasAddedInOrderAcrossItsBlocks) {
  vqtl::PublishedList<std::string> list;
  EXPECT_EQ(0u, list.count());
  EXPECT_TRUE(contents(list).empty());
  std::vector<std::string> expected;
  for (int i = 0; i < 61; ++i) {
    expected.push_back("item" + std::to_string(i));
    list.add(expected.back());
    ASSERT_EQ(expected.size(), list.count());
    ASSERT_EQ(expected, contents(list)) << "after " << i + 1 << " adds";
  }
}

// A reader meanwhile sees a whole prefix each time, never shorter than the
// one before (a data race under ThreadSanitizer if an element or a block
// were not published before the count that covers it).
TEST(PublishedList, AReaderMeanwhileSeesAWholePrefixThatOnlyGrows) {
  constexpr uint64_t kItems = 5000;
  vqtl::PublishedList<uint64_t> list;
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  uint64_t lastSeen = 0;
  bool whole = true;
  std::thread reader([&] {
    while (!done.load()) {
      uint64_t next = 0;
      list.forEach([&](uint64_t item) { whole = whole && item == next++; });
      whole = whole && next >= lastSeen;
      lastSeen = next;
      reads.fetch_add(1);
    }
  });
  for (uint64_t i = 0; i < kItems; ++i) {
    if (i % 500 == 0) {
      const int seen = reads.load();
      while (reads.load() == seen) std::this_thread::yield();
    }
    list.add(i);
  }
  done.store(true);
  reader.join();
  EXPECT_TRUE(whole);
  EXPECT_EQ(kItems, list.count());
}

}  // namespace
