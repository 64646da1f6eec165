/*
 * Exercises the string copy, error text, out-of-memory, exit and allocation counting helpers
 * declared in vq_memory.h. Calls that end the process run inside death tests, so they happen in a
 * child process and the parent checks only its exit status and stderr. Environment variables,
 * callbacks and counters changed in a child therefore don't reach the later tests. Helper
 * functions named after the scenario hold the bodies that need callbacks or several threads, and
 * global counters record how often a callback ran.
 */
#include "vqcommon/vq_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "../../client/threads/tests/RandomPause.h"

namespace {

TEST(Memory, StrdupAndStrndup) {
  // Capturing has to start before the call, because the warning for a null argument goes straight
  // to stderr.
  testing::internal::CaptureStderr();
  EXPECT_EQ(vq_strdup(nullptr), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: NULL passed to strdup\n");

  struct Case {
    const char* text;
    size_t n;
    // The rows cover a limit below the length, a limit beyond it, an empty text and a limit of
    // zero; the result is terminated in each.
    const char* expected;
  } cases[] = {{"abcdef", 3, "abc"}, {"ab", 10, "ab"}, {"", 4, ""}, {"xyz", 0, ""}};
  for (const Case& c : cases) {
    char* copy = vq_strndup(c.text, c.n);
    EXPECT_STREQ(copy, c.expected);
    vq_free(copy);
  }
}

TEST(Memory, StrerrorUsesSystemTextOrFallback) {
  char buffer[256];
  EXPECT_EQ(vq_strerror(buffer, sizeof buffer, 2), 0);
  EXPECT_STREQ(buffer, "No such file or directory");

  // The return value differs by case: 0 when the system knows the code, otherwise the length of
  // the fallback text with its terminator, here 34 + 1 = 35.
  int n = vq_strerror(buffer, sizeof buffer, 100000);
  EXPECT_STREQ(buffer, "An unknown error (100000) occurred");
  EXPECT_EQ(n, static_cast<int>(strlen(buffer)) + 1);
}

TEST(MemoryDeathTest, StrerrorBufferTooSmallAborts) {
  char tiny[8];
  EXPECT_DEATH(vq_strerror(tiny, sizeof tiny, 100000), "Fatal error: error message buffer too small");
}

TEST(MemoryDeathTest, CheckError) {
  vq_checkError(0, "never reported");
  // The parentheses are escaped because the expected text is a regular expression. It stops after
  // the equals sign, since the value of errno at that point isn't fixed.
  EXPECT_DEATH(vq_checkError(5, "x"), "Fatal error: Call failed with code 5: x\n\\(strerror\\(errno\\)=");
}

int g_callbackRuns = 0;

// The callback itself runs out of memory again: it must not run a second time.
void outOfMemoryFromCallback() {
  vq_setOutOfMemoryCallBack([] {
    ++g_callbackRuns;
    fprintf(stderr, "callback ran %d\n", g_callbackRuns);
    // Only the first run calls back in. If the callback were entered again, it would print
    // "callback ran 2" between the second message and the memory line, and the expected pattern
    // would no longer match.
    if (g_callbackRuns == 1) vq_outOfMemory();
  });
  vq_outOfMemory();
}

TEST(MemoryDeathTest, OutOfMemoryRunsCallbackAndExitsWithOne) {
  unsetenv("VQ_ABORT_ON_OOM");
  EXPECT_EXIT(outOfMemoryFromCallback(), testing::ExitedWithCode(1),
              "This process is out of memory\\.\\.\\. exiting\ncallback ran 1\nThis process is out of memory\\.\\.\\. exiting\nmemory used: vm=[0-9.]+, rss=[0-9.]+\n");
}

std::atomic<int> g_concurrentCallbackRuns{0};

// Two threads run out of memory at the same moment: the callback runs once,
// and the thread that finds it taken goes on to the exit.
void outOfMemoryOnTwoThreads() {
  vq_setOutOfMemoryCallBack([] {
    // A second run leaves with code 3, which the test can tell apart from the expected code 1.
    if (++g_concurrentCallbackRuns > 1) {
      fprintf(stderr, "callback ran twice\n");
      _exit(3);
    }
    fprintf(stderr, "callback ran once\n");
    // Keeps the callback busy long enough for the other thread to arrive while it is still
    // running.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
  std::atomic<int> ready{0};
  auto runOut = [&ready] {
    ++ready;
    // Both threads spin here until the other has started, so that their calls come as close
    // together as possible.
    while (ready.load() < 2) {
    }
    vq_outOfMemory();
  };
  // Never joined, because the process is expected to end inside runOut. If both calls returned,
  // destroying the joinable thread would terminate the child by a signal and fail the test.
  std::thread other(runOut);
  runOut();
}

TEST(MemoryDeathTest, OutOfMemoryOnTwoThreadsRunsTheCallbackOnce) {
  unsetenv("VQ_ABORT_ON_OOM");
  EXPECT_EXIT(outOfMemoryOnTwoThreads(), testing::ExitedWithCode(1), "callback ran once\n");
}

TEST(MemoryDeathTest, AbortOnOutOfMemoryTraps) {
  EXPECT_EXIT(
      {
        setenv("VQ_ABORT_ON_OOM", "1", 1);
        vq_outOfMemory();
      },
      testing::KilledBySignal(SIGILL), "This process is out of memory");
}

TEST(MemoryDeathTest, ImmediateExitSkipsDestructors) {
  EXPECT_EXIT(
      {
        static struct Noisy {
          // A local static is destroyed by a normal exit(), so this text would appear if the exit
          // ran destructors. The anchored pattern ^before$ then fails.
          ~Noisy() { fputs("destructor ran\n", stderr); }
        } noisy;
        (void)noisy;
        fputs("before", stderr);
        vq_immediateExit(7);
      },
      testing::ExitedWithCode(7), "^before$");
}

TEST(Memory, TrackingFollowsEnvironment) {
  // This test program never sets VQ_TRACKMEMORY, so the first check turns counting off.
  unsetenv("VQ_TRACKMEMORY");
  EXPECT_FALSE(checkMemoryTrackingEnabled());
  EXPECT_TRUE(memorycounter::performedCheck);
  // Compared with an earlier reading instead of zero, so the test doesn't depend on what was
  // counted before it.
  int64_t before = getMallocMemoryAllocated();
  countMemoryAllocated(100);
  countMemoryFreed(10);
  EXPECT_EQ(getMallocMemoryAllocated(), before);
}

TEST(MemoryDeathTest, TrackingCountsWhenSet) {
  // The result of the check is remembered in performedCheck, so the flag is cleared to make the
  // new environment value count. The child reports through its exit code: 0 only if tracking is on
  // and 100 - 10 = 90 bytes were added.
  EXPECT_EXIT(
      {
        setenv("VQ_TRACKMEMORY", "1", 1);
        memorycounter::performedCheck = false;
        bool on = checkMemoryTrackingEnabled();
        int64_t before = getMallocMemoryAllocated();
        countMemoryAllocated(100);
        countMemoryFreed(10);
        _exit(on && getMallocMemoryAllocated() - before == 90 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Many threads make the first check at once and then count: every one of
// them sees tracking on, and no count is lost.
void countOnManyThreads() {
  setenv("VQ_TRACKMEMORY", "1", 1);
  // Has to be cleared before the threads start, so that they race for the first check.
  memorycounter::performedCheck = false;
  constexpr int kThreads = 6;
  constexpr int kRounds = 2000;
  int64_t before = getMallocMemoryAllocated();
  std::atomic<int> ready{0};
  std::atomic<int> sawOff{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      com::veloq::testing::RandomPause pause(static_cast<unsigned>(t + 1));
      ++ready;
      while (ready.load() < kThreads) {
      }
      if (!checkMemoryTrackingEnabled()) ++sawOff;
      for (int i = 0; i < kRounds; ++i) {
        size_t size = 1 + pause.below(4096);
        char* block = static_cast<char*>(vq_malloc(size));
        countMemoryAllocated(size);
        block = static_cast<char*>(vq_realloc(block, size + 8));
        countMemoryAllocated(8);
        if (i % 64 == 0) pause(20);
        // Takes back both additions of this round, size and 8, so that only the single byte below
        // remains. Six threads with 2000 rounds each give 12000.
        countMemoryFreed(size + 8);
        vq_free(block);
        countMemoryAllocated(1);  // one byte per round stays counted
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  int64_t counted = getMallocMemoryAllocated() - before;
  fprintf(stderr, "off %d counted %lld\n", sawOff.load(), static_cast<long long>(counted));
  _exit(sawOff.load() == 0 && counted == int64_t{kThreads} * kRounds ? 0 : 1);
}

TEST(MemoryDeathTest, CountingFromManyThreadsLosesNothing) {
  // This style starts the test program anew for the child instead of only forking it, which suits
  // a body that creates threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(countOnManyThreads(), testing::ExitedWithCode(0), "off 0 counted 12000");
}

TEST(Memory, ProcessSizes) {
  // Sizes vary by machine, so only lower bounds are checked.
  EXPECT_GT(vq_vmSize(), 1024.0 * 1024);
  EXPECT_GT(vq_residentSetSize(), 0.0);
  EXPECT_FALSE(vq_inImmediateExit());
}

}  // namespace
