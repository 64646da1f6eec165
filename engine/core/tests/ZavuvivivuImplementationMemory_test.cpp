// Memory statistics of monitor instances (walked with every context
// stopped) and the requests of the memory-counter table and allocator
// statistics as the dispatcher runs them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "testsupport/RozRunner.h"
#include "testsupport/ScratchDirectory.h"
#include "testsupport/RefusalOf.h"

// A heap profiler's entry point, found by the request among the program's
// symbols; its text is released with free.
extern "C" __attribute__((visibility("default"))) char* GetHeapProfile() { return strdup("heap: 1 objects"); }

namespace com::veloq::zavuvivivu {
namespace {

using Engine = ZavuvivivuImplementation;

// Splits at line ends and keeps empty lines in the middle, while a final line end adds no row:
// "a\n\nb\n" gives "a", "" and "b". The tests rely on this to see the blank row between the two
// tables.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// Finds the first row that starts with the prefix; a match further along the row does not count.
// The number of rows stands for "not found", so callers check against it before using the result
// as an index.
size_t indexOf(const std::vector<std::string>& rows, const std::string& prefix) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].rfind(prefix, 0) == 0) return i;
  }
  return rows.size();
}

const std::string kFirstHeader = std::string("Context name,Context ID,monitor name,mThreadID,") + MThread::gcInfoHeader();

TEST(MemoryStatsMThreadsTest, WithoutInstancesOnlyTheFramesAndZeroRows) {
  std::vector<std::string> rows = lines(Engine::memoryStatsMThreads({}));
  // The least output is the first header, a blank row, the second header and the shared strings
  // row. It is asserted because the rows are indexed below.
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0], kFirstHeader);
  EXPECT_EQ(rows[1], "");
  EXPECT_EQ(rows[2], "Context name,Context ID,Type,Count,Size");
  // Covers the rows between the second header and the last row; with exactly four rows there are
  // none.
  for (size_t i = 3; i + 1 < rows.size(); ++i) EXPECT_TRUE(rows[i].ends_with(",Global objects,0,0")) << rows[i];
  EXPECT_EQ(rows.back(), "Global,-1,Shared strings,0,0");
}

// The source declares beta before Alpha, so finding Alpha first shows that the rows are sorted and
// not in order of declaration.
TEST(MemoryStatsMThreadsTest, InstancesByCaseInsensitiveMonitorNameThenPerContextTotals) {
  testsupport::RozRunner roz;
  ASSERT_TRUE(roz.run("event Tick { string sym; }\n"
                      "monitor beta { action onload() { on all Tick() { } } }\n"
                      "monitor Alpha { string held := \"kept\"; action onload() { on all Tick() { } } }")
                  .errors.empty());
  const std::string package = roz.unit().package();
  Context& context = roz.context();
  // Ends in a comma, as do the names added to it, so a longer name with the same beginning cannot
  // match.
  std::string prefix = context.getName() + "," + std::to_string(context.getContextId()) + ",";
  std::vector<std::string> rows = lines(Engine::memoryStatsMThreads({}));
  EXPECT_EQ(rows[0], kFirstHeader);
  size_t alpha = indexOf(rows, prefix + package + ".Alpha,");
  size_t beta = indexOf(rows, prefix + package + ".beta,");
  ASSERT_LT(alpha, rows.size()) << Engine::memoryStatsMThreads({});
  ASSERT_LT(beta, rows.size());
  EXPECT_EQ(beta, alpha + 1);
  size_t totals = indexOf(rows, prefix + "Global objects,");
  EXPECT_LT(beta, totals);
  EXPECT_EQ(rows.back().rfind("Global,-1,Shared strings,", 0), 0u);
}

TEST(MemoryRequestsTest, TheCounterTableEndsWithTheVirtualRow) {
  // This test has no fixture to register the requests, so it does so itself.
  Engine::initializeRequests();
  std::vector<std::string> rows = lines(Engine::getImpl()->doRequest("memoryStatsCaches", {}, "tester"));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), "Name,subname,division,bytes,count");
  // The subname and division are empty in this row, and the figures after them vary from run to
  // run, so only the start is compared.
  EXPECT_EQ(rows.back().rfind("virtual,,,", 0), 0u);
}

// Successive heap dumps go to corr-heap.0, corr-heap.1, ... inside the
// diagnostics directory, never through a planted link.
TEST(GoogleDumpTest, NumberedDumpsInsideTheDiagnosticsDirectory) {
  testsupport::ScratchDirectory scratch("vqheap");
  const std::string& root = scratch.path();
  setenv("VQ_DIAGNOSTICS_DIR", root.c_str(), 1);
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the first dump.
  std::ofstream(root + "/victim") << "keep";
  EXPECT_EQ(Engine::googleDump({}), "");
  // Dump 0 has been written, so the link is planted at the next number.
  ASSERT_EQ(symlink((root + "/victim").c_str(), (root + "/corr-heap.1").c_str()), 0);
  EXPECT_EQ(testsupport::refusalOf([] { return Engine::googleDump({}); }),
            "Unable to open file \"corr-heap.1\": a link stands where the file would be");
  // The refused dump used up number 1. This one therefore goes to corr-heap.2 and does not meet
  // the link again.
  EXPECT_EQ(Engine::googleDump({}), "");
  const std::string text = testsupport::readFile(root + "/corr-heap.0");
  EXPECT_EQ(text.rfind("heap: 1 objects\nMAPPED_LIBRARIES:\n", 0), 0u) << text;
  // The stack's entry shows that the list of the process's mappings follows the profile text.
  EXPECT_NE(text.find("[stack]"), std::string::npos);
  std::ifstream victim(root + "/victim");
  std::string kept;
  victim >> kept;
  // A dump written through the link would have replaced this word.
  EXPECT_EQ(kept, "keep");
  struct stat info;
  EXPECT_EQ(stat((root + "/corr-heap.2").c_str(), &info), 0);
  unsetenv("VQ_DIAGNOSTICS_DIR");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
