// The debugger's breakpoint registry: ids, replacement at the same place,
// removal by place and by id, and private snapshots.
#include "execution/BreakpointRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace com::veloq::zavuvivivu {
namespace {

// Stand-ins for actions: the registry only compares the pointers.
ZavuvivivuAction* const kActionA = reinterpret_cast<ZavuvivivuAction*>(0x1000);
ZavuvivivuAction* const kActionB = reinterpret_cast<ZavuvivivuAction*>(0x2000);
constexpr unsigned long kWholeAction = ~0UL;

// The ids of a snapshot, in its order.
std::vector<uint32_t> ids(BreakpointIterator* snapshot) {
  // The registry hands out snapshots as raw pointers that the caller must delete; taking ownership
  // here lets the tests pass them straight in.
  std::unique_ptr<BreakpointIterator> owned(snapshot);
  std::vector<uint32_t> out;
  for (; owned->valid(); owned->next()) out.push_back(owned->getId());
  return out;
}

TEST(BreakpointRegistryTest, IdsGrowFromOneAndListNewestFirst) {
  BreakpointRegistry r;
  EXPECT_TRUE(ids(r.getBreakpoints()).empty());
  EXPECT_EQ(1u, r.addBreak("a.mon", "h", "a.M", "f", 10, kActionA, false, 4));
  // Removing the highest id so far shows whether the counter steps back: the same place set again
  // must get 2, not 1.
  EXPECT_TRUE(r.removeBreak(1));
  EXPECT_EQ(2u, r.addBreak("a.mon", "h", "a.M", "f", 10, kActionA, false, 4)) << "ids are never given twice";
  EXPECT_EQ(3u, r.addBreak("a.mon", "h", "a.M", "f", 11, kActionA, true, 9));
  EXPECT_EQ(4u, r.addBreak(nullptr, nullptr, "a.M", "g", 12, kActionB, false, kWholeAction));
  // Id 1 was removed, and the remaining three come back in falling order.
  EXPECT_EQ((std::vector<uint32_t>{4, 3, 2}), ids(r.getBreakpoints()));

  std::unique_ptr<BreakpointIterator> one(r.getBreakpoint(3));
  ASSERT_TRUE(one->valid());
  EXPECT_STREQ("a.M", one->getOwner());
  EXPECT_STREQ("f", one->getAction());
  EXPECT_STREQ("a.mon", one->getFilename());
  EXPECT_STREQ("h", one->getFilehash());
  EXPECT_EQ(11u, one->getLine());
  EXPECT_TRUE(one->once());
  one->next();
  EXPECT_FALSE(one->valid()) << "one breakpoint only";

  std::unique_ptr<BreakpointIterator> ownerOnly(r.getBreakpoint(4));
  // A name passed as null comes back as null, not as an empty text.
  EXPECT_EQ(nullptr, ownerOnly->getFilename());
  EXPECT_EQ(nullptr, ownerOnly->getFilehash());
  // An unknown id still yields an iterator to delete, just one that is not valid.
  EXPECT_FALSE(std::unique_ptr<BreakpointIterator>(r.getBreakpoint(99))->valid());
}

TEST(BreakpointRegistryTest, SettingTheSamePlaceAgainKeepsOnlyTheNewerId) {
  struct Case {
    const char* what;
    const char* filename;
    const char* owner;
    const char* action;
  };
  const Case cases[] = {
      {"file and owner", "a.mon", "a.M", "f"},
      {"owner only", nullptr, "a.M", "f"},
      {"file only", "a.mon", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // A fresh registry for each case starts the ids at 1 again and keeps one case's breakpoints
    // from matching the next one's.
    BreakpointRegistry r;
    uint32_t older = r.addBreak(c.filename, "h", c.owner, c.action, 10, kActionA, false, 4);
    // Other places: another line, another action.
    uint32_t otherLine = r.addBreak(c.filename, "h", c.owner, c.action, 11, kActionA, false, 8);
    // Same names and line as the first, but another action pointer, which is enough to make it a
    // different place.
    uint32_t otherAction = r.addBreak(c.filename, "h", c.owner, c.action, 10, kActionB, false, 4);
    // Differs from the first only in file hash and once flag. Neither is part of the place, so id
    // 4 replaces id 1 and the list reads 4, 3, 2.
    uint32_t newer = r.addBreak(c.filename, "h2", c.owner, c.action, 10, kActionA, true, 4);
    EXPECT_EQ((std::vector<uint32_t>{newer, otherAction, otherLine}), ids(r.getBreakpoints())) << c.what;
    EXPECT_FALSE(std::unique_ptr<BreakpointIterator>(r.getBreakpoint(older))->valid()) << c.what;
  }
}

TEST(BreakpointRegistryTest, RemovalByPlaceMatchesOnlySetNames) {
  BreakpointRegistry r;
  uint32_t byFile = r.addBreak("a.mon", nullptr, nullptr, nullptr, 10, kActionA, false, 4);
  r.addBreak(nullptr, nullptr, "a.M", "f", 10, kActionA, false, 4);
  r.addBreak("b.mon", nullptr, "a.M", "f", 10, kActionA, false, 4);

  // A file-named breakpoint has no owner: a removal by owner leaves it.
  r.removeBreak("a.M", "f", 10, kActionA);
  // The breakpoint that names both a file and the owner goes too: a removal by owner does not look
  // at its file.
  EXPECT_EQ((std::vector<uint32_t>{byFile}), ids(r.getBreakpoints())) << "both owner-named ones went";

  uint32_t ownerOnly = r.addBreak(nullptr, nullptr, "a.M", "f", 10, kActionA, false, 4);
  // Two near misses come first, one with the wrong action and one with the wrong line, so that the
  // exact match further down is shown to need both.
  r.removeBreak("a.mon", 10, kActionB);
  r.removeBreak("a.mon", 11, kActionA);
  EXPECT_EQ(2u, ids(r.getBreakpoints()).size()) << "another action or line matches nothing";
  r.removeBreak("a.mon", 10, kActionA);
  EXPECT_EQ((std::vector<uint32_t>{ownerOnly}), ids(r.getBreakpoints())) << "no file name: not matched by file";
}

TEST(BreakpointRegistryTest, RemovalByIdHandsBackWhatRestoresTheCode) {
  BreakpointRegistry r;
  uint32_t id = r.addBreak("a.mon", "h", "a.M", "f", 17, kActionB, false, 42);
  // These start values differ from the stored kActionB, 42 and 17, so the test can tell outputs
  // left alone from outputs written.
  ZavuvivivuAction* action = kActionA;
  unsigned long offset = 7;
  unsigned line = 3;
  // With an unknown id the call fails and must leave all three outputs as they were.
  EXPECT_FALSE(r.removeBreak(id + 1, action, offset, line));
  EXPECT_EQ(kActionA, action);
  EXPECT_EQ(7u, offset);
  EXPECT_EQ(3u, line);
  EXPECT_TRUE(r.removeBreak(id, action, offset, line));
  EXPECT_EQ(kActionB, action);
  EXPECT_EQ(42u, offset);
  EXPECT_EQ(17u, line);
  EXPECT_FALSE(r.removeBreak(id)) << "gone already";
}

TEST(BreakpointRegistryTest, SnapshotsArePrivateCopies) {
  BreakpointRegistry r;
  std::string file = "a.mon";
  r.addBreak(file.c_str(), nullptr, nullptr, nullptr, 1, kActionA, false, 0);
  std::unique_ptr<BreakpointIterator> before(r.getBreakpoints());
  file[0] = 'z';  // the registry copied the caller's text
  r.addBreak("b.mon", nullptr, nullptr, nullptr, 2, kActionA, false, 0);
  // Id 1 is the first breakpoint of this fresh registry, the very one the snapshot holds; the
  // snapshot must go on showing it and must not gain the later one.
  EXPECT_TRUE(r.removeBreak(1));
  ASSERT_TRUE(before->valid());
  EXPECT_EQ(1u, before->getId());
  EXPECT_STREQ("a.mon", before->getFilename());
  before->next();
  EXPECT_FALSE(before->valid());
}

TEST(BreakpointRegistryTest, ConcurrentAddsGiveDistinctIds) {
  BreakpointRegistry r;
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing t while the thread
    // runs.
    threads.emplace_back([&r, t] {
      for (int i = 0; i < kEach; ++i) {
        // Each add gets a line of its own, for example thread 1 with i = 5 uses 205. Two adds at
        // one line would replace each other and spoil the final count.
        uint32_t id = r.addBreak("a.mon", nullptr, nullptr, nullptr, static_cast<unsigned>(t * kEach + i),
                                 kActionA, false, 0);
        if (i % 2 == 0) r.removeBreak(id);
        // Takes and frees a snapshot while other threads add and remove, so copying is exercised
        // against changes too.
        delete r.getBreakpoints();
      }
    });
  }
  for (std::thread& th : threads) th.join();
  std::vector<uint32_t> left = ids(r.getBreakpoints());
  // Each thread removes its even rounds, 100 of 200, so 4 * 200 / 2 = 400 remain.
  EXPECT_EQ(static_cast<size_t>(kThreads * kEach / 2), left.size());
  // Strictly falling ids prove two things at once: no id was given twice, and the newest-first
  // order held under concurrent adds.
  for (size_t i = 1; i < left.size(); ++i) EXPECT_GT(left[i - 1], left[i]);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
