// The rstream projection: the values of the items that leave the query's
// result, written without an expiry in the run after they left, in the
// order they left; end to end behind retain windows.
#include "streams/projections/RStream.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "streams/tests/QueryProgramRun.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/RozRunner.h"
#include "testsupport/StreamNodeHarness.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

class RStreamFixture : public testsupport::StreamNodeHarness<RStream> {
 public:
  RStreamFixture() : StreamNodeHarness(1) { build(); }
  // One lot: value i + 1 with expiries[i] (null: none).
  void push(const std::vector<Expiry*>& expiries) {
    {
      Flow::NodeToFlow::Writer lot(writer, network);
      for (size_t i = 0; i < expiries.size(); ++i) lot.append(ZavuvivivuValue::fromInt(int64_t(i) + 1), expiries[i]);
    }
    ASSERT_TRUE(network.run(instance, NAN).isDone());
  }
  void pass() { ASSERT_TRUE(network.run(instance, NAN).isDone()); }
};

TEST(RStreamTest, WritesEachItemOnceInTheRunAfterItLeftInTheOrderTheyLeft) {
  RStreamFixture f;
  EXPECT_EQ(16u, f.node->getTypeDiscriminant());
  Expiry expiries[3];
  f.push({&expiries[0], &expiries[1], nullptr, &expiries[2]});
  EXPECT_TRUE(f.values().empty()) << "arriving items are not passed on";
  for (Expiry& expiry : expiries) ASSERT_NE(nullptr, expiry.interests());

  expiries[0].reallyExpire(f.network, nullptr);
  f.pass();
  ASSERT_EQ((std::vector<int64_t>{1}), f.values());
  EXPECT_EQ(nullptr, f.sink->items[0].expiry) << "a written item never leaves";

  // Two that leave together: in the order their interests fired.
  expiries[2].reallyExpire(f.network, nullptr);
  expiries[1].reallyExpire(f.network, nullptr);
  f.pass();
  EXPECT_EQ((std::vector<int64_t>{1, 4, 2}), f.values());
  f.pass();
  EXPECT_EQ((std::vector<int64_t>{1, 4, 2}), f.values()) << "each written once; the item without expiry never";
}

TEST(RStreamTest, AnItemThatArrivesAndLeavesInOneRunIsWrittenInTheNext) {
  RStreamFixture f;
  Expiry first;
  Expiry second;
  f.push({&first});
  // The second item arrives in the same pass as the first leaves.
  first.reallyExpire(f.network, nullptr);
  f.push({&second});
  EXPECT_EQ((std::vector<int64_t>{1}), f.values());
  second.reallyExpire(f.network, nullptr);
  f.pass();
  EXPECT_EQ((std::vector<int64_t>{1, 1}), f.values());
}

// --- rstream queries end to end, interpreted and native ---

class RStreamQueryRunTest : public streamtests::QueryProgramTest {};

TEST_P(RStreamQueryRunTest, PrintsTheItemsThatLeave) { runProgram(); }

INSTANTIATE_TEST_SUITE_P(
    Queries, RStreamQueryRunTest,
    ::testing::Combine(
        ::testing::Values(
            streamtests::QueryProgram{"RetainTwoThreeTicks",
                           "integer q; from t in all Tick() retain 2 select rstream t.qty : q "
                           "{ print q.toString(); }",
                           {"Tick(\"A\",1)", "Tick(\"A\",2)", "Tick(\"A\",3)"},
                           {"1"}},
            streamtests::QueryProgram{"RetainTwoFourTicks",
                           "integer q; from t in all Tick() retain 2 select rstream t.qty : q "
                           "{ print q.toString(); }",
                           {"Tick(\"A\",1)", "Tick(\"A\",2)", "Tick(\"A\",3)", "Tick(\"A\",4)"},
                           {"1", "2"}},
            streamtests::QueryProgram{"RetainOneProjected",
                           "integer q; from t in all Tick() retain 1 select rstream t.qty * 10 : q "
                           "{ print q.toString(); }",
                           {"Tick(\"A\",1)", "Tick(\"A\",2)"},
                           {"10"}}),
        ::testing::Bool()),
    streamtests::programName);

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
