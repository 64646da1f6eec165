// The memory profiler's reports as the engine's requests build them over
// real monitor instances: headings and header field, row order ignoring
// case, the overview's columns and overhead, kinds with commas, and the
// requests' usage and unknown-monitor answers.
#include "core/MemoryProfileReports.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "testsupport/RozRunner.h"
#include "testsupport/RefusalOf.h"

namespace com::veloq::zavuvivivu {
namespace {

using Engine = ZavuvivivuImplementation;
using memprofiler::RequestAccumulator;

// The report's lines: the heading (with the header field) and its rows.
std::vector<std::string> rowsOf(const std::string& report) {
  std::vector<std::string> rows;
  // A line feed at the end of the report would give no extra row here, because getline finds
  // nothing after it. Row 0 is therefore the heading, data rows begin at index 1, and a test that
  // cares about the last line feed has to look at the report itself.
  std::stringstream in(report);
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

// The header field's parts after the heading.
std::string headerOf(const std::string& report, const std::string& heading) {
  // rfind with position 0 tests whether the report starts with the heading. EXPECT is used because
  // the ASSERT macros only work in functions that return void.
  EXPECT_EQ(0u, report.rfind(heading, 0)) << report;
  // For a report without rows find returns npos, and substr then takes the whole text, so the
  // heading alone works too.
  std::string first = report.substr(0, report.find('\n'));
  return first.substr(heading.size());
}

// Each heading ends with a comma because the quoted header field follows it directly. The column
// order fixes the indexes used on split overview rows below: 1 is instances, 2 objects, 3
// listeners and 5 overhead.
const std::string kOverviewHeading = "Monitor, Monitor instances, ROZ objects, Listeners, Bytes, Overhead bytes,";
const std::string kDetailHeading = "Monitor, Persistent, ROZ type, ROZ objects, Bytes,";
const std::string kInstanceHeading =
    "Monitor, Persistent, ROZ type, Context name, Context ID, Monitor instance ID, ROZ objects, Bytes,";

TEST(MemoryProfileEscape, QuotesNamesWithCommasOnly) {
  EXPECT_EQ("plain", RequestAccumulator::escapeName("plain"));
  EXPECT_EQ("\"dictionary<string,integer>\"", RequestAccumulator::escapeName("dictionary<string,integer>"));
  // The name is wrapped as it stands, so a"b,c gains just the outer pair of quotes.
  EXPECT_EQ("\"a\"b,c\"", RequestAccumulator::escapeName("a\"b,c")) << "quotes inside are not doubled";
}

TEST(MemoryProfileReports, AReportWithoutInstancesIsTheHeadingAlone) {
  // The report covers the monitor instances alive in the process, so this expects none to be left
  // over from another test.
  const std::string report = Engine::eplMemoryProfileOverview({});
  EXPECT_EQ(std::string::npos, report.find('\n')) << report;
  const std::string header = headerOf(report, kOverviewHeading);
  // front() and back() need a non-empty string, and two characters are the least that can hold
  // both an opening and a closing quote.
  ASSERT_GE(header.size(), 2u);
  EXPECT_EQ('"', header.front());
  EXPECT_EQ('"', header.back());
  // The first part carries the opening quote and the last one the closing quote, so these two also
  // pin the ends of the field. With no instance alive the memory figure is 0.
  for (const char* part : {"\"Version:", ", Snapshot time:", ", Component ID:", ", Host:", ", Port:",
                           ", ROZ memory:0\""}) {
    EXPECT_NE(std::string::npos, header.find(part)) << part << " in " << header;
  }
  // "all" is a valid request even when there is nothing to list: it gives the bare heading and not
  // the unknown-monitor answer.
  const std::string detail = Engine::eplMemoryProfileMonitorDetail({"all"});
  EXPECT_EQ(0u, detail.rfind(kDetailHeading + "\"Version:", 0)) << detail;
  EXPECT_EQ(std::string::npos, detail.find('\n')) << detail;
}

TEST(MemoryProfileReports, RequestsWithoutAKnownMonitorAreRefused) {
  using testsupport::refusalOf;
  EXPECT_EQ("Unknown eplMemoryProfileMonitorDetail command. Usage: eplMemoryProfileMonitorDetail <monitor name>",
            refusalOf([] { return Engine::eplMemoryProfileMonitorDetail({}); }));
  EXPECT_EQ(
      "Unknown eplMemoryProfileMonitorInstanceDetail command. Usage: eplMemoryProfileMonitorInstanceDetail "
      "<monitor name>",
      refusalOf([] { return Engine::eplMemoryProfileMonitorInstanceDetail({}); }));
  EXPECT_EQ("Monitor called no.such.Monitor does not exist.",
            refusalOf([] { return Engine::eplMemoryProfileMonitorDetail({"no.such.Monitor"}); }));
}

class ProfiledMonitors : public ::testing::Test {
 protected:
  void SetUp() override {
    // Abc and abc differ only in case, to test the merging of overview rows. abc's listener
    // belongs to the instance it spawns, its dictionary field supplies a kind with a comma in its
    // name, and Zed sets up two listeners in one instance. A failed ASSERT here keeps the test
    // body from running.
    ASSERT_TRUE(roz.run("event Tick { string sym; }\n"
                        "monitor Abc { sequence<integer> held := [1, 2, 3]; action onload() { on all Tick() { } } }\n"
                        "monitor abc { dictionary<string, integer> d := {\"k\": 1}; action onload() { spawn again(); } "
                        "action again() { on all Tick() { } } }\n"
                        "monitor Zed { action onload() { on all Tick() { } on all Tick(sym=\"x\") { } } }")
                    .errors.empty());
    package = roz.unit().package();
  }
  // Reports name monitors with their package, so expected names are built the same way; without a
  // package the bare name is used.
  std::string name(const char* monitor) const { return package.empty() ? monitor : package + "." + monitor; }

  testsupport::RozRunner roz;
  std::string package;
};

TEST_F(ProfiledMonitors, TheOverviewHasOneRowPerMonitorIgnoringCase) {
  const std::string report = Engine::eplMemoryProfileOverview({});
  EXPECT_NE('\n', report.back()) << "no line feed after the last row";
  std::vector<std::string> rows = rowsOf(report);
  std::vector<std::string> mine;
  // Either spelling may head the shared row, so both are accepted. The comma after the name keeps
  // a longer name with the same beginning from matching.
  for (size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].rfind(name("Abc") + ",", 0) == 0 || rows[i].rfind(name("abc") + ",", 0) == 0 ||
        rows[i].rfind(name("Zed") + ",", 0) == 0) {
      mine.push_back(rows[i]);
    }
  }
  // Without the merging there would be three rows. The indexes also check the order: the shared
  // row comes before Zed's.
  ASSERT_EQ(2u, mine.size()) << report;
  // Abc and abc share one row: Abc's instance and the one abc spawned (its
  // first instance, left without listeners, ended).
  std::vector<std::string> fields;
  // These rows have no comma inside a field, so a plain split works. getline yields no field after
  // a final comma, so a count of six also means that the overhead column is not empty.
  std::stringstream in(mine[0]);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  ASSERT_EQ(6u, fields.size()) << mine[0];
  EXPECT_EQ("2", fields[1]) << mine[0];
  EXPECT_EQ("2", fields[3]) << "Abc's listener and the spawned abc's: " << mine[0];
  // The shared row stands for two instances, so the overhead of two is its lower bound.
  EXPECT_GE(std::stoull(fields[5]), 2 * RequestAccumulator::kInstanceOverheadBytes) << mine[0];
  EXPECT_EQ(0u, mine[1].rfind(name("Zed") + ",1,", 0)) << mine[1];
  EXPECT_NE(std::string::npos, mine[1].find(",2,")) << "two listeners: " << mine[1];
}

// A stream query's listeners are listed with the others, but they are not
// among the counted objects: the objects column leaves out only those that
// are.
TEST(MemoryProfileReports, AMonitorWithStreamQueriesCountsItsObjectsWithoutItsStreamListeners) {
  testsupport::RozRunner roz;
  const std::vector<std::string> errors = roz.run("using com.veloq.aggregates.avg;\nusing com.veloq.aggregates.count;\n"
                                                  "event Trade { string sym; float price; }\n"
                                                  "monitor Streams { action onload() {\n"
                                                  "  from t in all Trade() retain 3 select avg(t.price) : a { }\n"
                                                  "  from t in all Trade() retain 5 select count() : n { }\n"
                                                  "} }")
                                              .errors;
  // errors.front() is evaluated only when the assertion fails, and then the list has an entry.
  ASSERT_TRUE(errors.empty()) << errors.front();
  const std::string package = roz.unit().package();
  const std::string monitor = package.empty() ? "Streams" : package + ".Streams";
  const std::string report = Engine::eplMemoryProfileOverview({});
  std::string row;
  for (const std::string& line : rowsOf(report)) {
    if (line.rfind(monitor + ",", 0) == 0) row = line;
  }
  ASSERT_FALSE(row.empty()) << report;
  std::vector<std::string> fields;
  std::stringstream in(row);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  ASSERT_EQ(6u, fields.size()) << row;
  EXPECT_GE(std::stoll(fields[3]), 2) << "the stream queries' listeners: " << row;
  // stoull turns a count below zero into a value near 2^64: -1 would read as 18446744073709551615.
  // The generous limit catches an objects count from which too many listeners were taken.
  EXPECT_LT(std::stoull(fields[2]), 1000000u) << "the objects column: " << row;
}

TEST_F(ProfiledMonitors, DetailRowsPerKindAndInstanceRowsByInstanceId) {
  const std::string detail = Engine::eplMemoryProfileMonitorDetail({name("Abc")});
  // Called for its check of the heading; the returned header field is not needed.
  headerOf(detail, kDetailHeading);
  std::vector<std::string> rows = rowsOf(detail);
  ASSERT_GT(rows.size(), 1u) << detail;
  // Unlike the overview, a detail request keeps the two spellings apart: asking for Abc must bring
  // no row of abc. The false is the Persistent column.
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(0u, rows[i].rfind(name("Abc") + ",false,", 0)) << rows[i];

  const std::string instances = Engine::eplMemoryProfileMonitorInstanceDetail({"all"});
  headerOf(instances, kInstanceHeading);
  rows = rowsOf(instances);
  // Context name and ID stand right before the instance ID, so this text marks where the ID
  // begins. Counting commas would not do, since a quoted kind such as "dictionary<string,integer>"
  // contains one of its own.
  const std::string context = roz.context().getName() + "," + std::to_string(roz.context().getContextId()) + ",";
  bool quotedKind = false;
  std::vector<uint64_t> abcIds;
  for (size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].find("\"dictionary<string,integer>\"") != std::string::npos) quotedKind = true;
    if (rows[i].rfind(name("abc") + ",", 0) == 0) {
      size_t at = rows[i].find(context);
      ASSERT_NE(std::string::npos, at) << rows[i];
      // stoull stops at the comma after the ID, so the rest of the row need not be cut off.
      abcIds.push_back(std::stoull(rows[i].substr(at + context.size())));
    }
  }
  EXPECT_TRUE(quotedKind) << instances;
  ASSERT_FALSE(abcIds.empty()) << instances;
  // is_sorted accepts equal neighbours, which occur when one instance has rows for several kinds.
  EXPECT_TRUE(std::is_sorted(abcIds.begin(), abcIds.end())) << instances;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
