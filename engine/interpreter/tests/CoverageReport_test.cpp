// The coverage collector and its records: numbering, CODE and EXEC, removal,
// reset, switching on (debugger, VQ_EPL_COVERAGE_FILE), racing first
// executions, the report text and the report file.
#include "interpreter/CoverageReport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/ZavuvivivuSynch.h"
#include "interpreter/Coverage.h"
#include "types/DebugInfo.h"

namespace com::veloq::zavuvivivu {
namespace {

CoverageReport& report = CoverageReport::coverageReport;

bool debugging() { return (globalthreadsynch->interpreterMode.load() & ZavuvivivuSynch::kDebugMode) != 0; }

// Each test starts and ends with an empty collector, coverage off,
// VQ_EPL_COVERAGE_FILE unset, and the engine's optimisation flag and debug
// mode as it found them.
class CoverageReportTest : public ::testing::Test {
 protected:
  CoverageReportTest() : nooptimize_(ZavuvivivuImplementation::nooptimize.load()), debugging_(debugging()) {
    unsetenv("VQ_EPL_COVERAGE_FILE");
    clear();
  }
  ~CoverageReportTest() override {
    clear();
    unsetenv("VQ_EPL_COVERAGE_FILE");
    ZavuvivivuImplementation::nooptimize.store(nooptimize_);
    if (!debugging_ && debugging()) globalthreadsynch->switchMode(ZavuvivivuSynch::kDebugMode, false, 1000, 0);
  }

  static void clear() {
    report.setCoverageEnabled(false);
    std::lock_guard<com::veloq::Mutex> lock(report.mutex);
    report.resetLocked(false);
  }
  // A live record set for (file, line), as the debug information makes it.
  static std::shared_ptr<Coverage> record(const std::string& file, unsigned long line) {
    auto c = std::make_shared<Coverage>();
    c->set(file, line, CoverageReport::CODE);
    report.addCoverage(c.get());
    return c;
  }
  static std::string text(const std::string& file = "") {
    std::lock_guard<com::veloq::Mutex> lock(report.mutex);
    return report.writeCoverageLocked(file);
  }
  static size_t live() {
    std::lock_guard<com::veloq::Mutex> lock(report.mutex);
    return report.liveRecordsLocked();
  }

 private:
  bool nooptimize_;
  bool debugging_;
};

TEST_F(CoverageReportTest, CoverageRunsTheDebuggerOnUnoptimisedCode) {
  if (debugging()) globalthreadsynch->switchMode(ZavuvivivuSynch::kDebugMode, false, 1000, 0);
  ZavuvivivuImplementation::nooptimize.store(false);
  report.init();
  EXPECT_FALSE(report.isEnabled()) << "VQ_EPL_COVERAGE_FILE is not set";
  EXPECT_FALSE(debugging());

  setenv("VQ_EPL_COVERAGE_FILE", "", 1);
  report.init();
  EXPECT_TRUE(report.isEnabled()) << "set to any value, also the empty one";
  EXPECT_TRUE(ZavuvivivuImplementation::nooptimize.load());
  EXPECT_TRUE(debugging()) << "only the debugging interpreter records executions";

  // Switching off undoes neither.
  report.setCoverageEnabled(false);
  EXPECT_FALSE(report.isEnabled());
  EXPECT_TRUE(ZavuvivivuImplementation::nooptimize.load());
  EXPECT_TRUE(debugging());
  report.setCoverageEnabled(true);
  EXPECT_TRUE(report.isEnabled());
}

// Switching the debugger on waits for every running interpreter, and one
// may be reporting an execution just then: the switch must not hold the
// collector's mutex (that order would hang both for ever).
TEST_F(CoverageReportTest, SwitchingOnWaitsForInterpretersWithoutHoldingTheMutex) {
  if (debugging()) globalthreadsynch->switchMode(ZavuvivivuSynch::kDebugMode, false, 1000, 0);
  std::atomic<bool> running{false};
  std::thread interpreter([&running] {
    com::veloq::MultiReaderSingleWriter& modeLock = globalthreadsynch->modeLock;
    modeLock.readLock(false, false);
    running = true;
    while (!modeLock.writerPresent()) std::this_thread::yield();
    report.reportExecution({"x.mon", 1, 0});
    modeLock.readUnlock();
  });
  while (!running) std::this_thread::yield();
  report.setCoverageEnabled(true);
  interpreter.join();
  EXPECT_TRUE(debugging());
  EXPECT_TRUE(report.isEnabled());
}

TEST_F(CoverageReportTest, RecordsOfOneLineAreNumberedInTheOrderTheyAreSet) {
  report.setCoverageEnabled(true);
  EXPECT_TRUE(ZavuvivivuImplementation::nooptimize.load()) << "coverage needs unoptimised code";
  auto first = record("m/a.mon", 17);
  auto second = record("m/a.mon", 17);
  auto other = record("m/a.mon", 3);
  EXPECT_EQ(0u, first->getId());
  EXPECT_EQ(1u, second->getId());
  EXPECT_EQ(0u, other->getId());
  EXPECT_EQ("COVERAGE\nCODE,3,0,m/a.mon\nCODE,17,0,m/a.mon\nCODE,17,1,m/a.mon\n", text());
  EXPECT_EQ(3u, live());

  // A record is set once, also with another file or line.
  first->set("m/b.mon", 99, CoverageReport::CODE);
  EXPECT_EQ("m/a.mon", first->getFile());
  EXPECT_EQ(17u, first->getLine());
  EXPECT_EQ(std::string::npos, text().find("b.mon"));
}

TEST_F(CoverageReportTest, RemovingIdZeroRestartsTheNumberingOfItsLine) {
  auto first = record("a.mon", 5);
  auto second = record("a.mon", 5);
  second->remove();
  EXPECT_EQ(2u, record("a.mon", 5)->getId()) << "the counter lives while id 0 does";
  first->remove();
  EXPECT_EQ(0u, record("a.mon", 5)->getId());
}

TEST_F(CoverageReportTest, DestructionLeavesTheKeysRemoveWithdrawsThem) {
  report.setCoverageEnabled(true);
  auto kept = record("a.mon", 1);
  auto removed = record("a.mon", 2);
  kept->executed();
  removed->executed();
  EXPECT_EQ("COVERAGE\nCODE,1,0,a.mon\nCODE,2,0,a.mon\nEXEC,1,0,a.mon\nEXEC,2,0,a.mon\n", text());

  removed->remove();
  EXPECT_EQ(2u, live()) << "remove keeps the record live";
  removed.reset();
  kept.reset();
  EXPECT_EQ(0u, live());
  EXPECT_EQ("COVERAGE\nCODE,1,0,a.mon\nEXEC,1,0,a.mon\n", text());
}

TEST_F(CoverageReportTest, OnlyTheFirstExecutionWhileOnIsReported) {
  auto c = record("a.mon", 4);
  c->executed();
  EXPECT_EQ("COVERAGE\nCODE,4,0,a.mon\n", text()) << "coverage is off";

  report.setCoverageEnabled(true);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&c] {
      for (int i = 0; i < 1000; ++i) c->executed();
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ("COVERAGE\nCODE,4,0,a.mon\nEXEC,4,0,a.mon\n", text());

  // Off and on again: CODE stays, EXEC goes, the next execution counts.
  report.setCoverageEnabled(false);
  EXPECT_EQ(0u, c->executedCount.load());
  report.setCoverageEnabled(true);
  EXPECT_EQ("COVERAGE\nCODE,4,0,a.mon\n", text());
  c->executed();
  EXPECT_EQ("COVERAGE\nCODE,4,0,a.mon\nEXEC,4,0,a.mon\n", text());

  // An unset record has no file and reports nothing.
  Coverage unset;
  unset.executed();
  EXPECT_EQ(0u, unset.executedCount.load());
}

TEST_F(CoverageReportTest, AReportedPointIsNotWrittenAgain) {
  report.setCoverageEnabled(true);
  auto c = record("a.mon", 4);
  for (int i = 0; i < 100; ++i) c->executed();
  EXPECT_EQ(1u, c->executedCount.load()) << "after the first report executed() only reads";
  // Two records of one key (as when a file's code is set up again): one
  // EXEC entry.
  auto first = record("b.mon", 1);
  first->remove();  // with its counter: the next record is numbered 0 again
  auto second = record("b.mon", 1);
  ASSERT_EQ(first->getKey(), second->getKey());
  first->executed();
  second->executed();
  EXPECT_EQ(1u, second->executedCount.load());
  EXPECT_EQ("COVERAGE\nCODE,4,0,a.mon\nCODE,1,0,b.mon\nEXEC,4,0,a.mon\nEXEC,1,0,b.mon\n", text());
}

// Threads that run a fresh point at once: one of them reports it (the only
// one that takes the collector's mutex); with coverage off none moves the
// count.
TEST_F(CoverageReportTest, RacingFirstExecutionsReportOnceAndOffMovesNoCount) {
  constexpr int kThreads = 4;
  auto c = record("race.mon", 9);
  auto runAll = [&c](std::atomic<int>& finished) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&c, &finished] {
        for (int i = 0; i < 1000; ++i) c->executed();
        ++finished;
      });
    }
    return threads;
  };

  std::atomic<int> finished{0};
  for (std::thread& t : runAll(finished)) t.join();
  EXPECT_EQ(0u, c->executedCount.load()) << "coverage is off";
  EXPECT_EQ("COVERAGE\nCODE,9,0,race.mon\n", text());

  report.setCoverageEnabled(true);
  finished = 0;
  std::vector<std::thread> threads;
  {
    // The reporter blocks on the held mutex; every other thread must get by
    // without it.
    std::lock_guard<com::veloq::Mutex> lock(report.mutex);
    threads = runAll(finished);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (finished.load() < kThreads - 1 && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(kThreads - 1, finished.load()) << "only the reporting thread waits for the mutex";
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ("COVERAGE\nCODE,9,0,race.mon\nEXEC,9,0,race.mon\n", text());
}

TEST_F(CoverageReportTest, AFullResetDropsCodeRecordsAndCounters) {
  report.setCoverageEnabled(true);
  auto a = record("a.mon", 1);
  auto b = record("a.mon", 1);
  a->executed();
  {
    std::lock_guard<com::veloq::Mutex> lock(report.mutex);
    report.resetLocked(false);
  }
  EXPECT_EQ("COVERAGE\n", text());
  EXPECT_EQ(0u, live());
  EXPECT_EQ(0u, record("a.mon", 1)->getId()) << "counters start again";
}

TEST_F(CoverageReportTest, TheReportFiltersByFileAndFilesCanBeCleared) {
  report.setCoverageEnabled(true);
  auto a = record("a,b.mon", 2);
  auto z = record("z.mon", 1);
  z->executed();
  EXPECT_EQ("COVERAGE\nCODE,2,0,a,b.mon\n", text("a,b.mon")) << "file names are written unchanged";
  EXPECT_EQ("COVERAGE\nCODE,1,0,z.mon\nEXEC,1,0,z.mon\n", text("z.mon"));
  // File names order by their bytes, unsigned: a UTF-8 name after "z".
  auto accented = record("\xC3\xA9.mon", 1);
  EXPECT_EQ("COVERAGE\nCODE,2,0,a,b.mon\nCODE,1,0,z.mon\nCODE,1,0,\xC3\xA9.mon\nEXEC,1,0,z.mon\n", text());
  report.clearCoverageForFile("z.mon");
  EXPECT_EQ("COVERAGE\nCODE,2,0,a,b.mon\nCODE,1,0,\xC3\xA9.mon\n", text());
}

TEST_F(CoverageReportTest, ReportLinesGiveLineIdAndFileInDecimal) {
  report.setCoverageEnabled(true);
  auto first = record("monitors/Orders.mon", 17);
  auto second = record("monitors/Orders.mon", 17);
  auto far = record("monitors/Orders.mon", 18446744073709551615ull);
  second->executed();
  EXPECT_EQ("COVERAGE\nCODE,17,0,monitors/Orders.mon\nCODE,17,1,monitors/Orders.mon\n"
            "CODE,18446744073709551615,0,monitors/Orders.mon\nEXEC,17,1,monitors/Orders.mon\n",
            text());
  EXPECT_EQ("COVERAGE\n", text("monitors/Other.mon")) << "a file without records";
}

TEST_F(CoverageReportTest, TheReportFileIsWrittenOnlyWhenConfiguredAndOn) {
  const std::string pattern = ::testing::TempDir() + "coverage-${PID}.txt";
  const std::string path = ::testing::TempDir() + "coverage-" + std::to_string(getpid()) + ".txt";
  std::remove(path.c_str());
  auto written = [&path] {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string("(none)");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  };

  report.setCoverageEnabled(true);
  auto c = record("f.mon", 3);
  c->executed();
  report.potentiallyDumpCoverage();
  EXPECT_EQ("(none)", written()) << "VQ_EPL_COVERAGE_FILE is not set";

  setenv("VQ_EPL_COVERAGE_FILE", pattern.c_str(), 1);
  report.potentiallyDumpCoverage();
  EXPECT_EQ("\xEF\xBB\xBF"
            "COVERAGE\nCODE,3,0,f.mon\nEXEC,3,0,f.mon\n",
            written());
  std::remove(path.c_str());

  c.reset();  // no live record: nothing to write
  report.potentiallyDumpCoverage();
  EXPECT_EQ("(none)", written());
  c = record("f.mon", 3);
  report.setCoverageEnabled(false);
  report.potentiallyDumpCoverage();
  EXPECT_EQ("(none)", written()) << "coverage is off";

  // A file that cannot be opened is no failure.
  setenv("VQ_EPL_COVERAGE_FILE", "/nonexistent-dir/coverage.txt", 1);
  report.setCoverageEnabled(true);
  EXPECT_NO_THROW(report.potentiallyDumpCoverage());
}

TEST_F(CoverageReportTest, DebugInformationGetsARecordOnlyWhileCoverageIsOn) {
  DebugInfo position;
  position.line = 7;
  position.init("a.mon");
  EXPECT_EQ(nullptr, position.coverage);

  report.setCoverageEnabled(true);
  position.init("a.mon");
  ASSERT_NE(nullptr, position.coverage);
  std::weak_ptr<Coverage> old = position.coverage;
  old.lock()->executed();
  // Initialised again: the old record withdraws its keys and goes.
  position.init("a.mon");
  EXPECT_TRUE(old.expired());
  EXPECT_EQ(0u, position.coverage->getId());
  EXPECT_EQ("COVERAGE\nCODE,7,0,a.mon\n", text());
  EXPECT_EQ(1u, live());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
