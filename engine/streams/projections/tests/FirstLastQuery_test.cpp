// The built-in first, last and nth aggregates in stream queries, run end to
// end from ROZ (interpreted and native): over sliding retain windows, whose
// items leave oldest first, and over a window whose items leave out of
// order (a unique window drops an older item of the same key); and in a
// persistent monitor across a restart.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "events/ZavuvivivuEventType.h"
#include "streams/tests/QueryProgramRun.h"
#include "testsupport/RozRunner.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using streamtests::QueryProgram;

class FirstLastQueryRunTest : public streamtests::QueryProgramTest {};

TEST_P(FirstLastQueryRunTest, PrintsTheAggregate) { runProgram(); }

const std::string kUses =
    "using com.veloq.aggregates.first;\nusing com.veloq.aggregates.last;\nusing com.veloq.aggregates.nth;";

std::vector<std::string> ticks(std::vector<std::pair<const char*, int>> items) {
  std::vector<std::string> out;
  for (auto [sym, qty] : items) out.push_back(std::string("Tick(\"") + sym + "\"," + std::to_string(qty) + ")");
  return out;
}

const std::vector<std::string> kOneToFive = ticks({{"A", 1}, {"A", 2}, {"A", 3}, {"A", 4}, {"A", 5}});
// B2 leaves when B3 comes, while A1 is still the oldest; the retained three
// then move on past A1 and B2.
const std::vector<std::string> kOutOfOrder = ticks({{"A", 1}, {"B", 2}, {"B", 3}, {"C", 4}, {"D", 5}});

std::string printing(const std::string& type, const std::string& query) {
  return type + " v; from t in all Tick() " + query + " : v { print v.toString(); }";
}

INSTANTIATE_TEST_SUITE_P(
    Queries, FirstLastQueryRunTest,
    ::testing::Combine(
        ::testing::Values(
            QueryProgram{"FirstOverRetain", printing("integer", "retain 3 select first(t.qty)"), kOneToFive,
                         {"1", "1", "1", "2", "3"}, kUses},
            QueryProgram{"LastOverRetain", printing("integer", "retain 3 select last(t.qty)"), kOneToFive,
                         {"1", "2", "3", "4", "5"}, kUses},
            QueryProgram{"NthOverRetain", printing("integer", "retain 3 select nth(t.qty, 1)"), kOneToFive,
                         {"0", "2", "2", "3", "4"}, kUses},
            QueryProgram{"NthFromTheNewest", printing("integer", "retain 3 select nth(t.qty, -2)"), kOneToFive,
                         {"0", "1", "2", "3", "4"}, kUses},
            QueryProgram{"LastStringOverRetain", "string v; from t in all Tick() retain 2 select last(t.sym) : v "
                                                 "{ print v; }",
                         ticks({{"A", 1}, {"B", 2}, {"C", 3}}), {"A", "B", "C"}, kUses},
            QueryProgram{"FirstFloatOverRetain", printing("float", "retain 2 select first(t.qty.toFloat())"),
                         ticks({{"A", 1}, {"B", 2}, {"C", 3}}), {"1", "1", "2"}, kUses},
            QueryProgram{"FirstOutOfOrder", printing("integer", "retain 3 with unique t.sym select first(t.qty)"),
                         kOutOfOrder, {"1", "1", "1", "3", "3"}, kUses},
            QueryProgram{"LastOutOfOrder", printing("integer", "retain 3 with unique t.sym select last(t.qty)"),
                         kOutOfOrder, {"1", "2", "3", "4", "5"}, kUses},
            QueryProgram{"NthOutOfOrder", printing("integer", "retain 3 with unique t.sym select nth(t.qty, 1)"),
                         kOutOfOrder, {"0", "2", "3", "4", "4"}, kUses}),
        ::testing::Bool()),
    streamtests::programName);

// The string and location types of first, last and nth, and the location
// type whose objects the location items are, their tables opened in the
// run's store.
const std::pair<const char*, const char*> kRestartedTypes[] = {
    {"first", "(string)[bounded]"},   {"last", "(string)[bounded]"},   {"nth", "(string, integer)[bounded]"},
    {"first", "(location)[bounded]"}, {"last", "(location)[bounded]"}, {"nth", "(location, integer)[bounded]"}};

std::vector<ZavuvivivuTypeDependent*> typesOfTheRestart() {
  std::vector<ZavuvivivuTypeDependent*> types{ZavuvivivuType::locationType};
  for (const auto& [family, signature] : kRestartedTypes) {
    auto* f = dynamic_cast<NamedParent*>(NameStore::lookup(std::string("com.veloq.aggregates.") + family, false));
    auto* type = f == nullptr ? nullptr : dynamic_cast<ZavuvivivuTypeDependent*>(f->getChild(signature));
    if (type != nullptr) types.push_back(type);
  }
  return types;
}

std::vector<ZavuvivivuTypeDependent*> restartedTypes() {
  std::vector<ZavuvivivuTypeDependent*> types = typesOfTheRestart();
  for (ZavuvivivuTypeDependent* type : types) type->initPersistenceSchema();
  return types;
}

// The tables of those types go with the store of the run: the aggregate
// types, opened again without persistence, close theirs; the location type
// keeps its table once opened, so it is closed by hand (also before the
// run: an earlier test's store may be gone).
void releaseRestartedTables() {
  static_cast<ZavuvivivuEventType*>(ZavuvivivuType::locationType)->table.reset();
  for (ZavuvivivuTypeDependent* type : typesOfTheRestart()) type->initPersistenceSchema();
}

// A persistent monitor's first, last and nth over string and location
// windows whose items leave out of order, snapshotted mid-way and
// restarted: it prints what a run without the restart prints (nth counts
// from the newest, which a restarted state forgetting its n would not).
TEST(PersistentFirstLastQueryTest, ARestartAnswersAsIfNothingHappened) {
  const std::string location = "location(t.qty.toFloat(), 0.0, 1.0, 1.0)";
  const std::string source =
      kUses +
      "\nevent Tick { string sym; integer qty; }\n"
      "persistent monitor M { action onload() {\n"
      "string s; from t in all Tick() retain 3 with unique t.sym select first(t.sym) + last(t.sym) + "
      "nth(t.sym, -1) + \" \" + first(" + location + ").toString() + \" \" + last(" + location +
      ").toString() + \" \" + nth(" + location + ", -1).toString() : s { print s; } } }";
  const std::vector<std::string> before = ticks({{"A", 1}, {"B", 2}, {"B", 3}, {"C", 4}});
  const std::vector<std::vector<std::string>> after = {ticks({{"A", 5}}), ticks({{"D", 6}, {"E", 7}})};

  std::vector<std::string> uninterrupted;
  {
    testsupport::RozRunner roz;
    std::vector<std::string> all = before;
    for (const auto& lot : after) all.insert(all.end(), lot.begin(), lot.end());
    const testsupport::RozRunner::Outcome run = roz.run(source, all);
    EXPECT_EQ(std::vector<std::string>{}, run.errors);
    uninterrupted = run.printed;
  }
  ASSERT_EQ(7u, uninterrupted.size());
  EXPECT_EQ("BCC (3,0,1,1) (4,0,1,1) (4,0,1,1)", uninterrupted[3]);

  releaseRestartedTables();
  const streamtests::Printed printed = streamtests::printedAcrossRestart(source, before, after, restartedTypes);
  releaseRestartedTables();
  std::vector<std::string> joined;
  for (const auto& lot : printed) joined.insert(joined.end(), lot.begin(), lot.end());
  EXPECT_EQ(uninterrupted, joined);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
