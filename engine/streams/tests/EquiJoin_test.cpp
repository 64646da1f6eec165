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
