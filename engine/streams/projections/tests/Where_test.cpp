// The filter of a where clause: joins for which the clause is true go on
// unchanged and in order, also when the clause suspends; end to end, a
// where clause over events.
#include "streams/projections/Where.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "streams/tests/QueryProgramRun.h"
#include "testsupport/ActionRunner.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/RozRunner.h"
#include "testsupport/StreamNodeHarness.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuType.h"
#include "engineclient/StringBuffer.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

// A clause that waited: it completes with value when resumed.
class Suspended : public Continuation<ZavuvivivuValue> {
 public:
  // The verdict is fixed when the clause suspends; resuming only delivers it, so one resume is
  // enough and the clause body isn't entered again.
  explicit Suspended(bool value) : value_(value) {}
  Result resume(Context*) override { return ZavuvivivuValue::fromBool(value_); }
  void toString(StringBuffer& out) override { out << "Suspended"; }

 private:
  bool value_;
};

// A filter over a query of inputs inputs whose clause (one integer
// parameter per input) passes the joins whose left value is in passing,
// recording each join's values; it suspends on left values in suspendOn.
class WhereFixture : public testsupport::StreamNodeHarness<Where> {
 public:
  // The order matters: the actions are created, then entered in the definition and given a body,
  // and build() comes last so that the node is made from a complete definition.
  explicit WhereFixture(unsigned inputs, std::set<int64_t> passing, std::set<int64_t> suspendOn = {})
      : StreamNodeHarness(inputs), passing_(std::move(passing)), suspendOn_(std::move(suspendOn)) {
    {
      // The name store stays locked while the actions are created and added to their owner; the
      // block releases the lock before the runner and the node are set up.
      NameStore::Locker locked;
      vqtl::Vector<ZavuvivivuType*> types;
      vqtl::Vector<std::string> names;
      for (unsigned i = 0; i < inputs; ++i) {
        types.add(ZavuvivivuType::integerType);
        names.add("item" + std::to_string(i));
      }
      // Both actions take the same parameters, one integer per input, and differ in name and
      // result type: integer for the select, boolean for the clause. The loop goes through
      // pointers to the members so that it can assign them.
      for (ZavuvivivuAction** action : {&select, &clause}) {
        const std::string name = (action == &select ? "select" : "where") + std::to_string(inputs);
        *action = new ZavuvivivuAction(queries.owner, name, action == &select ? ZavuvivivuType::integerType
                                                                               : ZavuvivivuType::boolType,
                                       types, names, true, false);
        queries.owner->addAction(*action);
        (*action)->outerMemberCount = 0;
      }
    }
    definition.selectAction = select;
    definition.whereAction = clause;
    // Only the clause gets a body. The select action is there to complete the definition, and
    // these tests read what the filter itself writes.
    runner.define(clause, [this, inputs](MThread&, ZavuvivivuValue* args) -> MThread::RunResult {
      // The arguments are copied before the verdict and before any suspension, so seen has one
      // entry per evaluated join, including joins that are dropped or that wait.
      seen.emplace_back(args, args + inputs);
      const bool pass = passing_.count(args[0].i) != 0;
      if (suspendOn_.count(args[0].i) != 0) return new Suspended(pass);
      return ZavuvivivuValue::fromBool(pass);
    });
    build();
  }
  // The values in the filter's output flow during the pass.
  std::vector<int64_t> written() const {
    std::vector<int64_t> out;
    const Lot& lot = node->output().flow()->items();
    for (const Lot::Item* item = lot.begin; item != lot.end; ++item) out.push_back(item->value.i);
    return out;
  }
  // Resumes r until it completes, with what the output flow held after
  // each suspension.
  std::vector<std::vector<int64_t>> finish(Result<void> r) {
    // The first step is taken before anything is resumed, so it shows what had been written when
    // the push first suspended.
    std::vector<std::vector<int64_t>> steps{written()};
    // The limit of 100 turns a pass that never completes into a failed expectation below instead
    // of an endless loop.
    for (int i = 0; i < 100 && !r.isDone(); ++i) {
      Continuation<void>* c = r.continuation();
      r = c->resume(&harness.context);
      // A continuation that suspends again may return itself, and must then survive for the next
      // round. It is deleted only once the result no longer refers to it.
      if (r.continuation() != c) delete c;
      // The completed state isn't recorded as a step; callers check it through values()
      // afterwards.
      if (!r.isDone()) steps.push_back(written());
    }
    EXPECT_TRUE(r.isDone());
    return steps;
  }

  ZavuvivivuAction* select = nullptr;
  ZavuvivivuAction* clause = nullptr;
  testsupport::ActionRunner runner;
  // The clause's arguments, join by join.
  std::vector<std::vector<ZavuvivivuValue>> seen;

 private:
  std::set<int64_t> passing_;
  std::set<int64_t> suspendOn_;
};

TEST(WhereTest, PassesTheJoinsWhoseClauseIsTrueWithTheirExpiriesInOrder) {
  struct Case {
    const char* name;
    std::set<int64_t> passing;
    std::vector<int64_t> written;
  };
  const Case cases[] = {
      {"joins 1, 2 and 4 of 4", {1, 2, 4}, {1, 2, 4}},
      {"none", {}, {}},
      {"all", {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"only the last", {4}, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WhereFixture f(1, c.passing);
    EXPECT_EQ(14u, f.node->getTypeDiscriminant());
    Expiry expiries[4];
    {
      // The inner block destroys the writer before the network runs, so the lot is finished by the
      // time the filter reads it.
      Flow::NodeToFlow::Writer lot(f.writer, f.network);
      for (int i = 0; i < 4; ++i) lot.append(ZavuvivivuValue::fromInt(i + 1), &expiries[i]);
    }
    ASSERT_TRUE(f.network.run(f.instance, NAN).isDone());
    // This has to stop the test on a mismatch, because the loop below indexes the sink's items by
    // the expected outputs.
    ASSERT_EQ(c.written, f.values());
    for (size_t i = 0; i < c.written.size(); ++i) {
      // Item values start at 1 and expiries at 0. With joins 1, 2 and 4 passing, the third output
      // has value 4 and must carry expiries[3], not the expiry at its own output position.
      EXPECT_EQ(&expiries[c.written[i] - 1], f.sink->items[i].expiry) << "output " << i;
    }
    EXPECT_EQ(4u, f.seen.size()) << "the clause ran once per join";
    EXPECT_EQ(c.written.empty() ? 0 : 1, f.sink->runs) << "the readers are activated only when a join passed";
  }
}

// Six items form the joins (1, 10), (2, 20) and (3, 30). The clause decides on the left value
// alone, so rejecting 2 must take 20 along; a filter working item by item would break the pairing
// for whatever reads the output two at a time.
TEST(WhereTest, AJoinedQueryHandsBothItemsLeftFirstAndPassesOrDropsThemTogether) {
  WhereFixture f(2, {1, 3});
  ASSERT_EQ(2u, f.node->joinWidth());
  ASSERT_TRUE(f.push({1, 10, 2, 20, 3, 30}).isDone());
  ASSERT_EQ(3u, f.seen.size());
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(j + 1, f.seen[j][0].i);
    EXPECT_EQ(10 * (j + 1), f.seen[j][1].i);
  }
  EXPECT_EQ((std::vector<int64_t>{1, 10, 3, 30}), f.values());
}

TEST(WhereTest, AnEmptyLotEvaluatesNothing) {
  WhereFixture f(1, {1});
  ASSERT_TRUE(f.push({}).isDone());
  // Activating the node by hand makes it run with no items waiting, a case that pushing an empty
  // lot may not reach by itself.
  f.node->activateImpl(f.network);
  ASSERT_TRUE(f.network.run(f.instance, NAN).isDone());
  EXPECT_TRUE(f.values().empty());
  EXPECT_EQ(0u, f.runner.runs(f.clause));
}

// The lot 1, 2, 3, every join passing: nothing after a suspended join is
// evaluated or written before it completes.
TEST(WhereTest, ASuspendedClauseKeepsTheJoinsInOrder) {
  struct Case {
    const char* name;
    std::set<int64_t> suspendOn;
    std::vector<std::vector<int64_t>> steps;
  };
  // With 1 and 2 suspending, nothing is written at the first stop. Resuming writes 1 and goes on
  // to 2, which suspends with {1} in the flow; the last resume writes 2 and 3 and completes,
  // adding no step. Hence the steps are {} and {1}.
  const Case cases[] = {
      {"second of three", {2}, {{1}}},
      {"last of three", {3}, {{1, 2}}},
      {"first and second", {1, 2}, {{}, {1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every value passes, so a value absent from a step is absent because of the suspension and
    // not because it was filtered out.
    WhereFixture f(1, {1, 2, 3}, c.suspendOn);
    const Result<void> r = f.push({1, 2, 3});
    EXPECT_EQ(c.steps, f.finish(r));
    EXPECT_EQ((std::vector<int64_t>{1, 2, 3}), f.values());
  }
}

// --- where clauses end to end, interpreted and native ---

class WhereQueryRunTest : public streamtests::QueryProgramTest {};

TEST_P(WhereQueryRunTest, PrintsWhatPasses) { runProgram(); }

// CapturedLocal sends 4 against k = 4 to show that the comparison is strict and that the clause
// reads the enclosing local. In BehindARetainWindow the tick B2 enters the window but fails the
// clause, so only 1 and 3 are printed.
INSTANTIATE_TEST_SUITE_P(
    Queries, WhereQueryRunTest,
    ::testing::Combine(
        ::testing::Values(
            streamtests::QueryProgram{"Filter",
                         "integer q; from t in all Tick() where t.qty > 2 select t.qty : q { print q.toString(); }",
                         {"Tick(\"A\",1)", "Tick(\"A\",3)", "Tick(\"A\",5)"},
                         {"3", "5"}},
            streamtests::QueryProgram{"CapturedLocal",
                         "integer k := 4; integer q; from t in all Tick() where t.qty > k select t.qty : q "
                         "{ print q.toString(); }",
                         {"Tick(\"A\",4)", "Tick(\"A\",5)"},
                         {"5"}},
            streamtests::QueryProgram{"BehindARetainWindow",
                         "integer q; from t in all Tick() retain 2 where t.sym = \"A\" select t.qty : q "
                         "{ print q.toString(); }",
                         {"Tick(\"A\",1)", "Tick(\"B\",2)", "Tick(\"A\",3)"},
                         {"1", "3"}}),
        ::testing::Bool()),
    streamtests::programName);

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
