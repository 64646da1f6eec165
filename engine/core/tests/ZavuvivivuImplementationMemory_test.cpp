// Memory statistics of monitor instances (walked with every context
// stopped) and the requests of the memory-counter table and allocator
// statistics as the dispatcher runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "testsupport/RozRunner.h"

namespace com::veloq::zavuvivivu {
namespace {

using Engine = ZavuvivivuImplementation;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

size_t indexOf(const std::vector<std::string>& rows, const std::string& prefix) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].rfind(prefix, 0) == 0) return i;
  }
  return rows.size();
}

const std::string kFirstHeader = std::string("Context name,Context ID,monitor name,mThreadID,") + MThread::gcInfoHeader();

TEST(MemoryStatsMThreadsTest, WithoutInstancesOnlyTheFramesAndZeroRows) {
  std::vector<std::string> rows = lines(Engine::memoryStatsMThreads({}));
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0], kFirstHeader);
  EXPECT_EQ(rows[1], "");
  EXPECT_EQ(rows[2], "Context name,Context ID,Type,Count,Size");
  for (size_t i = 3; i + 1 < rows.size(); ++i) EXPECT_TRUE(rows[i].ends_with(",Global objects,0,0")) << rows[i];
  EXPECT_EQ(rows.back(), "Global,-1,Shared strings,0,0");
}

TEST(MemoryStatsMThreadsTest, InstancesByCaseInsensitiveMonitorNameThenPerContextTotals) {
  testsupport::RozRunner roz;
  ASSERT_TRUE(roz.run("event Tick { string sym; }\n"
                      "monitor beta { action onload() { on all Tick() { } } }\n"
                      "monitor Alpha { string held := \"kept\"; action onload() { on all Tick() { } } }")
                  .errors.empty());
  const std::string package = roz.unit().package();
  Context& context = roz.context();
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
  Engine::initializeRequests();
  std::vector<std::string> rows = lines(Engine::getImpl()->doRequest("memoryStatsCaches", {}, "tester"));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), "Name,subname,division,bytes,count");
  EXPECT_EQ(rows.back().rfind("virtual,,,", 0), 0u);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
