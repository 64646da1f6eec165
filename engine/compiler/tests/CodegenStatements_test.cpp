// The code generator's statements: blocks, print, log (plain and guarded),
// die, break and continue, run on the interpreter and laid out as byte
// code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/RozRunner.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::RozRunner;
using Lines = std::vector<std::string>;

TEST(CodegenStatementsTest, PrintInOnloadPrintsItsText) {
  RozRunner roz;
  RozRunner::Outcome out = roz.run("monitor M { action onload() { print \"hello\"; } }");
  EXPECT_EQ(Lines{}, out.errors);
  EXPECT_EQ(Lines{"hello"}, out.printed);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
