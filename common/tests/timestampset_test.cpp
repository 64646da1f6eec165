/*
 * Tests a set of (id, time) stamps that is driven through its function table and made and released
 * by a constructor and destructor pair. Most cases fill a set with setOf, act on it, and compare
 * its whole contents through drain or text. The single-threaded cases pin down order, matching and
 * ownership. The threaded ones destroy sets on other threads than those that made them, so that a
 * pool handing something out twice shows as wrong contents. Death tests cover exiting while sets
 * are in use and settings that take effect at load time.
 */
#include "vqcommon/vq_timestampset.h"

#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../client/threads/tests/RandomPause.h"
#include "vqcommon/vq_memory.h"

namespace {

using Stamps = std::vector<std::pair<uint64_t, double>>;

// Seconds since the epoch with the microseconds as fraction: 5 s and 250000 µs give 5.25. Tests
// read it before and after a call to bracket the time the set recorded.
double wallClock() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1000000.0;
}

// The caller owns the buffer that toString returns, so it is copied and then released with
// vq_free.
std::string text(VQ_TimestampSet* set) {
  char* raw = set->fn->toString(set);
  std::string result(raw);
  vq_free(raw);
  return result;
}

// Empties the set oldest first.
Stamps drain(VQ_TimestampSet* set) {
  // Only the entries go. The set stays usable and still needs its destructor.
  Stamps stamps;
  uint64_t id = 0;
  double time = 0;
  while (set->fn->getNextStampAndRemove(set, &id, &time)) stamps.emplace_back(id, time);
  return stamps;
}

// Entries go in with the given order and duplicates kept. The caller owns the set.
VQ_TimestampSet* setOf(const Stamps& stamps) {
  VQ_TimestampSet* set = VQ_TimestampSet_ctor();
  for (const auto& [id, time] : stamps) set->fn->addTime(set, id, time);
  return set;
}

TEST(TimestampSet, AddNowAndFindTime) {
  VQ_TimestampSet* set = VQ_TimestampSet_ctor();
  EXPECT_EQ(set->fn->getSize(set), 0u);
  double before = wallClock();
  // addNow answers with the size before the new entry: 0 for the first, 1 for the second.
  EXPECT_EQ(set->fn->addNow(set, 1), 0u);
  EXPECT_EQ(set->fn->addNow(set, 2), 1u);
  double after = wallClock();
  EXPECT_EQ(set->fn->getSize(set), 2u);
  double first = set->fn->findTime(set, 1);
  double second = set->fn->findTime(set, 2);
  EXPECT_LE(before, first);
  EXPECT_LE(first, second);
  EXPECT_LE(second, after);
  // 0.0 stands for "not found", so a stamp with time 0 could not be told from a missing one.
  EXPECT_EQ(set->fn->findTime(set, 3), 0.0);
  VQ_TimestampSet_dtor(set);
}

TEST(TimestampSet, ReplaceChangesFirstMatchOnly) {
  VQ_TimestampSet* set = setOf({{4, 1.0}, {4, 2.0}, {5, 3.0}});
  // Two entries have id 4 and only the older one changes. Replacing an id that is absent, as 99
  // and 98 are, adds nothing, so the size stays 3.
  set->fn->replace(set, 4, 7.0);
  set->fn->replace(set, 99, 8.0);
  double before = wallClock();
  set->fn->replaceWithNow(set, 5);
  set->fn->replaceWithNow(set, 98);
  EXPECT_EQ(set->fn->getSize(set), 3u);
  Stamps stamps = drain(set);
  ASSERT_EQ(stamps.size(), 3u);
  EXPECT_EQ(stamps[0], std::make_pair(uint64_t{4}, 7.0));
  EXPECT_EQ(stamps[1], std::make_pair(uint64_t{4}, 2.0));
  EXPECT_EQ(stamps[2].first, 5u);
  EXPECT_GE(stamps[2].second, before);
  VQ_TimestampSet_dtor(set);
}

TEST(TimestampSet, NextStampComesOutInInsertionOrder) {
  VQ_TimestampSet* set = setOf({{1, 1.5}, {2, 2.5}, {3, 3.5}});
  EXPECT_EQ(drain(set), (Stamps{{1, 1.5}, {2, 2.5}, {3, 3.5}}));
  // Marker values: a call on an empty set must leave both outputs as they were.
  uint64_t id = 42;
  double time = 4.2;
  EXPECT_FALSE(set->fn->getNextStampAndRemove(set, &id, &time));
  EXPECT_EQ(id, 42u);
  EXPECT_EQ(time, 4.2);
  VQ_TimestampSet_dtor(set);
}

TEST(TimestampSet, RemovalKeepsOrderOfTheRest) {
  VQ_TimestampSet* set = setOf({{1, 1.0}, {2, 2.0}, {3, 3.0}, {4, 4.0}});
  EXPECT_EQ(set->fn->findTimeAndRemove(set, 2), 2.0);
  EXPECT_EQ(set->fn->findTimeAndRemove(set, 2), 0.0);
  EXPECT_EQ(set->fn->getSize(set), 3u);
  EXPECT_EQ(text(set), "{1:1.000000, 3:3.000000, 4:4.000000}");
  // Added after a removal from the middle, to show that new entries still go to the end.
  set->fn->addTime(set, 5, 5.0);
  EXPECT_EQ(drain(set), (Stamps{{1, 1.0}, {3, 3.0}, {4, 4.0}, {5, 5.0}}));
  VQ_TimestampSet_dtor(set);
}

TEST(TimestampSet, LookupsMatchLow32BitsButTextTellsFullIdsApart) {
  const uint64_t low = 5;
  // This is 4294967301, whose low 32 bits are 5, the same as the other id. A lookup for it
  // therefore finds the older entry, with id 5, and replace and removal hit that one too.
  const uint64_t high = (uint64_t{1} << 32) + 5;
  VQ_TimestampSet* set = setOf({{low, 1.0}, {high, 2.0}});
  EXPECT_EQ(set->fn->findTime(set, high), 1.0);
  set->fn->replace(set, high, 3.0);
  EXPECT_EQ(text(set), "{5:3.000000, 4294967301:2.000000}");
  EXPECT_EQ(set->fn->findTimeAndRemove(set, high), 3.0);
  EXPECT_EQ(text(set), "{4294967301:2.000000}");
  VQ_TimestampSet_dtor(set);
}

// An id that occurred earlier in the set is left out of the text, so 7, 8, 7 shows only the first
// 7. Ids print as unsigned 64-bit numbers.
TEST(TimestampSet, ToString) {
  struct Case {
    Stamps stamps;
    const char* expected;
  } cases[] = {
      {{}, "{}"},
      {{{7, 1614846367.123456}, {9, 1614846367.223456}}, "{7:1614846367.123456, 9:1614846367.223456}"},
      {{{7, 1.0}, {8, 2.0}, {7, 3.0}}, "{7:1.000000, 8:2.000000}"},
      {{{18446744073709551615u, 0.5}}, "{18446744073709551615:0.500000}"},
  };
  for (const Case& c : cases) {
    VQ_TimestampSet* set = setOf(c.stamps);
    EXPECT_EQ(text(set), c.expected);
    VQ_TimestampSet_dtor(set);
  }
  // Needed only to reach the function table; the set being printed is null. The text for null is
  // allocated as well and must be freed.
  VQ_TimestampSet* any = VQ_TimestampSet_ctor();
  char* null = any->fn->toString(nullptr);
  EXPECT_STREQ(null, "{NULL}");
  vq_free(null);
  VQ_TimestampSet_dtor(any);
}

TEST(TimestampSet, CopyKeepsEveryEntryInOrder) {
  VQ_TimestampSet* set = setOf({{1, 1.0}, {1, 2.0}, {2, 3.0}});
  VQ_TimestampSet* copy = VQ_TimestampSet_copy(set);
  ASSERT_NE(copy, set);
  // Emptying the copy must leave the original with its three entries, so the two cannot share
  // them.
  EXPECT_EQ(drain(copy), (Stamps{{1, 1.0}, {1, 2.0}, {2, 3.0}}));
  EXPECT_EQ(set->fn->getSize(set), 3u);
  EXPECT_EQ(VQ_TimestampSet_copy(nullptr), nullptr);
  VQ_TimestampSet_dtor(copy);
  VQ_TimestampSet_dtor(set);
  VQ_TimestampSet_dtor(nullptr);
}

// The result is the difference of the low 32 bits as a signed number: 1 - 3 gives -2, and 0 -
// 0x80000000 wraps to INT32_MIN. Ids that differ only in the high half compare equal.
TEST(TimestampSet, IntegerCompareUsesLow32Bits) {
  struct Case {
    uint64_t a, b;
    int expected;
  } cases[] = {
      {1, 1, 0},
      {2, 1, 1},
      {1, 3, -2},
      {(uint64_t{9} << 32) | 7, 7, 0},
      {0, 0x80000000u, INT32_MIN},
  };
  for (const Case& c : cases) {
    TimeStamp a{c.a, 0};
    TimeStamp b{c.b, 0};
    EXPECT_EQ(integer_compare(&a, &b), c.expected) << c.a << " vs " << c.b;
  }
}

TEST(TimestampSet, ClockAndJavaEntryReadTheWallClock) {
  double before = wallClock();
  double relative = VQ_TimestampSet_getRelativeTime();
  // Called with null for both arguments, so it has to work without a Java VM.
  double java = Java_com_veloq_util_CommonNativeMethods_getMicroTime(nullptr, nullptr);
  double after = wallClock();
  EXPECT_LE(before, relative);
  EXPECT_LE(relative, java);
  EXPECT_LE(java, after);
}

TEST(TimestampSet, DestroyedSetIsReusedEmpty) {
  if (getenv("VQ_OBJECTPOOL_DISABLED") != nullptr) GTEST_SKIP() << "pools are off";
  VQ_TimestampSet* set = setOf({{1, 1.0}, {2, 2.0}});
  VQ_TimestampSet_dtor(set);
  VQ_TimestampSet* again = VQ_TimestampSet_ctor();
  // The same address shows that the constructor handed back the set just released, and the size
  // check that its old entries are gone.
  EXPECT_EQ(again, set);
  EXPECT_EQ(again->fn->getSize(again), 0u);
  VQ_TimestampSet_dtor(again);
}

TEST(TimestampSet, SetsMoveBetweenThreads) {
  // Sets made on some threads are destroyed on others, so entries and sets
  // flow between pools; each pool is changed only under its lock.
  constexpr int kThreads = 8;
  constexpr int kSets = 200;
  // Sized before the threads start, and each thread appends only to its own element, so no lock is
  // needed.
  std::vector<std::vector<VQ_TimestampSet*>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kSets; ++i) {
        VQ_TimestampSet* set = VQ_TimestampSet_ctor();
        for (uint64_t id = 0; id < 5; ++id) set->fn->addTime(set, id, static_cast<double>(t));
        VQ_TimestampSet* copy = VQ_TimestampSet_copy(set);
        // The original is released while its copy lives on, so later rounds can reuse its memory
        // next to live copies.
        VQ_TimestampSet_dtor(set);
        made[t].push_back(copy);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  threads.clear();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&made, t] {
      // Each thread takes its neighbour's sets, with thread 7 wrapping round to 0. The stored time
      // is the maker's index, which shows whose set it is.
      for (VQ_TimestampSet* set : made[(t + 1) % kThreads]) {
        EXPECT_EQ(set->fn->getSize(set), 5u);
        EXPECT_EQ(set->fn->findTime(set, 4), static_cast<double>((t + 1) % kThreads));
        VQ_TimestampSet_dtor(set);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// The entries a set made by sender in round carries.
Stamps stampsOf(uint64_t sender, uint64_t round) {
  Stamps stamps;
  // Sender, round and position share one id: sender 1, round 2, k 3 gives 1099511628291. Within a
  // set the low 32 bits differ, as lookups need. Eighths are exact in a double, so times can be
  // compared for equality.
  for (uint64_t k = 0; k < 4; ++k) stamps.emplace_back(sender << 40 | round << 8 | k, static_cast<double>(round) + k / 8.0);
  return stamps;
}

// Sets handed from thread to thread, each destroyed where it lands.
class SetExchange {
 public:
  // The inboxes hold a mutex and cannot be moved, so their number is fixed here.
  explicit SetExchange(int threads) : m_inboxes(threads) {}

  // Hands the set over: the sender must not touch it afterwards, and the receiver destroys it.
  void send(int to, VQ_TimestampSet* set, uint64_t sender, uint64_t round) {
    std::lock_guard<std::mutex> lock(m_inboxes[to].mutex);
    m_inboxes[to].sets.push_back({set, sender, round});
  }

  struct Delivery {
    VQ_TimestampSet* set;
    uint64_t sender, round;
  };
  std::deque<Delivery> takeAll(int to) {
    std::lock_guard<std::mutex> lock(m_inboxes[to].mutex);
    // Takes the whole queue at once and leaves it empty, so the sets are checked and destroyed
    // without holding up senders.
    return std::exchange(m_inboxes[to].sets, {});
  }

 private:
  struct Inbox {
    std::mutex mutex;
    std::deque<Delivery> sets;
  };
  std::vector<Inbox> m_inboxes;
};

// Checks a received set, uses it a little and destroys it.
void useAndDestroy(const SetExchange::Delivery& d, com::veloq::testing::RandomPause& pause) {
  Stamps expected = stampsOf(d.sender, d.round);
  VQ_TimestampSet* set = d.set;
  ASSERT_EQ(set->fn->getSize(set), expected.size());
  EXPECT_EQ(set->fn->findTime(set, expected[2].first), expected[2].second);
  // Made before the removal below, so the copy must still have all four entries at the end.
  VQ_TimestampSet* copy = pause.below(2) == 0 ? VQ_TimestampSet_copy(set) : nullptr;
  EXPECT_EQ(set->fn->findTimeAndRemove(set, expected[1].first), expected[1].second);
  // Mirrors the removal just made in the set, so the drained rest can be compared as a whole.
  expected.erase(expected.begin() + 1);
  pause(20);
  EXPECT_EQ(drain(set), expected) << "sender " << d.sender << " round " << d.round;
  VQ_TimestampSet_dtor(set);
  if (copy != nullptr) {
    EXPECT_EQ(copy->fn->getSize(copy), 4u);
    VQ_TimestampSet_dtor(copy);
  }
}

TEST(TimestampSet, SetsMadeUsedAndDestroyedAcrossRacingThreads) {
  // Every thread makes sets, keeps some, sends others to a random thread and
  // destroys what it receives, while threads come and go (a new thread gets a
  // new counted id, so a new pool). A set or entry handed out twice by a
  // pool shows up as wrong contents.
  constexpr int kThreads = 6;
  constexpr int kLifetimes = 4;
  constexpr uint64_t kRounds = 150;
  SetExchange exchange(kThreads);
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int life = 0; life < kLifetimes; ++life) {
        // A fresh thread for each lifetime, so counted ids and pools change.
        std::thread([&, t, life] {
          com::veloq::testing::RandomPause pause(static_cast<unsigned>(t * 100 + life + 1));
          // Unique for each lifetime: 6 threads with 4 lives each give 0 to 23.
          uint64_t sender = static_cast<uint64_t>(t * kLifetimes + life);
          for (uint64_t round = 0; round < kRounds; ++round) {
            VQ_TimestampSet* set = setOf(stampsOf(sender, round));
            if (pause.below(4) == 0) {
              VQ_TimestampSet* copy = VQ_TimestampSet_copy(set);
              VQ_TimestampSet_dtor(set);
              set = copy;
            }
            exchange.send(static_cast<int>(pause.below(kThreads)), set, sender, round);
            for (const auto& delivery : exchange.takeAll(t)) useAndDestroy(delivery, pause);
            pause(30);
          }
        }).join();
      }
      // Counted only after the last send of this thread. When the count reaches 6, nothing more
      // can arrive.
      ++finished;
      // Sets may still arrive until every thread has stopped sending.
      com::veloq::testing::RandomPause pause(static_cast<unsigned>(t + 1000));
      while (finished.load() < kThreads)
        for (const auto& delivery : exchange.takeAll(t)) useAndDestroy(delivery, pause);
      // Needed once more: a set may have come in after the last look inside the loop and before
      // the count was complete.
      for (const auto& delivery : exchange.takeAll(t)) useAndDestroy(delivery, pause);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// Threads still busy with sets while the process exits (a detached worker,
// say) must not bring the exit down: the pools are released under them.
void exitWhileSetsAreInUse() {
  // The workers never pause, so the exit nearly always meets one inside a pool.
  constexpr int kWorkers = 4;
  // Static, so the detached workers can use the flags without capturing them, for as long as they
  // run.
  static std::atomic<bool> started[kWorkers];
  for (int t = 0; t < kWorkers; ++t) {
    std::thread([t] {
      for (uint64_t round = 0;; ++round) {
        VQ_TimestampSet* set = setOf(stampsOf(static_cast<uint64_t>(t), round));
        started[t] = true;
        // Ends the process at once with a code of its own, without the exit handlers that the main
        // thread may be running.
        if (drain(set).size() != 4) _exit(4);
        VQ_TimestampSet_dtor(set);
      }
    }).detach();
  }
  for (std::atomic<bool>& s : started)
    while (!s.load()) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  exit(0);
}

TEST(TimestampSetDeathTest, ExitWhileOtherThreadsUseSets) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Whether the exit meets a worker in a bad moment is down to timing, so it is tried ten times.
  for (int attempt = 0; attempt < 10; ++attempt) {
    EXPECT_EXIT(exitWhileSetsAreInUse(), testing::ExitedWithCode(0), "") << "attempt " << attempt;
  }
}

// The child copies below mark themselves with this variable.
constexpr char kChildMarker[] = "VQ_TIMESTAMPSET_TEST_CHILD";

void checkSetsWork() {
  // Repeated so that later rounds can work with sets and entries released by earlier ones.
  for (int round = 0; round < 3; ++round) {
    VQ_TimestampSet* set = setOf({{1, 1.0}, {2, 2.0}, {3, 3.0}});
    EXPECT_EQ(set->fn->findTimeAndRemove(set, 2), 2.0);
    VQ_TimestampSet* copy = VQ_TimestampSet_copy(set);
    VQ_TimestampSet_dtor(set);
    EXPECT_EQ(drain(copy), (Stamps{{1, 1.0}, {3, 3.0}}));
    VQ_TimestampSet_dtor(copy);
  }
}

TEST(TimestampSetDeathTest, SetsWorkUnderLoadTimeSettings) {
  // The pools are set up when the library loads, so each setting is checked
  // in a fresh copy of this program started with it.
  if (getenv(kChildMarker) != nullptr) {
    // Taken in the copy started below. The marker keeps that copy from starting further copies.
    checkSetsWork();
    return;
  }
  struct Setting {
    const char* variable;
    const char* value;
  } settings[] = {
      {"VQ_OBJECTPOOL_DISABLED", "1"},
      // The largest processor count accepted: no machine has that many, and
      // a pool for each would not fit in memory.
      {"VQ_ASSUME_CPUS", "1073741824"},
  };
  for (const Setting& setting : settings) {
    // The variables are set in the child, so this process keeps its environment. execl replaces
    // the child with a new start of the program that runs just this test; code 3 means that start
    // failed, and 0 that the checks passed.
    EXPECT_EXIT(
        {
          setenv(setting.variable, setting.value, 1);
          setenv(kChildMarker, "1", 1);
          execl("/proc/self/exe", "timestampset_test",
                "--gtest_filter=TimestampSetDeathTest.SetsWorkUnderLoadTimeSettings", nullptr);
          _exit(3);
        },
        testing::ExitedWithCode(0), "")
        << setting.variable << "=" << setting.value;
  }
}

}  // namespace
