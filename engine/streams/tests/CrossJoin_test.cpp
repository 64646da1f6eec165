// The cross join: every new item paired with every held item of the other
// input, input 0's first; expired items dropped before new input; the
// deletion rules; a collection and a recovery keep each side's order; end
// to end behind retain windows, interpreted and native, and across a
// restart.
#include "streams/CrossJoin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "streams/tests/QueryProgramRun.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

// --- cross-joined queries end to end, interpreted and native ---

const char* const kTwoEvents = "event A { integer k; integer v; }\nevent B { integer k; integer v; }";

// Each side keeps its held items across a restart, and the joined items
// their sources: the sum loses a recovered pair when one of its sources
// leaves.
TEST(PersistentCrossJoinTest, ARestartKeepsBothSidesAndTheJoinedItems) {
  using Lines = std::vector<std::string>;
  const std::string program = std::string("using com.veloq.aggregates.sum;\n") + kTwoEvents +
                              "\npersistent monitor M { action onload() {\n"
                              "integer s; from a in all A() retain 1 from b in all B() retain 2 "
                              "select sum(a.v + b.v) : s { print s.toString(); } } }";
  const streamtests::Printed printed = streamtests::printedAcrossRestart(
      program, {"A(1,10)", "B(1,5)"}, {{"B(2,7)"}, {"A(3,1)"}, {"B(4,2)"}}, streamtests::integerSum, {"A", "B"});
  // B(2,7) pairs with the recovered A(1,10); A(3,1) replaces it, taking
  // both of its pairs out; B(4,2) pushes out the recovered B(1,5).
  EXPECT_EQ((streamtests::Printed{Lines{"15"}, Lines{"32"}, Lines{"14"}, Lines{"11"}}), printed);
}

class CrossJoinQueryRunTest : public streamtests::QueryProgramTest {};

TEST_P(CrossJoinQueryRunTest, PrintsOnePairPerLiveItemOfTheOtherInput) { runProgram(); }

INSTANTIATE_TEST_SUITE_P(
    Queries, CrossJoinQueryRunTest,
    ::testing::Combine(
        ::testing::Values(
            streamtests::QueryProgram{"RetainOneEach",
                                      "integer s; from a in all A() retain 1 from b in all B() retain 1 select a.v + b.v "
                                      ": s { print s.toString(); }",
                                      {"A(1,10)", "B(1,5)", "B(2,7)"},
                                      {"15", "17"},
                                      kTwoEvents}),
        ::testing::Bool()),
    streamtests::programName);

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
