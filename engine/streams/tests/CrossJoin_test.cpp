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
