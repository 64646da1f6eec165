// The start-up recorder of a logging service while the service is in use: it
// records on the threads that log and copies into the files that rotations
// open, while another thread ends the recording.
#include "logging/LogRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../../threads/tests/RandomPause.h"
#include "LogTestFiles.h"
#include "logging/DefaultLoggingService.h"
#include "logging/LogfileName.h"

namespace com::veloq::logging {
namespace {

// The start-up copy in the log file at path (the lines between its frame
// lines, each still carrying its tab), empty when the file has none.
std::vector<std::string> startupCopyIn(const std::string& path) {
  std::vector<std::string> copy;
  bool inside = false;
  for (const std::string& line : readLines(path)) {
    if (line == "\t--- Copy of original startup log ---") {
      inside = true;
    } else if (line == "\t--- End of original startup log ---") {
      break;
    } else if (inside) {
      copy.push_back(line);
    }
  }
  return copy;
}

// Several threads log through a recording service while its logs rotate and
// another thread ends the recording. Run under TSan. The copy in the last
// file holds every line logged before the end began and none logged after it
// was over, each whole and once; every copy a rotation wrote before is the
// beginning of it.
TEST(LogRecorder, RecordingEndsWhileTheServiceLogsAndRotates) {
  constexpr int kWriters = 3;
  constexpr int kLinesEach = 400;
  enum Phase { kRecording, kEnding, kEnded };
  LogTestFiles files;
  const LogfileName name(files.path("rec_${ID}.log"), true);
  const std::string firstFile = name.concreteName();
  DefaultLoggingService service(name, "main", LoggingService::INFO, false, true);

  std::atomic<int> phase{kRecording};
  // The phase each line saw before its call began and after it returned.
  struct Seen {
    int before;
    int after;
  };
  std::vector<std::vector<Seen>> seen(kWriters, std::vector<Seen>(kLinesEach));
  std::atomic<int> writersLeft{kWriters};
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back([&, t] {
      testing::RandomPause pause(static_cast<unsigned>(t + 1));
      for (int i = 0; i < kLinesEach; ++i) {
        seen[t][i].before = phase.load();
        if (i % 3 == 0) {
          service.logMultilineItem(LoggingService::INFO, "line %d.%d\ncontinued", t, i);
        } else {
          service.logInfo("line %d.%d", t, i);
        }
        seen[t][i].after = phase.load();
        // Above the threshold: never recorded.
        service.logDebug("debug %d.%d", t, i);
        pause(20);
      }
      writersLeft.fetch_sub(1);
    });
  }
  threads.emplace_back([&] {
    testing::RandomPause pause(77);
    std::this_thread::sleep_for(std::chrono::microseconds(500 + pause.below(3000)));
    phase.store(kEnding);
    service.recorder()->stopRecordingLog();
    phase.store(kEnded);
  });
  threads.emplace_back([&] {
    testing::RandomPause pause(99);
    while (writersLeft.load() != 0) {
      LogfileName::rotateNames();
      DefaultLoggingService::reopenAll();
      pause(2000);
    }
  });
  for (std::thread& thread : threads) thread.join();
  LogfileName::rotateNames();
  DefaultLoggingService::reopenAll();

  const std::vector<std::string> copy = startupCopyIn(name.concreteName());
  std::set<std::string> recorded;
  for (const std::string& line : copy) {
    ASSERT_EQ(line.substr(0, 1), "\t") << line;
    std::string message = messageOf(line.substr(1));
    EXPECT_NE(message, "<no log line>") << line;
    EXPECT_NE(message.rfind("debug ", 0), 0u) << line;
    if (message.rfind("line ", 0) == 0) {
      EXPECT_TRUE(recorded.insert(message).second) << message;
    }
  }
  for (int t = 0; t < kWriters; ++t) {
    for (int i = 0; i < kLinesEach; ++i) {
      std::string message = "line " + std::to_string(t) + "." + std::to_string(i);
      if (seen[t][i].after == kRecording) {
        EXPECT_EQ(recorded.count(message), 1u) << message;
      } else if (seen[t][i].before == kEnded) {
        EXPECT_EQ(recorded.count(message), 0u) << message;
      }
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(files.path(""))) {
    if (entry.path().string() == firstFile) continue;
    std::vector<std::string> earlier = startupCopyIn(entry.path().string());
    ASSERT_LE(earlier.size(), copy.size()) << entry.path();
    EXPECT_TRUE(std::equal(earlier.begin(), earlier.end(), copy.begin())) << entry.path();
  }
}

}  // namespace
}  // namespace com::veloq::logging
