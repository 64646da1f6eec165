// The memory-counter table, amount texts and the allocator statistics file.
#include "core/MemoryStatistics.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/PoolCounters.h"
#include "testsupport/ScratchDirectory.h"

namespace com::veloq::zavuvivivu {
namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  // The line feed that ends a table gives no empty last entry, so back() is the table's last row.
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

TEST(SisuffixTest, ShiftsWhileAbove1024) {
  struct Case {
    uint64_t n;
    const char* text;
  };
  // An amount is divided by 1024 only while it is above 1024, and the remainder is dropped.
  // 1048576 becomes 1024kb and stays there, while 1049600 becomes 1025kb and then 1Mb. Tb is the
  // last unit, so 2^60 stays at 1048576Tb.
  for (const Case& c : {Case{0, "0 b"}, Case{1024, "1024 b"}, Case{1025, "1kb"}, Case{1048576, "1024kb"},
                        Case{1049600, "1Mb"}, Case{3ull << 30, "3Gb"}, Case{1ull << 30, "1024Mb"}, Case{5ull << 40, "5Tb"},
                        Case{1025ull << 40, "1025Tb"}, Case{1ull << 60, "1048576Tb"}}) {
    EXPECT_EQ(sisuffix(c.n), c.text) << c.n;
  }
}

TEST(MemoryStatsTest, RowsInPlainAndPoolForm) {
  std::string table;
  // Rows are appended to the same string. A division of 0 leaves its column empty; any other fills
  // it and puts a space before the amount text.
  addMemoryStat(table, "Pile", "inuse", 0, 1025);
  addMemoryStat(table, "Pool", "inuse", 64, 2048);
  EXPECT_EQ(table, "Pile,inuse,,1025,1kb\nPool,inuse,64,2048, 2kb\n");
}

TEST(MemoryStatsTest, TableRunsFromHeaderToVirtual) {
  std::vector<std::string> rows = lines(memoryStats({}));
  // Six is the header, the two Pile rows and the three closing rows. Pool rows may come between
  // them, so the closing rows are counted from the end.
  ASSERT_GE(rows.size(), 6u);
  EXPECT_EQ(rows[0], "Name,subname,division,bytes,count");
  EXPECT_EQ(rows[1].rfind("Pile,inuse,,", 0), 0u);
  EXPECT_EQ(rows[2].rfind("Pile,free,,", 0), 0u);
  EXPECT_EQ(rows[rows.size() - 3].rfind("Platform::opt_malloc,,,", 0), 0u);
  EXPECT_EQ(rows[rows.size() - 2].rfind("malloc,,,", 0), 0u);
  EXPECT_EQ(rows.back().rfind("virtual,,,", 0), 0u);
}

// Two thread caches of one block size give one per-thread row with their sum.
TEST(MemoryStatsTest, ThreadCachesOfOneSizeAreSummed) {
  const unsigned long size = 987648;
  auto global = std::make_shared<memorycounter::details::MemoryCounterImpl<memorycounter::details::Plain64>>();
  auto first = std::make_shared<memorycounter::details::MemoryCounterImpl<memorycounter::details::Plain64>>();
  auto second = std::make_shared<memorycounter::details::MemoryCounterImpl<memorycounter::details::Plain64>>();
  global->add(100);
  first->add(1000);
  second->add(2000);
  PoolCounters* counters = PoolCounters::init();
  // The second argument tells the caches apart: the counter under 0 is reported as free-global,
  // those under other values as free-perthread.
  counters->addCounter(size, 0, nullptr, global);
  counters->addCounter(size, 0x1000, nullptr, first);
  counters->addCounter(size, 0x2000, nullptr, second);
  std::string table = memoryStats({});
  // memoryStats reads these same counters, so they are removed once the table is made and do not
  // show up in later ones.
  counters->removeCounter(size, 0);
  counters->removeCounter(size, 0x1000);
  counters->removeCounter(size, 0x2000);
  EXPECT_NE(table.find("Pool,free-global,987648,100, 100 b\n"), std::string::npos) << table;
  // 1000 + 2000 is 3000, which is above 1024 and is cut to 2kb.
  EXPECT_NE(table.find("Pool,free-perthread,987648,3000, 2kb\n"), std::string::npos) << table;
  EXPECT_EQ(table.find("Pool,free-perthread,987648,1000"), std::string::npos) << table;
}

class MallocStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = scratch.path();
    // The variable holds for the whole process, so TearDown removes it again.
    setenv("VQ_DIAGNOSTICS_DIR", directory.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VQ_DIAGNOSTICS_DIR");
  }
  // Gives -1 when the path cannot be examined, which keeps a missing file apart from an empty one.
  static off_t size(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
  }
  // An empty result means that the call was not refused. Exceptions of other types pass through
  // and fail the test.
  static std::string failure(const std::vector<std::string>& args) {
    try {
      callMallocStats(args);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }

  testsupport::ScratchDirectory scratch{"vqmalloc"};
  std::string directory;
};

TEST_F(MallocStatsTest, DefaultFileInTheDirectoryIsAppendedTo) {
  EXPECT_EQ(callMallocStats({}), "");
  std::string file = directory + "/zavuvivivu-malloc-stats.txt";
  off_t once = size(file);
  ASSERT_GT(once, 0);
  EXPECT_NE(testsupport::readFile(file).find("<malloc"), std::string::npos);
  EXPECT_EQ(callMallocStats({}), "");
  EXPECT_GT(size(file), once);
}

TEST_F(MallocStatsTest, RefusedNamesFailWithTheOpenError) {
  std::string victim = directory + "/../vqmalloc-victim";
  ASSERT_EQ(symlink("/nonexistent-target", (directory + "/link").c_str()), 0);
  // Three ways out of the directory are tried: a step up, an absolute path, and a symbolic link
  // whose own name looks harmless.
  EXPECT_EQ(failure({"../vqmalloc-victim"}), "Could not open file");
  EXPECT_EQ(failure({"/tmp/zavuvivivu-malloc-stats.txt"}), "Could not open file");
  EXPECT_EQ(failure({"link"}), "Could not open file");
  // The refused request must not have created the file either.
  EXPECT_EQ(size(victim), -1);
}

// Requests at once each put standard error back: afterwards it is the
// process's own again, not one of the files.
TEST_F(MallocStatsTest, ConcurrentRequestsRestoreStandardError) {
  struct stat before;
  // Device and inode together identify the file behind the descriptor, so comparing them before
  // and after shows whether standard error was put back.
  ASSERT_EQ(fstat(STDERR_FILENO, &before), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it. Each thread writes to a file of
    // its own, so what they share is the redirected descriptor.
    threads.emplace_back([t] {
      for (int i = 0; i < 25; ++i) callMallocStats({"stats-" + std::to_string(t)});
    });
  }
  for (std::thread& thread : threads) thread.join();
  struct stat after;
  ASSERT_EQ(fstat(STDERR_FILENO, &after), 0);
  EXPECT_EQ(before.st_dev, after.st_dev);
  EXPECT_EQ(before.st_ino, after.st_ino);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
