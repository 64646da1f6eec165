#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/FreeMemory.h"
#include "platform/Platform.h"
#include "vqcommon/vq_memory.h"

namespace {

// The allocator is chosen while the library loads, so each choice is checked
// in a fresh copy of this program: a death test in the "threadsafe" style
// re-executes the binary, and the child inherits the environment set here.
class FreshProcess {
 public:
  using Env = std::vector<std::pair<const char*, const char*>>;  // null value: unset

  explicit FreshProcess(const Env& env) {
    for (const auto& [name, value] : env) {
      const char* old = getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  ~FreshProcess() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first, it->second->c_str(), 1);
      } else {
        unsetenv(it->first);
      }
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Literal text as an extended regular expression.
std::string literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (strchr(".[]()*+?{}|^$\\", c) != nullptr) out += '\\';
    out += c;
  }
  return out;
}

[[noreturn]] void finish() {
  fflush(stderr);
  _exit(0);
}

// Child: the choice made at load, and a round trip through the chosen entries.
[[noreturn]] void reportChoice() {
  void* block = Platform::trackedAlloc(100);
  memset(block, 1, 100);
  block = Platform::trackedRealloc(block, 100000);
  Platform::trackedFree(block);
  void* processMalloc = dlsym(RTLD_DEFAULT, "malloc");
  fprintf(stderr, "kind=%d name=%s processMalloc=%d\n", Platform::allocator_used(),
          Platform::getAllocatorName(Platform::allocator_used()),
          reinterpret_cast<void*>(Platform::tracking.allocate) == processMalloc);
  finish();
}

// Room for jemalloc's initial-exec TLS when it is loaded after start-up.
constexpr const char* kStaticTlsRoom = "glibc.rtld.optional_static_tls=16384";
constexpr const char* kNoStaticTlsRoom = "glibc.rtld.optional_static_tls=0";

struct ChoiceCase {
  const char* value;  // VQ_ALLOCATOR, null for unset
  const char* print;  // VQ_ALLOCATOR_PRINT
  const char* tunables;
  std::string expectedStderr;
};

// The line for a VQ_ALLOCATOR value that names no allocator.
std::string unknown(const std::string& value) {
  return "VQ_ALLOCATOR value \"" + value +
         "\" names no allocator (the allocators are platform, scalable and jemalloc); using TBB's scalable "
         "allocator\n";
}

TEST(AllocatorChoice, EachValuePrintsItsMessage) {
  const std::string tbb = "kind=2 name=TBB scalable processMalloc=0\n";
  const ChoiceCase cases[] = {
      {nullptr, "1", nullptr, literal("Using TBB's scalable allocator\n" + tbb)},
      {"platform", "1", nullptr, literal("Using platform's default allocator\nkind=1 name=platform processMalloc=1\n")},
      {"scalable", "", nullptr, literal("Using TBB's scalable allocator allocator\n" + tbb)},
      {"jemalloc", "yes", kStaticTlsRoom, literal("Using jemalloc allocator\nkind=3 name=jemalloc processMalloc=0\n")},
      // Compared exactly: anything else keeps the default, and is named
      // with the allocators there are, whether or not the choice is printed.
      {"Platform", "1", nullptr, literal(unknown("Platform") + "Using TBB's scalable allocator\n" + tbb)},
      {"platform ", "1", nullptr, literal(unknown("platform ") + "Using TBB's scalable allocator\n" + tbb)},
      {"jemaloc", nullptr, nullptr, literal(unknown("jemaloc") + tbb)},
      {"\xff\xfe", "1", nullptr, literal(unknown("\xff\xfe") + "Using TBB's scalable allocator\n" + tbb)},
      // An empty value is no request.
      {"", "1", nullptr, literal("Using TBB's scalable allocator\n" + tbb)},
      // Without VQ_ALLOCATOR_PRINT nothing is written.
      {"platform", nullptr, nullptr, literal("kind=1 name=platform processMalloc=1\n")},
      {"jemalloc", nullptr, kStaticTlsRoom, literal("kind=3 name=jemalloc processMalloc=0\n")},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    FreshProcess fresh({{"VQ_ALLOCATOR", c.value},
                        {"VQ_ALLOCATOR_PRINT", c.print},
                        {"VQ_TRACKMEMORY", nullptr},
                        {"GLIBC_TUNABLES", c.tunables}});
    EXPECT_EXIT(reportChoice(), testing::ExitedWithCode(0), "^" + c.expectedStderr + "$");
  }
}

TEST(AllocatorChoice, JemallocThatCannotBeLoadedFallsBackToTheDefault) {
  FreshProcess fresh({{"VQ_ALLOCATOR", "jemalloc"},
                      {"VQ_ALLOCATOR_PRINT", "1"},
                      {"VQ_TRACKMEMORY", nullptr},
                      {"GLIBC_TUNABLES", kNoStaticTlsRoom}});
  EXPECT_EXIT(reportChoice(), testing::ExitedWithCode(0),
              "^Could not load jemalloc \\(.*static TLS.*\\); using TBB's scalable allocator instead\\..*\n" +
                  literal("Using TBB's scalable allocator\nkind=2 name=TBB scalable processMalloc=0\n") + "$");
}

int64_t counted() { return Platform::opt_counter.load(); }

uint64_t headerOf(void* block) {
  uint64_t size;
  memcpy(&size, static_cast<char*>(block) - 8, sizeof size);
  return size;
}

// Child: the counter's changes through a sequence of tracked operations.
[[noreturn]] void reportTracking() {
  int64_t start = counted();
  void* block = Platform::trackedAlloc(100);
  fprintf(stderr, "alloc=%lld header=%llu\n", static_cast<long long>(counted() - start),
          static_cast<unsigned long long>(headerOf(block)));
  block = Platform::trackedRealloc(block, 200);
  fprintf(stderr, "realloc=%lld\n", static_cast<long long>(counted() - start));
  // One size too large for the header, one too large for any allocator.
  void* tooLarge = Platform::trackedRealloc(block, SIZE_MAX - 4);
  void* huge = Platform::trackedRealloc(block, SIZE_MAX / 2);
  void* hugeNew = Platform::trackedAlloc(SIZE_MAX - 7);
  fprintf(stderr, "failed=%d,%d,%d counter=%lld\n", tooLarge == nullptr, huge == nullptr, hugeNew == nullptr,
          static_cast<long long>(counted() - start));
  void* fromNull = Platform::trackedRealloc(nullptr, 50);
  char* text = Platform::opt_char8dup("hello");
  fprintf(stderr, "more=%lld\n", static_cast<long long>(counted() - start));
  Platform::trackedFree(block);
  Platform::trackedFree(fromNull);
  Platform::opt_char8free(text);
  Platform::trackedFree(nullptr);
  fprintf(stderr, "freed=%lld\n", static_cast<long long>(counted() - start));
  finish();
}

TEST(AllocatorTracking, CountsEveryLiveBlockWithItsHeader) {
  FreshProcess fresh({{"VQ_ALLOCATOR", nullptr}, {"VQ_ALLOCATOR_PRINT", nullptr}, {"VQ_TRACKMEMORY", "1"}});
  EXPECT_EXIT(reportTracking(), testing::ExitedWithCode(0),
              "^alloc=108 header=108\nrealloc=208\nfailed=1,1,1 counter=208\nmore=280\nfreed=0\n$");
}

// Child: blocks through every allocator; counted only with tracking on.
[[noreturn]] void reportPlainCounting() {
  int64_t start = counted();
  void* block = Platform::trackedAlloc(100);
  int64_t afterAlloc = counted() - start;
  block = Platform::trackedRealloc(block, 1000);
  int64_t afterRealloc = counted() - start;
  Platform::trackedFree(block);
  fprintf(stderr, "%lld %lld %lld\n", static_cast<long long>(afterAlloc), static_cast<long long>(afterRealloc),
          static_cast<long long>(counted() - start));
  finish();
}

TEST(AllocatorTracking, WrapsEveryAllocatorAndOnlyWhenAsked) {
  struct Case {
    const char* allocator;
    const char* track;
    const char* expected;
  } cases[] = {{"platform", "1", "^108 1008 0\n$"},
               {"scalable", "1", "^108 1008 0\n$"},
               {"jemalloc", "1", "^108 1008 0\n$"},
               {"platform", nullptr, "^0 0 0\n$"},
               {"scalable", nullptr, "^0 0 0\n$"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.allocator) + (c.track ? " tracked" : ""));
    FreshProcess fresh({{"VQ_ALLOCATOR", c.allocator},
                        {"VQ_ALLOCATOR_PRINT", nullptr},
                        {"VQ_TRACKMEMORY", c.track},
                        {"GLIBC_TUNABLES", kStaticTlsRoom}});
    EXPECT_EXIT(reportPlainCounting(), testing::ExitedWithCode(0), c.expected);
  }
}

TEST(Allocator, ChosenBeforeMain) {
  EXPECT_TRUE(Platform::determined_optimal_allocator);
  EXPECT_NE(Platform::allocator_used(), VQ_ALLOCATOR_UNKNOWN);
  EXPECT_EQ(Platform::optimal_alloc, Platform::tracking.allocate);
  EXPECT_EQ(Platform::optimal_realloc, Platform::tracking.reallocate);
  EXPECT_EQ(Platform::optimal_free, Platform::tracking.free);
}

TEST(Allocator, NamesByKind) {
  EXPECT_STREQ(Platform::getAllocatorName(VQ_ALLOCATOR_UNKNOWN), "Unknown");
  EXPECT_STREQ(Platform::getAllocatorName(VQ_ALLOCATOR_PLATFORM), "platform");
  EXPECT_STREQ(Platform::getAllocatorName(VQ_ALLOCATOR_SCALABLE), "TBB scalable");
  EXPECT_STREQ(Platform::getAllocatorName(VQ_ALLOCATOR_JEMALLOC), "jemalloc");
  EXPECT_STREQ(Platform::getAllocatorName(static_cast<VQ_ALLOCATOR>(4)), "Unknown");
  EXPECT_STREQ(Platform::getAllocatorName(static_cast<VQ_ALLOCATOR>(-1)), "Unknown");
}

TEST(Allocator, TextBlocks) {
  char* copy = Platform::opt_char8dup("text");
  EXPECT_STREQ(copy, "text");
  Platform::opt_char8free(copy);
  EXPECT_EQ(Platform::opt_char8dup(nullptr), nullptr);
  Platform::opt_char8free(nullptr);

  char* room = Platform::opt_char8alloc(3);
  memcpy(room, "abc", 4);  // n characters and the terminator
  EXPECT_STREQ(room, "abc");
  Platform::opt_char8free(room);
  char* empty = Platform::opt_char8alloc(0);
  empty[0] = '\0';
  Platform::opt_char8free(empty);
}

long residentKb() { return static_cast<long>(vq_residentSetSize() / 1024); }

// Child: eight threads, one after another, each takes 4 MB in blocks of
// one size, writes them, frees them and gives back what the allocator
// keeps for it alone; all of them stay alive until the last is done, as a
// server's workers do. Exits 0 when the process grew by less than two
// threads' worth: each thread then drew on what the ones before it gave
// back. Without the give-back TBB keeps most of each thread's peak for
// that thread, and the process grows by about three.
[[noreturn]] void peakOneAfterAnother(size_t blockSize) {
  constexpr int kThreads = 8;
  constexpr size_t kPeak = 4 << 20;
  std::mutex mutex;
  std::condition_variable changed;
  int done = 0;
  bool letGo = false;
  const long before = residentKb();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return done == t; });
      std::vector<void*> blocks;
      for (size_t taken = 0; taken < kPeak; taken += blockSize) {
        blocks.push_back(Platform::trackedAlloc(blockSize));
        memset(blocks.back(), 1, blockSize);
      }
      for (void* block : blocks) Platform::trackedFree(block);
      com::veloq::releaseThreadFreeMemory();
      ++done;
      changed.notify_all();
      changed.wait(lock, [&] { return letGo; });
    });
  }
  long grown;
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return done == kThreads; });
    grown = residentKb() - before;
    letGo = true;
    changed.notify_all();
  }
  for (std::thread& thread : threads) thread.join();
  fprintf(stderr, "grew %ld kB for peaks of %zu kB\n", grown, kPeak / 1024);
  fflush(stderr);
  _exit(grown < static_cast<long>(2 * kPeak / 1024) ? 0 : 1);
}

TEST(AllocatorFreeMemory, ThreadsThatPeakOneAfterAnotherReuseWhatTheOthersGaveBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow of the bytes written, and its own allocator's quarantine, count in the "
                  "resident size this test measures";
#endif
  // Small blocks share 16 kB slabs; blocks above 8 kB come one by one from
  // the allocator's cache of large blocks.
  for (size_t blockSize : {200, 4000, 65536}) {
    SCOPED_TRACE(blockSize);
    FreshProcess fresh({{"VQ_ALLOCATOR", "scalable"}, {"VQ_ALLOCATOR_PRINT", nullptr}, {"VQ_TRACKMEMORY", nullptr}});
    EXPECT_EXIT(peakOneAfterAnother(blockSize), testing::ExitedWithCode(0), "");
  }
}

// Child: 64 MB of blocks from operator new (as a server's strings are),
// written, then freed while one small block taken after them stays, so that
// glibc's heap cannot give them back by shrinking its top; then the burst's
// give-back. Exits 0 when the process is back within 8 MB of where it was.
[[noreturn]] void givesBackABurstOfNew() {
  // Blocks of this size come from the heap, as they do once glibc's own
  // threshold has grown past a freed block of that size.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  constexpr size_t kBlock = 512 * 1024;
  constexpr size_t kBurst = 64 << 20;
  const long before = residentKb();
  std::vector<char*> blocks;
  for (size_t taken = 0; taken < kBurst; taken += kBlock) {
    blocks.push_back(new char[kBlock]);
    memset(blocks.back(), 1, kBlock);
  }
  char* pin = new char[64];
  memset(pin, 1, 64);
  for (char* block : blocks) delete[] block;
  com::veloq::releaseFreeMemory();
  const long grown = residentKb() - before;
  delete[] pin;
  fprintf(stderr, "grew %ld kB after a burst of %zu kB was freed and given back\n", grown, kBurst / 1024);
  fflush(stderr);
  _exit(grown < 8 * 1024 ? 0 : 1);
}

TEST(AllocatorFreeMemory, ABurstOfNewIsGivenBackWhicheverAllocatorWasChosen) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator serves operator new and keeps freed blocks in its quarantine";
#endif
  for (const char* allocator : {"platform", "scalable"}) {
    SCOPED_TRACE(allocator);
    FreshProcess fresh({{"VQ_ALLOCATOR", allocator}, {"VQ_ALLOCATOR_PRINT", nullptr}, {"VQ_TRACKMEMORY", nullptr}});
    EXPECT_EXIT(givesBackABurstOfNew(), testing::ExitedWithCode(0), "");
  }
}

// The bounds come from the precise wall clock: time() reads the kernel's
// coarse clock, which can still show the last second for a few
// milliseconds after the precise one has passed it.
TEST(Clock, ReadingsAgreeWithTheSystemClock) {
  auto wallSeconds = [] {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
  };
  time_t before = wallSeconds();
  uint64_t millis = Platform::sysTime();
  double seconds = Platform::sysTimeFloat();
  double relative = Platform::relativeHighResTimeFloat();
  time_t after = wallSeconds();
  EXPECT_GE(millis, static_cast<uint64_t>(before) * 1000);
  EXPECT_LT(millis, static_cast<uint64_t>(after + 1) * 1000);
  EXPECT_GE(seconds, static_cast<double>(before));
  EXPECT_LT(seconds, static_cast<double>(after + 1));
  EXPECT_GE(relative, static_cast<double>(before));
  EXPECT_LT(relative, static_cast<double>(after + 1));
  EXPECT_NEAR(static_cast<double>(millis) / 1000.0, seconds, 1.0);
}

}  // namespace
