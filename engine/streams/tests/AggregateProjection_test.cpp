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

#include "aggregates/AggregateFamily.h"
#include "aggregates/AggregateType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "streams/PersistentNetwork.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/RestartDriver.h"
#include "testsupport/RozRunner.h"
#include "testsupport/SnapshotStore.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/TestAggregates.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuTypeDependent.h"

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

// A persistent monitor's sum: the instance is written at the snapshot, and
// after a restart the rebuilt projection sums on from it.
TEST(PersistentAggregateProjectionTest, ARestartSumsOnFromTheSnapshot) {
  using Lines = std::vector<std::string>;
  PersistentNetwork::table.reset();  // opened again in this test's store
  testsupport::SnapshotStore store;
  testsupport::RozRunner roz;
  // The built-in type's table, in this test's store.
  auto* family = dynamic_cast<AggregateFamily*>(NameStore::lookup("com.veloq.aggregates.sum", false));
  ASSERT_NE(nullptr, family);
  vqtl::Vector<ZavuvivivuType*> integer;
  integer.add(ZavuvivivuType::integerType);
  AggregateType* sum = family->get(AggregateType::Sig(integer, AggregateType::either));
  ASSERT_NE(nullptr, sum);
  sum->initPersistenceSchema();
  const testsupport::RozRunner::Outcome out =
      roz.run("using com.veloq.aggregates.sum;\nevent Tick { string sym; integer qty; }\n"
              "persistent monitor M { action onload() {\n"
              "integer s; from t in all Tick() retain all select sum(t.qty) : s { print s.toString(); } } }",
              {"Tick(\"A\",1)", "Tick(\"A\",2)"});
  ASSERT_EQ(Lines{}, out.errors);
  ASSERT_EQ((Lines{"1", "3"}), out.printed);
  store.snapshotContexts({&roz.context()});

  auto* type = dynamic_cast<ZavuvivivuTypeDependent*>(roz.unit().find("M"));
  ASSERT_NE(nullptr, type);
  Monitor* monitor = nullptr;
  testsupport::runOn(roz.context(), [&](Context* context) {
    MThread* instance = context->copyMThreads().at(0);
    monitor = instance->getMonitor();
    // What a stopped engine leaves: the rows of the last snapshot.
    context->removeMThread(instance);
    delete instance;
  });
  testsupport::RestartDriver restart;
  restart.recoverTables({monitor}, {sum, type});
  restart.restartInstances();
  restart.finish();

  EXPECT_EQ((Lines{"7"}), roz.run("", {"Tick(\"A\",4)"}).printed);
  EXPECT_EQ((Lines{"15"}), roz.run("", {"Tick(\"A\",8)"}).printed);
  PersistentNetwork::table.reset();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
