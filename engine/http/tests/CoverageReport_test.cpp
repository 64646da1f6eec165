// The coverage collector and its records: numbering, CODE and EXEC, removal,
// reset and the report text.
#include "http/CoverageReport.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "http/Coverage.h"
#include "types/DebugInfo.h"

namespace com::veloq::zavuvivivu {
namespace {

CoverageReport& report = CoverageReport::coverageReport;

// Each test starts and ends with an empty collector, coverage off and the
// engine's optimisation flag as it found it.
class CoverageReportTest : public ::testing::Test {
 protected:
  CoverageReportTest() : nooptimize_(ZavuvivivuImplementation::nooptimize.load()) { clear(); }
  ~CoverageReportTest() override {
    clear();
    ZavuvivivuImplementation::nooptimize.store(nooptimize_);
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
};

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
  report.clearCoverageForFile("z.mon");
  EXPECT_EQ("COVERAGE\nCODE,2,0,a,b.mon\n", text());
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
