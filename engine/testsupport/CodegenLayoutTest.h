// testsupport::CodegenLayoutTest: the fixture of tests that compare the
// code generator's byte code with expected layouts. While a test runs the
// engine's no-optimisation setting is on, so the code stays as the rules
// laid it out (no macro merging); `roz` compiles and runs the test's
// program.
//
//   class CodegenLoopsTest : public testsupport::CodegenLayoutTest {};
//   TEST_F(CodegenLoopsTest, ...) {
//     roz.run(program);
//     EXPECT_EQ(assembled("ICONST1; RETURN"), listing("M", "one"));
//   }
//
// Thread safety: the test's thread.
#ifndef VQENGINE_TESTSUPPORT_CODEGENLAYOUTTEST_H
#define VQENGINE_TESTSUPPORT_CODEGENLAYOUTTEST_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/RozRunner.h"

namespace com::veloq::zavuvivivu {
class ZavuvivivuTypeDependent;
}

namespace com::veloq::zavuvivivu::testsupport {

class CodegenLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The listing of byte code written in the test assembler's text.
  static std::vector<std::string> assembled(const std::string& text);
  // The listing of an action of a type the program declared.
  std::vector<std::string> listing(const std::string& type, const std::string& action);
  // The opcode names of a listing, operands left out.
  static std::vector<std::string> opcodeNames(const std::vector<std::string>& listing);
  // The monitor, event or aggregate type the program declared as type.
  ZavuvivivuTypeDependent* owner(const std::string& type);

  RozRunner roz;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
