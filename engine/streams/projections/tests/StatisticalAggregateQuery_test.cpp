// The unbounded first and last, countUnique and percentile aggregates in
// stream queries run end to end from ROZ, interpreted and native: over
// retain all, over retain windows (items leaving through "remove") and
// with group by, and across a persistent restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aggregates/AggregateFamily.h"
#include "aggregates/AggregateTraits.h"
#include "aggregates/AggregateType.h"
#include "aggregates/CountUniqueInstance.h"
#include "aggregates/PercentileInstance.h"
#include "streams/tests/QueryProgramRun.h"
#include "testsupport/TemporaryPersistence.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using streamtests::QueryProgram;

// Makes the four aggregates available to the table's programs and to the persistent monitor. The
// table checks printed values over changing windows, while the last two tests share
// restartedTypes: one recovers a running monitor with those types' tables, the other opens the
// same types with persistence off and expects no tables.
const char* const kUses =
    "using com.veloq.aggregates.first;\nusing com.veloq.aggregates.last;\n"
    "using com.veloq.aggregates.countUnique;\nusing com.veloq.aggregates.percentile;";

// Symbol and quantity both vary here, since the symbols serve as values to count and as group
// keys.
std::vector<std::string> ticks(std::initializer_list<std::pair<const char*, int>> items) {
  std::vector<std::string> out;
  for (const auto& [sym, q] : items) out.push_back("Tick(\"" + std::string(sym) + "\"," + std::to_string(q) + ")");
  return out;
}

// query holds everything between the event pattern and the output variable, so each row states its
// own window, optional group by and select. The select must yield a string, as it is assigned to
// s.
QueryProgram program(const char* name, const std::string& query, std::initializer_list<std::pair<const char*, int>> items,
                     std::vector<std::string> printed) {
  return {name, "string s; from t in all Tick() " + query + " : s { print s; }", ticks(items), std::move(printed),
          kUses};
}

class StatisticalAggregateQueryTest : public streamtests::QueryProgramTest {};

TEST_P(StatisticalAggregateQueryTest, PrintsTheAggregatedValue) { runProgram(); }

// In CountUniqueOverARetainWindow the window goes from A A B to A B C: one A leaves but the other
// stays, so A still counts and the result is 3; it then falls to 2 for B C C and 1 for C C C.
// CountUniqueUnbounded shows that A and a are different values. A 50th percentile between two
// items is interpolated, so 1 and 2 give 1.5, and the 100th is the group's largest value.
INSTANTIATE_TEST_SUITE_P(
    Queries, StatisticalAggregateQueryTest,
    ::testing::Combine(
        ::testing::Values(
            program("UnboundedFirst", "retain all select first(t.qty).toString() + first(t.sym)",
                    {{"A", 3}, {"B", 5}, {"C", 4}}, {"3A", "3A", "3A"}),
            program("UnboundedLast", "retain all select last(t.qty.toFloat()).toString() + last(t.sym)",
                    {{"A", 3}, {"B", 5}, {"C", 4}}, {"3A", "5B", "4C"}),
            program("CountUniqueOverARetainWindow", "retain 3 select countUnique(t.sym).toString()",
                    {{"A", 1}, {"A", 2}, {"B", 3}, {"C", 4}, {"C", 5}, {"C", 6}}, {"1", "1", "2", "3", "2", "1"}),
            program("CountUniqueUnbounded", "retain all select countUnique(t.sym).toString()",
                    {{"A", 1}, {"a", 2}, {"A", 3}}, {"1", "2", "2"}),
            program("PercentileOverARetainWindow", "retain 3 select percentile(t.qty.toFloat(), 50.0).toString()",
                    {{"A", 1}, {"A", 2}, {"A", 4}, {"A", 8}}, {"1", "1.5", "2", "4"}),
            program("DecimalPercentile", "retain all select percentile(t.qty.toDecimal() / 10.0d, 50.0).toString()",
                    {{"A", 11}, {"A", 12}}, {"1.1", "1.15"}),
            program("GroupedCountUniqueAndPercentile",
                    "retain 10 group by t.sym select t.sym + \" \" + countUnique(t.qty.toString()).toString() + "
                    "\" \" + percentile(t.qty.toFloat(), 100.0).toString()",
                    {{"A", 1}, {"B", 7}, {"A", 1}, {"A", 3}}, {"A 1 1", "B 1 7", "A 1 1", "A 2 3"})),
        ::testing::Bool()),
    streamtests::programName);

// The aggregate types that the restart recovers, with the dictionaries and
// sequences their instances keep, their tables opened in the run's store.
std::vector<ZavuvivivuTypeDependent*> restartedTypes() {
  std::vector<ZavuvivivuTypeDependent*> types;
  // Takes any type, and the cast drops both null and types that aren't type dependents, so the
  // lambda below can pass on the result of get() unchecked.
  auto add = [&](ZavuvivivuType* type) {
    auto* dependent = dynamic_cast<ZavuvivivuTypeDependent*>(type);
    if (dependent == nullptr) return;
    dependent->initPersistenceSchema();
    types.push_back(dependent);
  };
  // Unlike first and last, which are asked for as unbounded, countUnique and percentile use the
  // kind either, so the caller has to name the kind along with the argument types.
  auto aggregate = [&](const char* family, std::initializer_list<ZavuvivivuType*> args, AggregateType::WindowKind kind) {
    auto* f = dynamic_cast<AggregateFamily*>(NameStore::lookup(std::string("com.veloq.aggregates.") + family, false));
    if (f == nullptr) return;
    vqtl::Vector<ZavuvivivuType*> sig;
    for (ZavuvivivuType* t : args) sig.add(t);
    add(f->get(AggregateType::Sig(sig, kind)));
  };
  // The container types are listed next to the aggregates because they are persistent types with
  // schemas of their own, which initialising an aggregate type isn't relied on to open.
  add(traits::DictionaryTraits<traits::StringTraits, traits::IntegerTraits>::stringIntegerType);
  add(traits::DictionaryTraits<traits::FloatTraits, traits::IntegerTraits>::floatIntegerType);
  add(details::PercentileDummyBase<traits::FloatTraits>::sequenceType);
  // The signatures follow the monitor's calls: first over the integer quantity, last over the
  // string symbol, and percentile with a float value and a float rank.
  aggregate("first", {ZavuvivivuType::integerType}, AggregateType::unbounded);
  aggregate("last", {ZavuvivivuType::stringType}, AggregateType::unbounded);
  aggregate("countUnique", {ZavuvivivuType::stringType}, AggregateType::either);
  aggregate("percentile", {ZavuvivivuType::floatType, ZavuvivivuType::floatType}, AggregateType::either);
  return types;
}

// After a restart each aggregate answers from the state it was snapshotted
// with, and the window's items still leave through "remove".
TEST(PersistentStatisticalAggregateQueryTest, ARestartGoesOnFromTheSnapshot) {
  using Lines = std::vector<std::string>;
  // Both queries listen to the same events, so each tick prints two lines, the retain all query's
  // first. One monitor thereby recovers an unbounded and a bounded window together.
  const streamtests::Printed printed = streamtests::printedAcrossRestart(
      std::string(kUses) +
          "\nevent Tick { string sym; integer qty; }\n"
          "persistent monitor M { action onload() {\n"
          "string s; from t in all Tick() retain all select first(t.qty).toString() + \" \" + last(t.sym) : s "
          "{ print s; }\n"
          "string u; from t in all Tick() retain 3 select countUnique(t.sym).toString() + \" \" + "
          "percentile(t.qty.toFloat(), 50.0).toString() : u { print u; } } }",
      ticks({{"A", 1}, {"B", 3}}), {{ticks({{"B", 5}})}, {ticks({{"C", 9}})}}, restartedTypes);
  // Before the restart, A1 and B3 give two symbols and the median 2. B5 makes the window 1, 3, 5,
  // still two symbols, with median 3. C9 then pushes out A1: the symbols are B, B, C and the
  // median of 3, 5, 9 is 5. Had A1 stayed, the line would read 3 symbols and median 4. The first
  // quantity remains 1 throughout, as retain all drops nothing.
  EXPECT_EQ((streamtests::Printed{Lines{"1 A", "1 1", "1 B", "2 2"}, Lines{"1 B", "2 3"}, Lines{"1 C", "2 5"}}),
            printed);
}

// With persistence disabled the types open no table.
TEST(PersistentStatisticalAggregateQueryTest, NoTablesWithoutPersistence) {
  // Must be constructed before restartedTypes runs, because that call initialises the schemas and
  // the types have to find persistence disabled at that moment.
  testsupport::TemporaryPersistence store(false);
  for (ZavuvivivuTypeDependent* type : restartedTypes()) {
    if (auto* aggregate = dynamic_cast<AggregateType*>(type)) {
      EXPECT_EQ(aggregate->table, nullptr) << aggregate->getFullName();
    }
    // countUnique and percentile types have a dataTable besides the table that is checked for
    // every aggregate type, so it gets a check of its own. The template arguments match the string
    // and float signatures requested in restartedTypes.
    if (auto* counted = dynamic_cast<CountUniqueType<traits::StringTraits>*>(type)) {
      EXPECT_EQ(counted->dataTable, nullptr);
    }
    if (auto* ranked = dynamic_cast<PercentileType<traits::FloatTraits>*>(type)) {
      EXPECT_EQ(ranked->dataTable, nullptr);
    }
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
