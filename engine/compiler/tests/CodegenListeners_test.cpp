// The code generator's listeners: `on` statements with their event
// templates, field constraints, timers and at patterns, listener bodies,
// and event expressions made streams; run end to end on the interpreter
// with events and clock ticks, and laid out as byte code and listener
// descriptions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/RozRunner.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::RozRunner;
using Lines = std::vector<std::string>;

const char* const kTick = "event Tick { string sym; integer qty; }\n";

TEST(CodegenListenersTest, TemplateWithConstraintsFiresOnlyForMatchingEvents) {
  RozRunner roz;
  RozRunner::Outcome out =
      roz.run(std::string(kTick) +
                  "monitor M { action onload() { on all Tick(sym=\"A\", qty > 10) as t { print t.sym; } } }",
              {"Tick(\"A\",11)", "Tick(\"B\",20)", "Tick(\"A\",5)", "Tick(\"A\",12)"});
  EXPECT_EQ(Lines{}, out.errors);
  EXPECT_EQ((Lines{"A", "A"}), out.printed);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
