// The projection of a select clause without aggregates: one output item
// per join, carrying the select action's value and the expiry of the
// join's first item, in join order even when the action suspends.
#include "streams/projections/SimpleProjection.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "streams/tests/QueryProgramRun.h"
#include "testsupport/ActionRunner.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/RozRunner.h"
#include "testsupport/StreamNodeHarness.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuType.h"
#include "engineclient/StringBuffer.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

// An action that waited: it completes with value when resumed.
class Suspended : public Continuation<ZavuvivivuValue> {
 public:
  explicit Suspended(int64_t value) : value_(value) {}
  Result resume(Context*) override { return ZavuvivivuValue::fromInt(value_); }
  void toString(StringBuffer& out) override { out << "Suspended"; }

 private:
  int64_t value_;
};

// A projection over a query of inputs inputs whose select action (one
// integer parameter per input, no enclosing locals) gives 10 * left +
// right, or suspends on joins whose left value is in suspendOn.
class ProjectionFixture : public testsupport::StreamNodeHarness<SimpleProjection> {
 public:
  explicit ProjectionFixture(unsigned inputs, std::vector<int64_t> suspendOn = {})
      : StreamNodeHarness(inputs), suspendOn_(std::move(suspendOn)) {
    {
      NameStore::Locker locked;
      vqtl::Vector<ZavuvivivuType*> types;
      vqtl::Vector<std::string> names;
      for (unsigned i = 0; i < inputs; ++i) {
        types.add(ZavuvivivuType::integerType);
        names.add("item" + std::to_string(i));
      }
      select = new ZavuvivivuAction(queries.owner, "select" + std::to_string(inputs), ZavuvivivuType::integerType,
                                    types, names, true, false);
      queries.owner->addAction(select);
      select->outerMemberCount = 0;
    }
    definition.selectAction = select;
    runner.define(select, [this, inputs](MThread&, ZavuvivivuValue* args) -> MThread::RunResult {
      const int64_t value = inputs == 2 ? 10 * args[0].i + args[1].i : args[0].i * 2;
      for (int64_t s : suspendOn_) {
        if (args[0].i == s) return new Suspended(value);
      }
      return ZavuvivivuValue::fromInt(value);
    });
    build();
  }
  // The values in the projection's output flow during the pass.
  std::vector<int64_t> written() const {
    std::vector<int64_t> seen;
    const Lot& lot = node->output().flow()->items();
    for (const Lot::Item* item = lot.begin; item != lot.end; ++item) seen.push_back(item->value.i);
    return seen;
  }
  // Resumes r until it completes, with what the output flow held after
  // each step (the pass's start first).
  std::vector<std::vector<int64_t>> finish(Result<void> r) {
    std::vector<std::vector<int64_t>> steps{written()};
    for (int i = 0; i < 100 && !r.isDone(); ++i) {
      Continuation<void>* c = r.continuation();
      r = c->resume(&harness.context);
      if (r.continuation() != c) delete c;
      if (!r.isDone()) steps.push_back(written());
    }
    EXPECT_TRUE(r.isDone());
    return steps;
  }

  ZavuvivivuAction* select = nullptr;
  testsupport::ActionRunner runner;

 private:
  std::vector<int64_t> suspendOn_;
};

TEST(SimpleProjectionTest, SixItemsOfATwoInputQueryGiveThreeOutputsWithTheirLeftItemsExpiries) {
  ProjectionFixture f(2);
  EXPECT_EQ(2u, f.node->joinWidth());
  EXPECT_EQ(1u, f.node->getTypeDiscriminant());
  // The items arrive with the expiries of their windows (here: none but
  // the left items', placed by hand below).
  Expiry left[3];
  {
    Flow::NodeToFlow::Writer lot(f.writer, f.network);
    for (int i = 0; i < 3; ++i) {
      lot.append(ZavuvivivuValue::fromInt(i + 1), &left[i]);
      lot.append(ZavuvivivuValue::fromInt(i + 5), nullptr);
    }
  }
  ASSERT_TRUE(f.network.run(f.instance, NAN).isDone());
  ASSERT_EQ((std::vector<int64_t>{15, 26, 37}), f.values());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(&left[i], f.sink->items[i].expiry) << "output " << i;
  EXPECT_EQ(3u, f.runner.runs(f.select));
}

TEST(SimpleProjectionTest, AnEmptyLotRunsNothing) {
  ProjectionFixture f(1);
  ASSERT_TRUE(f.push({}).isDone());
  f.node->activateImpl(f.network);
  ASSERT_TRUE(f.network.run(f.instance, NAN).isDone());
  EXPECT_TRUE(f.values().empty());
  EXPECT_EQ(0u, f.runner.runs(f.select));
}

// The lot 1, 2, 3 (outputs 2, 4, 6): nothing after a suspended join is
// written before it completes.
TEST(SimpleProjectionTest, ASuspendedSelectKeepsTheOutputsInJoinOrder) {
  struct Case {
    const char* name;
    std::vector<int64_t> suspendOn;
    std::vector<std::vector<int64_t>> steps;
  };
  const Case cases[] = {
      {"second of three", {2}, {{2}}},
      {"last of three", {3}, {{2, 4}}},
      {"first and second", {1, 2}, {{}, {2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectionFixture f(1, c.suspendOn);
    EXPECT_EQ(c.steps, f.finish(f.push({1, 2, 3})));
    EXPECT_EQ((std::vector<int64_t>{2, 4, 6}), f.values());
  }
}

// --- simple queries end to end, interpreted and native ---

class SimpleQueryRunTest : public streamtests::QueryProgramTest {};

TEST_P(SimpleQueryRunTest, PrintsEachProjectedItem) { runProgram(); }

INSTANTIATE_TEST_SUITE_P(
    Queries, SimpleQueryRunTest,
    ::testing::Combine(
        ::testing::Values(
            streamtests::QueryProgram{"NoWindow", "integer q; from t in all Tick() select t.qty * 2 : q { print q.toString(); }",
                         {"Tick(\"A\",3)", "Tick(\"B\",4)"}, {"6", "8"}},
            streamtests::QueryProgram{"RetainAll", "integer q; from t in all Tick() retain all select t.qty * 2 : q { print q.toString(); }",
                         {"Tick(\"A\",3)", "Tick(\"B\",4)"}, {"6", "8"}},
            streamtests::QueryProgram{"QueryOverAQuery",
                         "stream<integer> a := from t in all Tick() select t.qty;\n"
                         "integer y; from x in a select x + 1 : y { print y.toString(); }",
                         {"Tick(\"A\",3)"}, {"4"}},
            // Each query's clause actions are named alike; each must run its own.
            streamtests::QueryProgram{"TwoQueriesOverOneInput",
                         "integer q; from t in all Tick() select t.qty * 2 : q { print \"double \" + q.toString(); }\n"
                         "integer r; from u in all Tick() select u.qty + 100 : r { print \"plus \" + r.toString(); }",
                         {"Tick(\"A\",3)"}, {"double 6", "plus 103"}},
            streamtests::QueryProgram{"CapturedLocal",
                         "integer k := 10; integer q; from t in all Tick() select t.qty + k : q { print q.toString(); }",
                         {"Tick(\"A\",1)", "Tick(\"A\",2)"}, {"11", "12"}}),
        ::testing::Bool()),
    streamtests::programName);

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
