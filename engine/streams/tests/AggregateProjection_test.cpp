// The projection of a select clause that calls aggregates, run end to end
// from ROZ: one output per run that changed the aggregates, each new one
// expiring the last, having gating the output, the built-in aggregates of
// com.veloq.aggregates and declared ones side by side.
#include "streams/AggregateProjection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "testsupport/CompiledRuntime.h"
#include "testsupport/RozRunner.h"
#include "testsupport/TestAggregates.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

struct AggregateProgram {
  const char* name;
  std::string body;
  std::vector<std::string> inputs;
  std::vector<std::string> printed;
};

std::vector<std::string> ticks(std::initializer_list<int> quantities) {
  std::vector<std::string> out;
  for (int q : quantities) out.push_back("Tick(\"A\"," + std::to_string(q) + ",0.0,0.0d,false)");
  return out;
}

class AggregateQueryRunTest : public ::testing::TestWithParam<std::tuple<AggregateProgram, bool>> {};

TEST_P(AggregateQueryRunTest, PrintsTheAggregatedValue) {
  const auto& [program, native] = GetParam();
  std::optional<testsupport::CompiledRuntime> compiled;
  if (native) compiled.emplace();
  testsupport::RozRunner roz;
  const testsupport::RozRunner::Outcome out =
      roz.run("using com.veloq.aggregates.count;\nusing com.veloq.aggregates.sum;\n" +
              std::string(testsupport::kRemovableSumAggregate) +
              "event Tick { string sym; integer qty; float price; decimal cost; boolean up; }\n"
              "monitor M { action onload() {\n" + program.body + "\n} }",
              program.inputs);
  EXPECT_EQ(std::vector<std::string>{}, out.errors);
  EXPECT_EQ(program.printed, out.printed);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, AggregateQueryRunTest,
    ::testing::Combine(
        ::testing::Values(
            // Without a window each Tick leaves at the next one: one item
            // counted each time.
            AggregateProgram{"CountWithoutWindow",
                             "integer c; from t in all Tick() select count() : c { print c.toString(); }",
                             ticks({1, 2, 3}), {"1", "1", "1"}},
            AggregateProgram{"SumOverAll",
                             "integer s; from t in all Tick() retain all select sum(t.qty) : s { print s.toString(); }",
                             ticks({1, 2, 3, 4}), {"1", "3", "6", "10"}},
            AggregateProgram{"HavingGatesTheOutput",
                             "integer s; from t in all Tick() retain all having count() > 1 select sum(t.qty) : s "
                             "{ print s.toString(); }",
                             ticks({1, 2, 3}), {"3", "6"}},
            AggregateProgram{"FloatAndDecimalSums",
                             "string s; from t in all Tick() retain all select sum(t.price).toString() + \" \" + "
                             "sum(t.cost).toString() : s { print s; }",
                             {"Tick(\"A\",1,0.1,0.1d,true)", "Tick(\"A\",1,0.2,0.2d,false)"},
                             {".1 0.1", ".30000000000000004 0.3"}},
            AggregateProgram{"CountsOfTruthsAndNumbers",
                             "string s; from t in all Tick() retain all select count(t.up).toString() + \" \" + "
                             "count(t.price).toString() : s { print s; }",
                             {"Tick(\"A\",1,1.0,1.0d,true)", "Tick(\"A\",1,NaN,1.0d,false)"}, {"1 1", "1 1"}},
            // A declared aggregate beside the built-ins.
            AggregateProgram{"DeclaredBesideBuiltin",
                             "integer s; from t in all Tick() select msum(t.qty) * 10 + count() : s "
                             "{ print s.toString(); }",
                             ticks({2, 3}), {"21", "31"}}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<AggregateProgram, bool>>& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Native" : "Interpreted");
    });

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
