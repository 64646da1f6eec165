// The min and max aggregates of com.veloq.aggregates in stream queries, run
// end to end from ROZ (interpreted and native): the bounded ones over retain
// windows whose items leave, the unbounded ones over retain all, with group
// by, and across a persistent restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "aggregates/AggregateFamily.h"
#include "aggregates/AggregateType.h"
#include "streams/tests/QueryProgramRun.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using streamtests::QueryProgram;

const char* const kUses = "using com.veloq.aggregates.min;\nusing com.veloq.aggregates.max;";

std::vector<std::string> ticks(std::vector<std::pair<const char*, int>> items) {
  std::vector<std::string> out;
  for (auto [sym, qty] : items) out.push_back(std::string("Tick(\"") + sym + "\"," + std::to_string(qty) + ")");
  return out;
}

QueryProgram program(const char* name, const std::string& window, const std::string& select,
                     std::vector<std::pair<const char*, int>> items, std::vector<std::string> printed) {
  return {name, "string s; from t in all Tick() " + window + " select " + select + " : s { print s; }", ticks(items),
          std::move(printed), kUses};
}

class MinMaxQueryTest : public streamtests::QueryProgramTest {};

TEST_P(MinMaxQueryTest, PrintsTheAggregatedValue) { runProgram(); }

INSTANTIATE_TEST_SUITE_P(
    Queries, MinMaxQueryTest,
    ::testing::Combine(
        ::testing::Values(
            // The fourth item pushes the first out of the window.
            program("MinOverRetainThree", "retain 3", "min(t.qty).toString()",
                    {{"A", 5}, {"A", 3}, {"A", 4}, {"A", 8}, {"A", 9}}, {"5", "3", "3", "3", "4"}),
            program("MaxOverRetainThree", "retain 3", "max(t.qty).toString()",
                    {{"A", 9}, {"A", 1}, {"A", 9}, {"A", 2}, {"A", 3}, {"A", 1}}, {"9", "9", "9", "9", "9", "3"}),
            program("FloatMinOverRetainTwo", "retain 2", "min(t.qty.toFloat() / 2.0).toString()",
                    {{"A", 3}, {"A", 1}, {"A", 4}}, {"1.5", ".5", ".5"}),
            program("DecimalMaxOverRetainTwo", "retain 2", "max(t.qty.toDecimal() / 10.0d).toString()",
                    {{"A", 3}, {"A", 1}, {"A", 2}}, {"0.3", "0.3", "0.2"}),
            program("MinAndMaxOverRetainAll", "retain all",
                    "min(t.qty).toString() + \" \" + max(t.qty.toFloat()).toString()",
                    {{"A", 5}, {"A", 3}, {"A", 7}, {"A", 4}}, {"5 5", "3 5", "3 7", "3 7"}),
            program("GroupedMaxOverRetainFour", "retain 4 group by t.sym",
                    "t.sym + \"=\" + max(t.qty).toString()",
                    {{"A", 1}, {"B", 2}, {"A", 3}, {"B", 1}}, {"A=1", "B=2", "A=3", "B=2"})),
        ::testing::Bool()),
    streamtests::programName);

// The min and max types the restarts recover, their tables opened in the
// run's store.
std::vector<ZavuvivivuTypeDependent*> minMaxTypes() {
  std::vector<ZavuvivivuTypeDependent*> types;
  for (const char* name : {"min", "max"}) {
    auto* f = dynamic_cast<AggregateFamily*>(NameStore::lookup(std::string("com.veloq.aggregates.") + name, false));
    if (f == nullptr) continue;
    for (ZavuvivivuType* element : {ZavuvivivuType::integerType, ZavuvivivuType::floatType}) {
      for (AggregateType::WindowKind kind : {AggregateType::bounded, AggregateType::unbounded}) {
        vqtl::Vector<ZavuvivivuType*> sig;
        sig.add(element);
        AggregateType* type = f->get(AggregateType::Sig(sig, kind));
        if (type == nullptr) continue;
        type->initPersistenceSchema();
        types.push_back(type);
      }
    }
  }
  return types;
}

// A persistent monitor M whose onload runs query.
std::string persistentProgram(const std::string& query) {
  return std::string(kUses) + "\nevent Tick { string sym; integer qty; }\npersistent monitor M { action onload() {\n" +
         query + " } }";
}

// Each group's window is recovered with its counts: the items that leave
// after the restart still leave their groups' minima and maxima.
TEST(PersistentMinMaxQueryTest, BoundedWindowsGoOnFromTheSnapshot) {
  using Lines = std::vector<std::string>;
  const streamtests::Printed printed = streamtests::printedAcrossRestart(
      persistentProgram("string s; from t in all Tick() retain 3 group by t.sym select t.sym + \" \" + "
                        "min(t.qty).toString() + \" \" + max(t.qty).toString() : s { print s; }"),
      ticks({{"A", 5}, {"A", 3}}), {ticks({{"A", 7}}), ticks({{"B", 1}}), ticks({{"A", 2}})}, minMaxTypes);
  ASSERT_EQ(4u, printed.size());
  EXPECT_EQ((Lines{"A 5 5", "A 3 5"}), printed[0]);
  EXPECT_EQ((Lines{"A 3 7"}), printed[1]);
  // B1 pushes A5 out of the window.
  Lines both = printed[2];
  std::sort(both.begin(), both.end());
  EXPECT_EQ((Lines{"A 3 7", "B 1 1"}), both);
  EXPECT_EQ((Lines{"A 2 7"}), printed[3]);
}

TEST(PersistentMinMaxQueryTest, UnboundedWindowsGoOnFromTheSnapshot) {
  using Lines = std::vector<std::string>;
  const streamtests::Printed printed = streamtests::printedAcrossRestart(
      persistentProgram("string s; from t in all Tick() retain all select min(t.qty).toString() + \" \" + "
                        "max(t.qty.toFloat()).toString() : s { print s; }"),
      ticks({{"A", 5}, {"A", 3}}), {ticks({{"A", 7}}), ticks({{"A", 1}})}, minMaxTypes);
  EXPECT_EQ((streamtests::Printed{Lines{"5 5", "3 5"}, Lines{"3 7"}, Lines{"1 7"}}), printed);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
