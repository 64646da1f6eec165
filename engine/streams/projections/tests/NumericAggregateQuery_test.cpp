// The numeric aggregates of com.veloq.aggregates (avg, mean, wavg, stddev,
// stddev2) in stream queries run end to end from ROZ, interpreted and
// native, over retain windows (items leaving through "remove") and across
// a persistent restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aggregates/AggregateFamily.h"
#include "aggregates/AggregateType.h"
#include "streams/tests/QueryProgramRun.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using streamtests::QueryProgram;

// Brings the aggregates into scope for the one-query programs and for the persistent monitor
// alike, so a query can name them without their package. Table rows become programs through
// program() and ticks() and run once for each value of the Bool parameter; the restart test builds
// its monitor text itself and hands over numericTypes, which opens the tables of the aggregate
// types that monitor uses.
const char* const kUses =
    "using com.veloq.aggregates.avg;\nusing com.veloq.aggregates.mean;\nusing com.veloq.aggregates.wavg;\n"
    "using com.veloq.aggregates.stddev;\nusing com.veloq.aggregates.stddev2;";

std::vector<std::string> ticks(std::initializer_list<int> quantities) {
  std::vector<std::string> out;
  for (int q : quantities) out.push_back("Tick(\"A\"," + std::to_string(q) + ")");
  return out;
}

// The select expression is wrapped in parentheses before .toString(), so a compound expression is
// converted as a whole. printed needs one line per quantity, because the query emits an updated
// value for each arriving item.
QueryProgram program(const char* name, const std::string& select, const char* window,
                     std::initializer_list<int> quantities, std::vector<std::string> printed) {
  return {
      name,
      "string s; from t in all Tick() " + std::string(window) + " select (" + select + ").toString() : s { print s; }",
      ticks(quantities), std::move(printed), kUses};
}

class NumericAggregateQueryTest : public streamtests::QueryProgramTest {};

TEST_P(NumericAggregateQueryTest, PrintsTheAggregatedValue) { runProgram(); }

INSTANTIATE_TEST_SUITE_P(
    Queries, NumericAggregateQueryTest,
    ::testing::Combine(
        ::testing::Values(
            // The fourth item pushes the first out of the window.
            program("AvgOverARetainWindow", "avg(t.qty.toFloat())", "retain 3", {1, 2, 3, 7}, {"1", "1.5", "2", "4"}),
            program("MeanOfDecimals", "mean(t.qty.toDecimal() / 10.0d)", "retain 2", {1, 2, 4}, {"0.1", "0.15", "0.3"}),
            program("AvgOfTenthsRoundsEachStep", "avg(t.qty.toFloat() / 10.0)", "retain 3", {1, 2, 3, 4},
                    {".1", ".15000000000000002", ".2", ".30000000000000004"}),
            program("WeightedAverage", "wavg(t.qty.toFloat(), t.qty.toFloat())", "retain 2", {1, 3, 2},
                    {"1", "2.5", "2.6"}),
            program("DecimalWeightedAverage", "wavg(t.qty.toDecimal(), (t.qty * 2 - 1).toDecimal())", "retain all",
                    {1, 2}, {"1", "1.75"}),
            program("PopulationDeviation", "stddev(t.qty.toFloat())", "retain all", {2, 4, 4, 4, 5, 5, 7, 9},
                    {"0", "1", ".9428090415820634", ".8660254037844386", ".9797958971132712", "1", "1.3997084244475304",
                     "2"}),
            program("SampleDeviation", "stddev2(t.qty.toFloat())", "retain 2", {1, 3, 3},
                    {"NaN", "1.4142135623730951", "0"}),
            program("DecimalSampleDeviation", "stddev2(t.qty.toDecimal())", "retain all", {1, 3},
                    {"NaN", "1.414213562373095"})),
        ::testing::Bool()),
    streamtests::programName);

// The numeric aggregates' types that the restart recovers, their tables
// opened in the run's store.
std::vector<ZavuvivivuTypeDependent*> numericTypes() {
  std::vector<ZavuvivivuTypeDependent*> types;
  // A name that doesn't resolve to an aggregate family, or a signature the family has no type for,
  // is skipped without failing here. The schema is initialised before the type joins the list.
  auto add = [&](const char* family, std::initializer_list<ZavuvivivuType*> args) {
    auto* f = dynamic_cast<AggregateFamily*>(NameStore::lookup(std::string("com.veloq.aggregates.") + family, false));
    if (f == nullptr) return;
    vqtl::Vector<ZavuvivivuType*> sig;
    for (ZavuvivivuType* t : args) sig.add(t);
    AggregateType* type = f->get(AggregateType::Sig(sig, AggregateType::either));
    if (type == nullptr) return;
    type->initPersistenceSchema();
    types.push_back(type);
  };
  // These signatures mirror the calls in the restart query below: a changed argument type there
  // needs the same change here. wavg takes two decimals because both the quantity and the constant
  // weight 1.0d are decimal.
  add("avg", {ZavuvivivuType::floatType});
  add("wavg", {ZavuvivivuType::decimalType, ZavuvivivuType::decimalType});
  add("stddev", {ZavuvivivuType::floatType});
  add("stddev2", {ZavuvivivuType::decimalType});
  return types;
}

// After a restart each aggregate answers from the state it was snapshotted
// with, and the window's items still leave through "remove".
TEST(PersistentNumericAggregateQueryTest, ARestartGoesOnFromTheSnapshot) {
  using Lines = std::vector<std::string>;
  const streamtests::Printed printed = streamtests::printedAcrossRestart(
      std::string(kUses) +
          "\nevent Tick { string sym; integer qty; }\n"
          "persistent monitor M { action onload() {\n"
          "string s; from t in all Tick() retain 3 select avg(t.qty.toFloat()).toString() + \" \" + "
          "wavg(t.qty.toDecimal(), 1.0d).toString() + \" \" + stddev(t.qty.toFloat()).toString() + \" \" + "
          "stddev2(t.qty.toDecimal()).toString() : s { print s; } } }",
      {"Tick(\"A\",1)", "Tick(\"A\",3)"}, {{"Tick(\"A\",5)"}, {"Tick(\"A\",9)"}}, numericTypes);
  // The first entry holds the lines of the first batch, then comes one entry per later batch. Tick
  // 5 completes the window 1, 3, 5: mean 3, squared deviations summing to 8, so the deviations are
  // sqrt(8/3) and sqrt(8/2) = 2. Tick 9 pushes out 1, an item taken in before the restart, leaving
  // 3, 5, 9 with mean 17/3.
  EXPECT_EQ((streamtests::Printed{Lines{"1 1 0 NaN", "2 2 1 1.414213562373095"}, Lines{"3 3 1.632993161855452 2"},
                                  Lines{"5.666666666666667 5.666666666666667 2.494438257849294 3.055050463303894"}}),
            printed);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
