#include "logging/CoalescedLineSet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "LogTestFiles.h"
#include "logging/ClientLogging.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"

namespace com::veloq::logging {
namespace {

constexpr const char* kCategory = "plugins.P";
constexpr const char* kLead = "<plugins.P> ";
constexpr const char* kMore = " more since the last summary";

// A set whose summaries go to a log file of the test's own, through a tree
// installed as the process logger.
class CoalescedLineSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    transport::logger = &tree;
    ASSERT_TRUE(setLogFile(file.c_str(), false, true));
  }
  void TearDown() override { transport::logger = transport::defaultLogger; }

  // The summaries written so far: each summary's words to the count it gave.
  std::map<std::string, uint64_t> summaries() {
    std::map<std::string, uint64_t> counts;
    for (const std::string& line : readLines(file)) {
      const std::string message = messageOf(line);
      EXPECT_EQ(message.rfind(kLead, 0), 0u) << line;
      const size_t more = message.rfind(kMore);
      EXPECT_NE(more, std::string::npos) << line;
      const size_t number = message.rfind(": ", more);
      const std::string words = message.substr(std::string(kLead).size(), number - std::string(kLead).size());
      counts[words] += std::stoull(message.substr(number + 2, more - number - 2));
    }
    return counts;
  }

  LogTestFiles files;
  const std::string file = files.path("set.log");
  TreeLoggingService tree;
};

TEST_F(CoalescedLineSetTest, EachKindIsWrittenOnceAndItsRepeatsCountedUntilTheNextSummary) {
  CoalescedLineSet set(kCategory, 8, "Further kinds");
  const std::vector<std::string> occurrences{"Failed: refused", "Failed: lost", "Failed: refused",
                                             "Failed: refused", "Failed: lost", "Failed: down"};
  std::vector<std::string> written;
  for (const std::string& kind : occurrences) {
    if (set.admit(kind)) written.push_back(kind);
  }
  EXPECT_EQ(written, (std::vector<std::string>{"Failed: refused", "Failed: lost", "Failed: down"}));
  CoalescedLine::summariseAll();
  // A kind that did not repeat has no summary.
  EXPECT_EQ(summaries(), (std::map<std::string, uint64_t>{{"Failed: refused", 2}, {"Failed: lost", 1}}));
  // After a summary each kind is written in full again.
  EXPECT_TRUE(set.admit("Failed: lost"));
  EXPECT_FALSE(set.admit("Failed: lost"));
}

TEST_F(CoalescedLineSetTest, KindsPastTheCapacityShareOneLine) {
  CoalescedLineSet set(kCategory, 2, "Further kinds");
  std::vector<std::string> written;
  for (int i = 0; i < 1000; ++i) {
    const std::string kind = "Failed: row " + std::to_string(i);
    if (set.admit(kind)) written.push_back(kind);
  }
  // The first two have lines of their own; of the 998 others the first is
  // written and the rest counted on the shared line.
  EXPECT_EQ(written, (std::vector<std::string>{"Failed: row 0", "Failed: row 1", "Failed: row 2"}));
  EXPECT_FALSE(set.admit("Failed: row 0"));
  CoalescedLine::summariseAll();
  EXPECT_EQ(summaries(), (std::map<std::string, uint64_t>{{"Failed: row 0", 1}, {"Further kinds", 997}}));
}

TEST_F(CoalescedLineSetTest, WhatTheSetCountedIsWrittenWhenItGoes) {
  {
    CoalescedLineSet set(kCategory, 1, "Further kinds");
    for (const char* kind : {"a", "a", "a", "b", "c"}) set.admit(kind);
  }
  EXPECT_EQ(summaries(), (std::map<std::string, uint64_t>{{"a", 2}, {"Further kinds", 1}}));
}

// Threads admitting kinds while summaries come between: every occurrence is
// either written in full or counted in exactly one summary.
TEST_F(CoalescedLineSetTest, EveryOccurrenceIsWrittenOrCountedWhileThreadsAdmitAndSummariesRun) {
  constexpr int kThreads = 4;
  constexpr int kEach = 3000;
  const std::vector<std::string> kinds{"k0", "k1", "k2", "k3", "k4"};
  std::atomic<int> running{kThreads};
  std::vector<std::atomic<uint64_t>> written(kinds.size() + 1);
  {
    CoalescedLineSet set(kCategory, 3, "Further kinds");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          const size_t kind = static_cast<size_t>(i + t) % kinds.size();
          if (set.admit(kinds[kind])) written[kind].fetch_add(1);
        }
        running.fetch_sub(1);
      });
    }
    while (running.load() > 0) CoalescedLine::summariseAll();
    for (auto& thread : threads) thread.join();
  }
  const std::map<std::string, uint64_t> counted = summaries();
  uint64_t total = 0;
  for (size_t kind = 0; kind < kinds.size(); ++kind) total += written[kind].load();
  for (const auto& [words, count] : counted) {
    EXPECT_TRUE(words == "Further kinds" || words == "k0" || words == "k1" || words == "k2" || words == "k3" ||
                words == "k4")
        << words;
    total += count;
  }
  EXPECT_EQ(total, static_cast<uint64_t>(kThreads) * kEach);
}

}  // namespace
}  // namespace com::veloq::logging
