// The projection of a select clause that calls aggregates, run end to end
// from ROZ: one output per run that changed the aggregates, each new one
// expiring the last, having gating the output, the built-in aggregates of
// com.veloq.aggregates and declared ones side by side.
#include "streams/projections/AggregateProjection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "aggregates/AggregateFamily.h"
#include "aggregates/AggregateType.h"
#include "execution/MThread.h"
#include "aggregates/CountInstance.h"
#include "execution/Profiler.h"
#include "streams/tests/QueryProgramRun.h"
#include "testsupport/ActionRunner.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/RozRunner.h"
#include "testsupport/StreamNodeHarness.h"
#include "testsupport/TestAggregates.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuActionNested.h"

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
            // Sliding windows: the oldest item leaves as the fourth enters.
            AggregateProgram{"SumOverARetainWindow",
                             "integer s; from t in all Tick() retain 3 select sum(t.qty) : s { print s.toString(); }",
                             ticks({1, 2, 3, 4, 5}), {"1", "3", "6", "9", "12"}},
            AggregateProgram{"HavingOverARetainWindow",
                             "integer s; from t in all Tick() retain 3 having count() > 1 select sum(t.qty) : s "
                             "{ print s.toString(); }",
                             ticks({1, 2, 3}), {"3", "6"}},
            AggregateProgram{"CountOverATimedWindow",
                             "integer c; from t in all Tick() within 10.0 select count() : c { print c.toString(); }",
                             {"&TIME(100)", "Tick(\"A\",1,0.0,0.0d,false)", "&TIME(105)",
                              "Tick(\"A\",2,0.0,0.0d,false)", "&TIME(110)", "&TIME(115)"},
                             {"1", "2", "1", "0"}},
            // A declared aggregate beside the built-ins.
            AggregateProgram{"DeclaredBesideBuiltin",
                             "integer s; from t in all Tick() select msum(t.qty) * 10 + count() : s "
                             "{ print s.toString(); }",
                             ticks({2, 3}), {"21", "31"}}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<AggregateProgram, bool>>& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Native" : "Interpreted");
    });

// A persistent monitor's sum: the instance is written at the snapshot, and
// after a restart the rebuilt projection sums on from it.
TEST(PersistentAggregateProjectionTest, ARestartSumsOnFromTheSnapshot) {
  using Lines = std::vector<std::string>;
  const streamtests::Printed printed = streamtests::printedAcrossRestart(
      "using com.veloq.aggregates.sum;\nevent Tick { string sym; integer qty; }\n"
      "persistent monitor M { action onload() {\n"
      "integer s; from t in all Tick() retain all select sum(t.qty) : s { print s.toString(); } } }",
      {"Tick(\"A\",1)", "Tick(\"A\",2)"}, {{"Tick(\"A\",4)"}, {"Tick(\"A\",8)"}}, streamtests::integerSum);
  EXPECT_EQ((streamtests::Printed{Lines{"1", "3"}, Lines{"7"}, Lines{"15"}}), printed);
}

// --- the node over hand-made hidden actions ---

// A projection of count() over one integer input: the hidden actions are
// nested actions of a select with one item parameter, their bodies the
// test's (add and remove step the count instance, select reads it). plain:
// the definition says what the code generator says of `select count()`,
// that the add call takes no argument and the select is count's value.
class CountProjection : public testsupport::StreamNodeHarness<AggregateProjection> {
 public:
  explicit CountProjection(bool plain = false) : StreamNodeHarness(1) {
    testsupport::initialiseTypesOnce();
    auto* family = dynamic_cast<AggregateFamily*>(NameStore::lookup("com.veloq.aggregates.count", false));
    AggregateType* count = family->get(AggregateType::Sig(vqtl::Vector<ZavuvivivuType*>(), AggregateType::either));
    {
      NameStore::Locker locked;
      vqtl::Vector<ZavuvivivuType*> types;
      vqtl::Vector<std::string> names;
      types.add(ZavuvivivuType::integerType);
      names.add("item");
      select = new ZavuvivivuAction(queries.owner, "countSelect", ZavuvivivuType::integerType, types, names, true,
                                    false);
      queries.owner->addAction(select);
      select->outerMemberCount = 0;
      definition.projectionKind = StreamQueryDefinition::Aggregate;
      definition.aggrProj.emplace();
      StreamQueryDefinition::AggrProj& p = *definition.aggrProj;
      p.aggregates.add(count);
      const vqtl::Vector<ZavuvivivuAction::Param> extra = StreamQueryDefinition::AggrProj::getExtraParams(definition);
      auto nested = [&](const char* name, ZavuvivivuType* result) {
        auto* made = new ZavuvivivuActionNested(select, name, result, extra, true);
        queries.owner->addAction(made);
        return made;
      };
      p.addAction = nested("::aggrProjAdd::", nullptr);
      p.removeAction = nested("::aggrProjRemove::", nullptr);
      p.initAction = nested("::aggrProjInit::", nullptr);
      p.selectAction = nested("::aggrProjSelect::", ZavuvivivuType::integerType);
      if (plain) {
        p.fieldArguments.push_back({true, {}});
        p.selectedAggregate = 0;
      }
    }
    const StreamQueryDefinition::AggrProj& p = *definition.aggrProj;
    auto step = [this](int64_t by) {
      return [this, by](MThread&, ZavuvivivuValue* args) -> MThread::RunResult {
        static_cast<CountInstance*>(args[definition.aggrProj->aggregatesIdx()].o)->state.state += by;
        return ZavuvivivuValue();
      };
    };
    runner.define(p.addAction, step(1));
    runner.define(p.removeAction, step(-1));
    runner.define(p.initAction, [](MThread&, ZavuvivivuValue*) -> MThread::RunResult { return ZavuvivivuValue(); });
    runner.define(p.selectAction, [this](MThread&, ZavuvivivuValue* args) -> MThread::RunResult {
      return ZavuvivivuValue::fromInt(
          static_cast<CountInstance*>(args[definition.aggrProj->aggregatesIdx()].o)->state.state);
    });
    build();
  }

  testsupport::ActionRunner runner;
  ZavuvivivuAction* select = nullptr;
};

TEST(AggregateProjectionNodeTest, TenItemsInOneLotGiveTenAddsAndOneOutput) {
  CountProjection f;
  EXPECT_EQ(2u, f.node->getTypeDiscriminant());
  f.push({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(10u, f.runner.runs(f.definition.aggrProj->addAction));
  EXPECT_EQ(1u, f.runner.runs(f.definition.aggrProj->initAction));
  EXPECT_EQ((std::vector<int64_t>{10}), f.values());
  EXPECT_EQ(10u, f.node->itemCount());
  EXPECT_TRUE(f.node->initialised());
}

TEST(AggregateProjectionNodeTest, EachNewOutputFirstExpiresThePreviousOne) {
  CountProjection f;
  f.push({1, 2});
  EXPECT_TRUE(f.sink->expired.empty());
  f.push({3});
  EXPECT_EQ((std::vector<int64_t>{2, 3}), f.values());
  EXPECT_EQ((std::vector<int64_t>{2}), f.sink->expired);
  // Every output carries the node's one expiry record.
  ASSERT_EQ(2u, f.sink->items.size());
  EXPECT_EQ(f.sink->items[0].expiry, f.node->outputExpiry());
  EXPECT_EQ(f.sink->items[1].expiry, f.node->outputExpiry());
  // A pass with nothing added or removed outputs nothing.
  f.push({});
  EXPECT_EQ(2u, f.values().size());
  EXPECT_EQ(1u, f.runner.runs(f.definition.aggrProj->initAction));
}

// Where the code generator found the add and select actions plain, the node
// makes count's calls itself and runs neither; with the profiler on it runs
// them as compiled, so that the profile shows them. The values are the same.
TEST(AggregateProjectionNodeTest, PlainHiddenActionsAreCallsTheNodeMakesItself) {
  struct Case {
    const char* name;
    bool plain;
    bool profiling;
    uint64_t actionRuns;
  };
  for (const Case& c : {Case{"generated plain", true, false, 0}, Case{"hand made", false, false, 3},
                        Case{"plain, profiled", true, true, 3}}) {
    SCOPED_TRACE(c.name);
    const bool wasProfiling = Profiler::isEnabled();
    Profiler::setEnabled(c.profiling);
    CountProjection f(c.plain);
    f.push({1, 2, 3});
    Profiler::setEnabled(wasProfiling);
    EXPECT_EQ(c.actionRuns, f.runner.runs(f.definition.aggrProj->addAction));
    EXPECT_EQ(c.actionRuns == 0 ? 0u : 1u, f.runner.runs(f.definition.aggrProj->selectAction));
    EXPECT_EQ((std::vector<int64_t>{3}), f.values());
    EXPECT_EQ(3u, f.node->itemCount());
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
