/*
 * Drives SafeWait's start and finish against queueWaitingOn, the shared map in which an entry says
 * that one queue waits on another. A registration that would close a cycle is refused, which start
 * shows by returning end_i(). The fixture's wait() keeps each accepted entry so that TearDown can
 * finish it. The map is static, so an entry left behind would change the outcome of later tests.
 */
#include "execution/SafeWait.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testsupport/FakeQueue.h"

namespace com::veloq::zavuvivivu {
namespace {

using SafeWait = SchedulableQueue::SafeWait;
using WaitEntry = SchedulableQueue::WaitEntry;
using testsupport::FakeQueue;

class SafeWaitTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (WaitEntry& e : entries_) SafeWait::finish(e);
    EXPECT_TRUE(SchedulableQueue::queueWaitingOn.empty());
  }
  // Registers and remembers the entry for TearDown; true when accepted.
  bool wait(SchedulableQueue* waiter, SchedulableQueue* waitee) {
    WaitEntry e = SafeWait::start(waiter, waitee);
    if (e == SafeWait::end_i()) return false;
    entries_.push_back(e);
    return true;
  }

  FakeQueue a_{"a", 1, 1}, b_{"b", 2, 1}, c_{"c", 3, 1}, d_{"d", 4, 1};
  std::vector<WaitEntry> entries_;
};

// Each row: registrations made first (waiter, waitee as indexes of a..d),
// then the registration tried and whether it is accepted.
struct Case {
  const char* name;
  std::vector<std::pair<int, int>> before;
  std::pair<int, int> tried;
  bool accepted;
};

TEST_F(SafeWaitTest, RefusesExactlyTheRegistrationsThatCloseACycle) {
  // In the last row b waits on c and d, and d waits on a. Letting a wait on b would close a, b, d,
  // a, so the walk has to follow every entry of a queue and not just its first.
  const std::vector<Case> cases = {
      {"a queue on itself", {}, {0, 0}, false},
      {"independent queues", {}, {0, 1}, true},
      {"the reverse of an existing wait", {{1, 0}}, {0, 1}, false},
      {"a second wait in the same direction", {{0, 1}}, {0, 1}, true},
      {"closing a chain of three", {{1, 2}, {2, 0}}, {0, 1}, false},
      {"along a chain", {{0, 1}, {1, 2}}, {0, 2}, true},
      {"two chains meeting elsewhere", {{1, 3}, {2, 3}}, {0, 1}, true},
      {"cycle through a side branch", {{1, 2}, {1, 3}, {3, 0}}, {0, 1}, false},
  };
  SchedulableQueue* q[] = {&a_, &b_, &c_, &d_};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto [w, t] : c.before) ASSERT_TRUE(wait(q[w], q[t]));
    EXPECT_EQ(wait(q[c.tried.first], q[c.tried.second]), c.accepted);
    // The next row must start from an empty map, or this row's waits would take part in its
    // cycles.
    for (WaitEntry& e : entries_) SafeWait::finish(e);
    entries_.clear();
  }
}

TEST_F(SafeWaitTest, FinishForgetsTheRegistrationAndClearsTheHandle) {
  // Started directly rather than through wait(), so that TearDown does not hold a second copy of
  // this handle.
  WaitEntry e = SafeWait::start(&a_, &b_);
  ASSERT_NE(e, SafeWait::end_i());
  EXPECT_FALSE(wait(&b_, &a_));
  SafeWait::finish(e);
  EXPECT_EQ(e, SafeWait::end_i());
  SafeWait::finish(e);  // none: nothing happens
  EXPECT_TRUE(wait(&b_, &a_));
}

TEST_F(SafeWaitTest, DumpListsEveryRegistration) {
  ASSERT_TRUE(wait(&a_, &b_));
  ASSERT_TRUE(wait(&b_, &c_));
  std::ostringstream out;
  SafeWait::dumpBlockingMap(out);
  std::string text = out.str();
  // rfind limited to position 0 matches only at the start, so this checks the heading as a prefix.
  EXPECT_EQ(text.rfind("\nQueues blocking on each other:\n", 0), 0u);
  EXPECT_NE(text.find("a is waiting on b\n"), std::string::npos);
  EXPECT_NE(text.find("b is waiting on c\n"), std::string::npos);
}

TEST_F(SafeWaitTest, VeryLongChainIsWalkedWithoutRecursion) {
  // The walk never dereferences the queues, so plain addresses stand in for
  // a chain far longer than any stack could recurse through.
  constexpr size_t kLength = 200000;
  std::vector<char> storage(kLength);
  auto at = [&](size_t i) { return reinterpret_cast<SchedulableQueue*>(&storage[i]); };
  // Links 0 to 1, 1 to 2 and so on up to 199998 to 199999. The refusal below is found only by
  // following all 199999 links.
  for (size_t i = 0; i + 1 < kLength; ++i) ASSERT_TRUE(wait(at(i), at(i + 1)));
  EXPECT_FALSE(wait(at(kLength - 1), at(0)));
  EXPECT_TRUE(wait(at(0), at(kLength - 1)));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
