// The equi-join: an item paired with the other input's held items of an
// equal key, in the order they came; suspended keys keep the order; the
// deletion rule; recovery holds equal keys in join order; end to end,
// interpreted and native, and across a restart.
#include "streams/EquiJoin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "streams/tests/QueryProgramRun.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

// --- equi-joined queries end to end, interpreted and native ---

const char* const kTwoEvents = "event A { integer k; integer v; }\nevent B { integer k; integer v; }";

// The held items keep their keys and the joined items their sources across
// a restart: a new item pairs with a recovered one, and a recovered source
// that leaves takes its joined item out of the sum.
TEST(PersistentEquiJoinTest, ARestartKeepsTheHeldItemsAndTheJoinedItems) {
  using Lines = std::vector<std::string>;
  const std::string program = std::string("using com.veloq.aggregates.sum;\n") + kTwoEvents +
                              "\npersistent monitor M { action onload() {\n"
                              "integer s; from a in all A() retain 1 join b in all B() retain 1 on a.k equals b.k "
                              "select sum(a.v + b.v) : s { print s.toString(); } } }";
  const streamtests::Printed printed = streamtests::printedAcrossRestart(
      program, {"A(1,10)", "B(1,5)"}, {{"B(1,6)"}, {"B(2,7)"}, {"A(2,1)"}}, streamtests::integerSum, {"A", "B"});
  EXPECT_EQ((streamtests::Printed{Lines{"15"}, Lines{"16"}, Lines{"0"}, Lines{"8"}}), printed);
}

TEST(PersistentEquiJoinTest, ARestartedJoinPrintsOnAsIfNoRestartHadHappened) {
  using Lines = std::vector<std::string>;
  const std::string program = std::string(kTwoEvents) +
                              "\npersistent monitor M { action onload() {\n"
                              "integer s; from a in all A() retain 1 join b in all B() retain 1 on a.k equals b.k "
                              "select a.v + b.v : s { print s.toString(); } } }";
  const streamtests::Printed printed = streamtests::printedAcrossRestart(
      program, {"A(1,10)", "B(1,5)"}, {{"B(2,7)"}, {"A(2,1)"}, {"B(1,6)"}, {"B(2,3)"}}, nullptr, {"A", "B"});
  EXPECT_EQ((streamtests::Printed{Lines{"15"}, Lines{}, Lines{"8"}, Lines{}, Lines{"4"}}), printed);
}

class EquiJoinQueryRunTest : public streamtests::QueryProgramTest {};

TEST_P(EquiJoinQueryRunTest, PrintsOnePairPerHeldItemOfAnEqualKey) { runProgram(); }

INSTANTIATE_TEST_SUITE_P(
    Queries, EquiJoinQueryRunTest,
    ::testing::Combine(
        ::testing::Values(
            streamtests::QueryProgram{"RetainOneEach",
                                      "integer s; from a in all A() retain 1 join b in all B() retain 1 "
                                      "on a.k equals b.k select a.v + b.v : s { print s.toString(); }",
                                      {"A(1,10)", "B(1,5)", "B(2,7)", "A(2,1)"},
                                      {"15", "8"},
                                      kTwoEvents}),
        ::testing::Bool()),
    streamtests::programName);

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
