#include "logging/LogfileName.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../../threads/tests/RandomPause.h"

namespace com::veloq::logging {
namespace {

const std::regex kTimeForm(R"(\d{4}-\d\d-\d\d_\d\d\.\d\d\.\d\d)");

// Runs first in the file and, under CTest, in a process of its own: it needs
// the rotation counter as the library starts it.
TEST(LogfileName, RotationAdvancesTheIdAndTheRotationTimeOnly) {
  LogfileName id("app_${ID}.log", true);
  LogfileName start("start_${START_TIME}.log", true);
  LogfileName rotation("${ROTATION_TIME}", true);
  LogfileName both("${START_TIME}|${ROTATION_TIME}", true);

  EXPECT_EQ(id.concreteName(), "app_001.log");
  const std::string startName = start.concreteName();
  const std::string startTime = rotation.concreteName();
  EXPECT_TRUE(std::regex_match(startTime, kTimeForm)) << startTime;
  EXPECT_EQ(startName, "start_" + startTime + ".log");
  EXPECT_EQ(both.concreteName(), startTime + "|" + startTime);

  // The times have a resolution of one second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  LogfileName::rotateNames();
  EXPECT_EQ(id.concreteName(), "app_002.log");
  const std::string rotationTime = rotation.concreteName();
  EXPECT_TRUE(std::regex_match(rotationTime, kTimeForm)) << rotationTime;
  EXPECT_GT(rotationTime, startTime);
  // A name holding only the start time names the same file after a rotation.
  EXPECT_EQ(start.concreteName(), startName);
  EXPECT_EQ(both.concreteName(), startTime + "|" + rotationTime);
}

TEST(LogfileName, ExpandsTheFirstOccurrenceOfEachPlaceholder) {
  const std::string pid = std::to_string(getpid());
  struct Case {
    LogfileName name;
    std::string expected;
  } cases[] = {
      {LogfileName(), "stderr"},
      {LogfileName("", true), "stderr"},
      {LogfileName("", false), "stderr"},
      {LogfileName("stdout", false), "stdout"},
      {LogfileName("/var/log/server.log", false), "/var/log/server.log"},
      {LogfileName("log_${PID}_${PID}.txt", true), "log_" + pid + "_${PID}.txt"},
      {LogfileName("app_${ID.log", true), "app_${ID.log"},
      {LogfileName("${pid}_$PID_{PID}", true), "${pid}_$PID_{PID}"},
      {LogfileName("${PID}/${PID}/${PID}", true), pid + "/${PID}/${PID}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.name.concreteName(), c.expected) << c.name.text();
  }
}

TEST(LogfileName, IdIsAtLeastThreeDigits) {
  LogfileName name("${ID}", true);
  std::string before = name.concreteName();
  ASSERT_EQ(before.size(), 3u) << before;
  // Rotate until the counter passes 999 (the test process owns the counter).
  for (unsigned long id = std::stoul(before); id < 1000; ++id) LogfileName::rotateNames();
  EXPECT_EQ(name.concreteName(), "1000");
}

TEST(LogfileName, CopiesKeepTheTemplate) {
  LogfileName original("a_${PID}.log", true);
  LogfileName copy(original);
  LogfileName assigned;
  assigned = original;
  EXPECT_EQ(copy.text(), "a_${PID}.log");
  EXPECT_EQ(assigned.concreteName(), original.concreteName());
  assigned = LogfileName();
  EXPECT_EQ(assigned.concreteName(), "stderr");
}

TEST(LogfileName, NowHasTheFileNameTimeForm) {
  std::string now = LogfileName::now();
  EXPECT_TRUE(std::regex_match(now, kTimeForm)) << now;
}

// Expansions on several threads while another rotates: every expansion is
// the name of one whole rotation, its counter with its own rotation time, and
// the counter only grows. The rotations go on until the rotation time has
// moved on, so that an expansion mixing two rotations would show. Run under
// TSan as well.
TEST(LogfileName, ExpansionsSeeRotationsWhole) {
  constexpr int kReaders = 4;
  const LogfileName name("${ID}|${ROTATION_TIME}", true);
  auto timeOf = [](const std::string& expanded) { return expanded.substr(expanded.find('|') + 1); };
  const std::string firstName = name.concreteName();
  const unsigned long first = std::stoul(firstName);
  std::atomic<bool> stop{false};
  std::vector<std::vector<std::string>> read(kReaders);
  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; ++t) {
    readers.emplace_back([&, t] {
      unsigned long last = first;
      while (!stop) {
        std::string expanded = name.concreteName();
        unsigned long id = std::stoul(expanded);
        EXPECT_GE(id, last);
        last = id;
        if (read[t].empty() || read[t].back() != expanded) read[t].push_back(expanded);
      }
    });
  }
  // The names of the rotations, as the only rotating thread reads them.
  std::set<std::string> rotations = {firstName};
  testing::RandomPause pause(5);
  unsigned long count = 0;
  for (std::string expanded = firstName; count < 200 || timeOf(expanded) == timeOf(firstName); ++count) {
    LogfileName::rotateNames();
    expanded = name.concreteName();
    rotations.insert(expanded);
    if (count >= 200) pause(1000);
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(std::stoul(name.concreteName()), first + count);
  for (const std::vector<std::string>& names : read) {
    for (const std::string& expanded : names) EXPECT_EQ(rotations.count(expanded), 1u) << expanded;
  }
}

}  // namespace
}  // namespace com::veloq::logging
