// Stream listeners end to end: ROZ programs whose `from` statements read
// streams made from event templates, run through the byte-code
// interpreter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/RozRunner.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using testsupport::RozRunner;
using Lines = std::vector<std::string>;

const char* const kTick = "event Tick { string sym; integer qty; }\n";

// Wraps a case in a whole program: members land at monitor scope, where they outlive onload, and
// body becomes the statements of onload. Either may be empty.
std::string monitorWith(const std::string& members, const std::string& body) {
  return std::string(kTick) + "monitor M {\n" + members + "\naction onload() {\n" + body + "\n}\n}\n";
}

// The inputs are sent in order to the program built from members and body; printed is the complete
// expected output, so a surplus line fails the case just as a missing one does.
struct RunCase {
  const char* name;
  std::string members;
  std::string body;
  Lines inputs;
  Lines printed;
};

class ListenerRunTest : public ::testing::TestWithParam<RunCase> {};

// Errors are compared first, so a program that fails to compile shows its messages next to the
// missing output.
TEST_P(ListenerRunTest, PrintsWhatTheBlockSees) {
  const RunCase& c = GetParam();
  RozRunner roz;
  const RozRunner::Outcome out = roz.run(monitorWith(c.members, c.body), c.inputs);
  EXPECT_EQ(Lines{}, out.errors);
  EXPECT_EQ(c.printed, out.printed);
}

// Put in front of each body, so the cases differ only in how they listen to s.
const char* const kStream = "stream<Tick> s := all Tick();\n";

// The form "from s as t" declares t for the block, while "from s : x" assigns to a variable that
// must already exist, hence the member in the third case and the local sequence in the second. In
// the last case Tick 0 both prints and quits the stream: its own line still appears, but 7 does
// not.
INSTANTIATE_TEST_SUITE_P(
    Listeners, ListenerRunTest,
    ::testing::Values(
        RunCase{"PerItemNewLocal", "", std::string(kStream) + "from s as t { print t.qty.toString(); }",
                {"Tick(\"A\",11)", "Tick(\"B\",20)"}, {"11", "20"}},
        RunCase{"PerLotOfOneEach", "",
                std::string(kStream) + "sequence<Tick> ts; from s : ts { print ts[0].qty.toString(); }",
                {"Tick(\"A\",11)", "Tick(\"B\",20)"}, {"11", "20"}},
        RunCase{"MonitorVariableKeepsTheLastItem", "Tick last;",
                std::string(kStream) + "from s : last { print last.sym; }",
                {"Tick(\"A\",1)", "Tick(\"B\",2)"}, {"A", "B"}},
        RunCase{"QuitInTheBlockStopsAfterThatItem", "",
                std::string(kStream) + "listener l := from s as t { print t.qty.toString(); l.quit(); }",
                {"Tick(\"A\",1)", "Tick(\"A\",2)"}, {"1"}},
        RunCase{"QuitOfTheStreamEndsTheListener", "",
                std::string(kStream) +
                    "listener l := from s as t { print t.qty.toString(); }\n"
                    "on Tick(qty=0) { s.quit(); }",
                {"Tick(\"A\",5)", "Tick(\"A\",0)", "Tick(\"A\",7)"}, {"5", "0"}}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
