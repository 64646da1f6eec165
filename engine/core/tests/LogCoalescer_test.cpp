#include "core/LogCoalescer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

#include "logging/CoalescedLine.h"
#include "logging/ProcessLogger.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/RecordingTree.h"
#include "types/EventParserException.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::LogLineRecorder;

// Reports n failures of type T through the catch path the input uses.
void failTimes(LogCoalescer& coalescer, int n, const char* type = "T") {
  for (int i = 0; i < n; ++i) {
    try {
      throw EventParserException("Unable to find event type: T", type);
    } catch (...) {
      coalescer.logCaughtException("T(1)", "client");
    }
  }
}

const char* const kFull = "Failed to parse the event \"T(1)\" from client due to the error: Unable to find event type: T";

struct SummaryCase {
  int failures;
  std::vector<std::string> summary;
};

class LogCoalescerSummaryTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(LogCoalescerSummaryTest, TheFirstFailureIsWrittenInFullAndTheRestCountedInTheSummary) {
  LogLineRecorder log(LoggingService::DEBUG);
  LogCoalescer coalescer;
  failTimes(coalescer, GetParam().failures);
  EXPECT_EQ(log.lines(), std::vector<std::string>{kFull});
  log.clear();
  coalescer.reset();
  EXPECT_EQ(log.lines(), GetParam().summary);
}

INSTANTIATE_TEST_SUITE_P(Counts, LogCoalescerSummaryTest,
                         ::testing::Values(SummaryCase{1, {}},
                                           SummaryCase{2, {"One event of type \"T\" could not be parsed"}},
                                           SummaryCase{5, {"4 events of type \"T\" could not be parsed"}}));

// Text after an event is reported as a parse failure is: in full once per
// type (the event, where it came from, what was ignored), then counted, and
// apart from the failures of that type.
TEST(LogCoalescerTest, TextAfterAnEventIsWrittenOnceAndCountedApartFromFailures) {
  LogLineRecorder log(LoggingService::DEBUG);
  LogCoalescer coalescer;
  const std::string line = "T(1)\nT(2)\nT(3)";
  for (int i = 0; i < 3; ++i) coalescer.ignoredText(line.c_str(), line.c_str() + 5, "web-instance", "T");
  const std::string other = "U(1)U(2)";
  coalescer.ignoredText(other.c_str(), other.c_str() + 4, "orders.evt", "U");
  failTimes(coalescer, 1);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "Ignored 9 bytes after the event \"T(1)\" from web-instance: \"T(2)_T(3)\"; a line or "
                             "message carries one event",
                             "Ignored 4 bytes after the event \"U(1)\" from orders.evt: \"U(2)\"; a line or message "
                             "carries one event",
                             kFull}));
  log.clear();
  coalescer.reset();
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"2 events of type \"T\" were followed by text that was ignored"});
  log.clear();
  coalescer.ignoredText(line.c_str(), line.c_str() + 5, "web-instance", "T");
  coalescer.ignoredText(line.c_str(), line.c_str() + 5, "web-instance", "T");
  coalescer.reset();
  EXPECT_EQ(log.lines()[1], "One event of type \"T\" was followed by text that was ignored");
}

TEST(LogCoalescerTest, IgnoredTextIsShownUpToItsBoundWithItsLength) {
  LogLineRecorder log(LoggingService::DEBUG);
  LogCoalescer coalescer;
  const std::string line = "T(1) " + std::string(LogCoalescer::kIgnoredShown + 50, 'x');
  coalescer.ignoredText(line.c_str(), line.c_str() + 5, "s", "T");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Ignored " + std::to_string(LogCoalescer::kIgnoredShown + 50) +
                                                  " bytes after the event \"T(1)\" from s: \"" +
                                                  std::string(LogCoalescer::kIgnoredShown, 'x') +
                                                  "...\"; a line or message carries one event"});
}

TEST(LogCoalescerTest, AfterASummaryTheNextFailureOfAKnownTypeIsWrittenInFullAgain) {
  LogLineRecorder log(LoggingService::DEBUG);
  LogCoalescer coalescer;
  failTimes(coalescer, 3);
  coalescer.reset();
  log.clear();
  failTimes(coalescer, 1);
  EXPECT_EQ(log.lines(), std::vector<std::string>{kFull});
}

// Texts that are no event at all carry no type to count them by: they are
// counted together, the first written, so that a flood of them (a client
// posting nonsense) costs a line per summary.
TEST(LogCoalescerTest, FailuresWithoutATypeOrOfOtherExceptionsAreWrittenOnceAndCountedTogether) {
  LogLineRecorder log(LoggingService::DEBUG);
  LogCoalescer coalescer;
  for (int round = 0; round < 2; ++round) {
    failTimes(coalescer, 1000, "");
    for (int i = 0; i < 2; ++i) {
      try {
        throw std::runtime_error("bad");
      } catch (...) {
        coalescer.logCaughtException("X", "s");
      }
    }
    try {
      throw 7;
    } catch (...) {
      coalescer.logCaughtException(nullptr, "s");
    }
    coalescer.reset();
  }
  const std::vector<std::string> period{
      "Failed to parse the event \"T(1)\" from client due to the error: Unable to find event type: T",
      "1002 events of no known type could not be parsed"};
  std::vector<std::string> expected = period;
  expected.insert(expected.end(), period.begin(), period.end());
  EXPECT_EQ(log.lines(), expected);
}

TEST(LogCoalescerTest, WhenDisabledEveryFailureIsWrittenAndNoSummary) {
  setenv("VQ_DISABLE_LOG_COALESCER", "", 1);
  LogCoalescer coalescer;
  unsetenv("VQ_DISABLE_LOG_COALESCER");
  EXPECT_TRUE(coalescer.isDisabled());
  LogLineRecorder log(LoggingService::DEBUG);
  failTimes(coalescer, 3);
  coalescer.reset();
  EXPECT_EQ(log.lines(), (std::vector<std::string>{kFull, kFull, kFull}));
}

TEST(LogCoalescerTest, ControlBytesOfTextSourceAndErrorCannotForgeLogLines) {
  LogLineRecorder log(LoggingService::DEBUG);
  // In the event text every byte below 32 as a signed character goes,
  // UTF-8 bytes included; in source and error only bytes 0 to 31.
  LogCoalescer::log("a\tb\nc\xC3", "bad\nWARN forged", "peer\r\nCRIT forged \xC3\xA9");
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "Failed to parse the event \"a_b_c_\" from peer__CRIT forged \xC3\xA9 due to the error: "
                             "bad_WARN forged"});
  log.clear();
  LogCoalescer::log(nullptr, "e\x01", "s\x1f");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Failed to parse event from s_ due to the error: e_"});
}

TEST(LogCoalescerTest, ConcurrentFailuresOfOneTypeWriteExactlyOneFullLine) {
  LogLineRecorder log(LoggingService::DEBUG);
  LogCoalescer coalescer;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([&] { failTimes(coalescer, 250); });
  for (auto& t : threads) t.join();
  coalescer.reset();
  EXPECT_EQ(log.lines(), (std::vector<std::string>{kFull, "999 events of type \"T\" could not be parsed"}));
}

// A plug-in's coalesced line is summarised with the engine's summaries:
// while plug-in threads keep counting and the summaries come between, each
// occurrence is either written in full or counted in exactly one summary.
TEST(LogCoalescerTest, APluginsCoalescedLinesAreSummarisedWithTheEnginesSummaries) {
  testsupport::RecordingTree recording;
  recording.tree.setThreshold(LoggingService::DEBUG);
  logging::TreeLoggingService* const previous = transport::logger;
  transport::logger = &recording.tree;
  LogCoalescer coalescer;
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::atomic<int> written{0};
  {
    logging::CoalescedLine line("connectivity.p.c", "Dropped a thing");
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kEach; ++i) {
          if (line.admit()) written.fetch_add(1);
        }
        running.fetch_sub(1);
      });
    }
    while (running.load() > 0) coalescer.reset();
    for (auto& t : threads) t.join();
    coalescer.reset();
    // Read while the line lives: its own end would write what is left.
    int counted = 0;
    const std::string lead = "<connectivity.p.c> Dropped a thing: ";
    for (const std::string& text : recording.linesAt(LoggingService::WARN)) {
      EXPECT_EQ(text.rfind(lead, 0), 0u) << text;
      counted += std::stoi(text.substr(lead.size()));
    }
    EXPECT_GE(written.load(), 1);
    EXPECT_EQ(written.load() + counted, kThreads * kEach);
  }
  transport::logger = previous;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
