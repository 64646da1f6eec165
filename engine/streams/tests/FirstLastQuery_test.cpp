// The built-in first, last and nth aggregates in stream queries, run end to
// end from ROZ (interpreted and native): over sliding retain windows, whose
// items leave oldest first, and over a window whose items leave out of
// order (a unique window drops an older item of the same key).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "streams/tests/QueryProgramRun.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using streamtests::QueryProgram;

class FirstLastQueryRunTest : public streamtests::QueryProgramTest {};

TEST_P(FirstLastQueryRunTest, PrintsTheAggregate) { runProgram(); }

const std::string kUses =
    "using com.veloq.aggregates.first;\nusing com.veloq.aggregates.last;\nusing com.veloq.aggregates.nth;";

std::vector<std::string> ticks(std::vector<std::pair<const char*, int>> items) {
  std::vector<std::string> out;
  for (auto [sym, qty] : items) out.push_back(std::string("Tick(\"") + sym + "\"," + std::to_string(qty) + ")");
  return out;
}

const std::vector<std::string> kOneToFive = ticks({{"A", 1}, {"A", 2}, {"A", 3}, {"A", 4}, {"A", 5}});
// B2 leaves when B3 comes, while A1 is still the oldest; the retained three
// then move on past A1 and B2.
const std::vector<std::string> kOutOfOrder = ticks({{"A", 1}, {"B", 2}, {"B", 3}, {"C", 4}, {"D", 5}});

std::string printing(const std::string& type, const std::string& query) {
  return type + " v; from t in all Tick() " + query + " : v { print v.toString(); }";
}

INSTANTIATE_TEST_SUITE_P(
    Queries, FirstLastQueryRunTest,
    ::testing::Combine(
        ::testing::Values(
            QueryProgram{"FirstOverRetain", printing("integer", "retain 3 select first(t.qty)"), kOneToFive,
                         {"1", "1", "1", "2", "3"}, kUses},
            QueryProgram{"LastOverRetain", printing("integer", "retain 3 select last(t.qty)"), kOneToFive,
                         {"1", "2", "3", "4", "5"}, kUses},
            QueryProgram{"NthOverRetain", printing("integer", "retain 3 select nth(t.qty, 1)"), kOneToFive,
                         {"0", "2", "2", "3", "4"}, kUses},
            QueryProgram{"NthFromTheNewest", printing("integer", "retain 3 select nth(t.qty, -2)"), kOneToFive,
                         {"0", "1", "2", "3", "4"}, kUses},
            QueryProgram{"LastStringOverRetain", "string v; from t in all Tick() retain 2 select last(t.sym) : v "
                                                 "{ print v; }",
                         ticks({{"A", 1}, {"B", 2}, {"C", 3}}), {"A", "B", "C"}, kUses},
            QueryProgram{"FirstFloatOverRetain", printing("float", "retain 2 select first(t.qty.toFloat())"),
                         ticks({{"A", 1}, {"B", 2}, {"C", 3}}), {"1", "1", "2"}, kUses},
            QueryProgram{"FirstOutOfOrder", printing("integer", "retain 3 with unique t.sym select first(t.qty)"),
                         kOutOfOrder, {"1", "1", "1", "3", "3"}, kUses},
            QueryProgram{"LastOutOfOrder", printing("integer", "retain 3 with unique t.sym select last(t.qty)"),
                         kOutOfOrder, {"1", "2", "3", "4", "5"}, kUses},
            QueryProgram{"NthOutOfOrder", printing("integer", "retain 3 with unique t.sym select nth(t.qty, 1)"),
                         kOutOfOrder, {"0", "2", "3", "4", "4"}, kUses}),
        ::testing::Bool()),
    streamtests::programName);

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
